// Basic value types shared by module and host.
#pragma once
#include <cstddef>
#include <cstdint>

using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using Int = std::int64_t;
using Float64 = double;
using Float32 = float;
using Float = double;
using Bool = bool;
using Char = char;
using UChar = unsigned char;

// Three 64-bit floats: positions, tangents, colours (components 0..1).
struct Vector
{
	Float64 x = 0.0, y = 0.0, z = 0.0;
	constexpr Vector() = default;
	constexpr Vector(Float64 ax, Float64 ay, Float64 az) : x(ax), y(ay), z(az) {}
	// Sets all three components to v; explicit, so a bare Float64 never turns into a Vector by
	// accident.
	constexpr explicit Vector(Float64 v) : x(v), y(v), z(v) {}
	constexpr Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z}; }
	constexpr Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
	constexpr Vector operator*(Float64 s) const { return {x * s, y * s, z * s}; }
	// Exact comparison with no tolerance: a NaN component makes two vectors unequal, and 0.0
	// equals -0.0.
	constexpr bool operator==(const Vector& o) const { return x == o.x && y == o.y && z == o.z; }
	constexpr bool operator!=(const Vector& o) const { return !(*this == o); }
};

struct Vec2
{
	Float64 x = 0.0, y = 0.0;
	constexpr Vec2() = default;
	constexpr Vec2(Float64 ax, Float64 ay) : x(ax), y(ay) {}
	constexpr bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
};

// Four-character ids ("bACT", "meid", ...) packed big-endian into an Int32.
constexpr Int32 FourCC(const char (&s)[5])
{
	// Each char passes through UChar first, so a char above 127 is not sign-extended over the
	// higher bytes; s[0] fills the top byte and s[3] the lowest, and the terminating null is
	// ignored.
	return static_cast<Int32>((static_cast<UInt32>(static_cast<UChar>(s[0])) << 24) |
		(static_cast<UInt32>(static_cast<UChar>(s[1])) << 16) |
		(static_cast<UInt32>(static_cast<UChar>(s[2])) << 8) |
		static_cast<UInt32>(static_cast<UChar>(s[3])));
}

// Where something was raised or allocated.
struct SourceLocation
{
	const char* file = nullptr;
	Int32 line = 0;
};

// A macro, so __FILE__ and __LINE__ name the place where it is written.
#define VODUV_SOURCE_LOCATION (::SourceLocation{__FILE__, __LINE__})
