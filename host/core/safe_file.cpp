// Whole-file writes through a temporary file that is renamed over the target once it is on disk.
#include "host/core/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

namespace host
{
namespace
{
namespace fs = std::filesystem;

// As many links as the system itself follows in one path before it gives up.
constexpr int kMaxLinkHops = 40;
// The part of the target's name kept in the temporary name, so the name stays within NAME_MAX.
constexpr size_t kMaxNamePart = 128;

std::string Reason(int error) { return std::strerror(error); }

// The folder a file lives in, as a path that can be opened.
std::string FolderOf(const std::string& file)
{
	const fs::path parent = fs::path(file).parent_path();
	return parent.empty() ? std::string(".") : parent.string();
}

// Whether the system would follow the link at `link` (lstat'ed as `st`). In a folder that is sticky
// and writable by everybody (/tmp), another user's link is followed only if it is the folder
// owner's: otherwise whoever may make names there could lead the caller's write to any file the
// caller may write. This is the kernel's protected-symlinks rule, kept here whatever the machine
// has it set to, because the links at the target are followed by hand.
Status MayFollow(const std::string& link, const struct stat& st)
{
	struct stat folder{};
	if (::stat(FolderOf(link).c_str(), &folder) != 0)
		return Status::Error("cannot look at the folder of " + link + ": " + Reason(errno));
	constexpr mode_t kShared = S_ISVTX | S_IWOTH;
	if ((folder.st_mode & kShared) != kShared || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid)
		return Status::Ok();
	return Status::Error("will not follow the link " + link + ": it is another user's link in a sticky folder that everybody may write to");
}

// The file a write to path really replaces: path itself, or where its chain of links ends. A name
// that does not exist (also the end of a dangling link) is the file to make.
Status FollowLinks(const std::string& path, std::string& target)
{
	target = path;
	for (int hops = 0;; ++hops)
	{
		struct stat st{};
		if (::lstat(target.c_str(), &st) != 0)
		{
			if (errno == ENOENT)
				return Status::Ok();
			return Status::Error("cannot look at " + target + ": " + Reason(errno));
		}
		if (!S_ISLNK(st.st_mode))
			return Status::Ok();
		if (hops == kMaxLinkHops)
			return Status::Error("cannot follow the link " + path + ": " + Reason(ELOOP));
		if (Status allowed = MayFollow(target, st); !allowed)
			return allowed;
		std::error_code ec;
		const fs::path next = fs::read_symlink(target, ec);
		if (ec)
			return Status::Error("cannot read the link " + target + ": " + ec.message());
		target = (next.is_absolute() ? next : fs::path(target).parent_path() / next).string();
	}
}

// The sequence a test seeded the random parts of the names with (SetTemporaryNameSeed).
std::optional<uint64_t>& Seed()
{
	static std::optional<uint64_t> seed;
	return seed;
}

// splitmix64: a step of a fixed sequence whose every value depends on the whole state.
uint64_t NextInSequence(uint64_t& state)
{
	uint64_t z = (state += 0x9e3779b97f4a7c15u);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
	return z ^ (z >> 31);
}

// Random bytes for a name: the seeded sequence's, else the kernel's.
void RandomBytes(unsigned char* random, size_t size)
{
	if (std::optional<uint64_t>& seed = Seed())
	{
		for (size_t i = 0; i < size; i += 8)
		{
			const uint64_t v = NextInSequence(*seed);
			std::memcpy(random + i, &v, std::min<size_t>(8, size - i));
		}
		return;
	}
	size_t got = 0;
	while (got < size)
	{
		const ssize_t n = ::getrandom(random + got, size - got, 0);
		if (n > 0)
			got += static_cast<size_t>(n);
		else if (errno != EINTR)
			break;
	}
	// Without the kernel's randomness the name is merely hard to guess; exclusive creation still
	// refuses any name that is taken.
	static uint64_t counter = 0;
	uint64_t mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (++counter << 40) ^
		static_cast<uint64_t>(::getpid());
	for (size_t i = got; i < size; ++i, mix = mix * 6364136223846793005u + 1442695040888963407u)
		random[i] = static_cast<unsigned char>(mix >> 56);
}

Status WriteAll(int fd, const unsigned char* data, size_t size)
{
	while (size > 0)
	{
		const ssize_t n = ::write(fd, data, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return Status::Error("writing the temporary file failed: " + Reason(errno));
		if (n == 0)
			return Status::Error("writing the temporary file failed: " + Reason(EIO));
		data += n;
		size -= static_cast<size_t>(n);
	}
	return Status::Ok();
}
} // namespace

std::string DrawTemporaryName(const std::string& target)
{
	static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	unsigned char random[12];
	RandomBytes(random, sizeof(random));
	const fs::path p(target);
	std::string name = "." + p.filename().string().substr(0, kMaxNamePart) + ".";
	for (unsigned char c : random)
		name += kAlphabet[c % (sizeof(kAlphabet) - 1)];
	name += ".tmp";
	return (p.parent_path() / name).string();
}

void SetTemporaryNameSeed(std::optional<uint64_t> seed) { Seed() = seed; }

Status WriteFileSafely(const std::string& path, const void* data, size_t size)
{
	if (path.empty())
		return Status::Error("no file name");
	if (!data && size > 0)
		return Status::Error("no bytes to write");
	std::string target;
	if (Status followed = FollowLinks(path, target); !followed)
		return followed;

	struct stat existing{};
	const bool exists = ::stat(target.c_str(), &existing) == 0;
	if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
		return Status::Error(target + " is not a regular file");
	// The rename needs only the folder, so it would replace a file the caller may not write (a
	// read-only file, another user's file in a folder everybody may write to). Refuse what the
	// caller could not open for writing, asking the system with the caller's effective ids, as an
	// open would (root may write a read-only file; nobody may write on a read-only file system).
	if (exists && S_ISREG(existing.st_mode) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
		return Status::Error("cannot write " + target + ": " + Reason(errno));

	// A new file is made as any new file is (0666 less the umask); the copy of an existing one is
	// private until it has the target's own permissions.
	const mode_t createMode = exists ? S_IRUSR | S_IWUSR : 0666;
	const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
	std::string tmp;
	int fd = -1;
	for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
	{
		tmp = DrawTemporaryName(target);
		fd = ::open(tmp.c_str(), flags, createMode);
		if (fd < 0 && errno != EEXIST)
			break;
	}
	if (fd < 0)
		return Status::Error("cannot make a temporary file in " + FolderOf(target) + ": " + Reason(errno));

	auto abandon = [&](Status why) {
		::close(fd);
		::unlink(tmp.c_str());
		return why;
	};
	if (exists && S_ISREG(existing.st_mode))
	{
		// Owner and group only where the caller may set them (a user cannot give a file away);
		// the permission bits always, after the owner, which may clear them.
		struct stat mine{};
		if (::fstat(fd, &mine) == 0 && (mine.st_uid != existing.st_uid || mine.st_gid != existing.st_gid))
		{
			if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0)
			{
				// Not allowed: the file becomes the caller's, as any file the caller makes.
			}
		}
		if (::fchmod(fd, existing.st_mode & 0777) != 0)
			return abandon(Status::Error("cannot give the temporary file the permissions of " + target + ": " + Reason(errno)));
	}
	if (Status written = WriteAll(fd, static_cast<const unsigned char*>(data), size); !written)
		return abandon(written);
	if (::fsync(fd) != 0)
		return abandon(Status::Error("flushing the temporary file to disk failed: " + Reason(errno)));
	const int closed = ::close(fd);
	const int closeError = errno;
	if (closed != 0 && closeError != EINTR)
	{
		::unlink(tmp.c_str());
		return Status::Error("closing the temporary file failed: " + Reason(closeError));
	}
	if (::rename(tmp.c_str(), target.c_str()) != 0)
	{
		const int renameError = errno;
		::unlink(tmp.c_str());
		return Status::Error("cannot replace " + target + ": " + Reason(renameError));
	}
	// The rename itself reaches the disk with the folder. The new file is complete either way, so
	// a folder that cannot be flushed is not a failed write.
	const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir >= 0)
	{
		if (::fsync(dir) != 0)
		{
			// Nothing to undo: see above.
		}
		::close(dir);
	}
	return Status::Ok();
}
} // namespace host
