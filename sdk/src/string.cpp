/*
 * Formats 64-bit integers, floats and unsigned values as String text, each by printing into a
 * fixed stack buffer with snprintf and then trimming or zero-padding the printed text.
 */
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include "sdk/string.h"

String String::IntToString(Int64 v)
{
	char buf[32];
	// PRId64 matches Int64 exactly; 32 chars fit the longest value, -9223372036854775808.
	std::snprintf(buf, sizeof(buf), "%" PRId64, v);
	return String(buf);
}

String String::FloatToString(Float64 v, Int32 digitsBefore, Int32 digitsAfter)
{
	if (std::isnan(v))
		return String("nan");
	if (std::isinf(v))
		return String(v > 0 ? "inf" : "-inf");
	// A negative digitsAfter means that many decimals, then trailing zeros trimmed: 2.5 with -3
	// prints "2.500" and becomes "2.5".
	const int decimals = digitsAfter < 0 ? -digitsAfter : digitsAfter;
	char buf[400];
	std::snprintf(buf, sizeof(buf), "%.*f", decimals > 30 ? 30 : decimals, v);
	std::string s(buf);
	if (digitsAfter < 0 && s.find('.') != std::string::npos)
	{
		while (!s.empty() && s.back() == '0')
			s.pop_back();
		if (!s.empty() && s.back() == '.')
			s.pop_back();
	}
	// Trimming or rounding can leave "-0", e.g. -0.0001 with -3 gives "-0.000" then "-0".
	if (s == "-0")
		s = "0";
	if (digitsBefore > 0)
	{
		// Pad the integer part with zeros to digitsBefore digits.
		const bool neg = !s.empty() && s[0] == '-';
		std::string body = neg ? s.substr(1) : s;
		const size_t intLen = body.find('.') == std::string::npos ? body.size() : body.find('.');
		// digitsBefore 3 turns "-7.5" into body "7.5", intLen 1, giving "-007.5".
		if (intLen < static_cast<size_t>(digitsBefore))
			body.insert(0, static_cast<size_t>(digitsBefore) - intLen, '0');
		s = (neg ? "-" : "") + body;
	}
	return String(s);
}

String String::HexToString(UInt64 v, Bool withPrefix, Bool upperCase, Int32 minDigits)
{
	char buf[32];
	std::snprintf(buf, sizeof(buf), upperCase ? "%" PRIX64 : "%" PRIx64, v);
	std::string s(buf);
	// minDigits above 16 is ignored; padding comes before the prefix, so 255, prefix, 4 digits
	// gives "0x00ff".
	if (minDigits > 0 && s.size() < static_cast<size_t>(minDigits) && minDigits <= 16)
		s.insert(0, static_cast<size_t>(minDigits) - s.size(), '0');
	return String(withPrefix ? "0x" + s : s);
}
