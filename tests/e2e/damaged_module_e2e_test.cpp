// A module file cut short, as a broken download or a full disk leaves it: the host refuses it with
// one line instead of handing it to the system loader, which would map the missing bytes and end the
// process with a bus error at the first touch.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "host/core/host.h"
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
} // namespace
