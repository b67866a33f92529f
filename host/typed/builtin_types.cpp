/*
 * Gives the host its own data types, Float64 and a BaseArray of Vector, by pairing each value type
 * with an ops struct of static functions (construct, copy, assign, equality, order, hash, text).
 * DataTypeOperations turns each ops struct into a function table for a function-local
 * StaticDataType record. The record is built and pinned on the first call of its accessor.
 * FindBuiltinDataType looks an id up among these two, the shared empty type and the string type.
 */
#include "host/typed/builtin_types.h"
#include <cstring>
#include "host/documents/values.h"
#include "host/typed/string_type.h"
#include "sdk/datatype_ops.h"

namespace host
{
namespace
{
struct Float64Ops
{
	static constexpr Bool kBitwise = true;
	static constexpr const char* kClassName = "Float64";
	static void Construct(void* storage) { ::new (storage) Float64(0.0); }
	static void CopyConstruct(void* storage, const Float64& src) { ::new (storage) Float64(src); }
	static voduv::Result<void> Assign(Float64& dst, const Float64& src)
	{
		dst = src;
		return voduv::OK();
	}
	// Plain == means a NaN never equals itself, while 0.0 and -0.0 are equal.
	static Bool IsEqual(const Float64& a, const Float64& b, voduv::EQUALITY) { return a == b; }
	static voduv::COMPARERESULT Compare(const Float64& a, const Float64& b)
	{
		if (a < b)
			return voduv::COMPARERESULT::LESS;
		if (b < a)
			return voduv::COMPARERESULT::GREATER;
		// Reached only when neither is less: equal values give EQUAL, and any NaN gives
		// INCOMPARABLE, e.g. Compare(NaN, 1.0).
		return a == b ? voduv::COMPARERESULT::EQUAL : voduv::COMPARERESULT::INCOMPARABLE;
	}
	// -0.0 is folded to 0.0 so the two values IsEqual calls equal also hash alike.
	static UInt64 GetHashCode(const Float64& v) { return voduv::HashFloat64(v == 0.0 ? 0.0 : v); }
	static voduv::Result<void> Describe(voduv::DataSerializeInterface&) { return voduv::OK(); }
	// As print shows a Float64 parameter.
	static String ToString(const Float64& v) { return String(FormatValue(GeData(v))); }
};

using VectorArray = voduv::BaseArray<Vector>;

struct VectorArrayOps
{
	static constexpr Bool kBitwise = false;
	static constexpr const char* kClassName = "voduv::BaseArray<Vector>";
	static void Construct(void* storage) { ::new (storage) VectorArray(); }
	// A copy that runs out of memory is empty.
	static void CopyConstruct(void* storage, const VectorArray& src)
	{
		// The array is built empty first, so the storage holds a valid array even when CopyFrom
		// fails part way; Flush then drops what was copied.
		VectorArray* a = ::new (storage) VectorArray();
		if (a->CopyFrom(src).IsError())
			a->Flush();
	}
	static voduv::Result<void> Assign(VectorArray& dst, const VectorArray& src) { return dst.CopyFrom(src); }
	static Bool IsEqual(const VectorArray& a, const VectorArray& b, voduv::EQUALITY) { return a == b; }
	// Arrays of vectors have no order, so every pair is INCOMPARABLE.
	static voduv::COMPARERESULT Compare(const VectorArray&, const VectorArray&) { return voduv::COMPARERESULT::INCOMPARABLE; }
	static UInt64 GetHashCode(const VectorArray& v)
	{
		// The count seeds the hash and each coordinate is folded in with a factor of 31, zeros
		// normalised as for Float64; an empty array hashes to 0.
		UInt64 h = static_cast<UInt64>(v.GetCount());
		for (const Vector& p : v)
			for (Float64 c : {p.x, p.y, p.z})
				h = h * 31 + voduv::HashFloat64(c == 0.0 ? 0.0 : c);
		return h;
	}
	static voduv::Result<void> Describe(voduv::DataSerializeInterface&) { return voduv::OK(); }
	// The vectors as print shows a vector parameter, in brackets: "[(1, 2, 3), (0, 0.5, 0)]".
	static String ToString(const VectorArray& v)
	{
		std::string text = "[";
		for (const Vector& p : v)
			text += (text.size() > 1 ? ", " : "") + FormatValue(GeData(p));
		return String(text + "]");
	}
};

const voduv::DataTypeImpl& Pinned(voduv::StaticDataType& record)
{
	// The reference is dropped at once: a pinned record is not counted.
	(void)voduv::MakeGlobalDataTypeReference(record.record);
	return record.record;
}

const voduv::DataTypeImpl& Float64Type()
{
	static voduv::StaticDataType record(voduv::FLOAT64_DATATYPE_ID, sizeof(Float64), alignof(Float64),
		voduv::VALUEKIND::INT_SIZE_OR_LESS | voduv::VALUEKIND::ORDERED, voduv::DataTypeOperations<Float64, Float64Ops>::kFunctions, "Float64",
		nullptr, false);
	// A function-local static is initialised once, so the record is pinned on the first call only,
	// and later calls return the same reference.
	static const voduv::DataTypeImpl& pinned = Pinned(record);
	return pinned;
}

const voduv::DataTypeImpl& VectorArrayType()
{
	static voduv::StaticDataType record(voduv::VECTOR_ARRAY_DATATYPE_ID, sizeof(VectorArray), alignof(VectorArray), voduv::VALUEKIND::ARRAY,
		voduv::DataTypeOperations<VectorArray, VectorArrayOps>::kFunctions, "voduv::BaseArray<Vector>", nullptr, false);
	static const voduv::DataTypeImpl& pinned = Pinned(record);
	return pinned;
}
} // namespace

const voduv::DataTypeImpl& EmptyDataType()
{
	return voduv::LocalEmptyDataType();
}

const voduv::DataTypeImpl* FindBuiltinDataType(const voduv::Id& id)
{
	// Each accessor builds its record if it has not yet; ids are compared one by one.
	for (const voduv::DataTypeImpl* t : {&EmptyDataType(), &Float64Type(), &VectorArrayType(), &StringDataType()})
		if (t->id == id)
			return t;
	return nullptr;
}
} // namespace host
