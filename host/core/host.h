// The headless host: one per process. It builds the table it hands to modules from its services,
// each of which lives in its own file and is reached through the accessors below.
#pragma once
#include "sdk/host_table.h"

namespace host
{
// The table handed to modules (and bound into the host's own copy of the SDK by InitHost).
const HostTable* GetHostTable();
// Binds the host's table into the host's own SDK copy. Idempotent.
void InitHost();

// Services (each defined in its own source file), each handed out guarded
// (host/core/guarded_services.h): no exception leaves one of their entry points.
MemoryService& GetMemoryService();
ConsoleService& GetConsoleService();
ResourceService& GetResourceService();
PluginService& GetPluginService();
DocumentService& GetDocumentService();
HyperFileService& GetHyperFileService();
GradientService& GetGradientService();
const SplineLibraryTable& GetSplineLibrary();
GuiService& GetGuiService();
TypedService& GetTypedService();
ObjectService& GetObjectService();

// Knobs: make the host lack its gradient or spline library (the table entry becomes null).
void SetGradientLibraryMissing(bool missing);
void SetSplineLibraryMissing(bool missing);
} // namespace host

namespace host
{
// Hooks run before a module is unloaded (after its end action), in reverse order of adding: each
// service drops what the module handed it so no pointer into the module survives dlclose.
void AddUnloadHook(void (*hook)());
void RunUnloadHooks();
} // namespace host
