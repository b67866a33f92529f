// A module whose entry refuses every start-up, as one built for another host interface would.
#include "sdk/entity.h"
#include "sdk/entry.h"

namespace
{
void DoNothing() {}
} // namespace

extern "C"
{
__attribute__((visibility("default"))) voduv::ModuleRecord g_voduv{};
__attribute__((visibility("default"))) void (*g_CpuYieldDelegate)() = &DoNothing;
__attribute__((visibility("default"))) Int32 c4d_main(Int32 action, void*, void*, void*)
{
	return action == ENTRY_ACTION_ATTACH ? ENTRY_REFUSED : ENTRY_FAILED;
}
}
