// A module whose start hook fails after it took a block from the host allocator; the block goes
// back only when the host ends the module, so a leak shows a host that forgot to.
#include "sdk/entry.h"
#include "sdk/memory.h"

namespace
{
void* g_block = nullptr;
}

Bool PluginStart()
{
	g_block = voduv::System::Alloc(64, true, __FILE__, __LINE__, "start_fails");
	return false;
}

void PluginEnd()
{
	voduv::System::FreeWithDestructor(g_block);
	g_block = nullptr;
}

Bool PluginMessage(Int32 id, void* data)
{
	(void)data;
	return id == ENTRY_MESSAGE_SYSTEM_INIT;
}
