#include "host/loader/trial_load.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds g_limit = host::kDefaultTrialTimeLimit;

// How often the host looks whether the child stopped, while its report has not come.
constexpr milliseconds kStopCheck{20};

// The trial child's state; set only in the child.
bool g_inTrialChild = false;
bool g_lifeFinished = false;
int g_reportFd = -1;

constexpr char kLifeFinished = 'F';

void Report()
{
	ssize_t n;
	do
		n = write(g_reportFd, &kLifeFinished, 1);
	while (n < 0 && errno == EINTR);
}

// Registered in the child right before the module's life, so exit() runs it after every handler
// that life registered (a damaged module's leftovers among them) and before any the host had.
void Leave(int status, void*)
{
	if (!g_lifeFinished)
		_exit(status); // the life itself called exit
	Report();
	_exit(0);
}

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string SignalText(int sig)
{
	const char* abbrev = sigabbrev_np(sig);
	const char* text = sigdescr_np(sig);
	return (abbrev ? "SIG" + std::string(abbrev) : std::to_string(sig)) + " (" + (text ? text : "unknown signal") + ")";
}

host::TrialResult Refused(std::string reason) { return {host::TrialResult::Outcome::Refused, std::move(reason)}; }
host::TrialResult Skipped(std::string reason) { return {host::TrialResult::Outcome::Skipped, std::move(reason)}; }

void Reap(pid_t child, int& status)
{
	while (waitpid(child, &status, 0) < 0 && errno == EINTR)
	{
	}
}

host::TrialResult KillAndRefuse(pid_t child, std::string reason)
{
	kill(child, SIGKILL);
	int status = 0;
	Reap(child, status);
	return Refused(std::move(reason));
}

// Reads what is in the report pipe (non-blocking); true when it is closed.
bool ReadReport(int report, bool& finished)
{
	char bytes[16];
	for (;;)
	{
		const ssize_t n = read(report, bytes, sizeof(bytes));
		if (n > 0)
			finished = finished || std::memchr(bytes, kLifeFinished, static_cast<size_t>(n)) != nullptr;
		else if (n < 0 && errno == EINTR)
			continue;
		else
			return n == 0 || errno != EAGAIN;
	}
}

// Waits for the child's report and its end, within the time limit.
host::TrialResult Watch(pid_t child, int report)
{
	const Clock::time_point deadline = Clock::now() + g_limit;
	bool finished = false;
	bool closed = false;
	int status = 0;
	// After the report pipe closed, the child is on its way out: look again soon.
	long nap = 50'000; // ns
	for (;;)
	{
		const pid_t got = waitpid(child, &status, WNOHANG | WUNTRACED);
		if (got == child)
		{
			if (WIFSTOPPED(status))
				return KillAndRefuse(child, "its loading stopped with signal " + SignalText(WSTOPSIG(status)));
			break;
		}
		if (got < 0 && errno != EINTR)
			// Someone else reaped it (another thread's wait): how it ended is unknown.
			return Refused("its loading could not be watched: " + ErrorText(errno));
		const Clock::time_point now = Clock::now();
		if (now >= deadline)
			return KillAndRefuse(child, "its loading took longer than " + host::FormatTrialTimeLimit(g_limit));
		const auto left = std::chrono::ceil<milliseconds>(deadline - now);
		if (closed)
		{
			const timespec pause{0, std::min<long>(nap, std::chrono::nanoseconds(left).count())};
			nanosleep(&pause, nullptr);
			nap = std::min<long>(nap * 2, std::chrono::nanoseconds(kStopCheck).count());
			continue;
		}
		pollfd p{report, POLLIN, 0};
		if (poll(&p, 1, static_cast<int>(std::min(left, kStopCheck).count())) > 0)
			closed = ReadReport(report, finished);
	}
	// The child may have ended before its report was read.
	ReadReport(report, finished);
	if (WIFSIGNALED(status))
		return Refused("its loading ended with signal " + SignalText(WTERMSIG(status)));
	const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	if (finished && code == 0)
		return {};
	return Refused("its loading ended with exit code " + std::to_string(code) + (finished ? "" : " before the module's life finished"));
}

