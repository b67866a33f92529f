#include "host/loader/loader.h"
#include <dlfcn.h>
#include <filesystem>
#include "host/core/host.h"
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
	std::string path; // absolute, as handed to dlopen and to action 1
	MainFn main = nullptr;
	voduv::ModuleRecord* record = nullptr;
	Int32 resourceAnswer = 0;
};

Loaded g_loaded;

voduv::DeclarationInitialiser g_initialiser = &ResolveTypedDeclaration;

std::vector<TeardownEvent>& Events()
{
	// Never destroyed: a module still open at process exit is torn down after the host's own
	// statics, and its teardown still reports here.
	static auto* events = new std::vector<TeardownEvent>();
	return *events;
}

// Run inside the module's static destruction: copy the text, call nothing of the module.
void ObserveTeardown(Int32 event, const char* text)
{
	Events().push_back(TeardownEvent{event, text ? text : "", 0});
}

void ObserveTeardownKind(Int32 event, Int32 kind, const char* text)
{
	Events().push_back(TeardownEvent{event, text ? text : "", kind});
}

std::string OneLine(const char* text)
{
	std::string s = text ? text : "unknown error";
	for (char& c : s)
		if (c == '\n' || c == '\r')
			c = ' ';
	return s;
}

// dlclose, then make sure the file is gone: a module that stays mapped would keep its static
// objects (and whatever it registered at load) alive behind the host's back.
std::string CloseAndCheck(void* handle, const std::string& path)
{
	if (dlclose(handle) != 0)
		return path + ": dlclose failed: " + OneLine(dlerror());
	if (void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD))
	{
		dlclose(still);
		return path + ": still mapped after unload";
	}
	return std::string();
}

// Ends a module that got past action 1 and forgets it; the first error wins.
std::string TakeDown(Loaded& m, bool endIt)
{
	if (endIt)
		m.main(3, nullptr, nullptr, nullptr);
	RunUnloadHooks();
	// The host's references go first; static destruction releases what the entities still hold.
	ReleaseModuleEntities(m.record);
	DetachModuleRecord(m.record);
	Loaded gone = m;
	m = Loaded{};
	return CloseAndCheck(gone.handle, gone.path);
}
} // namespace

std::string LoadModule(const std::string& filePath)
{
	// Errors name the file as given, kept to one line.
	const std::string path = OneLine(filePath.c_str());
	if (g_loaded.handle)
		return path + ": cannot load: " + g_loaded.path + " is still loaded";
	if (filePath.empty())
		return "load: no module file given";
	// An absolute path: dlopen would search the library path for a bare name.
	std::error_code ec;
	const std::string abs = std::filesystem::absolute(filePath, ec).lexically_normal().string();
	if (ec)
		return path + ": not a loadable module: " + ec.message();

	dlerror();
	Events().clear();
	void* handle = dlopen(abs.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!handle)
		return path + ": not a loadable module: " + OneLine(dlerror());

	Loaded m;
	m.handle = handle;
	m.path = abs;
	void* symMain = dlsym(handle, "c4d_main");
	void* symRecord = dlsym(handle, "g_voduv");
	void* symYield = dlsym(handle, "g_CpuYieldDelegate");
	const char* missing = !symMain ? "c4d_main" : !symRecord ? "g_voduv" : !symYield ? "g_CpuYieldDelegate" : nullptr;
	if (missing)
	{
		std::string error = path + ": not a module: missing export '" + missing + "'";
		(void)CloseAndCheck(handle, abs);
		return error;
	}
	m.main = reinterpret_cast<MainFn>(symMain);
	m.record = static_cast<voduv::ModuleRecord*>(symRecord);
	m.record->initialiser = g_initialiser;
	m.record->observer = &ObserveTeardown;
	m.record->kindObserver = &ObserveTeardownKind;
	AttachModuleRecord(m.record);

	InitHost();
	const Int32 attach = m.main(1, const_cast<HostTable*>(GetHostTable()), nullptr, const_cast<char*>(m.path.c_str()));
	if (attach != 1)
	{
		// A refused action 1 binds nothing and counts nothing, so there is nothing to end.
		std::string error = path + ": start-up refused (c4d_main action 1 answered " + std::to_string(attach) + ")";
		(void)TakeDown(m, false);
		return error;
	}
	m.resourceAnswer = m.main(6, reinterpret_cast<void*>(static_cast<intptr_t>(1)), nullptr, nullptr);
	const Int32 start = m.main(2, nullptr, nullptr, nullptr);
	if (start != 1)
	{
		std::string error = path + ": start hook failed (c4d_main action 2 answered " + std::to_string(start) + ")";
		(void)TakeDown(m, true);
		return error;
	}
	g_loaded = m;
	InitializeModuleEntities(m.record);
	return std::string();
}

std::string UnloadModule()
{
	if (!g_loaded.handle)
		return "unload: no module is loaded";
	return TakeDown(g_loaded, true);
}

bool IsModuleLoaded() { return g_loaded.handle != nullptr; }

std::string LoadedModulePath() { return g_loaded.path; }

const voduv::ModuleRecord* LoadedModuleRecord() { return g_loaded.record; }

Int32 CallModuleMain(Int32 action, void* p1, void* p2, void* p3)
{
	return g_loaded.main ? g_loaded.main(action, p1, p2, p3) : -1;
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
