// The host's text type. One type serves the classic API (String) and the typed one (voduv::String).
#pragma once
#include <string>
#include "sdk/types.h"

class String
{
public:
	String() = default;
	String(const char* s) : _s(s ? s : "") {}
	String(std::string s) : _s(std::move(s)) {}

	const std::string& GetStdString() const { return _s; }
	const char* GetCString() const { return _s.c_str(); }
	Int GetLength() const { return static_cast<Int>(_s.size()); }
	Bool IsEmpty() const { return _s.empty(); }

	String operator+(const String& o) const { return String(_s + o._s); }
	String& operator+=(const String& o) { _s += o._s; return *this; }
	bool operator==(const String& o) const { return _s == o._s; }
	bool operator!=(const String& o) const { return _s != o._s; }
	bool operator<(const String& o) const { return _s < o._s; }

	// Decimal text of an integer ("-1", "42").
	static String IntToString(Int64 v);

	// Host float-to-text. digitsBefore < 0: no padding; digitsAfter >= 0: exactly that many
	// decimals; digitsAfter < 0: at most -digitsAfter decimals with trailing zeros (and a
	// trailing point) removed. So FloatToString(60.0, -1, -3) is "60" and 1.25 is "1.25".
	static String FloatToString(Float64 v, Int32 digitsBefore = -1, Int32 digitsAfter = -3);

	// Hexadecimal text of a number. withPrefix puts "0x" in front, upperCase uses A-F,
	// minDigits pads with zeros (0: no padding).
	static String HexToString(UInt64 v, Bool withPrefix = true, Bool upperCase = true, Int32 minDigits = 0);

private:
	std::string _s;
};

namespace voduv
{
using String = ::String;
inline String HexToString(UInt64 v, Bool withPrefix, Bool upperCase, Int32 minDigits)
{
	return ::String::HexToString(v, withPrefix, upperCase, minDigits);
}
} // namespace voduv
