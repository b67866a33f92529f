// The trial load through headless-host and the host's loader: a script runs the same however it is
// read, a start that crashes, exits, blocks or stops is refused in one line whatever the host's
// signal dispositions, the trial child dies with its host, a host that can make no child says so,
// and a file renamed over the module while it loads is never the one mapped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "host/console/console_log.h"
#include "host/loader/loader.h"
#include "sdk/console.h"
#include "support/host_test.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TempDir;

namespace
{
const std::string kMisbehaving = std::string(TARVO_TEST_MODULE_DIR) + "/start_misbehaves.xdl64";

std::string ReadFile(const fs::path& p)
{
	std::ifstream in(p, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct HostRun
{
	bool hung = false;
	int status = 0; // as waitpid gives it
	std::string out;
	std::string err;
	bool Exited(int code) const { return !hung && WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

struct Launch
{
	std::vector<std::string> args;              // after the program's name
	std::vector<std::string> env;               // NAME=VALUE added to the test's own
	bool ignoreSigchld = false;                 // start it with SIGCHLD ignored, as a parent's exec leaves it
	std::string program = TARVO_HEADLESS_HOST;
};

// Starts the program in dir with standard input from /dev/null and its output into dir.
pid_t Start(const Launch& l, const fs::path& dir)
{
	std::vector<std::string> env;
	for (char** e = environ; *e; ++e)
		env.push_back(*e);
	env.insert(env.end(), l.env.begin(), l.env.end());
	std::vector<char*> envp, argv;
	for (auto& e : env)
		envp.push_back(e.data());
	envp.push_back(nullptr);
	std::vector<std::string> args = l.args;
	args.insert(args.begin(), l.program);
	for (auto& a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	const std::string out = (dir / "out").string(), err = (dir / "err").string();

	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	const int in = open("/dev/null", O_RDONLY);
	const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0)
		_exit(125);
	dup2(in, STDIN_FILENO);
	dup2(o, STDOUT_FILENO);
	dup2(e, STDERR_FILENO);
	if (l.ignoreSigchld)
		signal(SIGCHLD, SIG_IGN);
	execve(argv[0], argv.data(), envp.data());
	_exit(126);
}

// Waits for pid at most limit (a guard against a hang, not a measure): one that is still running
// then is killed and reported as hung.
HostRun Finish(pid_t pid, const fs::path& dir, std::chrono::seconds limit = 60s)
{
	HostRun r;
	const auto deadline = std::chrono::steady_clock::now() + limit;
	while (waitpid(pid, &r.status, WNOHANG) == 0)
	{
		if (std::chrono::steady_clock::now() > deadline)
		{
			r.hung = true;
			kill(pid, SIGKILL);
			waitpid(pid, &r.status, 0);
			break;
		}
		std::this_thread::sleep_for(5ms);
	}
	r.out = ReadFile(dir / "out");
	r.err = ReadFile(dir / "err");
	return r;
}

HostRun RunIn(const Launch& l, const fs::path& dir) { return Finish(Start(l, dir), dir); }

std::string Describe(const HostRun& r)
{
	std::ostringstream s;
	if (r.hung)
		s << "hung; ";
	else if (WIFSIGNALED(r.status))
		s << "signal " << WTERMSIG(r.status) << "; ";
	else
		s << "exit " << WEXITSTATUS(r.status) << "; ";
	return s.str() + "out: " + r.out + "err: " + r.err;
}

// A script read from a file, from a pipe and from standard input redirected from the file runs the
// same, line for line: the trial child of each load must not give back what the host had read.
TEST(TrialLoadE2E, AScriptRunsTheSameFromAFileAPipeAndStandardInput)
{
	TempDir dir;
	const std::string module = TARVO_MODULE_PATH;
	const fs::path script = dir.Path() / "session.txt";
	std::ofstream(script) << "# two loads\n"
							 "load \""
						  << module
						  << "\"\n"
							 "plugins\n"
							 "unload\n"
							 "load \""
						  << module
						  << "\"\n"
							 "module\n"
							 "unload\n";
	const std::string host = TARVO_HEADLESS_HOST;
	const std::string quoted = "'" + script.string() + "'";
	const HostRun fromFile = RunIn({{script.string()}, {}}, dir.Path());
	ASSERT_TRUE(fromFile.Exited(0)) << Describe(fromFile);
	EXPECT_EQ(fromFile.err, "");
	EXPECT_EQ(fromFile.out.rfind("loaded tarvo.xdl64\n7 plug-ins\n", 0), 0u) << fromFile.out;
	EXPECT_NE(fromFile.out.find("unloaded tarvo.xdl64\nloaded tarvo.xdl64\nmodule com.Kolmworks.Tarvo\n"), std::string::npos) << fromFile.out;

	for (const std::string& command : {"'" + host + "' - < " + quoted, "cat " + quoted + " | '" + host + "' -"})
	{
		const HostRun r = RunIn({{"-c", command}, {}, false, "/bin/sh"}, dir.Path());
		EXPECT_TRUE(r.Exited(0)) << command << ": " << Describe(r);
		EXPECT_EQ(r.out, fromFile.out) << command;
		EXPECT_EQ(r.err, fromFile.err) << command;
	}
}

// Inherited through exec, an ignored SIGCHLD lets the kernel reap the trial child unasked: the
// trial must still see it crash, and the host must survive to say so in one line.
TEST(TrialLoadE2E, AHostStartedWithSigchldIgnoredRefusesAStartThatCrashes)
{
	TempDir dir;
	const std::string module = std::string(TARVO_TEST_MODULE_DIR) + "/start_crashes.xdl64";
	const HostRun r = RunIn({{"--module", module, "-"}, {}, true}, dir.Path());
	ASSERT_TRUE(r.Exited(2)) << Describe(r);
	// Under a sanitizer, its handler ends the child with exit code 1.
	EXPECT_EQ(r.err.rfind("headless-host: " + module + ": not a loadable module: its loading ended with ", 0), 0u) << r.err;
	EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
	EXPECT_EQ(r.out, "");
}

// A start that ends the process, blocks or stops would end or hang the host: each is refused in
// one line (the one that blocks, at the time limit given on the command line).
TEST(TrialLoadE2E, AStartThatExitsBlocksOrStopsIsRefusedInOneLine)
{
	struct Case
	{
		const char* how;
		std::vector<std::string> args;
		std::string reason; // after "not a loadable module: "
	};
	const Case cases[] = {
		{"exit", {}, "its loading ended with exit code 0 before the module's life finished"},
		{"block", {"--trial-timeout", "1"}, "its loading took longer than 1 s"},
		{"stop", {}, "its loading stopped with signal SIGSTOP (Stopped (signal))"},
	};
	for (const Case& c : cases)
	{
		TempDir dir;
		std::vector<std::string> args = c.args;
		args.insert(args.end(), {"--module", kMisbehaving, "-"});
		const HostRun r = RunIn({args, {std::string("TARVO_TEST_START=") + c.how}}, dir.Path());
		EXPECT_TRUE(r.Exited(2)) << c.how << ": " << Describe(r);
		EXPECT_EQ(r.err, "headless-host: " + kMisbehaving + ": not a loadable module: " + c.reason + "\n") << c.how;
		EXPECT_EQ(r.out, "") << c.how;
	}
	// The same module, left to start, loads (within the default time limit).
	TempDir dir;
	const HostRun r = RunIn({{"--module", kMisbehaving, "-"}, {}}, dir.Path());
	EXPECT_TRUE(r.Exited(0)) << Describe(r);
	EXPECT_EQ(r.out, "loaded start_misbehaves.xdl64\n");
}

// The process's start time, from /proc/PID/stat (empty when there is no such process, or it has
// ended and waits to be reaped): with it, a number taken by a new process is not taken for the old.
std::string StartTimeOfLiving(pid_t pid)
{
	const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
	const size_t close = stat.rfind(')');
	if (close == std::string::npos)
		return "";
	std::istringstream fields(stat.substr(close + 2));
	std::string state, field;
	fields >> state;
	if (state == "Z" || state == "X")
		return "";
	// Field 22 of the line is the start time; the state is field 3.
	for (int i = 4; i <= 22 && fields >> field; ++i)
	{
	}
	return field;
}

// kill -9 of the host leaves no trial child behind, even one whose module blocks in its start.
TEST(TrialLoadE2E, AKilledHostLeavesNoTrialChild)
{
	TempDir dir;
	const fs::path pidFile = dir.Path() / "trial.pid";
	const pid_t hostPid = Start({{"--trial-timeout", "600", "--module", kMisbehaving, "-"},
									{"TARVO_TEST_START=block", "TARVO_TEST_START_PID=" + pidFile.string()}},
		dir.Path());
	ASSERT_GT(hostPid, 0);
	// The module's start writes the trial child's id once it blocks.
	const auto deadline = std::chrono::steady_clock::now() + 60s;
	int status = 0;
	while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline && waitpid(hostPid, &status, WNOHANG) == 0)
		std::this_thread::sleep_for(5ms);
	ASSERT_TRUE(fs::exists(pidFile)) << "the trial never reached the start; " << ReadFile(dir.Path() / "err");
	const pid_t trialPid = std::stoi(ReadFile(pidFile));
	const std::string started = StartTimeOfLiving(trialPid);
	ASSERT_NE(started, "");

	kill(hostPid, SIGKILL);
	waitpid(hostPid, &status, 0);
	const auto gone = std::chrono::steady_clock::now() + 30s;
	while (StartTimeOfLiving(trialPid) == started && std::chrono::steady_clock::now() < gone)
		std::this_thread::sleep_for(5ms);
	const bool lives = StartTimeOfLiving(trialPid) == started;
	if (lives)
		kill(trialPid, SIGKILL);
	EXPECT_FALSE(lives) << "the trial child " << trialPid << " outlived its host";
}

// Runs body in a forked child of the test process and answers what it wrote to its pipe, or how
// it ended when that was not exit code 0: a crash there is a finding, not the end of the tests.
std::string InChild(const std::function<std::string()>& body)
{
	int fds[2];
	if (pipe(fds) != 0)
		return "test: no pipe";
	const pid_t pid = fork();
	if (pid == 0)
	{
		close(fds[0]);
		const std::string answer = body();
		const bool sent = write(fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
		_exit(sent ? 0 : 3);
	}
	close(fds[1]);
	std::string answer;
	char buf[4096];
	for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;)
		answer.append(buf, static_cast<size_t>(n));
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	if (WIFSIGNALED(status))
		return "the child ended with signal " + std::to_string(WTERMSIG(status)) + " after: " + answer;
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return "the child ended with exit code " + std::to_string(WEXITSTATUS(status)) + " after: " + answer;
	return answer;
}

class TrialLoadInProcess : public testsupport::HostTest
{
};

// Where no child process can be made (here a process limit of 0, as another user: root's is not
// enforced), the module is loaded untried, and one console warning says so and why.
TEST_F(TrialLoadInProcess, AHostThatCannotForkSaysSoInOneWarningAndLoadsTheModule)
{
	// A copy in a folder every user may enter: the build tree may lie in one only its owner can.
	TempDir dir;
	fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
			fs::perms::others_read | fs::perms::others_exec);
	const std::string module = (dir.Path() / "good.xdl64").string();
	fs::copy_file(std::string(TARVO_TEST_MODULE_DIR) + "/good.xdl64", module);
	fs::permissions(module, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
	const std::string answer = InChild([&]() -> std::string {
		const rlimit none{0, 0};
		if (setrlimit(RLIMIT_NPROC, &none) != 0)
			return "test: setrlimit failed";
		if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
			return "test: cannot become nobody";
		if (access(module.c_str(), R_OK) != 0)
			return "skip: the temporary folder is out of reach of another user: " + std::string(std::strerror(errno));
		host::ClearConsole();
		const std::string error = host::LoadModule(module).message();
		std::string lines;
		for (const auto& line : host::GetConsoleLines())
			lines += std::to_string(line.meta) + " " + line.text + "\n";
		if (!error.empty())
			return "load failed: " + error + "\n" + lines;
		return (host::IsModuleLoaded() ? "loaded\n" : "not loaded\n") + lines;
	});
	if (answer.rfind("skip: ", 0) == 0)
		GTEST_SKIP() << answer;
	EXPECT_EQ(answer, "loaded\n" + std::to_string(static_cast<int>(WRITEMETA::WARNING)) + " " + module +
			": trial skipped, loading the module untried (fork failed: Resource temporarily unavailable)\n");
}

// A swapper renames cut copies and whole ones over the module while the host loads it again and
// again. The check, the trial and the load are made on one open file, so every load either finds a
// whole module or a cut one that the check refuses: none maps a cut file that the check did not see
// (which would end the process with a bus error).
TEST_F(TrialLoadInProcess, AFileRenamedOverTheModuleWhileItLoadsIsNeverTheOneMapped)
{
	TempDir dir;
	fs::copy(fs::path(TARVO_SOURCE_DIR) / "res", dir.Path() / "res", fs::copy_options::recursive);
	const fs::path whole = dir.Path() / "whole.xdl64", cut = dir.Path() / "cut.xdl64", spare = dir.Path() / "spare.xdl64";
	const std::string module = (dir.Path() / "tarvo.xdl64").string();
	const std::string bytes = ReadFile(TARVO_MODULE_PATH);
	ASSERT_GT(bytes.size(), 60000u);
	std::ofstream(whole, std::ios::binary) << bytes;
	// Cut inside a segment: mapped, the missing pages end the process at their first touch.
	std::ofstream(cut, std::ios::binary) << bytes.substr(0, 60000);
	fs::copy_file(whole, module);

	const std::string answer = InChild([&]() -> std::string {
		std::atomic<bool> stop{false};
		// Plain system calls on names made beforehand: the loads fork while this thread runs, and a
		// lock it held then (an allocator's) would stay taken in the trial child.
		const std::string cutName = cut.string(), wholeName = whole.string(), spareName = spare.string();
		std::thread swapper([&] {
			for (bool cutNext = true; !stop; cutNext = !cutNext)
			{
				(void)link((cutNext ? cutName : wholeName).c_str(), spareName.c_str());
				(void)rename(spareName.c_str(), module.c_str());
			}
		});
		std::string wrong;
		for (int i = 0; i < 40 && wrong.empty(); ++i)
		{
			const std::string error = host::LoadModule(module).message();
			if (error.empty())
			{
				const std::string unload = host::UnloadModule().message();
				if (!unload.empty())
					wrong = "unload: " + unload;
			}
			else if (error.rfind(module + ": not a loadable module: ", 0) != 0 || error.find("(60000 bytes)") == std::string::npos)
				wrong = error;
		}
		stop = true;
		swapper.join();
		return wrong.empty() ? "ok" : "an unexpected answer: " + wrong;
	});
	EXPECT_EQ(answer, "ok");
}
} // namespace
