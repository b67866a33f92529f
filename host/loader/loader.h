// The module loader: maps a module file, starts it the way the host starts every module, and takes
// it down again so that nothing of it stays in the process.
//
// Load, in order: the file is opened once; its headers are checked on that open file
// (elf_check.h: a damaged file is refused unopened by the system loader); a forked child lives the
// module's whole life on it (trial_load.h: a module that crashes, exits, stops or runs out of time
// there is refused); then the host maps the same open file: dlopen of /proc/self/fd/N
// (RTLD_NOW | RTLD_LOCAL; the module's static initialisation registers its entities into its
// g_voduv); look up the exports c4d_main, g_voduv and g_CpuYieldDelegate; store
// the host's declaration initialiser and teardown observer into g_voduv; c4d_main ENTRY_ACTION_ATTACH
// with the host table and the module's file name; ENTRY_ACTION_MESSAGE with ENTRY_MESSAGE_SYSTEM_INIT
// (the module loads its resources; a false answer is recorded, not fatal: the start hook decides);
// ENTRY_ACTION_START (start hook); after a successful start, the module's class and registry-entry
// entities are initialised (host/typed/object_system.h). The codes are those of "sdk/entry.h".
// The file stays open while the module is loaded.
//
// Unload, in order: ENTRY_ACTION_END; the services drop everything the module handed them
// (host::RunUnloadHooks); the object system drops its references to the module's classes and
// objects; the typed registry forgets the module's record; dlclose; a check that the file is
// really no longer mapped; and the file is closed.
//
// One module is loaded at a time. Errors are one line that names the file and what failed.
#pragma once
#include <string>
#include <vector>
#include "host/core/status.h"
#include "sdk/entity.h"
#include "sdk/types.h"

namespace host
{
// Loads and starts the module at path. After an error nothing of the module is loaded (a module
// whose start-up or start hook fails is unloaded again). When no trial child can be made, one
// console warning says so and the module is loaded untried.
Status LoadModule(const std::string& path);
// Ends and unloads the loaded module. An error when none is loaded or when the file stays mapped
// after dlclose (the module is forgotten either way).
Status UnloadModule();

bool IsModuleLoaded();
// The loaded module's file as it was opened (absolute), empty when none is loaded.
std::string LoadedModulePath();
// The loaded module's record (its exported g_voduv), null when none is loaded.
const voduv::ModuleRecord* LoadedModuleRecord();
// Calls the loaded module's c4d_main; ENTRY_FAILED when none is loaded.
Int32 CallModuleMain(Int32 action, void* p1, void* p2, void* p3);
// The answer of c4d_main to ENTRY_MESSAGE_SYSTEM_INIT (resource load) at the last load: ENTRY_OK,
// or ENTRY_FAILED when it failed.
Int32 LoadedModuleResourceAnswer();

// The initialiser stored into every module's g_voduv before action 1: the host's resolver of typed
// declarations (by default the typed registry's, which resolves each declaration by its id to the
// definition in the loaded module's units). Answers the one it replaces.
voduv::DeclarationInitialiser SetDeclarationInitialiser(voduv::DeclarationInitialiser initialiser);

// What the module reported while its static objects were torn down (ids of its dependency block,
// entities with teardowns), in the order they arrived. Cleared when the next module is opened.
struct TeardownEvent
{
	Int32 event = 0; // voduv::ENTITY_EVENT
	std::string text;
	Int32 kind = 0;  // voduv::TEARDOWN_KIND: a dependency id, a definition, a data type record
};
const std::vector<TeardownEvent>& TeardownEvents();
} // namespace host
