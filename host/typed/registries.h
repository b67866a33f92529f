// Registries by id: each holds the values of the registry-entry entities that name it, in the
// order the entries were filled.
#pragma once
#include <string>
#include <vector>
#include "sdk/object.h"

namespace host
{
struct RegistryValue
{
	std::string entryId; // the id of the registry-entry entity
	voduv::ObjectRef value;
	const void* owner = nullptr; // the module record the entry came from
};

void AddRegistryValue(const std::string& registryId, const std::string& entryId, const voduv::ObjectRef& value, const void* owner);
// The registry's values (references of their own); empty for a registry nobody named.
std::vector<RegistryValue> GetRegistryValues(const std::string& registryId);
// Drops every value that came from owner.
void DropRegistryValues(const void* owner);
} // namespace host
