// The module's entry hooks.
#define VODUV_UNIT_FILE "source/main"
#include "sdk/entity.h"
#include <mutex>
#include "sdk/entry.h"
#include "sdk/resource.h"
#include "splvis/meindatatype/customgui_meindatatype.h"
#include "splvis/meindatatype/meindatatype.h"
#include "splvis/splinevis.h"
#include "tarvo.h"

namespace
{
// The data type registration runs once per load of the module; a concurrent second start waits for
// the first. The stored result is what the last MeinDataType registration answered.
std::mutex g_startMutex;
bool g_dataTypeRegistrationDone = false;
voduv::Result<void> g_startRegistrationResult;
} // namespace

Bool PluginStart()
{
	if (!RegisterTarvo())
		return false;
	if (!RegisterSplineVis())
		return false;

	{
		std::lock_guard<std::mutex> lock(g_startMutex);
		if (!g_dataTypeRegistrationDone)
		{
			g_startRegistrationResult = RegisterMeinDataType();
			g_dataTypeRegistrationDone = true;
		}
	}

	voduv::Result<void> guiResult = RegisterMeinDataTypeGui();
	{
		std::lock_guard<std::mutex> lock(g_startMutex);
		g_startRegistrationResult = std::move(guiResult);
	}
	// The MeinDataType registrations are optional: the module starts without them.
	return true;
}

void PluginEnd()
{
}

Bool PluginMessage(Int32 id, void* data)
{
	(void)data;
	if (id == ENTRY_MESSAGE_SYSTEM_INIT)
		return g_resource.Init();
	return false;
}

voduv::Result<void> GetStartRegistrationResult()
{
	std::lock_guard<std::mutex> lock(g_startMutex);
	return g_startRegistrationResult;
}

void ResetStartHookForTesting()
{
	std::lock_guard<std::mutex> lock(g_startMutex);
	g_dataTypeRegistrationDone = false;
	g_startRegistrationResult = voduv::Result<void>();
}
