// Writing a whole file safely: through a fresh temporary file renamed over the target, keeping the
// target's permissions, writing through links, and changing nothing on disk when it fails.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
		// The copy is a new file of the caller's: a set-id bit would make it run as the old file's
		// owner or group, and none is carried over, nor the sticky bit.
		{"set-user-id file", true, 04755, 022, 0755},
		{"set-group-id file", true, 02750, 022, 0750},
		{"sticky file", true, 01644, 022, 0644},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const fs::path file = _dir / "scene.scn";
		fs::remove(file);
		if (c.exists)
		{
			WriteFile(file, "old contents that are longer than the new", c.mode);
			ASSERT_EQ(ModeOf(file), c.mode) << "the old file has the mode the case is about";
		}
		Umask mask(c.umask);
		const host::Status st = Write(file, "new");
		ASSERT_TRUE(st.ok()) << st.message();
		EXPECT_EQ(ReadFile(file), "new");
		EXPECT_EQ(ModeOf(file), c.expected);
		EXPECT_EQ(Listing(_dir), (std::set<std::string>{"scene.scn = new"})) << "no temporary file is left";
	}
	// Empty contents are a file too, also when no bytes are given at all.
	ASSERT_TRUE(Write(_dir / "scene.scn", "").ok());
	EXPECT_EQ(Listing(_dir), (std::set<std::string>{"scene.scn = "}));
	WriteFile(_dir / "scene.scn", "old", 0600);
	ASSERT_TRUE(host::WriteFileSafely((_dir / "scene.scn").string(), nullptr, 0).ok());
	EXPECT_EQ(Listing(_dir), (std::set<std::string>{"scene.scn = "}));
	// The longest name the system takes still gets a temporary name beside it.
	fs::remove(_dir / "scene.scn");
	const std::string longest(255, 'n');
	const host::Status st = Write(_dir / longest, "new");
	ASSERT_TRUE(st.ok()) << st.message();
	EXPECT_EQ(Listing(_dir), (std::set<std::string>{longest + " = new"}));
}

// A chain of links is followed as far as the system follows one (40 links), and no further.
TEST_F(SafeFileTest, AChainOfLinksIsFollowedAsFarAsTheSystemFollowsOne)
{
	for (const int links : {40, 41})
	{
		SCOPED_TRACE(links);
		fs::remove_all(_dir);
		fs::create_directories(_dir);
		WriteFile(_dir / "file", "old", 0600);
		for (int i = 0; i < links; ++i)
			fs::create_symlink(i + 1 == links ? std::string("file") : "link" + std::to_string(i + 1), _dir / ("link" + std::to_string(i)));
		const host::Status st = Write(_dir / "link0", "new");
		if (links == 40)
		{
			ASSERT_TRUE(st.ok()) << st.message();
			EXPECT_EQ(ReadFile(_dir / "file"), "new");
		}
		else
		{
			EXPECT_NE(st.message().find("Too many levels of symbolic links"), std::string::npos) << st.message();
			EXPECT_EQ(ReadFile(_dir / "file"), "old");
		}
	}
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

// Users other than the test's own (root, here and in CI): "nobody", and a third one that is neither
// the caller nor any folder's owner.
constexpr uid_t kNobody = 65534;
constexpr uid_t kStranger = 65533;
constexpr uid_t kSameAsCaller = static_cast<uid_t>(-1);

// A write as another user: in a forked child that drops to uid (and the same gid) first. The
// child's answer comes back through a pipe as "ok" or "error MESSAGE".
// With real != uid, only the effective user is uid; the real one (and the saved one) is real.
host::Status WriteAs(uid_t uid, const fs::path& p, const std::string& bytes, uid_t real)
{
	if (uid == ::geteuid() && real == ::getuid())
		return host::WriteFileSafely(p.string(), bytes.data(), bytes.size());
	int pipeFds[2];
	if (::pipe(pipeFds) != 0)
		return host::Status::Error("test: no pipe");
	const pid_t pid = ::fork();
	if (pid == 0)
	{
		::close(pipeFds[0]);
		if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setresuid(real, uid, real) != 0)
			::_exit(2);
		const host::Status st = host::WriteFileSafely(p.string(), bytes.data(), bytes.size());
		const std::string answer = st.ok() ? "ok" : "error " + st.message();
		const bool sent = ::write(pipeFds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
		::_exit(sent ? 0 : 3);
	}
	::close(pipeFds[1]);
	std::string answer;
	char buf[512];
	for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof(buf))) > 0;)
		answer.append(buf, static_cast<size_t>(n));
	::close(pipeFds[0]);
	int status = 0;
	if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return host::Status::Error("test: the child as uid " + std::to_string(uid) + " failed, status " + std::to_string(status));
	if (answer == "ok")
		return host::Status::Ok();
	return host::Status::Error(answer.rfind("error ", 0) == 0 ? answer.substr(6) : "test: no answer from the child");
}

