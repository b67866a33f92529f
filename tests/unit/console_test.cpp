// The host console and the SDK's forwarding to it.
#include <sstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "sdk/console.h"
#include "support/host_test.h"
#include "utf8_test_support.h"

namespace
{
class Console : public testsupport::HostTest
{
protected:
	void SetUp() override
	{
		HostTest::SetUp();
		host::SetConsoleEcho(&_echo);
	}

	std::ostringstream _echo;
};
} // namespace

TEST_F(Console, KeepsLinesAndEchoesTextOrCriticalHeader)
{
	ConsoleService& console = host::GetConsoleService();
	console.Write(14, 1, "Dots GetParameter() size = 3", "tarvo.cpp", 40);
	console.DebugStop("Stop: Compare not defined.", "splinevis.cpp", 120);
	console.Write(2, 0, nullptr, nullptr, 0);

	const auto& lines = host::GetConsoleLines();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0].audience, 14);
	EXPECT_EQ(lines[0].meta, 1);
	EXPECT_EQ(lines[0].text, "Dots GetParameter() size = 3");
	EXPECT_EQ(lines[0].file, "tarvo.cpp");
	EXPECT_EQ(lines[0].line, 40);
	EXPECT_FALSE(lines[0].critical);
	EXPECT_TRUE(lines[1].critical);
	EXPECT_EQ(lines[1].text, "Stop: Compare not defined.");
	EXPECT_EQ(lines[1].file, "splinevis.cpp");
	EXPECT_EQ(lines[1].line, 120);
	EXPECT_EQ(lines[2].text, "");
	EXPECT_EQ(lines[2].file, "");
	EXPECT_EQ(host::CountCriticalLines(), 1u);

	EXPECT_EQ(_echo.str(),
		"Dots GetParameter() size = 3\n"
		"CRITICAL splinevis.cpp:120: Stop: Compare not defined.\n"
		"\n");

	host::ClearConsole();
	EXPECT_TRUE(host::GetConsoleLines().empty());
	EXPECT_EQ(host::CountCriticalLines(), 0u);
}

TEST_F(Console, NoEchoWhenUnset)
{
	host::SetConsoleEcho(nullptr);
	host::GetConsoleService().Write(14, 1, "quiet", "f.cpp", 1);
	EXPECT_EQ(_echo.str(), "");
	ASSERT_EQ(host::GetConsoleLines().size(), 1u);
}

TEST_F(Console, SdkWritesForwardAudienceMetaAndSourceLocation)
{
	const int line = __LINE__ + 1;
	WriteToDefaultLogger(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, String("Deleted dat tag"), VODUV_SOURCE_LOCATION);
	const auto& lines = host::GetConsoleLines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].audience, 14);
	EXPECT_EQ(lines[0].meta, 1);
	EXPECT_EQ(lines[0].text, "Deleted dat tag");
	EXPECT_EQ(lines[0].file, __FILE__);
	EXPECT_EQ(lines[0].line, line);
	EXPECT_FALSE(lines[0].critical);
	EXPECT_EQ(_echo.str(), "Deleted dat tag\n");
}

TEST_F(Console, SdkDebugStopsAndFailedAssertionsAreCriticalLines)
{
	voduv::DebugStop("Stop: GetHashCode not defined.", SourceLocation{"hash.cpp", 77});
	voduv::DebugAssert(true, "never shown", SourceLocation{"a.cpp", 1});
	voduv::DebugAssert(false, "Record invariant", SourceLocation{"record.cpp", 12});

	const auto& lines = host::GetConsoleLines();
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(host::CountCriticalLines(), 2u);
	EXPECT_EQ(lines[0].text, "Stop: GetHashCode not defined.");
	EXPECT_EQ(lines[1].file, "record.cpp");
	EXPECT_EQ(lines[1].line, 12);
	EXPECT_NE(lines[1].text.find("Record invariant"), std::string::npos);
	EXPECT_EQ(_echo.str(),
		"CRITICAL hash.cpp:77: Stop: GetHashCode not defined.\n"
		"CRITICAL record.cpp:12: Assertion failed: Record invariant\n");
}

