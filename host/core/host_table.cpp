/*
 * Fills one static table with the guarded services. It is refilled on every GetHostTable call and
 * on each knob change, so the same pointer always comes back and a module holding it sees a
 * missing gradient or spline library as a null entry. Unload hooks are kept once each and run
 * newest first.
 */
#include "host/core/host.h"

namespace host
{
namespace
{
bool g_gradientMissing = false;
bool g_splineMissing = false;
HostTable g_table{};

void Rebuild()
{
	g_table.version = HOST_INTERFACE_VERSION;
	g_table.size = static_cast<Int32>(sizeof(HostTable));
	g_table.memory = &GetMemoryService();
	g_table.console = &GetConsoleService();
	g_table.resources = &GetResourceService();
	g_table.plugins = &GetPluginService();
	g_table.documents = &GetDocumentService();
	g_table.hyperfiles = &GetHyperFileService();
	g_table.gradient = g_gradientMissing ? nullptr : &GetGradientService();
	g_table.spline = g_splineMissing ? nullptr : &GetSplineLibrary();
	g_table.gui = &GetGuiService();
	g_table.typed = &GetTypedService();
	g_table.objects = &GetObjectService();
}
} // namespace

const HostTable* GetHostTable()
{
	Rebuild();
	return &g_table;
}

void InitHost()
{
	sdk::InitOS(GetHostTable());
}

void SetGradientLibraryMissing(bool missing)
{
	g_gradientMissing = missing;
	Rebuild();
}

void SetSplineLibraryMissing(bool missing)
{
	g_splineMissing = missing;
	Rebuild();
}
} // namespace host

#include <vector>

namespace host
{
namespace
{
std::vector<void (*)()>& UnloadHooks()
{
	static std::vector<void (*)()> hooks;
	return hooks;
}
} // namespace

void AddUnloadHook(void (*hook)())
{
	// A hook added twice keeps one entry. The list is never emptied, so every hook runs again at
	// each later RunUnloadHooks.
	for (auto h : UnloadHooks())
		if (h == hook)
			return;
	UnloadHooks().push_back(hook);
}

void RunUnloadHooks()
{
	auto& hooks = UnloadHooks();
	for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
		(*it)();
}
} // namespace host
