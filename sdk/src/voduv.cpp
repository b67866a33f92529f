#include <cmath>
#include <cstring>
#include <limits>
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

const char* Error::GetClassId() const
{
	switch (_kind)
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

bool Error::operator==(const Error& o) const
{
	return _kind == o._kind && _message == o._message && _where.line == o._where.line &&
		std::strcmp(_where.file ? _where.file : "", o._where.file ? o._where.file : "") == 0;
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
