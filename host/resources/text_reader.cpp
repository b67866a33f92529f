// The line reader of text resources: words, quoted texts, ids, and errors that name file and line.
#include "host/resources/text_reader.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <system_error>

namespace host::resource_detail
{
// Blanks are space, tab and carriage return; a token ends at a blank or '#', and a quote may only
// open a token.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error)
{
	size_t i = 0;
	const size_t n = line.size();
	while (i < n)
	{
		const char c = line[i];
		if (c == ' ' || c == '\t' || c == '\r')
		{
			++i;
			continue;
		}
		if (c == '#')
			break;
		Token t;
		if (c == '"')
		{
			t.quoted = true;
			++i;
			bool closed = false;
			while (i < n)
			{
				const char q = line[i++];
				if (q == '"')
				{
					closed = true;
					break;
				}
				if (q != '\\')
				{
					t.text += q;
					continue;
				}
				// A backslash at the line's end leaves closed false, which gives the unterminated
				// error.
				if (i >= n)
					break;
				const char e = line[i++];
				switch (e)
				{
					case '"': t.text += '"'; break;
					case '\\': t.text += '\\'; break;
					case 'n': t.text += '\n'; break;
					case 't': t.text += '\t'; break;
					default: error = std::string("unknown escape '\\") + e + "'"; return false;
				}
			}
			if (!closed)
			{
				error = "unterminated quoted text";
				return false;
			}
			// After a closing quote only a blank, '#' or the line's end may follow, so "a"b is an
			// error.
			if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
			{
				error = "text after a closing quote";
				return false;
			}
		}
		else
		{
			while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
			{
				if (line[i] == '"')
				{
					error = "quote inside a word";
					return false;
				}
				t.text += line[i++];
			}
		}
		tokens.push_back(std::move(t));
	}
	return true;
}

bool ParseId(const Token& t, Int32& out)
{
	// Ten characters are enough for 2147483647; checking digits first refuses a '-' that
	// from_chars would accept.
	if (t.quoted || t.text.empty() || t.text.size() > 10)
		return false;
	for (char c : t.text)
		if (c < '0' || c > '9')
			return false;
	// long long holds any ten-digit value, so 9999999999 is refused by the INT32_MAX check instead
	// of overflowing.
	long long v = 0;
	auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
	if (ec != std::errc() || p != t.text.data() + t.text.size() || v > INT32_MAX)
		return false;
	out = static_cast<Int32>(v);
	return true;
}

// Keeps at most 64 characters, marks a cut with "...", and shows control characters as '?'.
std::string Shown(const std::string& text)
{
	constexpr size_t kMax = 64;
	std::string s;
	for (size_t i = 0; i < text.size() && i < kMax; ++i)
	{
		const unsigned char c = static_cast<unsigned char>(text[i]);
		s += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
	}
	if (text.size() > kMax)
		s += "...";
	return s;
}

std::string Located(const std::string& file, size_t line, const std::string& message)
{
	// Control characters in the file name or message become '?' too, so the result stays one line.
	std::string s = file + ":" + std::to_string(line) + ": " + message;
	for (char& c : s)
		if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
			c = '?';
	return s;
}
} // namespace host::resource_detail
