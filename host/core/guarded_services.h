// The host's services as the module reaches them: each entry point of each service runs through
// Guarded, so an implementation that runs out of memory or throws answers as a failed call (null,
// false, -1, an error code) and writes one console line, instead of unwinding into module code.
//
// Every accessor in host/core/host.h hands out the guarded service, so the host's own callers get
// the same answers the module gets. The implementations stay free of try blocks.
#pragma once
#include "sdk/host_table.h"

namespace host
{
// Each wraps one implementation, made once and never destroyed (modules reach the memory and console
// services during their static destruction, after the host's own statics are gone).
MemoryService& GuardMemoryService(MemoryService& impl);
ConsoleService& GuardConsoleService(ConsoleService& impl);
ResourceService& GuardResourceService(ResourceService& impl);
PluginService& GuardPluginService(PluginService& impl);
DocumentService& GuardDocumentService(DocumentService& impl);
HyperFileService& GuardHyperFileService(HyperFileService& impl);
GradientService& GuardGradientService(GradientService& impl);
GuiService& GuardGuiService(GuiService& impl);
// A table whose entries call the entries of impl (which must outlive it) through Guarded.
const SplineLibraryTable& GuardSplineLibrary(const SplineLibraryTable& impl);
} // namespace host
