// A shared object with an entry function and the module record but no CPU-yield hook.
#include "sdk/entity.h"
#include "sdk/entry.h"

extern "C"
{
__attribute__((visibility("default"))) voduv::ModuleRecord g_voduv{};
__attribute__((visibility("default"))) Int32 c4d_main(Int32, void*, void*, void*) { return ENTRY_OK; }
}
