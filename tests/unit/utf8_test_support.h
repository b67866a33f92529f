// A check of UTF-8 written apart from the host's own, so that a test does not grade the host's
// reading of UTF-8 by itself.
#pragma once
#include <cstdint>
#include <string_view>

namespace testsupport
{
// Whether text is well-formed UTF-8: each character decoded whole, in its shortest form, no
// surrogate, nothing above U+10FFFF.
inline bool IsValidUtf8(std::string_view text)
{
	size_t i = 0;
	while (i < text.size())
	{
		const unsigned char lead = static_cast<unsigned char>(text[i]);
		size_t more = 0;
		uint32_t cp = 0;
		if (lead < 0x80)
			cp = lead;
		else if ((lead >> 5) == 0x6)
			more = 1, cp = lead & 0x1f;
		else if ((lead >> 4) == 0xe)
			more = 2, cp = lead & 0x0f;
		else if ((lead >> 3) == 0x1e)
			more = 3, cp = lead & 0x07;
		else
			return false;
		if (text.size() - i - 1 < more)
			return false;
		for (size_t k = 1; k <= more; ++k)
		{
			const unsigned char c = static_cast<unsigned char>(text[i + k]);
			if ((c >> 6) != 0x2)
				return false;
			cp = (cp << 6) | (c & 0x3f);
		}
		static constexpr uint32_t kShortest[4] = {0, 0x80, 0x800, 0x10000};
		if (cp < kShortest[more] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
			return false;
		i += more + 1;
	}
	return true;
}
} // namespace testsupport
