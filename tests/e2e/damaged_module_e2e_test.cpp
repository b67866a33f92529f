// A module file cut short, as a broken download or a full disk leaves it: the host refuses it with
// one line instead of handing it to the system loader, which would map the missing bytes and end the
// process with a bus error at the first touch. And a module whose headers are damaged one bit at a
// time: the host loads it or refuses it with one line, and never dies of it.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include "host/core/host.h"
#include "host/loader/elf_check.h"
#include "host/loader/loader.h"

namespace fs = std::filesystem;

namespace
{
std::string ReadFile(const fs::path& p)
{
	std::ifstream in(p, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ShellQuote(const std::string& s)
{
	std::string q = "'";
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

class DamagedModuleE2E : public ::testing::Test
{
protected:
	void SetUp() override
	{
		host::InitHost();
		char tmpl[] = "/tmp/tarvo-cut-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		_dir = tmpl;
		_module = ReadFile(TARVO_MODULE_PATH);
		ASSERT_GT(_module.size(), 4096u);
	}
	void TearDown() override
	{
		if (host::IsModuleLoaded())
			(void)host::UnloadModule();
		fs::remove_all(_dir);
	}

	// The first size bytes of the module, in a file of their own.
	std::string Cut(size_t size) const
	{
		const fs::path path = _dir / ("tarvo-" + std::to_string(size) + ".xdl64");
		std::ofstream(path, std::ios::binary).write(_module.data(), static_cast<std::streamsize>(size));
		return path.string();
	}

	// Every size at a 4 KiB boundary short of the whole file, and the size the crash was seen at.
	std::vector<size_t> Sizes() const
	{
		std::vector<size_t> sizes;
		if (_module.size() > 60000)
			sizes.push_back(60000);
		for (size_t n = 4096; n < _module.size(); n += 4096)
			sizes.push_back(n);
		return sizes;
	}

	// Flips each header bit of image in turn (see its definition below); res is linked beside the
	// copies, and a copy that loads runs the sessions.
	void SweepHeaderFlips(std::string image, const fs::path& res, const std::vector<std::string>& sessions);

	fs::path _dir;
	std::string _module;
};

TEST_F(DamagedModuleE2E, TheLoaderRefusesEveryCutWithOneLineAndMapsNothing)
{
	for (const size_t size : Sizes())
	{
		const std::string path = Cut(size);
		const std::string error = host::LoadModule(path).message();
		const std::string prefix = path + ": not a loadable module: ";
		ASSERT_EQ(error.rfind(prefix, 0), 0u) << size << " bytes: " << error;
		ASSERT_GT(error.size(), prefix.size());
		ASSERT_EQ(error.find('\n'), std::string::npos) << error;
		ASSERT_NE(error.find("(" + std::to_string(size) + " bytes)"), std::string::npos) << "names the file's size: " << error;
		ASSERT_FALSE(host::IsModuleLoaded());
		void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
		ASSERT_EQ(still, nullptr) << path;
		fs::remove(path);
	}
	// The whole file, with its resources beside it, still loads.
	fs::copy(fs::path(TARVO_SOURCE_DIR) / "res", _dir / "res", fs::copy_options::recursive);
	const std::string whole = Cut(_module.size());
	EXPECT_EQ(host::LoadModule(whole).message(), "");
	EXPECT_EQ(host::UnloadModule().message(), "");
}

// headless-host, where the bus error was seen: each cut ends the run with one line on standard error
// and a non-zero exit, never a signal.
TEST_F(DamagedModuleE2E, HeadlessHostRefusesEveryCutWithOneLine)
{
	std::string script;
	for (const size_t size : Sizes())
	{
		const std::string path = Cut(size);
		// Each run on its own, its exit code and its standard error kept apart.
		const std::string tag = (_dir / std::to_string(size)).string();
		script += "cd " + ShellQuote(_dir.string()) + " && " + ShellQuote(TARVO_HEADLESS_HOST) + " --module " + ShellQuote(path) +
			" - < /dev/null > " + ShellQuote(tag + ".out") + " 2> " + ShellQuote(tag + ".err");
		script += "; echo $? > " + ShellQuote(tag + ".rc") + "\n";
	}
	const fs::path scriptFile = _dir / "run.sh";
	std::ofstream(scriptFile) << script;
	ASSERT_EQ(std::system(("sh " + ShellQuote(scriptFile.string())).c_str()), 0);

	for (const size_t size : Sizes())
	{
		const std::string tag = (_dir / std::to_string(size)).string();
		const std::string path = (_dir / ("tarvo-" + std::to_string(size) + ".xdl64")).string();
		// A shell reports a process ended by a signal as 128 + the signal.
		EXPECT_EQ(ReadFile(tag + ".rc"), "2\n") << size << " bytes";
		const std::string err = ReadFile(tag + ".err");
		const std::string prefix = "headless-host: " + path + ": not a loadable module: ";
		EXPECT_EQ(err.rfind(prefix, 0), 0u) << size << " bytes: " << err;
		EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
		EXPECT_EQ(ReadFile(tag + ".out"), "") << size << " bytes";
	}
}

// Runs headless-host on the module with the session script on standard input (none: an empty
// script), its standard output and error into outPath and errPath; answers the child's pid.
pid_t StartHost(const std::string& module, const std::string& session, const std::string& outPath, const std::string& errPath,
	const fs::path& dir)
{
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	const int in = open(session.empty() ? "/dev/null" : session.c_str(), O_RDONLY);
	const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
		_exit(125);
	dup2(in, STDIN_FILENO);
	dup2(out, STDOUT_FILENO);
	dup2(err, STDERR_FILENO);
	execl(TARVO_HEADLESS_HOST, "headless-host", "--module", module.c_str(), "-", static_cast<char*>(nullptr));
	_exit(126);
}

// Each bit of the module's ELF header and program headers, flipped on its own. The header check
// answers every flip in the process (a refusal there is what headless-host prints, as the check
// runs first); the flips it lets through in the fields that place and protect memory (type,
// permissions, and the low three bytes of offset, address, file and memory size of every
// segment, where the crashes were) go through headless-host, several at a time, which loads the
// module or refuses it (in a trial child) with one line, never dying of a signal. A copy that
// loads runs each session in turn (one run each, as a failed line ends a script) and answers it
// exactly as the undamaged module does. scripts/elf-header-sweep runs every flip through
// headless-host.
void DamagedModuleE2E::SweepHeaderFlips(std::string image, const fs::path& res, const std::vector<std::string>& sessions)
{
	using Ehdr = ElfW(Ehdr);
	using Phdr = ElfW(Phdr);
	Ehdr eh;
	ASSERT_GE(image.size(), sizeof(eh));
	std::memcpy(&eh, image.data(), sizeof(eh));
	const size_t headerBytes = static_cast<size_t>(eh.e_phoff) + size_t(eh.e_phnum) * sizeof(Phdr);
	ASSERT_LE(headerBytes, image.size());
	ASSERT_GE(eh.e_phoff, sizeof(Ehdr));

	auto placesMemory = [&](size_t byte) {
		if (byte < eh.e_phoff)
			return false;
		const size_t at = (byte - eh.e_phoff) % sizeof(Phdr);
		const auto in = [at](size_t offset, size_t size) { return at >= offset && at < offset + size; };
		// Higher bits of a place or a size put it beyond the file or the address space, where the
		// check or the system loader's mmap refuses it.
		return in(offsetof(Phdr, p_type), 4) || in(offsetof(Phdr, p_flags), 1) || in(offsetof(Phdr, p_offset), 3) ||
			in(offsetof(Phdr, p_vaddr), 3) || in(offsetof(Phdr, p_filesz), 3) || in(offsetof(Phdr, p_memsz), 3);
	};
	// A sanitized headless-host takes about a second a run: there every fourth of those flips runs.
#if defined(__SANITIZE_ADDRESS__)
	constexpr size_t kEvery = 4;
#else
	constexpr size_t kEvery = 1;
#endif
	size_t candidates = 0;
	std::vector<size_t> throughHost;
	size_t refusedByCheck = 0;
	auto* bytes = reinterpret_cast<uint8_t*>(image.data());
	for (size_t bit = 0; bit < headerBytes * 8; ++bit)
	{
		bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
		const std::string error = host::CheckElfImage(bytes, image.size()).message();
		bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
		if (!error.empty())
		{
			++refusedByCheck;
			EXPECT_EQ(error.find('\n'), std::string::npos) << "bit " << bit << ": " << error;
		}
		else if (placesMemory(bit / 8) && candidates++ % kEvery == 0)
			throughHost.push_back(bit);
	}
	EXPECT_GT(refusedByCheck, headerBytes * 8 / 3);
	ASSERT_GT(throughHost.size(), 100u / kEvery);

	fs::create_symlink(res, _dir / "res");
	const std::vector<std::string> runs = sessions.empty() ? std::vector<std::string>{""} : sessions;
	// What the undamaged module answers to each session, after its "loaded NAME" line.
	struct Answer
	{
		int code;
		std::string out;
		std::string err;
	};
	std::vector<Answer> undamaged;
	const std::string undamagedPath = (_dir / "undamaged.xdl64").string();
	std::ofstream(undamagedPath, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
	for (const std::string& session : runs)
	{
		const pid_t pid = StartHost(undamagedPath, session, undamagedPath + ".out", undamagedPath + ".err", _dir);
		ASSERT_GT(pid, 0);
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		Answer answer{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(undamagedPath + ".out"), ReadFile(undamagedPath + ".err")};
		const std::string loaded = "loaded undamaged.xdl64\n";
		ASSERT_EQ(answer.out.rfind(loaded, 0), 0u) << session << ": " << answer.out << answer.err;
		answer.out.erase(0, loaded.size());
		undamaged.push_back(answer);
	}

	const size_t parallel = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
	struct Job
	{
		size_t bit;
		size_t run; // the session it runs
	};
	std::deque<Job> jobs;
	for (const size_t bit : throughHost)
		jobs.push_back({bit, 0});
	std::map<pid_t, Job> running;
	std::map<std::string, size_t> outcomes;
	auto fileOf = [&](size_t bit) { return (_dir / ("flip-" + std::to_string(bit) + ".xdl64")).string(); };
	auto finishOne = [&] {
		int status = 0;
		const pid_t pid = wait(&status);
		ASSERT_GT(pid, 0);
		const Job job = running.at(pid);
		running.erase(pid);
		const std::string path = fileOf(job.bit);
		const std::string out = ReadFile(path + ".out");
		const std::string err = ReadFile(path + ".err");
		fs::remove(path + ".out");
		fs::remove(path + ".err");
		const std::string what = "bit " + std::to_string(job.bit) + (runs[job.run].empty() ? "" : ", " + runs[job.run]);
		ASSERT_FALSE(WIFSIGNALED(status)) << what << ": headless-host ended with signal " << WTERMSIG(status) << "; " << err;
		ASSERT_TRUE(WIFEXITED(status));
		const std::string loaded = "loaded " + fs::path(path).filename().string() + "\n";
		if (out.rfind(loaded, 0) == 0)
		{
			const Answer& expected = undamaged[job.run];
			EXPECT_EQ(WEXITSTATUS(status), expected.code) << what << ": " << err;
			EXPECT_EQ(out.substr(loaded.size()), expected.out) << what;
			EXPECT_EQ(err, expected.err) << what;
			if (job.run + 1 < runs.size())
			{
				jobs.push_front({job.bit, job.run + 1});
				return;
			}
			fs::remove(path);
			++outcomes["loaded"];
			return;
		}
		fs::remove(path);
		EXPECT_EQ(WEXITSTATUS(status), 2) << what << ": " << err;
		const std::string prefix = "headless-host: " + path + ": ";
		EXPECT_EQ(err.rfind(prefix, 0), 0u) << what << ": " << err;
		EXPECT_EQ(err.find('\n'), err.size() - 1) << what << ", one line: " << err;
		++outcomes[err.find("its loading ended with") != std::string::npos ? "refused in the trial" : "refused by the system loader"];
	};
	while (!jobs.empty() || !running.empty())
	{
		while (!jobs.empty() && running.size() < parallel)
		{
			const Job job = jobs.front();
			jobs.pop_front();
			const std::string path = fileOf(job.bit);
			if (job.run == 0)
			{
				bytes[job.bit / 8] ^= uint8_t(1u << (job.bit % 8));
				std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
				bytes[job.bit / 8] ^= uint8_t(1u << (job.bit % 8));
			}
			const pid_t pid = StartHost(path, runs[job.run], path + ".out", path + ".err", _dir);
			ASSERT_GT(pid, 0);
			running[pid] = job;
		}
		finishOne();
		if (HasFatalFailure())
			return;
	}
	// Flips of a segment's type or file offset map the wrong bytes as code: only the trial meets them.
	EXPECT_GT(outcomes["refused in the trial"], 0u);
	EXPECT_GT(outcomes["loaded"], 0u);
	std::string summary;
	for (const auto& [outcome, n] : outcomes)
		summary += " " + std::to_string(n) + " " + outcome + ";";
	std::cout << headerBytes * 8 << " flips: " << refusedByCheck << " refused by the check; through headless-host:" << summary << "\n";
}

TEST_F(DamagedModuleE2E, HeaderBitFlipsAreLoadedOrRefusedWithOneLine)
{
	SweepHeaderFlips(_module, fs::path(TARVO_SOURCE_DIR) / "res", {});
}

// tests/modules/throws.xdl64, driven through each of its hooks that throw: the guard at the seam
// catches them only through the module's unwind table, so a flip that hides the table from the
// unwinder (its segment's type, a program header segment over other bytes, a read-only segment cut
// into zero fill) passes the trial, which throws nothing, and ends the host at the first throw
// unless the check refuses it.
TEST_F(DamagedModuleE2E, HeaderBitFlipsOfAModuleWhoseHooksThrowAreLoadedOrRefusedWithOneLine)
{
	const fs::path sessions = fs::path(TARVO_SOURCE_DIR) / "tests/modules/sessions";
	SweepHeaderFlips(ReadFile(fs::path(TARVO_TEST_MODULE_DIR) / "throws.xdl64"), fs::path(TARVO_SOURCE_DIR) / "tests/modules/res",
		{(sessions / "throws_hooks.txt").string(), (sessions / "throws_init.txt").string()});
}
} // namespace