[[noreturn]] void RunChild(pid_t parent, int devNull, int reportFd, const std::function<void()>& life)
{
	// The host may die without a word (kill -9): the child goes with it. Its parent may already be
	// gone before the request took effect.
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != parent)
		_exit(1);
	g_inTrialChild = true;
	g_reportFd = reportFd;
	dup2(devNull, STDIN_FILENO);
	dup2(devNull, STDOUT_FILENO);
	dup2(devNull, STDERR_FILENO);
	close(devNull);
	const bool leaveThroughExit = on_exit(Leave, nullptr) == 0;
	life();
	g_lifeFinished = true;
	if (leaveThroughExit)
		std::exit(0);
	Report();
	_exit(0);
}

struct Descriptors
{
	int devNull = -1;
	int pipe[2] = {-1, -1};
	~Descriptors()
	{
		for (int fd : {devNull, pipe[0], pipe[1]})
			if (fd >= 0)
				close(fd);
	}
};
} // namespace

// LeakSanitizer asks this at exit (a weak hook it declares): the trial child's heap is its parent's.
extern "C" int __lsan_is_turned_off() { return g_inTrialChild ? 1 : 0; }

namespace host
{
void SetTrialTimeLimit(milliseconds limit) { g_limit = std::max(limit, milliseconds(1)); }

milliseconds TrialTimeLimit() { return g_limit; }

std::string FormatTrialTimeLimit(milliseconds limit)
{
	const long long ms = limit.count();
	std::string text = std::to_string(ms / 1000);
	if (ms % 1000 != 0)
	{
		char fraction[8];
		std::snprintf(fraction, sizeof(fraction), ".%03lld", ms % 1000);
		text += fraction;
		while (text.back() == '0')
			text.pop_back();
	}
	return text + " s";
}

int AboveStandardDescriptors(int fd)
{
	if (fd < 0 || fd > STDERR_FILENO)
		return fd;
	const int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	const int error = errno;
	close(fd);
	errno = error;
	return above;
}

TrialResult TrialLoad(const std::function<void()>& life)
{
	Descriptors d;
	d.devNull = AboveStandardDescriptors(open("/dev/null", O_RDWR | O_CLOEXEC));
	if (d.devNull < 0)
		return Skipped("cannot open /dev/null: " + ErrorText(errno));
	if (pipe2(d.pipe, O_CLOEXEC) != 0)
		return Skipped("cannot make a pipe: " + ErrorText(errno));
	d.pipe[0] = AboveStandardDescriptors(d.pipe[0]);
	d.pipe[1] = AboveStandardDescriptors(d.pipe[1]);
	// The host reads without waiting: a process the module started may hold the other end open.
	if (d.pipe[0] < 0 || d.pipe[1] < 0 || fcntl(d.pipe[0], F_SETFL, O_NONBLOCK) != 0)
		return Skipped("cannot make a pipe: " + ErrorText(errno));

	// A host started with SIGCHLD ignored has its children reaped by the kernel: waitpid would find
	// none, and a handler of the host's could reap the child first.
	struct sigaction byDefault = {};
	byDefault.sa_handler = SIG_DFL;
	sigemptyset(&byDefault.sa_mask);
	struct sigaction inherited = {};
	sigaction(SIGCHLD, &byDefault, &inherited);
	struct Restore
	{
		const struct sigaction& action;
		~Restore() { sigaction(SIGCHLD, &action, nullptr); }
	} restore{inherited};

	// Module code in the child might flush stdio: the host's pending output would be written twice.
	std::fflush(nullptr);
	const pid_t parent = getpid();
	const pid_t child = fork();
	if (child < 0)
		return Skipped("fork failed: " + ErrorText(errno));
	if (child == 0)
		RunChild(parent, d.devNull, d.pipe[1], life);
	close(d.pipe[1]);
	d.pipe[1] = -1;
	return Watch(child, d.pipe[0]);
}
} // namespace host
