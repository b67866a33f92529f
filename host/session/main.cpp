// headless-host: loads modules, runs a session script against them and prints the host console.
//
//   headless-host [--module PATH] [--trial-timeout SECONDS] [SCRIPT | -]
//
// With no script it runs a short demo on the module given with --module, else on the default module
// (found beside this executable in the build tree, else at the path it was built with).
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/documents/values.h"
#include "host/loader/loader.h"
#include "host/loader/trial_load.h"
#include "host/session/session.h"

namespace
{
constexpr const char* kUsage = "usage: headless-host [--module PATH] [--trial-timeout SECONDS] [SCRIPT | -]";

// The longest time limit a module's trial may be given: an hour.
constexpr long long kMaxTrialMilliseconds = 3600 * 1000;

// Seconds as digits with at most one decimal point (no sign, exponent, blanks or infinities), from
// 0.001 up to an hour; whole milliseconds count. False for anything else.
bool ParseSeconds(const std::string& text, std::chrono::milliseconds& out)
{
	long long whole = 0;
	size_t at = 0;
	for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
	{
		whole = whole * 10 + (text[at] - '0');
		if (whole > kMaxTrialMilliseconds / 1000)
			return false;
	}
	if (at == 0)
		return false;
	long long ms = whole * 1000;
	if (at < text.size())
	{
		if (text[at] != '.' || at + 1 == text.size())
			return false;
		long long scale = 100;
		for (++at; at < text.size(); ++at, scale /= 10)
		{
			if (text[at] < '0' || text[at] > '9' || (scale == 0 && text[at] != '0'))
				return false;
			ms += (text[at] - '0') * scale;
		}
	}
	if (ms < 1 || ms > kMaxTrialMilliseconds)
		return false;
	out = std::chrono::milliseconds(ms);
	return true;
}

std::string DefaultModule()
{
	std::error_code ec;
	const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
	if (!ec)
	{
		const auto beside = exe.parent_path() / "module" / "tarvo.xdl64";
		if (std::filesystem::exists(beside, ec))
			return beside.string();
	}
	return TARVO_DEFAULT_MODULE;
}

// A path as one session-script word.
std::string Quote(const std::string& s)
{
	std::string q = "\"";
	for (char c : s)
	{
		if (c == '"' || c == '\\')
			q += '\\';
		q += c;
	}
	return q + "\"";
}

// The road of one user event, from loading the module to reading the edited value back from disk.
// It writes tarvo-demo.svg and tarvo-demo.scn into the working folder.
const char* const kDemoRoad[] = {
	"module",
	"plugins",
	"object Cube",
	"tag Cube 1001165",
	"message Cube 0",
	"show Cube 0 1063225",
	"click 100 30 left",
	"click 150 35 left",
	"message Cube 0",
	"click 200 30 left double",
	"dialogs",
	"tick 15",
	"snapshot tarvo-demo.svg",
	"save tarvo-demo.scn",
	"new",
	"open tarvo-demo.scn",
	"message Cube 0",
	"print Cube 0 1063225",
	"unload",
};

int RunDemo(host::Session& session, const std::string& module)
{
	std::vector<std::string> lines{"load " + Quote(module)};
	lines.insert(lines.end(), std::begin(kDemoRoad), std::end(kDemoRoad));
	int lineNo = 0;
	for (const std::string& line : lines)
	{
		++lineNo;
		std::cout << "> " << line << '\n';
		const host::Status error = session.RunLine(line, std::cout);
		if (!error.ok())
		{
			std::cout.flush();
			std::cerr << "demo:" << lineNo << ": " << error.message() << std::endl;
			return 1;
		}
	}
	return 0;
}

int Fail(std::string message)
{
	for (char& c : message)
		if (c == '\n' || c == '\r')
			c = ' ';
	std::cout.flush();
	std::cerr << "headless-host: " << message << std::endl;
	return 2;
}
} // namespace

int main(int argc, char** argv)
{
	std::string modulePath;
	std::string script;
	bool haveScript = false;
	for (int i = 1; i < argc; ++i)
	{
		const std::string arg = argv[i];
		if (arg == "-h" || arg == "--help")
		{
			std::cout << kUsage << '\n';
			return 0;
		}
		if (arg == "--module")
		{
			if (i + 1 >= argc || std::string(argv[i + 1]).empty())
				return Fail("--module needs a module file");
			if (!modulePath.empty())
				return Fail("--module given twice (one module is loaded at a time)");
			modulePath = argv[++i];
			continue;
		}
		if (arg == "--trial-timeout")
		{
			std::chrono::milliseconds limit{};
			if (i + 1 >= argc || !ParseSeconds(argv[i + 1], limit))
				return Fail("--trial-timeout needs seconds from 0.001 to 3600" +
					(i + 1 < argc ? ", not " + host::QuoteText(argv[i + 1]) : std::string()) + " (" + kUsage + ")");
			host::SetTrialTimeLimit(limit);
			++i;
			continue;
		}
		if (arg.size() > 1 && arg[0] == '-')
			return Fail("unknown option '" + arg + "' (" + kUsage + ")");
		if (haveScript)
			return Fail("more than one script given ('" + script + "', '" + arg + "')");
		script = arg;
		haveScript = true;
	}

	host::InitHost();
	host::SetConsoleEcho(&std::cout);
	host::Session session;
	host::AddLoaderCommands(session);
	host::AddDocumentCommands(session);
	host::AddGuiCommands(session);
	host::AddTypedCommands(session);
	host::AddConversionCommands(session);

	int rc = 0;
	if (!haveScript)
	{
		const std::string module = modulePath.empty() ? DefaultModule() : modulePath;
		rc = RunDemo(session, module);
	}
	else
	{
		if (!modulePath.empty())
		{
			if (host::Status error = host::LoadModule(modulePath); !error.ok())
				rc = Fail(error.message());
			else
				std::cout << "loaded " << std::filesystem::path(modulePath).filename().string() << '\n';
		}
		if (rc == 0 && script == "-")
			rc = session.Run(std::cin, "-", std::cout, std::cerr);
		else if (rc == 0)
		{
			std::ifstream in(script, std::ios::binary);
			if (!in || std::filesystem::is_directory(script))
				rc = Fail("cannot read script '" + script + "'");
			else
				rc = session.Run(in, script, std::cout, std::cerr);
		}
	}

	// Whatever the script left loaded goes down the regular way, so its end hook and teardown run.
	if (host::IsModuleLoaded())
	{
		if (host::Status error = host::UnloadModule(); !error.ok())
		{
			std::cout.flush();
			std::cerr << error.message() << std::endl;
			rc = rc ? rc : 1;
		}
	}
	std::cout.flush();
	host::SetConsoleEcho(nullptr);
	return rc;
}
