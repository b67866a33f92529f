#include "host/core/utf8.h"

namespace host
{
size_t Utf8CharLength(std::string_view text, size_t at)
{
	if (at >= text.size())
		return 0;
	const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
	const unsigned char lead = byte(at);
	if (lead < 0x80)
		return 1;
	// The second byte's range depends on the lead (it excludes overlong forms, surrogates and code
	// points past U+10FFFF); every later byte is 80 to bf.
	size_t length = 0;
	unsigned char low = 0x80, high = 0xbf;
	if (lead >= 0xc2 && lead <= 0xdf)
		length = 2;
	else if (lead >= 0xe0 && lead <= 0xef)
	{
		length = 3;
		if (lead == 0xe0)
			low = 0xa0;
		else if (lead == 0xed)
			high = 0x9f;
	}
	else if (lead >= 0xf0 && lead <= 0xf4)
	{
		length = 4;
		if (lead == 0xf0)
			low = 0x90;
		else if (lead == 0xf4)
			high = 0x8f;
	}
	else
		return 0;
	if (text.size() - at < length)
		return 0;
	if (byte(at + 1) < low || byte(at + 1) > high)
		return 0;
	for (size_t i = 2; i < length; ++i)
		if ((byte(at + i) & 0xc0) != 0x80)
			return 0;
	return length;
}

size_t Utf8CutLength(std::string_view text, size_t max)
{
	if (text.size() <= max)
		return text.size();
	// Only a character that starts in the last three bytes before the cut can reach past it; a
	// continuation byte starts none, so at most one of them does.
	for (size_t back = 1; back <= 3 && back <= max; ++back)
		if (Utf8CharLength(text, max - back) > back)
			return max - back;
	return max;
}
} // namespace host
