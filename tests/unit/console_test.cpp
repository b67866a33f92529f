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
