// The seam between module and host: one table of services, versioned as a whole. The host passes it
// to c4d_main action 1; every SDK call that needs the host goes through it.
#pragma once
#include "sdk/services/console_service.h"
#include "sdk/services/document_service.h"
#include "sdk/services/gradient_service.h"
#include "sdk/services/gui_service.h"
#include "sdk/services/hyperfile_service.h"
#include "sdk/services/object_service.h"
#include "sdk/services/memory_service.h"
#include "sdk/services/plugin_service.h"
#include "sdk/services/resource_service.h"
#include "sdk/services/spline_library.h"
#include "sdk/services/typed_service.h"

// The interface version this SDK is written against; a host below it is refused.
constexpr Int32 HOST_INTERFACE_VERSION = 26100;

struct HostTable
{
	Int32 version;  // the host's interface version
	Int32 size;     // sizeof(HostTable) as the host built it
	MemoryService* memory;
	ConsoleService* console;
	ResourceService* resources;
	PluginService* plugins;
	DocumentService* documents;
	HyperFileService* hyperfiles;
	GradientService* gradient;        // null when the gradient library is missing
	const SplineLibraryTable* spline; // null when the spline library is missing
	GuiService* gui;
	// Later additions stay at the end: an older host builds a shorter table (see `size`).
	TypedService* typed;
	ObjectService* objects;
};

namespace sdk
{
// Binds the host table for this copy of the SDK (module or host); returns the host's interface version.
Int32 InitOS(const HostTable* table);
// The bound table, or null before binding.
const HostTable* Host();
void UnbindHost();
// The bound host's typed service; null without a host, for a table too short to hold it, or when
// the host has none.
TypedService* TypedHost();
// The bound host's object system, under the same conditions.
ObjectService* ObjectHost();
} // namespace sdk
