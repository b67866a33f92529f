// A shared object with an entry function and the yield hook but no module record.
#include "sdk/entry.h"

namespace
{
void DoNothing() {}
} // namespace

extern "C"
{
__attribute__((visibility("default"))) void (*g_CpuYieldDelegate)() = &DoNothing;
__attribute__((visibility("default"))) Int32 c4d_main(Int32, void*, void*, void*) { return ENTRY_OK; }
}
