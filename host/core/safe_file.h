// Writing a whole file so that a failure never damages what was there: the bytes go to a fresh
// temporary file in the target's folder, which replaces the target only once it is complete and on
// disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include "host/core/status.h"

namespace host
{
// Writes size bytes at data to path.
//
// - The temporary file is made beside the target with a random name, exclusively and without
//   following a link (O_CREAT | O_EXCL | O_NOFOLLOW), written in full, flushed to disk (fsync) and
//   then renamed over the target. On any failure the temporary file is removed and the target is
//   as it was.
// - An existing target keeps its permission bits (rwx for owner, group and others) and, where the
//   caller may set them, its owner and group. A new file gets 0666 less the process's umask.
// - A symbolic link at path is written through: the file the link names (after every link in a
//   chain) gets the new bytes and the link stays as it is. A link to a missing file makes that file.
//   A link is followed only where the system would follow it: in a sticky folder that everybody may
//   write to (/tmp), only a link of the caller's own or of the folder's owner; another's is refused.
// - An existing file that the caller could not open for writing (by the system's rules for the
//   caller's effective ids) is refused, although the rename would replace it.
// - The target gets a new file: other hard links to the old file keep the old bytes.
// - A target that exists but is neither a regular file nor a folder (a device, a pipe, a socket) is
//   refused before anything is written; the rename refuses a folder.
//
// The error message says what failed and why (the system's reason for the failing call), without
// the target's name in front, e.g. "writing the temporary file failed: No space left on device".
Status WriteFileSafely(const std::string& path, const void* data, size_t size);

// A fresh name for the temporary file of a write to target (the file a chain of links at the saved
// path ends at): ".NAME.RANDOM.tmp" beside it, NAME cut to 128 bytes. Every call draws a new RANDOM
// part; a write draws one for each try, and tries another name while the one drawn is taken.
std::string DrawTemporaryName(const std::string& target);

// For tests, so that they can plant something at the names a write will try: with a seed, the
// RANDOM parts come from a fixed sequence that starts again at every call, and the names drawn
// after it are the same names in the same order, for the test's draws and the write's alike. No
// seed (the default) draws from the kernel's randomness again.
void SetTemporaryNameSeed(std::optional<uint64_t> seed);
} // namespace host
