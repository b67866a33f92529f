// A module whose start hook ends the process with a segmentation fault, as module code that reads
// through a wild pointer does. The host must survive loading it.
#include <csignal>
#include "sdk/entry.h"

Bool PluginStart()
{
	std::raise(SIGSEGV);
	return true;
}

void PluginEnd() {}

Bool PluginMessage(Int32 id, void* data)
{
	(void)data;
	return id == ENTRY_MESSAGE_SYSTEM_INIT;
}
