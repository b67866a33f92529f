// Session scripts: word splitting, command dispatch and the one-line errors of headless-host.
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include "host/session/session.h"

namespace
{
// One input line and the words SplitWords must give for it.
struct SplitCase
{
	const char* line;
	std::vector<std::string> words;
};

TEST(SplitWords, SplitsOnBlanksGroupsQuotesAndStopsAtComments)
{
	const SplitCase cases[] = {
		{"", {}},
		{"   \t ", {}},
		{"# only a comment", {}},
		{"load a.xdl64", {"load", "a.xdl64"}},
		{"  tag   Cube  1001165\r", {"tag", "Cube", "1001165"}},
		{"save \"my scene.c4d\" now", {"save", "my scene.c4d", "now"}},
		{"print \"a # b\" # c", {"print", "a # b"}},
		{"say \"\"", {"say", ""}},
		{"a\"b c\"d", {"ab cd"}},
		{"x \"q\\\"uote\" \"back\\\\slash\" \"keep\\n\"", {"x", "q\"uote", "back\\slash", "keep\\n"}},
		{"x#y", {"x"}},
	};
	for (const auto& c : cases)
	{
		// Starting with a stale word shows that SplitWords replaces the vector's contents instead
		// of appending to them.
		std::vector<std::string> words{"stale"};
		std::string error;
		EXPECT_TRUE(host::SplitWords(c.line, words, error)) << c.line;
		EXPECT_EQ(words, c.words) << c.line;
		EXPECT_EQ(error, "");
	}
}

TEST(SplitWords, AnUnterminatedQuoteIsAnError)
{
	// In the last line the final quote is escaped, so it does not close the string; on failure
	// words stay empty.
	for (const char* line : {"load \"a b", "\"", "x \"y\\\""})
	{
		std::vector<std::string> words;
		std::string error;
		EXPECT_FALSE(host::SplitWords(line, words, error)) << line;
		EXPECT_NE(error.find("unterminated"), std::string::npos);
		EXPECT_TRUE(words.empty());
	}
}

class SessionTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// echo records the arguments it was given, without the command name, and prints each in
		// brackets. An empty returned string means success.
		_session.AddCommand("echo", "echo WORDS...", [this](const std::vector<std::string>& args, std::ostream& out) {
			_calls.push_back(args);
			for (const auto& a : args)
				out << '[' << a << ']';
			out << '\n';
			return std::string();
		});
		// A non-empty returned string is the command's error. The throw command checks that an
		// exception becomes an error line that names the command.
		_session.AddCommand("fail", "fail", [](const std::vector<std::string>&, std::ostream&) { return std::string("it failed"); });
		_session.AddCommand("throw", "throw", [](const std::vector<std::string>&, std::ostream&) -> std::string {
			throw std::runtime_error("boom");
		});
	}

	int Run(const std::string& script)
	{
		std::istringstream in(script);
		// Both streams are cleared, so each Run is checked on its own output.
		_out.str("");
		_err.str("");
		return _session.Run(in, "demo.txt", _out, _err);
	}

	host::Session _session;
	std::vector<std::vector<std::string>> _calls;
	std::ostringstream _out;
	std::ostringstream _err;
};

TEST_F(SessionTest, RunsEveryLineInOrder)
{
	EXPECT_EQ(Run("# a comment\n\necho a \"b c\"\n   echo\necho last"), 0);
	EXPECT_EQ(_out.str(), "[a][b c]\n\n[last]\n");
	EXPECT_EQ(_err.str(), "");
	ASSERT_EQ(_calls.size(), 3u);
	// The bare "echo" line was called with no arguments.
	EXPECT_TRUE(_calls[1].empty());
}

TEST_F(SessionTest, StopsAtTheFirstBadLineNamingScriptAndLine)
{
	struct Case
	{
		const char* script;
		const char* error;
		size_t callsBefore;
	};
	// callsBefore counts the echo calls made before the bad line; nothing after that line may run,
	// and Run returns 1.
	const Case cases[] = {
		{"echo 1\n# fine\nfrob x\necho 2\n", "demo.txt:3: unknown command 'frob'\n", 1},
		{"fail\necho 2\n", "demo.txt:1: it failed\n", 0},
		{"echo 1\nthrow\necho 2\n", "demo.txt:2: throw: boom\n", 1},
		{"echo \"open\n", "demo.txt:1: unterminated quote\n", 0},
		{"\"echo\"x\n", "demo.txt:1: unknown command 'echox'\n", 0},
	};
	for (const auto& c : cases)
	{
		_calls.clear();
		EXPECT_EQ(Run(c.script), 1) << c.script;
		EXPECT_EQ(_err.str(), c.error);
		EXPECT_EQ(_calls.size(), c.callsBefore) << c.script;
	}
}

TEST_F(SessionTest, AnOverlongLineIsRefusedWithoutReadingItWhole)
{
	// The second line holds more than 200000 characters, past the 65536-byte limit, and the third
	// line is never run.
	std::string script = "echo ok\necho " + std::string(200000, 'x') + "\necho never\n";
	EXPECT_EQ(Run(script), 1);
	EXPECT_EQ(_err.str(), "demo.txt:2: line longer than 65536 bytes\n");
	EXPECT_EQ(_calls.size(), 1u);
}

TEST_F(SessionTest, HelpListsUsagesAndRunLineReportsWithoutLocation)
{
	std::ostringstream out;
	// RunLine runs one line and gives messages without a script name or line number; help prints
	// the usage strings given to AddCommand.
	EXPECT_EQ(_session.RunLine("help", out).message(), "");
	EXPECT_NE(out.str().find("echo WORDS..."), std::string::npos);
	EXPECT_EQ(_session.RunLine("help me", out).message(), "help takes no arguments");
	EXPECT_EQ(_session.RunLine("nope", out).message(), "unknown command 'nope'");
	EXPECT_EQ(_session.RunLine("  # nothing", out).message(), "");
	EXPECT_EQ(_session.Usages().count("echo"), 1u);
}
} // namespace