TEST_F(SafeFileTest, WritesOnlyWhatTheCallerMayWriteAndFollowsOnlyTheLinksTheSystemWould)
{
	if (::geteuid() != 0)
		GTEST_SKIP() << "needs root: files and links are given to other users, and writes run as nobody";
	// Everything is made in box, a folder of the case's owner and mode, beside nothing else.
	const fs::path box = _dir / "box";
	auto file = [&](const char* name, mode_t mode, uid_t owner) {
		WriteFile(box / name, std::string("old ") + name, mode);
		ASSERT_EQ(::chown((box / name).c_str(), owner, owner), 0);
	};
	auto link = [&](const char* to, const char* name, uid_t owner) {
		fs::create_symlink(to, box / name);
		ASSERT_EQ(::lchown((box / name).c_str(), owner, owner), 0);
	};
	const struct
	{
		const char* name;
		uid_t boxOwner;
		mode_t boxMode;
		std::function<void()> make; // makes "target" in box (and what it leads to)
		uid_t caller;
		const char* refusal; // in the message; null: the write goes through
		const char* written; // the file that gets the bytes, in box
		uid_t realCaller = kSameAsCaller;
	} cases[] = {
		{"the caller's own read-only file", kNobody, 0755, [&] { file("target", 0444, kNobody); }, kNobody, "cannot write", nullptr},
		// A set-user-id caller: what it may write is decided by its effective user, as an open would.
		{"another user's file, for a caller whose real user could write it", 0, 0777, [&] { file("target", 0644, 0); }, kNobody,
			"cannot write", nullptr, 0},
		{"another user's file root writes keeps its owner", 0, 0755, [&] { file("target", 0640, kNobody); }, 0, nullptr, "target"},
		{"another user's file in a folder everybody may write to, without the sticky bit", 0, 0777,
			[&] { file("target", 0644, 0); }, kNobody, "cannot write", nullptr},
		{"the caller's own link to a file the caller may not write", kNobody, 0755,
			[&] {
				file("real", 0644, 0);
				link("real", "target", kNobody);
			},
			kNobody, "cannot write", nullptr},
		{"another user's link in a sticky folder everybody may write to", 0, 01777,
			[&] {
				file("real", 0644, 0);
				link("real", "target", kStranger);
			},
			0, "will not follow the link", nullptr},
		{"another user's link there to the caller's own file", 0, 01777,
			[&] {
				file("real", 0644, kNobody);
				link("real", "target", kStranger);
			},
			kNobody, "will not follow the link", nullptr},
		{"a chain whose second link is another user's in a sticky shared folder", 0, 0755,
			[&] {
				fs::create_directory(box / "shared");
				ASSERT_EQ(::chmod((box / "shared").c_str(), 01777), 0);
				file("real", 0644, 0);
				link("../real", "shared/hop", kStranger);
				link("shared/hop", "target", 0);
			},
			0, "will not follow the link", nullptr},
		{"another user's link in a sticky shared folder reached through a link to that folder", 0, 0755,
			[&] {
				fs::create_directory(box / "shared");
				ASSERT_EQ(::chmod((box / "shared").c_str(), 01777), 0);
				file("real", 0644, 0);
				link("../real", "shared/hop", kStranger);
				link("shared", "via", 0);
				link("via/hop", "target", 0);
			},
			0, "will not follow the link", nullptr},
		{"the folder owner's link in a sticky shared folder", 0, 01777,
			[&] {
				file("real", 0644, kNobody);
				link("real", "target", 0);
			},
			kNobody, nullptr, "real"},
		{"the caller's own link in a sticky shared folder", 0, 01777,
			[&] {
				file("real", 0644, kNobody);
				link("real", "target", kNobody);
			},
			kNobody, nullptr, "real"},
		{"another user's link in a shared folder without the sticky bit", 0, 0777,
			[&] {
				file("real", 0644, 0);
				link("real", "target", kStranger);
			},
			0, nullptr, "real"},
		{"another user's link in a sticky folder only its owner may write to", 0, 01755,
			[&] {
				file("real", 0644, 0);
				link("real", "target", kStranger);
			},
			0, nullptr, "real"},
		{"the caller's own file in its own folder", kNobody, 0755, [&] { file("target", 0640, kNobody); }, kNobody, nullptr, "target"},
	};
	ASSERT_EQ(::chmod(_dir.c_str(), 0755), 0) << "other users reach the box";
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		fs::remove_all(box);
		fs::create_directory(box);
		ASSERT_EQ(::chown(box.c_str(), c.boxOwner, c.boxOwner), 0);
		ASSERT_EQ(::chmod(box.c_str(), c.boxMode), 0);
		c.make();
		const std::set<std::string> before = Listing(box);
		const mode_t modeBefore = ModeOf(box / "target");
		struct stat ownerBefore{};
		ASSERT_EQ(::stat((box / "target").c_str(), &ownerBefore), 0);

		const host::Status st = WriteAs(c.caller, box / "target", "new", c.realCaller == kSameAsCaller ? c.caller : c.realCaller);
		EXPECT_EQ(st.message().find("test: "), std::string::npos) << st.message();
		std::set<std::string> expected = before;
		if (c.refusal)
		{
			EXPECT_FALSE(st.ok());
			EXPECT_NE(st.message().find(c.refusal), std::string::npos) << st.message();
			EXPECT_EQ(st.message().find('\n'), std::string::npos) << st.message();
		}
		else
		{
			ASSERT_TRUE(st.ok()) << st.message();
			expected.erase(std::string(c.written) + " = old " + c.written);
			expected.insert(std::string(c.written) + " = new");
		}
		EXPECT_EQ(Listing(box), expected) << "links stay links; no temporary file is left";
		EXPECT_EQ(ModeOf(box / "target"), modeBefore);
		struct stat ownerAfter{};
		ASSERT_EQ(::stat((box / "target").c_str(), &ownerAfter), 0);
		EXPECT_EQ(ownerAfter.st_uid, ownerBefore.st_uid) << "the written file keeps its owner";
		EXPECT_EQ(ownerAfter.st_gid, ownerBefore.st_gid);
	}
}

