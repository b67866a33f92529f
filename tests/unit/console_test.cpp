// The host console and the SDK's forwarding to it.
#include <sstream>
#include <string>
#include <gtest/gtest.h>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "sdk/console.h"
#include "support/host_test.h"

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
