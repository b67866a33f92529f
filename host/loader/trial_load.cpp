#include "host/loader/trial_load.h"
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
bool g_inTrialChild = false;
} // namespace

// LeakSanitizer asks this at exit (a weak hook it declares): the trial child's heap is its parent's.
extern "C" int __lsan_is_turned_off() { return g_inTrialChild ? 1 : 0; }

namespace host
{
Status TrialLoad(const std::function<void()>& life)
{
	// Whatever stdio holds now would be written twice: once by the child's exit, once by the host.
	std::fflush(nullptr);
	const pid_t child = fork();
	if (child < 0)
		return Status::Ok(); // no trial: the host's own load is the only one
	if (child == 0)
	{
		g_inTrialChild = true;
		const int null = open("/dev/null", O_WRONLY);
		if (null >= 0)
		{
			dup2(null, STDOUT_FILENO);
			dup2(null, STDERR_FILENO);
		}
		life();
		std::exit(0);
	}
	int status = 0;
	pid_t got;
	do
		got = waitpid(child, &status, 0);
	while (got < 0 && errno == EINTR);
	if (got != child)
		return Status::Ok();
	if (WIFSIGNALED(status))
	{
		const int sig = WTERMSIG(status);
		const char* abbrev = sigabbrev_np(sig);
		const char* text = sigdescr_np(sig);
		return Status::Error("its loading ended with signal " + (abbrev ? "SIG" + std::string(abbrev) : std::to_string(sig)) + " (" +
			(text ? text : "unknown signal") + ")");
	}
	if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
		return Status::Error("its loading ended with exit code " + std::to_string(WEXITSTATUS(status)));
	return Status::Ok();
}
} // namespace host
