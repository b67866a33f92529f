// tarvo.xdl64 through the host's loader and through headless-host: identity, teardown, repeated
// loading, resources beside the module, and the command line's errors.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "host/memory/allocator.h"
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/loader/loader.h"
#include "host/plugins/registry.h"
#include "host/resources/resources.h"
#include "sdk/console.h"
#include "sdk/entry.h"
#include "support/host_test.h"

namespace fs = std::filesystem;

namespace
{
// The fourteen dependency ids in the order the module entity lists them; the identity test
// compares them index by index, and the teardown check expects them destroyed in the reverse
// order.
const char* const kFrameworks[] = {
	"net.voduv.asset.framework", "net.voduv.c4d.cinema.framework", "net.voduv.c4d.cinema_hybrid.framework",
	"net.voduv.command.framework", "net.voduv.core.framework", "net.voduv.crypt.framework",
	"net.voduv.geom.framework", "net.voduv.graph.framework", "net.voduv.image.framework",
	"net.voduv.math.framework", "net.voduv.mesh_misc.framework", "net.voduv.misc.framework",
	"net.voduv.nodes.framework", "net.voduv.python.framework",
};

// RTLD_NOLOAD makes dlopen answer a handle only when the library is already in the process, so
// this never maps anything; a handle it does answer raised the library's reference count, which
// the dlclose gives back before answering true.
bool IsMapped(const std::string& path)
{
	void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
	if (h)
		dlclose(h);
	return h != nullptr;
}

// Reads the whole file as bytes; a file that cannot be opened leaves the stream failed, so the
// answer is an empty string rather than an error.
std::string ReadFile(const fs::path& p)
{
	std::ifstream in(p, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Keeps only the ID_DESTROYED teardown events, in the order the host recorded them, so callers can
// compare both the count and the order of destroyed ids.
std::vector<std::string> DestroyedIds()
{
	std::vector<std::string> ids;
	for (const auto& e : host::TeardownEvents())
		if (e.event == static_cast<Int32>(voduv::ENTITY_EVENT::ID_DESTROYED))
			ids.push_back(e.text);
	return ids;
}

using testsupport::TempDir;

// HostTest unloads whatever a test leaves loaded.
class LoaderE2E : public testsupport::HostTest
{
protected:
	// A copy of the module file in dir, with the project's resources beside it.
	static std::string CopyModule(const fs::path& dir)
	{
		// The resources go in first so the copied module finds res beside itself; copy_file with
		// default options refuses a target that already exists, so each call needs a fresh folder,
		// as every caller gives it.
		fs::copy(fs::path(TARVO_SOURCE_DIR) / "res", dir / "res", fs::copy_options::recursive);
		fs::copy_file(TARVO_MODULE_PATH, dir / "tarvo.xdl64");
		return (dir / "tarvo.xdl64").string();
	}
};

TEST_F(LoaderE2E, TheModuleShowsItsIdentityAndTearsItsDependenciesDownLastFirst)
{
	// An empty message is how LoadModule reports success.
	ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "");
	EXPECT_EQ(host::LoadedModuleResourceAnswer(), ENTRY_OK) << host::LastResourceError();
	const voduv::ModuleRecord* record = host::LoadedModuleRecord();
	ASSERT_NE(record, nullptr);
	const voduv::ModuleEntity* module = record->modules;
	ASSERT_NE(module, nullptr);
	// The record's modules form a linked list; a null next means exactly one module entity.
	EXPECT_EQ(module->next, nullptr) << "one module entity";
	EXPECT_EQ(module->type, voduv::EntityBase::TYPE::MODULE);
	EXPECT_STREQ(module->id.GetCString(), "com.Kolmworks.Tarvo");
	EXPECT_EQ(module->record, record);
	// ASSERT rather than EXPECT: the loop below reads fourteen entries, and a shorter array would
	// be read past its end.
	ASSERT_EQ(module->dependencyCount, 14);
	for (int i = 0; i < 14; ++i)
		EXPECT_STREQ(module->dependencies[i].GetCString(), kFrameworks[i]) << i;
	std::vector<std::string> declarations;
	for (const voduv::EntityBase* d = module->declarations; d; d = d->next)
	{
		EXPECT_EQ(d->type, voduv::EntityBase::TYPE::DECLARATION);
		declarations.push_back(d->id.GetCString());
	}
	// The declarations appear in the order of the list walked above, so a reordering fails too.
	EXPECT_EQ(declarations, (std::vector<std::string>{"net.kolmworks.datatype.meindatatype", "net.kolmworks.datatype.splinevis"}));

	ASSERT_EQ(host::UnloadModule().message(), "");
	// The reversed kFrameworks: the last dependency listed must be the first destroyed.
	std::vector<std::string> expected(std::rbegin(kFrameworks), std::rend(kFrameworks));
	EXPECT_EQ(DestroyedIds(), expected);
}

TEST_F(LoaderE2E, AHundredLoadsAndUnloadsLeaveNothingBehind)
{
	// Both baselines are taken before any load, so each cycle must return the allocator to exactly
	// this live block count; a single block leaked per cycle fails at the first cycle that leaks
	// it.
	const int64_t liveBefore = host::GetAllocatorStats().liveBlocks;
	const int64_t bitmapsBefore = host::LiveBitmapCount();
	for (int i = 0; i < 100; ++i)
	{
		ASSERT_EQ(host::LoadModule(TARVO_MODULE_PATH).message(), "") << "cycle " << i;
		ASSERT_FALSE(host::ListPlugins().empty()) << "cycle " << i;
		ASSERT_EQ(host::UnloadModule().message(), "") << "cycle " << i;
		// Unloading must also unmap the file, not just drop the host's records.
		ASSERT_FALSE(IsMapped(TARVO_MODULE_PATH)) << "cycle " << i;
		ASSERT_EQ(host::ListPlugins().size(), 0u) << "cycle " << i;
		// Each cycle's teardown must report all fourteen dependencies destroyed, not only the
		// first one.
		ASSERT_EQ(DestroyedIds().size(), 14u) << "cycle " << i;
		const auto stats = host::GetAllocatorStats();
		ASSERT_EQ(stats.liveBlocks, liveBefore) << "cycle " << i;
	}
	// Bitmaps are compared only once, after all hundred cycles.
	EXPECT_EQ(host::LiveBitmapCount(), bitmapsBefore);
}

TEST_F(LoaderE2E, ABrokenStringTableIsNamedAndTheModuleDoesNotStart)
{
	TempDir dir;
	const std::string module = CopyModule(dir.Path());
	const fs::path table = dir.Path() / "res" / "strings" / "tarvo.str";
	std::ofstream(table) << "# names\n10000 \"Tarvo\"\n6942071 Spline Visualisation\n";
	host::ClearConsole();
	const std::string error = host::LoadModule(module).message();
	// The bad table surfaces as the start hook answering 0 to action 2, while the exact cause is
	// kept apart in LastResourceError.
	EXPECT_EQ(error, module + ": start hook failed (c4d_main action 2 answered 0)");
	const std::string expected = table.string() + ":3: expected a quoted text after id 6942071";
	EXPECT_EQ(host::LastResourceError(), expected);
	// The same line must also reach the console, not only the error record.
	bool onConsole = false;
	for (const auto& line : host::GetConsoleLines())
		onConsole = onConsole || line.text == expected;
	EXPECT_TRUE(onConsole);
	EXPECT_FALSE(host::IsModuleLoaded());
	// A start that fails must leave the file unmapped.
	EXPECT_FALSE(IsMapped(module));
}

TEST_F(LoaderE2E, AMissingIconIsAWarningAndTheModuleStillStarts)
{
	TempDir dir;
	const std::string module = CopyModule(dir.Path());
	// Only the icon is removed; the module must still load, with a warning naming the missing
	// file.
	fs::remove(dir.Path() / "res" / "lookatcamera.tif");
	host::ClearConsole();
	ASSERT_EQ(host::LoadModule(module).message(), "");
	bool warned = false;
	for (const auto& line : host::GetConsoleLines())
		warned = warned || line.text.find("lookatcamera.tif: no such file") != std::string::npos;
	EXPECT_TRUE(warned);
	EXPECT_EQ(host::UnloadModule().message(), "");
}

TEST_F(LoaderE2E, AMissingOrEmptyDescriptionIsNamedWhenTheStartFails)
{
	// Each case damages the copied description folder its own way; line is appended to that
	// folder's path, so "no folder" expects ".../res/description: no such folder, so no
	// description 'Ttarvo'".
	const struct
	{
		const char* name;
		void (*damage)(const fs::path& description); // the module's res/description folder
		std::string line;                            // after that folder's path
	} cases[] = {
		{"empty file", [](const fs::path& d) { std::ofstream(d / "Ttarvo.desc", std::ios::trunc); },
			"/Ttarvo.desc: empty, so no description 'Ttarvo'"},
		{"no folder", [](const fs::path& d) { fs::remove_all(d); }, ": no such folder, so no description 'Ttarvo'"},
		{"a file of comments",
			[](const fs::path& d) { std::ofstream(d / "Ttarvo.desc", std::ios::trunc) << "# nothing here yet\n"; },
			"/Ttarvo.desc: declares no description 'Ttarvo'"},
		{"another description only",
			[](const fs::path& d) {
				fs::remove(d / "Ttarvo.desc");
				std::ofstream(d / "other.desc") << "description Tother\nparameter 1 type LONG\nend\n";
			},
			": no file declares description 'Ttarvo'"},
	};
	for (const auto& c : cases)
	{
		// SCOPED_TRACE tags each failure below with the case's name, as the loop otherwise gives
		// no hint which case failed.
		SCOPED_TRACE(c.name);
		// A TempDir per case, so every case damages a fresh copy of the module and its resources.
		TempDir dir;
		const std::string module = CopyModule(dir.Path());
		const fs::path description = dir.Path() / "res" / "description";
		c.damage(description);
		host::ClearConsole();
		EXPECT_EQ(host::LoadModule(module).message(), module + ": start hook failed (c4d_main action 2 answered 0)");
		const std::string expected = description.string() + c.line;
		bool warned = false;
		for (const auto& line : host::GetConsoleLines())
			warned = warned || (line.text == expected && line.meta == static_cast<int>(WRITEMETA::WARNING));
		EXPECT_TRUE(warned) << "expected the console line " << expected;
		EXPECT_EQ(host::LastResourceError(), expected);
		EXPECT_FALSE(host::IsModuleLoaded());
	}
}

// ---- headless-host --------------------------------------------------------------------------------

struct RunResult
{
	// Stays -1 when the process did not exit normally, for example when a signal ended it.
	int rc = -1;
	std::string out;
	std::string err;
};

// Wraps s in single quotes and turns each quote inside into '\'' (close, escaped quote, reopen),
// so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s)
{
	std::string q = "'";
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

// Runs headless-host in workDir (a fresh folder when none is given), so files it writes stay there.
RunResult RunHost(const std::vector<std::string>& args, const std::string& input = "", const fs::path* workDir = nullptr)
{
	// The in, out and err files always live in this folder, even when a workDir is given, so they
	// never mix with what the host writes.
	TempDir dir;
	std::ofstream(dir.Path() / "in") << input;
	// The cd makes relative files the host writes, such as the demo's scene and SVG, land in the
	// chosen folder.
	std::string cmd = "cd " + ShellQuote((workDir ? *workDir : dir.Path()).string()) + " && " + ShellQuote(TARVO_HEADLESS_HOST);
	for (const auto& a : args)
		cmd += " " + ShellQuote(a);
	cmd += " < " + ShellQuote((dir.Path() / "in").string()) + " > " + ShellQuote((dir.Path() / "out").string()) +
		" 2> " + ShellQuote((dir.Path() / "err").string());
	RunResult r;
	// std::system answers a wait status, which the macros decode; any end other than a normal exit
	// yields rc -1.
	const int status = std::system(cmd.c_str());
	r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	r.out = ReadFile(dir.Path() / "out");
	r.err = ReadFile(dir.Path() / "err");
	return r;
}

TEST(HeadlessHost, TheDemoLoadsShowsAndUnloadsTheModule)
{
	// No arguments runs the built-in demo.
	const RunResult r = RunHost({});
	EXPECT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(r.err, "");
	for (const char* text : {"loaded tarvo.xdl64\n", "module com.Kolmworks.Tarvo\n", "  dependencies 14\n",
			 "    net.voduv.asset.framework\n", "    net.voduv.python.framework\n", "  declarations 2\n",
			 "    net.kolmworks.datatype.splinevis unresolved\n", "  tag 1001165 \"Tarvo\" info 9 disklevel 0\n",
			 "unloaded tarvo.xdl64\n"})
		EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n---\n" << r.out;
	// The loaded line must come before the unloaded one, not just both be present.
	EXPECT_LT(r.out.find("loaded tarvo.xdl64"), r.out.find("unloaded tarvo.xdl64"));
}

TEST(HeadlessHost, TheDemoWalksTheRoadOfOneUserEventAndTheClickedPointsComeBackFromDisk)
{
	TempDir work;
	const RunResult r = RunHost({}, "", &work.Path());
	ASSERT_EQ(r.rc, 0) << r.err << "\n---\n" << r.out;
	// Each console line of the tag, in the order of the road: the fresh value, the count after two
	// clicks, after the double click, and after the scene came back from disk.
	std::vector<std::string> expected = {
		"> message Cube 0\nDots GetParameter() size = 0\n",
		"> click 100 30 left\nDots GetParameter() size = 1\n",
		"> message Cube 0\nDots GetParameter() size = 2\n",
		"> click 200 30 left double\nDots GetParameter() size = 3\n",
		"\"Spline-Vis Settings\" plugin 10269420",
		"> new\nDeleted dat tag\n",
		"> open tarvo-demo.scn\n> message Cube 0\nDots GetParameter() size = 3\n",
		"= custom 6942070: 3 (100, 30, 0) (150, 35, 0) (200, 30, 0)\n",
		"> unload\nDeleted dat tag\nunloaded tarvo.xdl64\n",
	};
	// at moves past each match, so the expected texts must appear in this order and without
	// overlapping.
	size_t at = 0;
	for (const auto& text : expected)
	{
		const size_t found = r.out.find(text, at);
		ASSERT_NE(found, std::string::npos) << text << "\n---\n" << r.out;
		at = found + text.size();
	}
	// RunHost ran inside work, so the demo's SVG and scene land there.
	const std::string svg = ReadFile(work.Path() / "tarvo-demo.svg");
	EXPECT_NE(svg.find("<svg"), std::string::npos);
	EXPECT_NE(svg.find("Spline-Vis Settings"), std::string::npos);
	EXPECT_TRUE(fs::exists(work.Path() / "tarvo-demo.scn"));

	// The same road draws the same bytes.
	TempDir again;
	// A second run in another folder must write byte-identical SVG, so the demo's drawing must not
	// depend on the folder or the run.
	ASSERT_EQ(RunHost({}, "", &again.Path()).rc, 0);
	EXPECT_EQ(ReadFile(again.Path() / "tarvo-demo.svg"), svg);
}

TEST(HeadlessHost, ScriptsFromStandardInputAndModulesLeftLoadedAreUnloadedAtExit)
{
	// "-" reads the script from standard input; it leaves the module loaded, and exit code 0 with
	// empty stderr shows the host unloads it at exit without error.
	const RunResult r = RunHost({"-"}, std::string("# from stdin\nload \"") + TARVO_MODULE_PATH + "\"\nplugins\n");
	EXPECT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_NE(r.out.find("tag 1001165"), std::string::npos) << r.out;

	// --module loads the module before the script's first line, so the module command can report
	// it.
	const RunResult m = RunHost({"--module", TARVO_MODULE_PATH, "-"}, "module\nunload\n");
	EXPECT_EQ(m.rc, 0) << m.err;
	EXPECT_NE(m.out.find("loaded tarvo.xdl64\nmodule com.Kolmworks.Tarvo\n"), std::string::npos) << m.out;
}

TEST(HeadlessHost, BadInputExitsNonZeroWithOneLineNamingWhere)
{
	TempDir dir;
	const std::string script = (dir.Path() / "demo.txt").string();
	std::ofstream(script) << "# a script\nplugins\nfrob 1 2\nplugins\n";
	const std::string unloadScript = (dir.Path() / "unload.txt").string();
	std::ofstream(unloadScript) << "unload\n";
	// A test module that lacks the c4d_main export.
	const std::string broken = std::string(TARVO_TEST_MODULE_DIR) + "/nomain_no_entry.xdl64";
	const std::string usage = "usage: headless-host [--module PATH] [--trial-timeout SECONDS] [SCRIPT | -]";
	struct Case
	{
		std::vector<std::string> args;
		std::string input;
		std::string err;
	};
	const Case cases[] = {
		{{script}, "", script + ":3: unknown command 'frob'\n"},
		{{unloadScript}, "", unloadScript + ":1: unload: no module is loaded\n"},
		{{"-"}, "load\n", "-:1: usage: load PATH\n"},
		{{"-"}, "\n\nload \"" + broken + "\"\n", "-:3: " + broken + ": not a module: missing export 'c4d_main'\n"},
		{{"-"}, "load \"unterminated\n", "-:1: unterminated quote\n"},
		{{"--frob"}, "", "headless-host: unknown option '--frob' (" + usage + ")\n"},
		{{"--trial-timeout"}, "", "headless-host: --trial-timeout needs seconds from 0.001 to 3600 (" + usage + ")\n"},
		{{"--trial-timeout", "0", "-"}, "", "headless-host: --trial-timeout needs seconds from 0.001 to 3600, not \"0\" (" + usage + ")\n"},
		{{"--trial-timeout", "-1"}, "", "headless-host: --trial-timeout needs seconds from 0.001 to 3600, not \"-1\" (" + usage + ")\n"},
		{{"--trial-timeout", "nan"}, "", "headless-host: --trial-timeout needs seconds from 0.001 to 3600, not \"nan\" (" + usage + ")\n"},
		{{"--trial-timeout", "1e9"}, "", "headless-host: --trial-timeout needs seconds from 0.001 to 3600, not \"1e9\" (" + usage + ")\n"},
		{{"--trial-timeout", "3600.5"}, "", "headless-host: --trial-timeout needs seconds from 0.001 to 3600, not \"3600.5\" (" + usage + ")\n"},
		{{"--trial-timeout", "0.0004"}, "", "headless-host: --trial-timeout needs seconds from 0.001 to 3600, not \"0.0004\" (" + usage + ")\n"},
		{{"--trial-timeout", "99999999999999999999999"}, "",
			"headless-host: --trial-timeout needs seconds from 0.001 to 3600, not \"99999999999999999999999\" (" + usage + ")\n"},
		{{"--trial-timeout", "2 s"}, "", "headless-host: --trial-timeout needs seconds from 0.001 to 3600, not \"2 s\" (" + usage + ")\n"},
		{{"--module"}, "", "headless-host: --module needs a module file\n"},
		{{"a.txt", "b.txt"}, "", "headless-host: more than one script given ('a.txt', 'b.txt')\n"},
		{{(dir.Path() / "missing.txt").string()}, "", "headless-host: cannot read script '" + (dir.Path() / "missing.txt").string() + "'\n"},
		{{"--module", broken, "-"}, "", "headless-host: " + broken + ": not a module: missing export 'c4d_main'\n"},
		{{"--module", broken}, "", "demo:1: " + broken + ": not a module: missing export 'c4d_main'\n"},
	};
	for (const auto& c : cases)
	{
		const RunResult r = RunHost(c.args, c.input);
		// Any non-zero exit code is accepted, but standard error must match exactly.
		EXPECT_NE(r.rc, 0) << c.err;
		EXPECT_EQ(r.err, c.err);
	}
}
// tests/modules/throws.xdl64 throws from a tag's Init and Message, its data type's CopyData and its
// user area's DrawMsg. Each throw is one console line naming the call; the host answers every
// command after it and ends the module the regular way.
TEST(HeadlessHost, HooksThatThrowAreReportedOnOneLineAndTheHostKeepsAnswering)
{
	// The module and its res folder are copied into work so the resources sit beside the module.
	TempDir work;
	const fs::path module = work.Path() / "throws.xdl64";
	fs::copy_file(std::string(TARVO_TEST_MODULE_DIR) + "/throws.xdl64", module);
	fs::copy(fs::path(TARVO_SOURCE_DIR) / "tests/modules/res", work.Path() / "res", fs::copy_options::recursive);
	const RunResult r = RunHost({"--module", module.string(), "-"},
		"object Cube\n"
		"tag Cube 1990001\n"
		"message Cube 0\n"
		"print Cube 0 1000\n"
		"show Cube 0 1000\n"
		"click 20 10\n"
		"snapshot view.svg\n"
		"save scene.scn\n"
		"open scene.scn\n"
		"message Cube 0\n"
		"print Cube 0 1000\n"
		"tag Cube 1990002\n"
		"print Cube 0 1000\n",
		&work.Path());
	// The refused tag is the script's one failed line: the script stops there, not the host.
	EXPECT_EQ(r.rc, 1) << r.out;
	EXPECT_EQ(r.err, "-:12: tag plug-in 1990002 could not initialise its tag\n");

	// Lines holding " failed: " are reports of throws; every other line is an answer.
	std::vector<std::string> answers, reports;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);)
		(line.find(" failed: ") != std::string::npos ? reports : answers).push_back(line);
	// Answers must appear in exactly this order and with nothing extra.
	EXPECT_EQ(answers, (std::vector<std::string>{
		"loaded throws.xdl64",
		"Cube 0 1000 = custom 1990003: 2.5",
		"shown Cube 0 1000 in custom GUI 1990004 at 0,0 size 500x40",
		"  user area 1000 at 0,0 size 500x40",
		"click 20,10: user area 1000 at 20,10 (used)",
		"Cube 0 1000 = custom 1990003: 2.5",
		"throws: ended",
	})) << r.out;

	const std::string message = "TagData::Message failed: Message throws on purpose";
	const std::string init = "TagData::Init failed: Init throws on purpose";
	const std::string copy = "CustomDataTypeClass::CopyData failed: CopyData throws on purpose";
	const std::string draw = "GeUserArea::DrawMsg failed: DrawMsg throws on purpose";
	// Every report must be one of the four known throws, so an unexpected failure line fails here.
	for (const auto& line : reports)
		EXPECT_TRUE(line == message || line == init || line == copy || line == draw) << line;
	EXPECT_EQ(std::count(reports.begin(), reports.end(), message), 2) << r.out;
	EXPECT_EQ(std::count(reports.begin(), reports.end(), init), 1) << r.out;
	EXPECT_EQ(std::count(reports.begin(), reports.end(), draw), 2) << "showing, and the redraw the click asked for\n" << r.out;
	// The snapshot is still written even though DrawMsg threw.
	EXPECT_TRUE(fs::exists(work.Path() / "view.svg"));

	// Showing lends the stored value to the GUI, so the copy that throws is the key's: the key is
	// refused as a failed line, after the one line that names the throw, and the module still ends.
	const RunResult k = RunHost({"--module", module.string(), "-"},
		"object Cube\n"
		"tag Cube 1990001\n"
		"key Cube 0 1000 0 1\n",
		&work.Path());
	EXPECT_EQ(k.rc, 1) << k.out;
	EXPECT_EQ(k.err, "-:3: the key's value could not be copied\n");
	// Standard output must match completely: the load, one report of the copy, and the module's
	// regular end.
	EXPECT_EQ(k.out, "loaded throws.xdl64\n" + copy + "\nthrows: ended\n");
}
} // namespace
