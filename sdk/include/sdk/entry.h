// The module's entry: the exported c4d_main, the codes it speaks with the host, and the three hooks
// it calls. Host and module both name the codes from here, so neither side spells a bare number.
#pragma once
#include "sdk/types.h"

#define VODUV_EXPORT extern "C" __attribute__((visibility("default")))

// Actions: the first argument of c4d_main.
// Binds the host table (p1) and keeps the module file name (p3); counts one start-up. Later calls
// only count. Answers ENTRY_OK, or ENTRY_REFUSED (and binds and counts nothing) for a missing table
// or file name, an interface version below HOST_INTERFACE_VERSION or a table too short to hold the
// services every host of that version has.
constexpr Int32 ENTRY_ACTION_ATTACH = 1;
// Runs the start hook: ENTRY_OK when it answers true, ENTRY_START_FAILED when false.
constexpr Int32 ENTRY_ACTION_START = 2;
// Releases one start-up; the last one runs the end hook and frees the resource and the file name.
// Answers ENTRY_OK.
constexpr Int32 ENTRY_ACTION_END = 3;
// Does nothing and answers ENTRY_QUERY_ANSWER.
constexpr Int32 ENTRY_ACTION_QUERY = 4;
// Forwards a message to the message hook (p1 = id taken as Int32, p2 = data): ENTRY_OK when it
// answers true, ENTRY_FAILED when false.
constexpr Int32 ENTRY_ACTION_MESSAGE = 6;

// Messages: the id passed with ENTRY_ACTION_MESSAGE.
// System initialisation: the module loads its resources. The host sends it after ENTRY_ACTION_ATTACH
// and before ENTRY_ACTION_START, since the start hook's registrations read those resources.
constexpr Int32 ENTRY_MESSAGE_SYSTEM_INIT = 1;

// Answers of c4d_main.
constexpr Int32 ENTRY_OK = 1;
constexpr Int32 ENTRY_START_FAILED = 0;
// A message hook that answered false, an unknown action, or a failure inside the module.
constexpr Int32 ENTRY_FAILED = -1;
constexpr Int32 ENTRY_REFUSED = -3;
constexpr Int32 ENTRY_QUERY_ANSWER = 5;

// Hooks the module defines.
Bool PluginStart();
void PluginEnd();
Bool PluginMessage(Int32 id, void* data);

// Exported: the module's entry, answering each action as described above; any other action answers
// ENTRY_FAILED. No C++ exception leaves it: a hook that throws is one line on the host console and
// the action answers ENTRY_FAILED.
VODUV_EXPORT Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);

// Exported: the CPU-yield hook used by spin waits; it does nothing and the module never changes it.
VODUV_EXPORT void (*g_CpuYieldDelegate)();

namespace sdk
{
// The module file name kept by action 1 (empty before).
const char* ModuleFileName();
} // namespace sdk