TEST_F(SafeFileTest, TheSavedNameGetsANewFileAndOtherHardLinksKeepTheOldContents)
{
	WriteFile(_dir / "scene.scn", "old", 0600);
	fs::create_hard_link(_dir / "scene.scn", _dir / "other-name.scn");
	ASSERT_TRUE(Write(_dir / "scene.scn", "new").ok());
	EXPECT_EQ(Listing(_dir), (std::set<std::string>{"scene.scn = new", "other-name.scn = old"}));
}

// The names a write will try for its temporary file, known to the test beforehand: drawn from a
// fixed sequence while this lives, each draw after `Replay` the same name again.
class SeededNames
{
public:
	explicit SeededNames(uint64_t seed) : _seed(seed) { host::SetTemporaryNameSeed(seed); }
	~SeededNames() { host::SetTemporaryNameSeed(std::nullopt); }
	void Replay() { host::SetTemporaryNameSeed(_seed); }

private:
	uint64_t _seed;
};

// Whatever stands at a name the write tries for its temporary file (a hard link to another file, a
// link to another file or to nowhere) is neither opened, written, given the target's permissions
// nor removed: the write takes another name, and is refused when every name it tries is taken.
TEST_F(SafeFileTest, WhatStandsAtATemporaryNameIsNeitherWrittenNorRemoved)
{
	const fs::path target = _dir / "scene.scn";
	const fs::path victim = _dir / "victim";
	const struct
	{
		const char* name;
		std::function<void(const fs::path& at)> plant;
	} cases[] = {
		{"a hard link to another file", [&](const fs::path& at) { fs::create_hard_link(victim, at); }},
		{"a link to another file", [&](const fs::path& at) { fs::create_symlink(victim, at); }},
		{"a link to nowhere", [&](const fs::path& at) { fs::create_symlink(_dir / "nowhere", at); }},
	};
	auto setUp = [&] {
		fs::remove_all(_dir);
		fs::create_directories(_dir);
		WriteFile(target, "old", 0640);
		WriteFile(victim, "keep me", 0600);
	};
	auto identity = [](const fs::path& p) {
		struct stat st{};
		EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
		return std::make_pair(st.st_ino, st.st_nlink);
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		setUp();
		SeededNames names(1);
		const fs::path first = host::DrawTemporaryName(target.string());
		ASSERT_EQ(first.parent_path(), _dir);
		c.plant(first);
		const auto planted = identity(first);
		std::set<std::string> expected = Listing(_dir);
		expected.erase("scene.scn = old");
		expected.insert("scene.scn = new");

		names.Replay();
		const host::Status st = Write(target, "new");
		ASSERT_TRUE(st.ok()) << st.message();
		EXPECT_EQ(Listing(_dir), expected) << "the other file and what was planted are as they were; no temporary file is left";
		EXPECT_EQ(identity(first), planted);
		EXPECT_EQ(ModeOf(victim), 0600u);
		EXPECT_EQ(ModeOf(target), 0640u);
	}

	// Every name the write would try is taken (by hard links to the other file): it is refused.
	setUp();
	SeededNames names(2);
	for (int i = 0; i < 64; ++i)
		fs::create_hard_link(victim, host::DrawTemporaryName(target.string()));
	const std::set<std::string> before = Listing(_dir);
	names.Replay();
	const host::Status st = Write(target, "new");
	EXPECT_FALSE(st.ok());
	EXPECT_EQ(st.message(), "cannot make a temporary file in " + _dir.string() + ": File exists");
	EXPECT_EQ(Listing(_dir), before);
	EXPECT_EQ(ModeOf(victim), 0600u);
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
