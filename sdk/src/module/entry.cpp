// The module's exported entry. Lives only in module files, never in the host.
#include <string>
#include "sdk/entry.h"
#include "sdk/host_table.h"
#include "sdk/resource.h"
#include "hook_guard.h"

namespace
{
Int32 g_startCount = 0;   // action-1 calls that succeeded, minus action-3 calls
std::string g_moduleFile; // kept by the first successful action 1

void DoNothing() {}

Int32 Attach(void* p1, void* p3)
{
	if (g_startCount > 0)
	{
		++g_startCount;
		return ENTRY_OK;
	}
	// A failed attach binds nothing and does not count, so a later action 1 starts afresh. A table
	// shorter than the base would have the SDK read past the host's table.
	const auto* table = static_cast<const HostTable*>(p1);
	if (!table || !p3 || table->version < HOST_INTERFACE_VERSION || table->size < HOST_TABLE_BASE_SIZE)
		return ENTRY_REFUSED;
	if (sdk::InitOS(table) < HOST_INTERFACE_VERSION)
	{
		sdk::UnbindHost();
		return ENTRY_REFUSED;
	}
	g_moduleFile = static_cast<const char*>(p3);
	g_startCount = 1;
	return ENTRY_OK;
}

Int32 Detach()
{
	if (g_startCount <= 0)
		return ENTRY_OK;
	if (--g_startCount == 0)
	{
		// The resource and the file name go also when the end hook fails.
		sdk::GuardedHookVoid("PluginEnd", [] { PluginEnd(); });
		g_resource.Free();
		g_moduleFile.clear();
		g_moduleFile.shrink_to_fit();
	}
	return ENTRY_OK;
}
} // namespace

extern "C"
{
__attribute__((visibility("default"))) void (*g_CpuYieldDelegate)() = &DoNothing;
}

namespace sdk
{
const char* ModuleFileName() { return g_moduleFile.c_str(); }
} // namespace sdk

VODUV_EXPORT Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3)
{
	// No C++ exception crosses into the host: a hook that throws is reported and answers ENTRY_FAILED.
	const char* what = action == ENTRY_ACTION_START ? "PluginStart" : action == ENTRY_ACTION_MESSAGE ? "PluginMessage" : "c4d_main";
	return sdk::GuardedHook(what, ENTRY_FAILED, [&]() -> Int32 {
		switch (action)
		{
			case ENTRY_ACTION_ATTACH: return Attach(p1, p3);
			case ENTRY_ACTION_START: return PluginStart() ? ENTRY_OK : ENTRY_START_FAILED;
			case ENTRY_ACTION_END: return Detach();
			case ENTRY_ACTION_QUERY: return ENTRY_QUERY_ANSWER;
			case ENTRY_ACTION_MESSAGE:
				return PluginMessage(static_cast<Int32>(reinterpret_cast<intptr_t>(p1)), p2) ? ENTRY_OK : ENTRY_FAILED;
			default: return ENTRY_FAILED;
		}
	});
}
