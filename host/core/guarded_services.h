// The host's services as the module reaches them: each entry point of each service runs through
// Guarded, so an implementation that runs out of memory or throws answers as a failed call (null,
// false, -1, an error code) and writes one console line, instead of unwinding into module code.
//
// Every accessor in host/core/host.h hands out its service guarded, so the host's own callers get
// the answers the module gets, and the implementations stay free of try blocks. The spline library,
// a table of plain functions, guards each entry where it builds the table.
#pragma once
#include <memory>
#include "sdk/host_table.h"

namespace host
{
// Each answers a service that forwards every call to impl, which must outlive it.
std::unique_ptr<MemoryService> GuardMemoryService(MemoryService& impl);
std::unique_ptr<ConsoleService> GuardConsoleService(ConsoleService& impl);
std::unique_ptr<ResourceService> GuardResourceService(ResourceService& impl);
std::unique_ptr<PluginService> GuardPluginService(PluginService& impl);
std::unique_ptr<DocumentService> GuardDocumentService(DocumentService& impl);
std::unique_ptr<HyperFileService> GuardHyperFileService(HyperFileService& impl);
std::unique_ptr<GradientService> GuardGradientService(GradientService& impl);
std::unique_ptr<GuiService> GuardGuiService(GuiService& impl);
} // namespace host
