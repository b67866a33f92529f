// The module's entry hooks.
#include "sdk/entry.h"
#include "sdk/resource.h"

Bool PluginStart()
{
	return true;
}

void PluginEnd()
{
}

Bool PluginMessage(Int32 id, void* data)
{
	(void)data;
	if (id == 1)
		return g_resource.Init();
	return false;
}