// However long a session runs, the console keeps only its latest lines, in order, and still counts
// every line and every critical line since the last clear.
TEST_F(Console, KeepsTheLatestLinesAndCountsThemAll)
{
	host::SetConsoleEcho(nullptr);
	ConsoleService& console = host::GetConsoleService();
	const size_t kept = host::kConsoleLinesKept;
	for (const size_t written : {kept - 1, kept, kept + 1, 2 * kept + 3})
	{
		SCOPED_TRACE(written);
		host::ClearConsole();
		// A critical line first, which goes once the console is full, and one among the last.
		for (size_t i = 0; i < written; ++i)
		{
			const std::string text = "line " + std::to_string(i);
			if (i == 0 || i == written - 2)
				console.DebugStop(text.c_str(), "f.cpp", 1);
			else
				console.Write(14, 1, text.c_str(), "f.cpp", 1);
		}
		EXPECT_EQ(host::CountConsoleLines(), written);
		EXPECT_EQ(host::CountCriticalLines(), 2u);
		const std::vector<host::ConsoleLine> lines = host::GetConsoleLines();
		const size_t first = written > kept ? written - kept : 0;
		ASSERT_EQ(lines.size(), written - first);
		for (size_t i = 0; i < lines.size(); ++i)
			ASSERT_EQ(lines[i].text, "line " + std::to_string(first + i)) << "the oldest go, the rest stay in order";
		EXPECT_TRUE(lines[lines.size() - 2].critical);
		EXPECT_EQ(lines.front().critical, first == 0);
	}

	// The lines since a clear are exactly those, also after the ring has gone round.
	host::ClearConsole();
	EXPECT_TRUE(host::GetConsoleLines().empty());
	EXPECT_EQ(host::CountConsoleLines(), 0u);
	EXPECT_EQ(host::CountCriticalLines(), 0u);
	console.Write(14, 1, "after", "f.cpp", 1);
	console.DebugStop("stop", "f.cpp", 2);
	const std::vector<host::ConsoleLine> lines = host::GetConsoleLines();
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0].text, "after");
	EXPECT_EQ(lines[1].text, "stop");
	EXPECT_EQ(host::CountConsoleLines(), 2u);
	EXPECT_EQ(host::CountCriticalLines(), 1u);
}

// A long line keeps its first bytes, never half a character, and its size; the echo shows it whole.
TEST_F(Console, ALongLineIsKeptCutWithItsSizeAndEchoedWhole)
{
	const size_t max = host::kConsoleLineMaxBytes;
	const std::string a(max, 'a');
	const auto sized = [](const std::string& shown, size_t bytes) { return shown + "\u2026 (" + std::to_string(bytes) + " bytes)"; };
	struct Case
	{
		const char* name;
		std::string text;
		std::string kept;
	};
	const Case cases[] = {
		{"as long as the limit", a, a},
		{"one byte longer", a + "b", sized(a, max + 1)},
		{"a megabyte", std::string(1 << 20, 'a'), sized(a, 1 << 20)},
		{"a character that ends at the limit", a.substr(2) + "\u00e9b", sized(a.substr(2) + "\u00e9", max + 1)},
		{"a four-byte character across the limit", a.substr(2) + "\U0001F600b", sized(a.substr(2), max + 3)},
		{"a three-byte character whose first byte is the last one kept", a.substr(1) + "\u20ac", sized(a.substr(1), max + 2)},
	};
	ConsoleService& console = host::GetConsoleService();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		host::ClearConsole();
		_echo.str("");
		console.Write(14, 1, c.text.c_str(), "f.cpp", 1);
		console.DebugStop(c.text.c_str(), c.text.c_str(), 2);
		EXPECT_EQ(_echo.str(), c.text + "\nCRITICAL " + c.text + ":2: " + c.text + "\n");
		const std::vector<host::ConsoleLine> lines = host::GetConsoleLines();
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_EQ(lines[0].text, c.kept);
		EXPECT_EQ(lines[0].file, "f.cpp");
		EXPECT_EQ(lines[1].text, c.kept);
		EXPECT_EQ(lines[1].file, c.kept) << "a file name is kept as a text is";
		EXPECT_TRUE(lines[1].critical);
		EXPECT_TRUE(testsupport::IsValidUtf8(lines[0].text));
	}
}

