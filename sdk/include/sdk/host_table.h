// The seam between module and host: one table of services, versioned as a whole. The host passes it
// to c4d_main action 1; every SDK call that needs the host goes through it.
//
// Growing the table. Every host of interface version HOST_INTERFACE_VERSION has the services up to
// and including `gui` (HOST_TABLE_BASE_SIZE bytes); action 1 refuses a table whose `size` is
// smaller. A service added later goes at the end of the table, never between existing entries, and
// the SDK reads it only after sdk::HostTableHas says the host's table reaches it: a host built
// before the service existed hands a shorter table, and what lies past its `size` is not the host's.
#pragma once
#include <cstddef>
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
	// Services added later go here, and are read through sdk::HostTableHas.
	TypedService* typed;
	ObjectService* objects;
};

// The bytes of the table every host of this interface version has: up to and including `gui`.
constexpr Int32 HOST_TABLE_BASE_SIZE = static_cast<Int32>(offsetof(HostTable, gui) + sizeof(HostTable::gui));
static_assert(HOST_TABLE_BASE_SIZE <= static_cast<Int32>(sizeof(HostTable)));

namespace sdk
{
// Binds the host table for this copy of the SDK (module or host); returns the host's interface version.
Int32 InitOS(const HostTable* table);
// The bound table, or null before binding.
const HostTable* Host();
void UnbindHost();

// True when the host's table reaches past `member`, so the entry may be read. Entries of the base
// (up to `gui`) are always there once action 1 accepted the table; a later one may not be.
template <typename T>
bool HostTableHas(const HostTable* table, T HostTable::*member)
{
	static const HostTable layout{};
	const std::ptrdiff_t end = reinterpret_cast<const char*>(&(layout.*member)) - reinterpret_cast<const char*>(&layout) +
		static_cast<std::ptrdiff_t>(sizeof(T));
	return table && table->size >= end;
}

// The bound host's typed service; null without a host, for a table too short to hold it, or when
// the host has none.
TypedService* TypedHost();
// The bound host's object system, under the same conditions.
ObjectService* ObjectHost();
} // namespace sdk
