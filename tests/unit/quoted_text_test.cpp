// Quoted text from files and users: every byte that is no part of a well-formed UTF-8 character is
// escaped as a control byte is, so that a message is always valid UTF-8, and the cut of a long text
// counts its bytes as they are in the text.
#include <random>
#include <string>
#include <gtest/gtest.h>
#include "host/documents/values.h"
#include "utf8_test_support.h"

namespace
{
const size_t kCut = host::QUOTED_TEXT_MAX_BYTES;

struct Unquoted
{
	bool ok = false;
	std::string bytes; // what the quote shows, its escapes undone
	std::string after; // what follows the closing quote
};

// Reads a quote back: its escapes undone, no raw control byte in it.
Unquoted Unquote(const std::string& quoted)
{
	Unquoted u;
	if (quoted.empty() || quoted[0] != '"')
		return u;
	const auto hexDigit = [](char c) -> int {
		if (c >= '0' && c <= '9')
			return c - '0';
		if (c >= 'a' && c <= 'f')
			return c - 'a' + 10;
		return -1;
	};
	size_t i = 1;
	for (; i < quoted.size() && quoted[i] != '"'; ++i)
	{
		const unsigned char c = static_cast<unsigned char>(quoted[i]);
		if (c < 0x20 || c == 0x7f)
			return u;
		if (c != '\\')
		{
			u.bytes += static_cast<char>(c);
			continue;
		}
		if (++i == quoted.size())
			return u;
		switch (quoted[i])
		{
			case '"': u.bytes += '"'; break;
			case '\\': u.bytes += '\\'; break;
			case 'n': u.bytes += '\n'; break;
			case 't': u.bytes += '\t'; break;
			case 'x':
			{
				if (quoted.size() - i < 3 || hexDigit(quoted[i + 1]) < 0 || hexDigit(quoted[i + 2]) < 0)
					return u;
				u.bytes += static_cast<char>(hexDigit(quoted[i + 1]) * 16 + hexDigit(quoted[i + 2]));
				i += 2;
				break;
			}
			default: return u;
		}
	}
	if (i == quoted.size())
		return u;
	u.after = quoted.substr(i + 1);
	u.ok = true;
	return u;
}

// Whether bytes are exactly one well-formed character of two or more bytes.
bool IsOneLongCharacter(const std::string& bytes)
{
	if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) < 0xc0)
		return false;
	for (size_t i = 1; i < bytes.size(); ++i)
		if ((static_cast<unsigned char>(bytes[i]) & 0xc0) != 0x80)
			return false;
	return testsupport::IsValidUtf8(bytes);
}

// What a quote must be for any text: valid UTF-8 that reads back as the text's first bytes, all of
// them when the text is short enough, else as many as fit without cutting a character, followed by
// the text's size.
void ExpectSoundQuote(const std::string& text)
{
	const std::string quoted = host::QuoteText(text);
	ASSERT_TRUE(testsupport::IsValidUtf8(quoted)) << quoted;
	const Unquoted u = Unquote(quoted);
	ASSERT_TRUE(u.ok) << quoted;
	if (text.size() <= kCut)
	{
		ASSERT_EQ(u.bytes, text) << quoted;
		ASSERT_EQ(u.after, "") << quoted;
		return;
	}
	const size_t shown = u.bytes.size();
	ASSERT_LE(shown, kCut) << quoted;
	ASSERT_EQ(u.bytes, text.substr(0, shown)) << quoted;
	ASSERT_EQ(u.after, "\u2026 (" + std::to_string(text.size()) + " bytes)") << quoted;
	// No character is cut, and the cut is the latest that cuts none.
	for (size_t start = shown >= 3 ? shown - 3 : 0; start < shown; ++start)
		for (size_t length = shown - start + 1; length <= 4; ++length)
			ASSERT_FALSE(IsOneLongCharacter(text.substr(start, length))) << "cut inside a character at " << shown << ": " << quoted;
	if (shown < kCut)
	{
		bool across = false;
		for (size_t length = kCut - shown + 1; length <= 4; ++length)
			across = across || IsOneLongCharacter(text.substr(shown, length));
		ASSERT_TRUE(across) << "cut at " << shown << " before no character that crosses " << kCut << ": " << quoted;
	}
}
} // namespace

