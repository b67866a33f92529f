// The module loader against small modules: the broken ones are refused with an error that names the
// file and what is wrong, and nothing of them stays in the process; the good one loads, shows its
// record and reports its teardown.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/gui/attribute_view.h"
#include "host/gui/input.h"
#include "host/loader/loader.h"
#include "host/loader/trial_load.h"
#include "host/memory/allocator.h"
#include "sdk/entry.h"
#include "support/host_test.h"

namespace fs = std::filesystem;

namespace
{
std::string TestModule(const char* name) { return std::string(TARVO_TEST_MODULE_DIR) + "/" + name + ".xdl64"; }

bool IsMapped(const std::string& path)
{
	void* h = dlopen(fs::absolute(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
	if (h)
		dlclose(h);
	return h != nullptr;
}

// HostTest unloads whatever a test leaves loaded.
class LoaderTest : public testsupport::HostTest
{
protected:
	void SetUp() override
	{
		HostTest::SetUp();
		_dir = NewTempDir();
	}
	fs::path _dir;
};

struct BrokenModule
{
	std::string path;
	std::string error; // the whole one-line error after "PATH: "
};

TEST_F(LoaderTest, BrokenModulesAreRefusedAndLeaveNothingBehind)
{
	std::ofstream(_dir / "text.xdl64") << "this is not a module\n";
	std::ofstream(_dir / "empty.xdl64");
	const BrokenModule cases[] = {
		{TestModule("nomain_no_entry"), "not a module: missing export 'c4d_main'"},
		{TestModule("nomain_no_record"), "not a module: missing export 'g_voduv'"},
		{TestModule("nomain_no_yield"), "not a module: missing export 'g_CpuYieldDelegate'"},
		{TestModule("nomain_refuses"), "start-up refused (c4d_main action 1 answered -3)"},
		{TestModule("start_fails"), "start hook failed (c4d_main action 2 answered 0)"},
		// A signal, or under a sanitizer the exit code its handler leaves with.
		{TestModule("start_crashes"), "not a loadable module: its loading ended with "},
		{(_dir / "text.xdl64").string(), "not a loadable module: "},
		{(_dir / "empty.xdl64").string(), "not a loadable module: "},
		{(_dir / "missing.xdl64").string(), "not a loadable module: "},
		{_dir.string(), "not a loadable module: "},
	};
	for (const auto& c : cases)
	{
		const int64_t liveBefore = host::GetAllocatorStats().liveBlocks;
		const std::string error = host::LoadModule(c.path).message();
		const std::string expected = c.path + ": " + c.error;
		if (c.error.back() == ' ')
			EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
		else
			EXPECT_EQ(error, expected);
		EXPECT_EQ(error.find('\n'), std::string::npos) << error;
		EXPECT_FALSE(host::IsModuleLoaded()) << c.path;
		EXPECT_EQ(host::LoadedModuleRecord(), nullptr);
		EXPECT_FALSE(IsMapped(c.path)) << c.path;
		// start_fails took a block in its start hook; only its end hook gives it back.
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, liveBefore) << c.path;
		EXPECT_EQ(host::CallModuleMain(ENTRY_ACTION_QUERY, nullptr, nullptr, nullptr), ENTRY_FAILED);
	}
}

// The trial child lives the module's whole life, the exit handlers that life left included; only a
// child that reports that this life finished passes. Any other end is one line.
TEST(TrialLoad, OnlyAChildWhoseLifeFinishedPassesAndAnyOtherEndIsOneLine)
{
	using Outcome = host::TrialResult::Outcome;
	const auto limit = host::TrialTimeLimit();
	struct Case
	{
		const char* name;
		std::function<void()> life;
		std::string error;
		bool blocks = false; // run with a time limit of 0.3 s
	};
	const Case cases[] = {
		{"a normal life", [] {}, ""},
		{"a life that registers a harmless exit handler", [] { std::atexit([] {}); }, ""},
		{"an exit code", [] { _exit(3); }, "its loading ended with exit code 3 before the module's life finished"},
		{"exit(0) during the life", [] { std::exit(0); }, "its loading ended with exit code 0 before the module's life finished"},
		{"exit(5) during the life", [] { std::exit(5); }, "its loading ended with exit code 5 before the module's life finished"},
		{"a signal", [] { kill(getpid(), SIGKILL); }, "its loading ended with signal SIGKILL (Killed)"},
		{"an exit handler that kills", [] { std::atexit([] { kill(getpid(), SIGKILL); }); }, "its loading ended with signal SIGKILL (Killed)"},
		{"a life that blocks", [] { for (;;) pause(); }, "its loading took longer than 0.3 s", true},
		{"a life that stops", [] { raise(SIGSTOP); }, "its loading stopped with signal SIGSTOP (Stopped (signal))"},
		{"a life that closes its report and blocks",
			[] {
				close_range(3, ~0U, 0);
				for (;;) pause();
			},
			"its loading took longer than 0.3 s", true},
	};
	for (const Case& c : cases)
	{
		host::SetTrialTimeLimit(c.blocks ? std::chrono::milliseconds(300) : limit);
		const host::TrialResult r = host::TrialLoad(c.life);
		EXPECT_EQ(r.reason, c.error) << c.name;
		EXPECT_EQ(r.outcome, c.error.empty() ? Outcome::Passed : Outcome::Refused) << c.name;
	}
	host::SetTrialTimeLimit(limit);
}

TEST(TrialLoad, TheTimeLimitIsSaidInSeconds)
{
	using std::chrono::milliseconds;
	EXPECT_EQ(host::FormatTrialTimeLimit(host::kDefaultTrialTimeLimit), "10 s");
	EXPECT_EQ(host::FormatTrialTimeLimit(milliseconds(1500)), "1.5 s");
	EXPECT_EQ(host::FormatTrialTimeLimit(milliseconds(250)), "0.25 s");
	EXPECT_EQ(host::FormatTrialTimeLimit(milliseconds(1)), "0.001 s");
	EXPECT_EQ(host::FormatTrialTimeLimit(milliseconds(3600000)), "3600 s");
}

// The child shares the host's open files: what the host has buffered is written once, by the host,
// and what the module prints in its trial goes nowhere.
TEST(TrialLoad, TheChildWritesNothingIntoTheHostsFiles)
{
	std::FILE* hostFile = std::tmpfile();
	std::FILE* errors = std::tmpfile();
	ASSERT_TRUE(hostFile && errors);
	std::fputs("host", hostFile);
	std::fflush(stderr);
	const int savedStderr = dup(STDERR_FILENO);
	dup2(fileno(errors), STDERR_FILENO);
	const host::TrialResult r = host::TrialLoad([] {
		std::fputs("child", stderr);
		[[maybe_unused]] const ssize_t n = write(STDERR_FILENO, "child", 5);
	});
	dup2(savedStderr, STDERR_FILENO);
	close(savedStderr);
	EXPECT_EQ(r.outcome, host::TrialResult::Outcome::Passed) << r.reason;
	auto contents = [](std::FILE* f) {
		std::fflush(f);
		std::rewind(f);
		std::string out;
		for (int c; (c = std::fgetc(f)) != EOF;)
			out += static_cast<char>(c);
		std::fclose(f);
		return out;
	};
	EXPECT_EQ(contents(hostFile), "host");
	EXPECT_EQ(contents(errors), "");
}

// The child's end changes nothing the host shares with it: the offset of a standard input the host
// has read a part of (the C library gives a buffered read back to the file at exit), and the exit
// handlers the host registered (which may write files) do not run in the child.
TEST(TrialLoad, TheChildsEndLeavesTheHostsStandardInputAndExitHandlersAlone)
{
	static std::string s_marker;
	testsupport::TempDir dir;
	s_marker = (dir.Path() / "host-exit-handler-ran").string();
	static const pid_t s_host = getpid();
	std::atexit([] {
		if (getpid() != s_host)
			std::ofstream(s_marker) << getpid();
	});

	const fs::path input = dir.Path() / "input";
	std::ofstream(input) << "line 1\nline 2\nline 3\n";
	const int savedStdin = dup(STDIN_FILENO);
	std::FILE* in = std::freopen(input.c_str(), "r", stdin);
	ASSERT_NE(in, nullptr);
	char line[16];
	ASSERT_NE(std::fgets(line, sizeof(line), stdin), nullptr);
	const off_t before = lseek(STDIN_FILENO, 0, SEEK_CUR);
	const host::TrialResult r = host::TrialLoad([] {});
	const off_t after = lseek(STDIN_FILENO, 0, SEEK_CUR);
	const bool secondLine = std::fgets(line, sizeof(line), stdin) && std::string(line) == "line 2\n";
	dup2(savedStdin, STDIN_FILENO);
	close(savedStdin);
	std::clearerr(stdin);

	EXPECT_EQ(r.outcome, host::TrialResult::Outcome::Passed) << r.reason;
	EXPECT_EQ(after, before);
	EXPECT_TRUE(secondLine);
	EXPECT_FALSE(fs::exists(s_marker));
}

// A host started with SIGCHLD ignored (inherited through exec), or with a handler of its own: the
// trial still waits for its child, and the host's disposition is as it was afterwards.
TEST(TrialLoad, TheChildIsWaitedForWhateverTheHostDoesWithSIGCHLD)
{
	static volatile sig_atomic_t s_handled = 0;
	struct sigaction ignored = {}, counting = {}, saved = {}, now = {};
	ignored.sa_handler = SIG_IGN;
	counting.sa_handler = [](int) { s_handled = s_handled + 1; };
	ASSERT_EQ(sigaction(SIGCHLD, &ignored, &saved), 0);
	const host::TrialResult crashed = host::TrialLoad([] { raise(SIGSEGV); });
	const host::TrialResult passed = host::TrialLoad([] {});
	sigaction(SIGCHLD, nullptr, &now);
	const bool stillIgnored = now.sa_handler == SIG_IGN;

	sigaction(SIGCHLD, &counting, nullptr);
	const host::TrialResult handled = host::TrialLoad([] { _exit(4); });
	sigaction(SIGCHLD, nullptr, &now);
	const bool stillCounting = now.sa_handler == counting.sa_handler;
	sigaction(SIGCHLD, &saved, nullptr);

	// Under a sanitizer, its handler turns the crash into exit code 1.
	EXPECT_EQ(crashed.outcome, host::TrialResult::Outcome::Refused);
	EXPECT_TRUE(crashed.reason == "its loading ended with signal SIGSEGV (Segmentation fault)" ||
		crashed.reason == "its loading ended with exit code 1 before the module's life finished")
		<< crashed.reason;
	EXPECT_EQ(passed.outcome, host::TrialResult::Outcome::Passed) << passed.reason;
	EXPECT_TRUE(stillIgnored);
	EXPECT_EQ(handled.reason, "its loading ended with exit code 4 before the module's life finished");
	EXPECT_TRUE(stillCounting);
	EXPECT_EQ(s_handled, 0) << "the child's end is the trial's, not the host handler's";
}

TEST_F(LoaderTest, UnloadNeedsALoadedModuleAndOneModuleLoadsAtATime)
{
	EXPECT_EQ(host::UnloadModule().message(), "unload: no module is loaded");
	EXPECT_EQ(host::LoadModule("").message(), "load: no module file given");

	const std::string good = TestModule("good");
	ASSERT_EQ(host::LoadModule(good).message(), "");
	EXPECT_TRUE(host::IsModuleLoaded());
	EXPECT_EQ(host::LoadedModulePath(), good);
	EXPECT_EQ(host::CallModuleMain(ENTRY_ACTION_QUERY, nullptr, nullptr, nullptr), ENTRY_QUERY_ANSWER);
	EXPECT_EQ(host::LoadedModuleResourceAnswer(), ENTRY_OK);

	const std::string second = TestModule("start_fails");
	EXPECT_EQ(host::LoadModule(second).message(), second + ": cannot load: " + good + " is still loaded");
	EXPECT_EQ(host::LoadedModulePath(), good);

	EXPECT_EQ(host::UnloadModule().message(), "");
	EXPECT_FALSE(IsMapped(good));
	EXPECT_EQ(host::LoadedModulePath(), "");
	EXPECT_EQ(host::UnloadModule().message(), "unload: no module is loaded");
}

TEST_F(LoaderTest, ABareFileNameIsTheFileInTheWorkingFolderNotALibrarySearch)
{
	const fs::path cwd = fs::current_path();
	fs::current_path(TARVO_TEST_MODULE_DIR);
	const std::string error = host::LoadModule("good.xdl64").message();
	const std::string path = host::LoadedModulePath();
	fs::current_path(cwd);
	ASSERT_EQ(error, "");
	EXPECT_EQ(path, TestModule("good"));
	EXPECT_EQ(host::UnloadModule().message(), "");
}

TEST_F(LoaderTest, TheRecordIsReadThroughTheLoadedModuleAndItsTeardownIsObserved)
{
	ASSERT_EQ(host::LoadModule(TestModule("good")).message(), "");
	const voduv::ModuleRecord* record = host::LoadedModuleRecord();
	ASSERT_NE(record, nullptr);
	ASSERT_NE(record->modules, nullptr);
	EXPECT_STREQ(record->modules->id.GetCString(), "test.loader.good");
	ASSERT_EQ(record->modules->dependencyCount, 2);
	EXPECT_STREQ(record->modules->dependencies[0].GetCString(), "test.loader.first.framework");
	EXPECT_STREQ(record->modules->dependencies[1].GetCString(), "test.loader.second.framework");
	ASSERT_NE(record->modules->declarations, nullptr);
	EXPECT_STREQ(record->modules->declarations->id.GetCString(), "test.loader.good.declaration");
	EXPECT_NE(record->observer, nullptr) << "the host watches the teardown";
	EXPECT_TRUE(host::TeardownEvents().empty());

	ASSERT_EQ(host::UnloadModule().message(), "");
	const auto& events = host::TeardownEvents();
	ASSERT_EQ(events.size(), 2u);
	EXPECT_EQ(events[0].event, static_cast<Int32>(voduv::ENTITY_EVENT::ID_DESTROYED));
	EXPECT_EQ(events[0].text, "test.loader.second.framework");
	EXPECT_EQ(events[1].text, "test.loader.first.framework");
}

TEST_F(LoaderTest, TheHostsDeclarationInitialiserIsStoredBeforeStartUp)
{
	static const voduv::Id* s_seen = nullptr;
	static int s_calls = 0;
	auto initialiser = [](const void** cache, const voduv::Id* id) -> Int32 {
		++s_calls;
		s_seen = id;
		*cache = &s_calls;
		return 1;
	};
	const voduv::DeclarationInitialiser previous = host::SetDeclarationInitialiser(initialiser);
	ASSERT_EQ(host::LoadModule(TestModule("good")).message(), "");
	const voduv::ModuleRecord* record = host::LoadedModuleRecord();
	ASSERT_NE(record, nullptr);
	EXPECT_EQ(record->initialiser, +initialiser);
	voduv::DeclarationEntity* decl = record->modules->declarations;
	EXPECT_EQ(voduv::ResolveDeclaration(*record, *decl), &s_calls);
	EXPECT_EQ(s_calls, 1);
	EXPECT_EQ(s_seen, &decl->id);
	host::SetDeclarationInitialiser(previous);
	EXPECT_EQ(host::UnloadModule().message(), "");
}
// The console lines that report a failed call ("... failed: ..."), in the order they came.
std::vector<std::string> ReportedFailures()
{
	std::vector<std::string> out;
	for (const auto& line : host::GetConsoleLines())
		if (line.text.find(" failed: ") != std::string::npos)
			out.push_back(line.text);
	return out;
}

// tests/modules/throws.xdl64 throws from a tag's Init and Message, a data type's CopyData and a user
// area's DrawMsg. Each throw is one console line; the call answers as failed and the host goes on.
TEST_F(LoaderTest, HooksThatThrowAreReportedOnOneLineAndTheHostGoesOn)
{
	ExpectNoLeak({Live::Blocks, Live::Dialogs, Live::UserAreas});
	fs::copy_file(TestModule("throws"), _dir / "throws.xdl64");
	fs::copy(fs::path(TARVO_SOURCE_DIR) / "tests/modules/res", _dir / "res", fs::copy_options::recursive);
	ASSERT_EQ(host::LoadModule((_dir / "throws.xdl64").string()).message(), "");
	BaseObject* cube = host::AddObject(host::GetActiveDocumentNode(), "Cube");

	std::string error;
	EXPECT_EQ(host::CreateTag(cube, 1990002, &error), nullptr);
	EXPECT_EQ(error, "tag plug-in 1990002 could not initialise its tag");
	EXPECT_EQ(ReportedFailures(), std::vector<std::string>{"TagData::Init failed: Init throws on purpose"});
	EXPECT_EQ(host::LiveTagCount(), 0) << "the refused tag is gone, its data freed";

	host::ClearConsole();
	BaseTag* tag = host::CreateTag(cube, 1990001, &error);
	ASSERT_NE(tag, nullptr) << error;
	EXPECT_FALSE(host::SendTagMessage(tag, 0, nullptr));
	EXPECT_EQ(ReportedFailures(), std::vector<std::string>{"TagData::Message failed: Message throws on purpose"});

	// Showing draws the area (DrawMsg throws); the view is shown all the same, and a click still
	// reaches the area.
	host::ClearConsole();
	EXPECT_EQ(host::ShowTagParameter(tag, 1000).message(), "");
	const host::ClickResult click = host::Click(20, 10, BFM_INPUT_MOUSELEFT, false);
	EXPECT_TRUE(click.hit && click.consumed);
	const std::vector<std::string> reported = ReportedFailures();
	EXPECT_EQ(std::count(reported.begin(), reported.end(), "GeUserArea::DrawMsg failed: DrawMsg throws on purpose"), 2)
		<< "one for showing, one for the redraw the click asked for";
	for (const auto& line : host::GetConsoleLines())
		EXPECT_EQ(line.text.find('\n'), std::string::npos) << line.text;

	// Setting the parameter needs a copy: refused, and the value that was there stays.
	host::ClearConsole();
	const GeData value = host::GetNodeContainer(tag)->GetData(1000);
	EXPECT_TRUE(value.IsEmpty()) << "the copy for the read could not be made either";
	const GeData& stored = host::GetNodeContainer(tag)->GetData(1000);
	EXPECT_EQ(stored.GetType(), 1990003);
	EXPECT_FALSE(host::StoreTagParameter(tag, 1000, stored));
	EXPECT_EQ(host::GetNodeContainer(tag)->GetData(1000).GetType(), 1990003);
	EXPECT_EQ(ReportedFailures(), std::vector<std::string>(2, "CustomDataTypeClass::CopyData failed: CopyData throws on purpose"));

	host::CloseAttributeView();
	EXPECT_EQ(host::UnloadModule().message(), "");
}
} // namespace
