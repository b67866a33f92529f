// A shared object that has the module record and the yield hook but no entry function.
#include "sdk/entity.h"

namespace
{
void DoNothing() {}
} // namespace

extern "C"
{
__attribute__((visibility("default"))) voduv::ModuleRecord g_voduv{};
__attribute__((visibility("default"))) void (*g_CpuYieldDelegate)() = &DoNothing;
}
