// A module's first life, in a child process of its own.
//
// The header check (elf_check.h) refuses what the system loader would trust blindly in the headers,
// but not everything a damaged file does shows there: a loadable segment whose type or file offset
// changed maps the wrong bytes as code, a read-only-after-relocation range that grows inside its
// segment makes the module's data read-only, file bytes that reach into the zero-filled part leave
// garbage where the module keeps whether its teardown already ran. The process that loads such a
// module crashes: in dlopen, in the module's start, at dlclose, or at exit, when exit handlers the
// skipped teardown left behind call into the unmapped module. So, as audio hosts scan plug-ins out
// of process, the host first lets a forked child live the module's whole life (load, start, unload,
// and the exit handlers that life left behind) and loads the module itself only when the child
// reported that this life finished.
//
// The child shares nothing its end could change. Its standard input, output and error are
// /dev/null (a buffered read of the host's script would otherwise be given back to the file's shared
// offset at exit, and what the module prints would be lines of the host's). It leaves through
// _exit: exit() runs only the handlers registered during its life, the module's among them, and the
// child then ends before the handlers the host registered earlier and before the C library's stdio
// clean-up. It reports through a pipe, with one byte written after all that; a child that ends in
// any other way (a signal, an exit of its own, exit code 0 included) is refused with one line saying
// how. It has a time limit (TrialTimeLimit): a child that runs out of time or stops is killed and
// the module refused. It dies with the host (the parent-death signal is SIGKILL). The host's
// inherited SIGCHLD disposition is set to the default for the trial, so that the child can be
// waited for even when the host was started with SIGCHLD ignored, and restored after.
//
// Under a sanitizer, the sanitizer's handler turns a crash in the child into an exit code, so the
// refusal names that code instead of the signal; the child never checks for leaks (what it
// inherited from its parent is not its own), and no exit handler of the host's (a leak check, a
// fuzzer's watch on its own exit) runs in it.
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace host
{
struct TrialResult
{
	enum class Outcome
	{
		Passed,  // the child reported that life finished, and ended
		Refused, // the child ended some other way, or ran out of time, or stopped
		Skipped, // no child could be made (no process, no pipe, no /dev/null)
	};
	Outcome outcome = Outcome::Passed;
	// Refused: how the child ended, one line, e.g. "its loading ended with signal SIGSEGV
	// (Segmentation fault)", "its loading took longer than 10 s". Skipped: why, e.g. "fork failed:
	// Resource temporarily unavailable". Empty when passed.
	std::string reason;
};

// Runs life in a forked child as described above. Whatever life found (a module that does not
// load, a start that fails) does not matter here: the host's own load then says it again.
[[nodiscard]] TrialResult TrialLoad(const std::function<void()>& life);

// How long a trial may take before the child is killed and the module refused; at least 1 ms.
constexpr std::chrono::milliseconds kDefaultTrialTimeLimit{10000};
void SetTrialTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds TrialTimeLimit();
// The limit as a message says it: "10 s", "1.5 s".
std::string FormatTrialTimeLimit(std::chrono::milliseconds limit);

// fd itself when it is 3 or above, else a duplicate of it numbered 3 or above (close-on-exec; fd
// is then closed), so that setting up a child's standard input and output never replaces it. -1
// (fd closed) when no descriptor is left.
int AboveStandardDescriptors(int fd);
} // namespace host