TEST(QuotedText, BytesOfNoWellFormedCharacterAreEscapedAsControlBytesAre)
{
	const std::string a61(kCut - 3, 'a'), a62(kCut - 2, 'a'), a63(kCut - 1, 'a');
	struct Case
	{
		const char* name;
		std::string text;
		std::string quoted;
	};
	const Case cases[] = {
		{"an overlong NUL", "\xc0\x80", R"("\xc0\x80")"},
		{"an overlong two-byte form", "\xc1\xbf", R"("\xc1\xbf")"},
		{"an overlong three-byte form", "\xe0\x9f\xbf", R"("\xe0\x9f\xbf")"},
		{"an overlong four-byte form", "\xf0\x8f\xbf\xbf", R"("\xf0\x8f\xbf\xbf")"},
		{"bytes no character starts with", "\xff\xfe\xf5\xf8", R"("\xff\xfe\xf5\xf8")"},
		{"a lone lead byte", "\xc3", R"("\xc3")"},
		{"a lead cut by a blank", "\xc3 x", R"("\xc3 x")"},
		{"a lead cut by another lead", "\xc3\xc3\xa9", "\"\\xc3\xc3\xa9\""},
		{"a three-byte lead cut after its second byte", "\xe2\x82(", R"("\xe2\x82(")"},
		{"lone continuation bytes", "\x80" "a\xbf", R"("\x80a\xbf")"},
		{"a surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
		{"the last surrogate", "\xed\xbf\xbf", R"("\xed\xbf\xbf")"},
		{"above U+10FFFF", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
		{"a four-byte lead cut short by the end", "a\xf0\x9f\x98", R"("a\xf0\x9f\x98")"},
		{"a three-byte lead cut short by the end", "a\xe2\x82", R"("a\xe2\x82")"},
		{"broken bytes around a character", "\xff\xc3\xa9\x80", "\"\\xff\xc3\xa9\\x80\""},
		{"a control byte and a broken one", "\x01\xc3", R"("\x01\xc3")"},
		// Well-formed characters at the edges of their ranges stay as they are.
		{"edges", "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
			"\"\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\""},
		// The cut counts a broken byte as one byte of the text, like any other.
		{"a broken byte at the cut", a63 + "\xff" "b", "\"" + a63 + "\\xff\"\u2026 (65 bytes)"},
		{"continuation bytes across the cut", a63 + "\x80\x80", "\"" + a63 + "\\x80\"\u2026 (65 bytes)"},
		{"a cut-short sequence before the cut", a62 + "\xe2\x82" "xy", "\"" + a62 + "\\xe2\\x82\"\u2026 (66 bytes)"},
		{"a surrogate across the cut", a62 + "\xed\xa0\x80", "\"" + a62 + "\\xed\\xa0\"\u2026 (65 bytes)"},
		{"above U+10FFFF across the cut", a61 + "\xf4\x90\x80\x80", "\"" + a61 + "\\xf4\\x90\\x80\"\u2026 (65 bytes)"},
		{"a character across the cut after a broken byte", a61 + "\xff\xe2\x82\xac", "\"" + a61 + "\\xff\"\u2026 (65 bytes)"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(host::QuoteText(c.text), c.quoted);
		ExpectSoundQuote(c.text);
	}
}

TEST(QuotedText, EveryOneAndTwoByteTextGivesValidUtf8ThatReadsBackAsTheText)
{
	for (int first = 0; first < 256; ++first)
	{
		ExpectSoundQuote(std::string(1, static_cast<char>(first)));
		for (int second = 0; second < 256; ++second)
		{
			const char bytes[2] = {static_cast<char>(first), static_cast<char>(second)};
			ExpectSoundQuote(std::string(bytes, 2));
			if (HasFatalFailure())
				return;
		}
	}
}

// Texts of every length around the cut, made of pieces that meet at any byte: plain and control
// bytes, any byte from 80 to ff, well-formed characters of every length, ones cut short, surrogates
// and overlong forms.
TEST(QuotedText, RandomTextsGiveValidUtf8CutBetweenCharacters)
{
	std::mt19937 random(20240611);
	const auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
	const auto encode = [](uint32_t cp) {
		std::string s;
		if (cp < 0x80)
			s += static_cast<char>(cp);
		else if (cp < 0x800)
			s += {static_cast<char>(0xc0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3f))};
		else if (cp < 0x10000)
			s += {static_cast<char>(0xe0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3f)), static_cast<char>(0x80 | (cp & 0x3f))};
		else
			s += {static_cast<char>(0xf0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3f)), static_cast<char>(0x80 | (cp >> 6 & 0x3f)),
				static_cast<char>(0x80 | (cp & 0x3f))};
		return s;
	};
	const auto piece = [&]() -> std::string {
		switch (pick(0, 7))
		{
			case 0: return std::string(pick(1, 8), static_cast<char>(pick(0x20, 0x7e)));
			case 1: return std::string(1, "\"\\\n\t\x01\x7f"[pick(0, 5)]);
			case 2: return std::string(1, static_cast<char>(pick(0x80, 0xff)));
			case 3: return encode(pick(0x80, 0x7ff));
			case 4: { uint32_t cp = pick(0x800, 0xffff); return encode(cp >= 0xd800 && cp <= 0xdfff ? 0xfffd : cp); }
			case 5: return encode(pick(0x10000, 0x10ffff));
			case 6: { const std::string s = encode(pick(0x80, 0x10ffff)); return s.substr(0, pick(1, static_cast<uint32_t>(s.size()) - 1)); }
			default:
			{
				// A surrogate, a code point above U+10FFFF, or an overlong form.
				const std::string bad[] = {encode(pick(0xd800, 0xdfff)), "\xf4\x90\x80\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf"};
				return bad[pick(0, 4)];
			}
		}
	};
	for (int n = 0; n < 20000; ++n)
	{
		const size_t length = pick(0, 3 * kCut);
		std::string text;
		while (text.size() < length)
			text += piece();
		ExpectSoundQuote(text);
		if (HasFatalFailure())
			return;
	}
}
