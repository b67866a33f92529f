// Raw scene-file items, for tests that build files no writer of ours would make.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "sdk/types.h"

namespace scenetest
{
// Appends scene items in host byte order: each typed item is a one-byte kind (1 Int32, 2 Int64, 3
// Float64, 4 vector, 5 string, 6 block header) followed by its raw bytes.
struct Bytes
{
	std::vector<uint8_t> b;
	Bytes& Raw(const void* p, size_t n)
	{
		const auto* c = static_cast<const uint8_t*>(p);
		b.insert(b.end(), c, c + n);
		return *this;
	}
	Bytes& Kind(uint8_t k) { return Raw(&k, 1); }
	Bytes& Add(const Bytes& o) { return Raw(o.b.data(), o.b.size()); }
	Bytes& I32(Int32 v) { return Kind(1).Raw(&v, 4); }
	Bytes& I64(Int64 v) { return Kind(2).Raw(&v, 8); }
	Bytes& F64(Float64 v) { return Kind(3).Raw(&v, 8); }
	Bytes& Vec(Float64 x, Float64 y, Float64 z)
	{
		const Float64 v[3] = {x, y, z};
		return Kind(4).Raw(v, sizeof v);
	}
	// The stated length may differ from the bytes appended: Str("ab", 5) writes kind 5, length 5,
	// then only two bytes.
	Bytes& Str(const std::string& s, uint32_t len)
	{
		Kind(5).Raw(&len, 4);
		return Raw(s.data(), s.size());
	}
	Bytes& Str(const std::string& s) { return Str(s, static_cast<uint32_t>(s.size())); }
	Bytes& BlockHeader(uint32_t len) { return Kind(6).Raw(&len, 4); }
	// A block of I64(3) is 5 header bytes plus 9 inner bytes, 14 in all.
	Bytes& Block(const Bytes& inner)
	{
		BlockHeader(static_cast<uint32_t>(inner.b.size()));
		return Raw(inner.b.data(), inner.b.size());
	}
	// 8 bytes, then two 5-byte Int32 items: 18 bytes.
	Bytes& Header(Int32 major = 1, Int32 minor = 0) { return Raw("VODUVSCN", 8).I32(major).I32(minor); }
};

// Two Int32 zeros, 10 bytes.
inline Bytes EmptyContainer() { return Bytes().I32(0).I32(0); }

// A file holding one document block with this content.
inline std::vector<uint8_t> FileWith(const Bytes& documentBody) { return Bytes().Header().Block(documentBody).b; }
} // namespace scenetest
