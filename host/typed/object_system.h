// The host's object system: classes built from the components that modules define, one method
// table per interface (ObjectInterface's 8 entries with the host's defaults, then each interface a
// component implements, bound by the component), and reference-counted objects made, copied and
// released through their class. It also initialises a module's load-time entities after the module
// started, and drops the host's references to them before the module is unloaded.
//
// Host choices:
// - Entities are initialised once per load, after a successful start: first every class entity
//   (its init hook builds the class; the host keeps a reference and stores the class in the
//   entity), then every registry-entry entity (its init hook makes the value; the host stores it in
//   the entity and lists it in the registry the entity names). A failed init is one console
//   warning naming the entity (an init hook that throws: the guard's one line, which names it);
//   the module stays loaded. An entity whose init failed is not tried
//   again until the next load. ResolveEntity works for the modules being initialised or initialised.
// - Finalize lays the components out after the object header in the order they were added, each on
//   its alignment (at most 32), runs each component's class hook, then binds it: with the
//   component's method-table room as the buffer of previous tables when the room is large enough
//   (ObjectInterface's 8 entries plus every interface's), else without one. A binding that answers
//   false fails Finalize (out of memory when a table could not be had during it, else illegal
//   state); when it had the buffer, the class's tables are restored from it first.
//   Finalize also fails when an interface of a component is left with an empty entry.
// - Objects are zero-filled blocks of the host allocator (class name: the class id) with one
//   reference; each component is constructed and then given its init hook, and ended the other way
//   round (free hook, then destruction) when the last reference goes. An object holds a reference
//   to its class.
// - Unload: the host drops its registry values and class references (ReleaseModuleEntities); the
//   module's static destruction then releases what its entities still hold.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "sdk/entity.h"
#include "sdk/services/object_service.h"

namespace host
{
// The service itself is on the host table (host/core/host.h: GetObjectService).

// Builds the record's class entities, then fills its registry entries (see above).
void InitializeModuleEntities(const voduv::ModuleRecord* record);
// Drops the host's references to what the record's entities made and forgets which entities were
// tried. The entities keep their own values.
void ReleaseModuleEntities(const voduv::ModuleRecord* record);
// Empties the values of the record's class and registry-entry entities, for a module that is never
// unloaded (tests that link a module's code into their own process).
void ClearEntityValues(const voduv::ModuleRecord* record);

// Knobs, so that the failure paths of class builders run: the host gives no class, or no method
// table.
void SetClassAllocationRefused(bool refused);
void SetMethodTablesRefused(bool refused);

// Objects and classes alive now, and the releases so far ("object ID" and "class ID", in order).
int64_t LiveObjectCount();
int64_t LiveClassCount();
const std::vector<std::string>& ObjectReleaseLog();
void ClearObjectReleaseLog();
} // namespace host
