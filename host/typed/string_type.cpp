/*
 * Defines the host's "string" data type. StringOps gives the per-value operations on
 * voduv::String, which DataTypeOperations turns into the type's operation table. StringDataType
 * builds one static record from that table and pins it on the first call, so references to it are
 * never counted.
 */
#include "host/typed/string_type.h"
#include <functional>
#include "host/documents/values.h"
#include "sdk/data_value.h"
#include "sdk/datatype_ops.h"

namespace host
{
namespace
{
struct StringOps
{
	static constexpr Bool kBitwise = false;
	static constexpr const char* kClassName = "String";
	static void Construct(void* storage) { ::new (storage) String(); }
	static void CopyConstruct(void* storage, const String& src) { ::new (storage) String(src); }
	static voduv::Result<void> Assign(String& dst, const String& src)
	{
		dst = src;
		return voduv::OK();
	}
	static Bool IsEqual(const String& a, const String& b, voduv::EQUALITY) { return a == b; }
	static voduv::COMPARERESULT Compare(const String& a, const String& b)
	{
		// Uses only less-than, both ways round: the values are equal when neither is less than the
		// other.
		return a < b ? voduv::COMPARERESULT::LESS : b < a ? voduv::COMPARERESULT::GREATER : voduv::COMPARERESULT::EQUAL;
	}
	static UInt64 GetHashCode(const String& v) { return voduv::Id::HashText(v.GetCString()); }
	static voduv::Result<void> Describe(voduv::DataSerializeInterface&) { return voduv::OK(); }
	// In quotes, escaped as print shows a string parameter: an empty text shows, and one line stays one.
	static String ToString(const String& v) { return String(QuoteText(v.GetStdString())); }
};
} // namespace

const voduv::DataTypeImpl& StringDataType()
{
	// A null defining module marks a host type, and the last argument turns off reporting of its
	// teardown.
	static voduv::StaticDataType record(voduv::STRING_DATATYPE_ID, sizeof(String), alignof(String), voduv::VALUEKIND::ORDERED,
		voduv::DataTypeOperations<String, StringOps>::kFunctions, "String", nullptr, false);
	// The lambda runs once, at the first call, because MakeGlobalDataTypeReference asserts on a
	// record that is already pinned. Its answer is dropped, since references to a pinned record
	// are not counted.
	static const voduv::DataTypeImpl& pinned = [] {
		(void)voduv::MakeGlobalDataTypeReference(record.record);
		return std::ref(record.record);
	}();
	return pinned;
}
} // namespace host
