// Writing a whole file safely: through a fresh temporary file renamed over the target, keeping the
// target's permissions, writing through links, and changing nothing on disk when it fails.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "host/core/host.h"
#include "host/core/safe_file.h"
#include "host/gui/snapshot.h"
#include "host/gui/windows.h"
#include "host/session/session.h"
#include "sdk/dialog.h"

namespace fs = std::filesystem;

namespace
{
std::string ReadFile(const fs::path& p)
{
	std::ifstream in(p, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& bytes, mode_t mode)
{
	std::ofstream(p, std::ios::binary) << bytes;
	ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

mode_t ModeOf(const fs::path& p)
{
	struct stat st{};
	EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
	return st.st_mode & 07777;
}

// Every name in a folder (and below), with what a link names, so a stray temporary file, a replaced
// link or a changed file shows up as a difference.
std::set<std::string> Listing(const fs::path& dir)
{
	std::set<std::string> out;
	for (const auto& e : fs::recursive_directory_iterator(dir))
	{
		std::string entry = e.path().lexically_relative(dir).string();
		if (e.is_symlink())
			entry += " -> " + fs::read_symlink(e.path()).string();
		else if (e.is_regular_file())
			entry += " = " + ReadFile(e.path());
		out.insert(entry);
	}
	return out;
}

// The process's umask for the length of a scope.
class Umask
{
public:
	explicit Umask(mode_t mask) : _old(::umask(mask)) {}
	~Umask() { ::umask(_old); }

private:
	mode_t _old;
};

// Files may grow to at most `bytes` for the length of a scope: a longer write fails with EFBIG
// (instead of a signal), as on a full disk.
class FileSizeLimit
{
public:
	explicit FileSizeLimit(rlim_t bytes)
	{
		::getrlimit(RLIMIT_FSIZE, &_old);
		_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
		rlimit limit = _old;
		limit.rlim_cur = bytes;
		::setrlimit(RLIMIT_FSIZE, &limit);
	}
	~FileSizeLimit()
	{
		::setrlimit(RLIMIT_FSIZE, &_old);
		::signal(SIGXFSZ, _oldHandler);
	}

private:
	rlimit _old{};
	sighandler_t _oldHandler = nullptr;
};

class SafeFileTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/tarvo-safe-XXXXXX";
		ASSERT_NE(::mkdtemp(tmpl), nullptr);
		_dir = tmpl;
	}
	void TearDown() override { fs::remove_all(_dir); }

	host::Status Write(const fs::path& p, const std::string& bytes) { return host::WriteFileSafely(p.string(), bytes.data(), bytes.size()); }

	fs::path _dir;
};

TEST_F(SafeFileTest, ReplacesOrMakesTheFileWithTheRightPermissions)
{
	const struct
	{
		const char* name;
		bool exists;
		mode_t mode;  // of the existing file
		mode_t umask;
		mode_t expected;
	} cases[] = {
		{"new file, umask 022", false, 0, 022, 0644},
		{"new file, umask 077", false, 0, 077, 0600},
		{"new file, umask 0", false, 0, 0, 0666},
		{"owner-only file", true, 0600, 022, 0600},
		{"group-readable file, strict umask", true, 0640, 077, 0640},
		{"executable file", true, 0755, 022, 0755},
		{"read-only file", true, 0444, 022, 0444},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const fs::path file = _dir / "scene.scn";
		fs::remove(file);
		if (c.exists)
			WriteFile(file, "old contents that are longer than the new", c.mode);
		Umask mask(c.umask);
		const host::Status st = Write(file, "new");
		ASSERT_TRUE(st.ok()) << st.message();
		EXPECT_EQ(ReadFile(file), "new");
		EXPECT_EQ(ModeOf(file), c.expected);
		EXPECT_EQ(Listing(_dir), (std::set<std::string>{"scene.scn = new"})) << "no temporary file is left";
	}
	// Empty contents are a file too.
	ASSERT_TRUE(Write(_dir / "scene.scn", "").ok());
	EXPECT_EQ(Listing(_dir), (std::set<std::string>{"scene.scn = "}));
}

TEST_F(SafeFileTest, ALinkIsWrittenThroughAndStaysALink)
{
	fs::create_directories(_dir / "real");
	const struct
	{
		const char* name;
		std::function<void()> make;     // makes "link" (and what it names)
		std::set<std::string> expected; // the folder afterwards
	} cases[] = {
		{"link to a file beside it",
			[&] {
				WriteFile(_dir / "file", "old", 0600);
				fs::create_symlink("file", _dir / "link");
			},
			{"real", "file = new", "link -> file"}},
		{"link to a file in another folder",
			[&] {
				WriteFile(_dir / "real" / "file", "old", 0640);
				fs::create_symlink("real/file", _dir / "link");
			},
			{"real", "real/file = new", "link -> real/file"}},
		{"chain of links",
			[&] {
				WriteFile(_dir / "real" / "file", "old", 0600);
				fs::create_symlink("file", _dir / "real" / "second");
				fs::create_symlink(_dir / "real" / "second", _dir / "link");
			},
			{"real", "real/file = new", "real/second -> file", "link -> " + (_dir / "real" / "second").string()}},
		{"link to a file that is not there yet",
			[&] { fs::create_symlink("real/made", _dir / "link"); },
			{"real", "real/made = new", "link -> real/made"}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		for (const auto& e : fs::directory_iterator(_dir))
			if (e.path().filename() != "real")
				fs::remove(e.path());
		for (const auto& e : fs::directory_iterator(_dir / "real"))
			fs::remove(e.path());
		c.make();
		const mode_t before = fs::exists(_dir / "link") ? ModeOf(_dir / "link") : 0;
		const host::Status st = Write(_dir / "link", "new");
		ASSERT_TRUE(st.ok()) << st.message();
		EXPECT_EQ(Listing(_dir), c.expected);
		if (before)
		{
			EXPECT_EQ(ModeOf(_dir / "link"), before) << "the linked file keeps its permissions";
		}
	}
}

TEST_F(SafeFileTest, AFailedWriteChangesNothingAndSaysWhy)
{
	const struct
	{
		const char* name;
		std::function<void()> make; // what is there before
		const char* target;
		const char* reason;         // in the message
		bool smallDisk = false;     // files may not grow beyond 1 KiB
	} cases[] = {
		{"the disk takes fewer bytes than the file holds",
			[&] { WriteFile(_dir / "scene.scn", "old", 0600); }, "scene.scn", "writing the temporary file failed: File too large", true},
		{"a folder stands at the target",
			[&] {
				fs::create_directories(_dir / "scene.scn");
				WriteFile(_dir / "scene.scn" / "inside", "kept", 0600);
			},
			"scene.scn", ": Is a directory"},
		{"a pipe stands at the target", [&] { ASSERT_EQ(::mkfifo((_dir / "pipe").c_str(), 0600), 0); }, "pipe", "is not a regular file"},
		{"the folder is not there", [] {}, "missing/scene.scn", "cannot make a temporary file in"},
		{"links that name each other",
			[&] {
				fs::create_symlink("b", _dir / "a");
				fs::create_symlink("a", _dir / "b");
			},
			"a", "Too many levels of symbolic links"},
	};
	const std::string big(4096, 'x');
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		fs::remove_all(_dir);
		fs::create_directories(_dir);
		c.make();
		const std::set<std::string> before = Listing(_dir);
		host::Status st;
		if (c.smallDisk)
		{
			FileSizeLimit limit(1024);
			st = Write(_dir / c.target, big);
		}
		else
			st = Write(_dir / c.target, big);
		ASSERT_FALSE(st.ok());
		EXPECT_NE(st.message().find(c.reason), std::string::npos) << st.message();
		EXPECT_EQ(st.message().find("Success"), std::string::npos) << st.message();
		EXPECT_EQ(st.message().find('\n'), std::string::npos) << st.message();
		EXPECT_EQ(Listing(_dir), before) << "nothing changed and no temporary file is left";
	}
}

class TextWindow : public GeDialog
{
public:
	Bool CreateLayout() override
	{
		SetTitle("Snap");
		return AddStaticText(1, 0, 0, 0, "Shown", 0) != nullptr;
	}
};

TEST_F(SafeFileTest, ASnapshotThatCannotBeWrittenLeavesTheFileAsItWas)
{
	host::InitHost();
	TextWindow window;
	ASSERT_TRUE(window.Open(DLG_TYPE::ASYNC, 4712, 10, 10, 200, 100, 0, 0));
	host::Session s;
	host::AddGuiCommands(s);
	std::ostringstream out;
	const fs::path file = _dir / "view.svg";
	WriteFile(file, "the last good snapshot", 0600);

	std::string error;
	{
		FileSizeLimit limit(64);
		error = s.RunLine("snapshot " + file.string(), out).message();
	}
	EXPECT_EQ(error, file.string() + ": cannot write the snapshot: writing the temporary file failed: File too large");
	EXPECT_EQ(Listing(_dir), (std::set<std::string>{"view.svg = the last good snapshot"}));

	ASSERT_EQ(s.RunLine("snapshot " + file.string(), out).message(), "");
	EXPECT_EQ(ReadFile(file), host::SnapshotSvg());
	EXPECT_EQ(ModeOf(file), 0600u);
	host::CloseAllDialogs();
}
} // namespace