// However large the lines a module writes, the console keeps only the latest that fit its byte
// budget (their texts and file names), oldest going first, and still counts every line.
TEST_F(Console, KeepsTheLatestLinesWithinItsBytesAndCountsThemAll)
{
	host::SetConsoleEcho(nullptr);
	ConsoleService& console = host::GetConsoleService();
	const size_t max = host::kConsoleLineMaxBytes;
	static_assert(host::kConsoleBytesKept % host::kConsoleLineMaxBytes == 0);
	const size_t fit = host::kConsoleBytesKept / max;
	ASSERT_LT(fit + 3, host::kConsoleLinesKept) << "the bytes must bind before the number of lines";
	// Each line weighs its limit: its number, filler, and a five-byte file name.
	const auto text = [&](size_t i) {
		std::string t = std::to_string(i) + ' ';
		return t + std::string(max - 5 - t.size(), 'x');
	};
	const auto write = [&](const std::string& t, bool critical) {
		if (critical)
			console.DebugStop(t.c_str(), "f.cpp", 1);
		else
			console.Write(14, 1, t.c_str(), "f.cpp", 1);
	};
	const auto kept = [] {
		std::vector<std::string> out;
		for (const host::ConsoleLine& line : host::GetConsoleLines())
			out.push_back(line.text.substr(0, line.text.find(' ')));
		return out;
	};
	const auto numbers = [](size_t from, size_t to) {
		std::vector<std::string> out;
		for (size_t i = from; i < to; ++i)
			out.push_back(std::to_string(i));
		return out;
	};

	// Exactly the budget: every line stays.
	for (size_t i = 0; i < fit; ++i)
		write(text(i), i == 0);
	EXPECT_EQ(kept(), numbers(0, fit));

	// One byte more: the oldest line goes, and the counts keep it.
	write("s", false);
	std::vector<std::string> expected = numbers(1, fit);
	expected.push_back("s");
	EXPECT_EQ(kept(), expected);
	EXPECT_EQ(host::CountConsoleLines(), fit + 1);
	EXPECT_EQ(host::CountCriticalLines(), 1u);

	// A line of the limit goes past the budget by a line less one byte and some: one more goes.
	write(text(fit), true);
	expected.erase(expected.begin());
	expected.push_back(std::to_string(fit));
	EXPECT_EQ(kept(), expected);
	// What went left room for a short line: nothing goes.
	write("t", false);
	expected.push_back("t");
	EXPECT_EQ(kept(), expected);
	EXPECT_EQ(host::CountConsoleLines(), fit + 3);
	EXPECT_EQ(host::CountCriticalLines(), 2u);

	// Cut lines weigh what they keep: lines four times the limit keep the budget's worth of the latest.
	host::ClearConsole();
	const std::string huge(4 * max, 'h');
	for (size_t i = 0; i < 2 * fit; ++i)
		console.Write(14, 1, (std::to_string(i) + ' ' + huge).c_str(), nullptr, 0);
	const std::vector<std::string> latest = kept();
	ASSERT_FALSE(latest.empty());
	EXPECT_EQ(latest.back(), std::to_string(2 * fit - 1));
	EXPECT_LT(latest.size(), fit);
	EXPECT_GT(latest.size(), fit - 2);
	size_t bytes = 0;
	for (const host::ConsoleLine& line : host::GetConsoleLines())
		bytes += line.text.size() + line.file.size();
	EXPECT_LE(bytes, host::kConsoleBytesKept);
	EXPECT_EQ(host::CountConsoleLines(), 2 * fit);
	host::ClearConsole();
	EXPECT_TRUE(host::GetConsoleLines().empty());
	write("after", false);
	EXPECT_EQ(kept(), std::vector<std::string>{"after"});
}
