// The module's entry: the exported c4d_main and the three hooks it calls.
#pragma once
#include "sdk/types.h"

#define VODUV_EXPORT extern "C" __attribute__((visibility("default")))

// Hooks the module defines.
Bool PluginStart();
void PluginEnd();
Bool PluginMessage(Int32 id, void* data);

// Exported: action 1 binds the host table (p1) and keeps the module file name (p3); 2 starts;
// 3 ends; 4 answers 5; 6 forwards a message (p1 = id, p2 = data).
VODUV_EXPORT Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);

// Exported: the CPU-yield hook used by spin waits; it does nothing and the module never changes it.
VODUV_EXPORT void (*g_CpuYieldDelegate)();

namespace sdk
{
// The module file name kept by action 1 (empty before).
const char* ModuleFileName();
} // namespace sdk
