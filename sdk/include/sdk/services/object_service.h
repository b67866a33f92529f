// Seam: the host's object system. Newer than the typed service: the SDK uses it only when the
// table's size covers it (sdk::ObjectHost), and a host without it builds no classes.
#pragma once
#include "sdk/types.h"

namespace voduv
{
class ClassInterface;
class EntityBase;
} // namespace voduv

class ObjectService
{
public:
	virtual ~ObjectService() = default;
	// A new, empty class named after entity's id, with one reference; null when none can be made.
	virtual voduv::ClassInterface* AllocClass(const voduv::EntityBase& entity, const void* context, Int32 kind) = 0;
	// Initialises a class or registry-entry entity of the loaded module that holds no value yet,
	// running its init hook if it has not run since the module was loaded. True when the entity
	// holds a value afterwards.
	virtual Bool ResolveEntity(voduv::EntityBase& entity) = 0;
};
