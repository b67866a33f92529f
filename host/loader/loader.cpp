#include "host/loader/loader.h"
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include "host/console/console_log.h"
#include "host/core/guard.h"
#include "host/core/host.h"
#include "host/loader/elf_check.h"
#include "host/loader/trial_load.h"
#include "sdk/entry.h"
#include "host/typed/object_system.h"
#include "host/typed/typed_registry.h"

namespace host
{
namespace
{
using MainFn = Int32 (*)(Int32, void*, void*, void*);

struct Loaded
{
	void* handle = nullptr;
	std::string path;   // absolute, as handed to action 1
	int fd = -1;        // the checked file, open while the module is mapped
	std::string opened; // "/proc/self/fd/N", the name the system loader knows it by
	MainFn main = nullptr;
	voduv::ModuleRecord* record = nullptr;
	Int32 resourceAnswer = 0;
};

Loaded g_loaded;

// The module's entry runs module code: whatever escapes it is reported and answers as a failure.
Int32 CallMain(MainFn entry, Int32 action, void* p1, void* p2, void* p3)
{
	return Guarded("c4d_main", ENTRY_FAILED, [&] { return entry(action, p1, p2, p3); });
}

voduv::DeclarationInitialiser g_initialiser = &ResolveTypedDeclaration;

std::vector<TeardownEvent>& Events()
{
	// Never destroyed: a module still open at process exit is torn down after the host's own
	// statics, and its teardown still reports here.
	static auto* events = new std::vector<TeardownEvent>();
	return *events;
}

// Run inside the module's static destruction: copy the text, call nothing of the module. Nothing
// thrown here may reach the module's destructors, where it would end the process.
void ObserveTeardown(Int32 event, const char* text)
{
	GuardedVoid("TeardownObserver", [&] { Events().push_back(TeardownEvent{event, text ? text : "", 0}); });
}

void ObserveTeardownKind(Int32 event, Int32 kind, const char* text)
{
	GuardedVoid("TeardownKindObserver", [&] { Events().push_back(TeardownEvent{event, text ? text : "", kind}); });
}

std::string OneLine(const char* text)
{
	std::string s = text ? text : "unknown error";
	for (char& c : s)
		if (c == '\n' || c == '\r')
			c = ' ';
	return s;
}

// The system loader's complaint, with the file's own name where it names the descriptor's.
std::string LoaderError(const Loaded& m)
{
	std::string text = OneLine(dlerror());
	const std::string opened = m.opened + ":";
	for (size_t at = text.find(opened); at != std::string::npos; at = text.find(opened, at + m.path.size() + 1))
		text.replace(at, opened.size(), m.path + ":");
	return text;
}

// dlclose, then make sure the file is gone: a module that stays mapped would keep its static
// objects (and whatever it registered at load) alive behind the host's back. The file is closed
// when it is gone; one that stays mapped keeps its descriptor for good, so that its number, the
// name the system loader knows it by, never stands for another file.
Status CloseAndCheck(const Loaded& m)
{
	Status result;
	if (dlclose(m.handle) != 0)
		result = Status::Error(m.path + ": dlclose failed: " + LoaderError(m));
	else if (void* still = dlopen(m.opened.c_str(), RTLD_NOW | RTLD_NOLOAD))
	{
		dlclose(still);
		result = Status::Error(m.path + ": still mapped after unload");
	}
	else
		close(m.fd);
	return result;
}

// Ends a module that got past action 1 and forgets it; the first error wins.
Status TakeDown(Loaded& m, bool endIt)
{
	if (endIt)
		CallMain(m.main, ENTRY_ACTION_END, nullptr, nullptr, nullptr);
	RunUnloadHooks();
	// The host's references go first; static destruction releases what the entities still hold.
	ReleaseModuleEntities(m.record);
	DetachModuleRecord(m.record);
	Loaded gone = m;
	m = Loaded{};
	return CloseAndCheck(gone);
}

// dlopen of the open file fd, the exports, the start and the entities: the load without its
// checks. Takes fd over: it stays open while the module is loaded.
Status OpenAndStart(const std::string& path, const std::string& abs, int fd)
{
	Loaded m;
	m.path = abs;
	m.fd = fd;
	m.opened = "/proc/self/fd/" + std::to_string(fd);
	dlerror();
	Events().clear();
	void* handle = dlopen(m.opened.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!handle)
	{
		Status error = Status::Error(path + ": not a loadable module: " + LoaderError(m));
		close(fd);
		return error;
	}
	m.handle = handle;
	void* symMain = dlsym(handle, "c4d_main");
	void* symRecord = dlsym(handle, "g_voduv");
	void* symYield = dlsym(handle, "g_CpuYieldDelegate");
	const char* missing = !symMain ? "c4d_main" : !symRecord ? "g_voduv" : !symYield ? "g_CpuYieldDelegate" : nullptr;
	if (missing)
	{
		Status error = Status::Error(path + ": not a module: missing export '" + missing + "'");
		(void)CloseAndCheck(m);
		return error;
	}
	m.main = reinterpret_cast<MainFn>(symMain);
	m.record = static_cast<voduv::ModuleRecord*>(symRecord);
	m.record->initialiser = g_initialiser;
	m.record->observer = &ObserveTeardown;
	m.record->kindObserver = &ObserveTeardownKind;
	AttachModuleRecord(m.record);

	InitHost();
	const Int32 attach =
		CallMain(m.main, ENTRY_ACTION_ATTACH, const_cast<HostTable*>(GetHostTable()), nullptr, const_cast<char*>(m.path.c_str()));
	if (attach != ENTRY_OK)
	{
		// A refused action 1 binds nothing and counts nothing, so there is nothing to end.
		Status error = Status::Error(path + ": start-up refused (c4d_main action 1 answered " + std::to_string(attach) + ")");
		(void)TakeDown(m, false);
		return error;
	}
	m.resourceAnswer =
		CallMain(m.main, ENTRY_ACTION_MESSAGE, reinterpret_cast<void*>(static_cast<intptr_t>(ENTRY_MESSAGE_SYSTEM_INIT)), nullptr, nullptr);
	const Int32 start = CallMain(m.main, ENTRY_ACTION_START, nullptr, nullptr, nullptr);
	if (start != ENTRY_OK)
	{
		Status error = Status::Error(path + ": start hook failed (c4d_main action 2 answered " + std::to_string(start) + ")");
		(void)TakeDown(m, true);
		return error;
	}
	g_loaded = m;
	InitializeModuleEntities(m.record);
	return Status::Ok();
}
} // namespace

Status LoadModule(const std::string& filePath)
{
	// Errors name the file as given, kept to one line.
	const std::string path = OneLine(filePath.c_str());
	if (g_loaded.handle)
		return Status::Error(path + ": cannot load: " + g_loaded.path + " is still loaded");
	if (filePath.empty())
		return Status::Error("load: no module file given");
	// An absolute path: dlopen would search the library path for a bare name.
	std::error_code ec;
	const std::string abs = std::filesystem::absolute(filePath, ec).lexically_normal().string();
	if (ec)
		return Status::Error(path + ": not a loadable module: " + ec.message());

	// The check, the trial and the load are made on one open file: a file renamed over the path in
	// between (a cut copy, another module) is never the one mapped. Non-blocking, so that a named
	// pipe is refused by the check instead of waiting for a writer.
	const int fd = AboveStandardDescriptors(open(abs.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
	if (fd < 0)
		return Status::Error(path + ": not a loadable module: cannot open: " + std::error_code(errno, std::generic_category()).message());
	// The system loader maps whatever the headers claim: a file cut short would crash the host
	// with a bus error at the first touch of a missing page, so its headers are checked first.
	if (Status damage = CheckElfFd(fd); !damage.ok())
	{
		close(fd);
		return Status::Error(path + ": not a loadable module: " + damage.message());
	}
	// What the headers cannot show (code mapped from the wrong bytes, data made read-only, a
	// teardown that is skipped) crashes the process that loads the module, in dlopen or later: a
	// child process lives the module's whole life first, so that the crash is its own.
	const TrialResult trial = TrialLoad([&] {
		if (OpenAndStart(path, abs, fd).ok())
			(void)UnloadModule();
	});
	if (trial.outcome == TrialResult::Outcome::Refused)
	{
		close(fd);
		return Status::Error(path + ": not a loadable module: " + trial.reason);
	}
	if (trial.outcome == TrialResult::Outcome::Skipped)
		WriteHostWarning(path + ": trial skipped, loading the module untried (" + trial.reason + ")");
	return OpenAndStart(path, abs, fd);
}

Status UnloadModule()
{
	if (!g_loaded.handle)
		return Status::Error("unload: no module is loaded");
	return TakeDown(g_loaded, true);
}

bool IsModuleLoaded() { return g_loaded.handle != nullptr; }

std::string LoadedModulePath() { return g_loaded.path; }

const voduv::ModuleRecord* LoadedModuleRecord() { return g_loaded.record; }

Int32 CallModuleMain(Int32 action, void* p1, void* p2, void* p3)
{
	return g_loaded.main ? CallMain(g_loaded.main, action, p1, p2, p3) : ENTRY_FAILED;
}

Int32 LoadedModuleResourceAnswer() { return g_loaded.resourceAnswer; }

voduv::DeclarationInitialiser SetDeclarationInitialiser(voduv::DeclarationInitialiser initialiser)
{
	voduv::DeclarationInitialiser previous = g_initialiser;
	g_initialiser = initialiser;
	return previous;
}

const std::vector<TeardownEvent>& TeardownEvents() { return Events(); }
} // namespace host
