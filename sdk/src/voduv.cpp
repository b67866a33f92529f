#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include "sdk/voduv.h"

namespace voduv
{
UInt64 Id::HashText(const char* text)
{
	// FNV-1a: stable across runs, so ids hash alike in module and host.
	UInt64 h = 1469598103934665603ull;
	for (const char* p = text ? text : ""; *p; ++p)
	{
		h ^= static_cast<UChar>(*p);
		h *= 1099511628211ull;
	}
	return h;
}

Id::Id(const char* text) : _text(text), _hash(HashText(text)) {}

Id::Id(const Id& o) : _text(o._text), _hash(o._hash) {}

Id& Id::operator=(const Id& o)
{
	_text = o._text;
	_hash = o._hash;
	return *this;
}

bool Id::operator==(const Id& o) const
{
	return _hash == o._hash && std::strcmp(GetCString(), o.GetCString()) == 0;
}

Error::Error(ERROR_TYPE kind, String message, SourceLocation where) noexcept
{
	_record = new (std::nothrow) Record{{1}, false, kind, std::move(message), where};
	if (!_record && kind != ERROR_TYPE::NONE)
		_record = &OutOfMemoryRecord();
}

void Error::ReleaseRecord(const Record* r) noexcept
{
	if (r->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
		delete r;
}

// The records below are built in place and never destroyed: errors may be read or dropped while
// other statics are torn down. Neither allocates ("Out of memory." fits in a string's own buffer),
// so the fallback is there even when nothing more can be allocated.
const Error::Record& Error::OutOfMemoryRecord() noexcept
{
	alignas(Record) static unsigned char storage[sizeof(Record)];
	static const Record* const record =
		::new (static_cast<void*>(storage)) Record{{0}, true, ERROR_TYPE::OUT_OF_MEMORY, String("Out of memory."), VODUV_SOURCE_LOCATION};
	return *record;
}

const String& Error::GetMessage() const
{
	if (_record)
		return _record->message;
	alignas(String) static unsigned char storage[sizeof(String)];
	static const String* const empty = ::new (static_cast<void*>(storage)) String();
	return *empty;
}

const char* Error::GetClassId() const
{
	switch (GetKind())
	{
		case ERROR_TYPE::NONE: return "";
		case ERROR_TYPE::OUT_OF_MEMORY: return "net.voduv.error.outofmemory";
		case ERROR_TYPE::ILLEGAL_ARGUMENT: return "net.voduv.error.illegalargument";
		case ERROR_TYPE::ILLEGAL_STATE: return "net.voduv.error.illegalstate";
		case ERROR_TYPE::IO: return "net.voduv.error.io";
		case ERROR_TYPE::UNKNOWN: return "net.voduv.error.unknown";
	}
	return "net.voduv.error.unknown";
}

Error ThrownCallError(const char* what, const char* reason, Bool outOfMemory, SourceLocation where) noexcept
{
	const ERROR_TYPE kind = outOfMemory ? ERROR_TYPE::OUT_OF_MEMORY : ERROR_TYPE::UNKNOWN;
	try
	{
		if (outOfMemory)
			return OutOfMemoryError(where);
		return Error(kind, String(std::string(what ? what : "call") + " failed: " + (reason ? reason : "")), where);
	}
	catch (...)
	{
		return Error(kind, String(), where);
	}
}

bool Error::operator==(const Error& o) const
{
	if (_record == o._record)
		return true;
	const SourceLocation a = GetLocation(), b = o.GetLocation();
	return GetKind() == o.GetKind() && GetMessage() == o.GetMessage() && a.line == b.line &&
		std::strcmp(a.file ? a.file : "", b.file ? b.file : "") == 0;
}

template <>
Int32 SafeConvert<Int32>(Float64 v)
{
	if (std::isnan(v))
		return 0;
	if (v <= static_cast<Float64>(std::numeric_limits<Int32>::min()))
		return std::numeric_limits<Int32>::min();
	if (v >= static_cast<Float64>(std::numeric_limits<Int32>::max()))
		return std::numeric_limits<Int32>::max();
	return static_cast<Int32>(v);
}

UInt64 HashFloat64(Float64 v)
{
	UInt64 bits;
	std::memcpy(&bits, &v, sizeof(bits));
	// A 64-bit mix of the bit pattern (splitmix64 finaliser).
	bits ^= bits >> 30;
	bits *= 0xbf58476d1ce4e5b9ull;
	bits ^= bits >> 27;
	bits *= 0x94d049bb133111ebull;
	bits ^= bits >> 31;
	return bits;
}
} // namespace voduv
