// UTF-8 as the host reads outside text where it shows it: names, strings and console lines from
// files and modules, which may hold any bytes.
#pragma once
#include <cstddef>
#include <string_view>

namespace host
{
// The length (1 to 4) of the well-formed UTF-8 character that starts at text[at], or 0 where none
// starts: a continuation byte, a byte no character starts with (c0, c1, f5 to ff), an overlong
// form, a surrogate (U+D800 to U+DFFF), a code point above U+10FFFF, or a sequence cut short by
// another byte or by the end of the text.
size_t Utf8CharLength(std::string_view text, size_t at);

// The length of the longest start of text, at most max bytes, that ends inside no well-formed
// character: max, or less where one would be cut there. Bytes that are no part of a character
// count one each, as every other byte does.
size_t Utf8CutLength(std::string_view text, size_t max);
} // namespace host
