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

// Runs headless-host on the file with an empty script, its standard error into errPath; answers the
// child's pid.
pid_t StartHost(const std::string& module, const std::string& errPath, const fs::path& dir)
{
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	const int in = open("/dev/null", O_RDONLY);
	const int out = open("/dev/null", O_WRONLY);
	const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
		_exit(125);
	dup2(in, STDIN_FILENO);
	dup2(out, STDOUT_FILENO);
	dup2(err, STDERR_FILENO);
	execl(TARVO_HEADLESS_HOST, "headless-host", "--module", module.c_str(), "-", static_cast<char*>(nullptr));
	_exit(126);
}

// Each bit of the ELF header and the program headers, flipped on its own. The header check answers
// every flip in the process (a refusal there is what headless-host prints, as the check runs first);
// the flips it lets through in the fields that place and protect memory (type, permissions, and
// the low three bytes of offset, address, file and memory size of every segment, where the crashes
// were) go through headless-host, several at a time,
// which loads the module or refuses it (in a trial child) with one line, never dying of a signal.
// scripts/elf-header-sweep runs every flip through headless-host.
TEST_F(DamagedModuleE2E, HeaderBitFlipsAreLoadedOrRefusedWithOneLine)
{
	using Ehdr = ElfW(Ehdr);
	using Phdr = ElfW(Phdr);
	Ehdr eh;
	std::memcpy(&eh, _module.data(), sizeof(eh));
	const size_t headerBytes = static_cast<size_t>(eh.e_phoff) + size_t(eh.e_phnum) * sizeof(Phdr);
	ASSERT_LE(headerBytes, _module.size());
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
	auto* bytes = reinterpret_cast<uint8_t*>(_module.data());
	for (size_t bit = 0; bit < headerBytes * 8; ++bit)
	{
		bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
		const std::string error = host::CheckElfImage(bytes, _module.size()).message();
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

	fs::create_symlink(fs::path(TARVO_SOURCE_DIR) / "res", _dir / "res");
	const size_t parallel = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
	std::map<pid_t, size_t> running;
	std::map<std::string, size_t> outcomes;
	auto fileOf = [&](size_t bit) { return (_dir / ("flip-" + std::to_string(bit) + ".xdl64")).string(); };
	auto finishOne = [&] {
		int status = 0;
		const pid_t pid = wait(&status);
		ASSERT_GT(pid, 0);
		const size_t bit = running.at(pid);
		running.erase(pid);
		const std::string path = fileOf(bit);
		const std::string err = ReadFile(path + ".err");
		fs::remove(path);
		fs::remove(path + ".err");
		ASSERT_FALSE(WIFSIGNALED(status)) << "bit " << bit << ": headless-host ended with signal " << WTERMSIG(status) << "; " << err;
		ASSERT_TRUE(WIFEXITED(status));
		if (WEXITSTATUS(status) == 0)
		{
			EXPECT_EQ(err, "") << "bit " << bit;
			++outcomes["loaded"];
			return;
		}
		EXPECT_EQ(WEXITSTATUS(status), 2) << "bit " << bit << ": " << err;
		const std::string prefix = "headless-host: " + path + ": ";
		EXPECT_EQ(err.rfind(prefix, 0), 0u) << "bit " << bit << ": " << err;
		EXPECT_EQ(err.find('\n'), err.size() - 1) << "bit " << bit << ", one line: " << err;
		++outcomes[err.find("its loading ended with") != std::string::npos ? "refused in the trial" : "refused by the system loader"];
	};
	for (const size_t bit : throughHost)
	{
		while (running.size() >= parallel)
		{
			finishOne();
			if (HasFatalFailure())
				return;
		}
		const std::string path = fileOf(bit);
		bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
		std::ofstream(path, std::ios::binary).write(_module.data(), static_cast<std::streamsize>(_module.size()));
		bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
		const pid_t pid = StartHost(path, path + ".err", _dir);
		ASSERT_GT(pid, 0);
		running[pid] = bit;
	}
	while (!running.empty() && !HasFatalFailure())
		finishOne();
	// Flips of a segment's type or file offset map the wrong bytes as code: only the trial meets them.
	EXPECT_GT(outcomes["refused in the trial"], 0u);
	EXPECT_GT(outcomes["loaded"], 0u);
	std::string summary;
	for (const auto& [outcome, n] : outcomes)
		summary += " " + std::to_string(n) + " " + outcome + ";";
	std::cout << headerBytes * 8 << " flips: " << refusedByCheck << " refused by the check; through headless-host:" << summary << "\n";
}
} // namespace
