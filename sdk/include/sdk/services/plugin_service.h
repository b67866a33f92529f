// Seam: plug-in registration and the registries behind it.
#pragma once
#include "sdk/string.h"
#include "sdk/types.h"

class BaseBitmap;
class BaseContainer;
class BaseData;
class BasePlugin;
class CustomDataTypeClass;
class CustomGuiData;
class NodeData;

using DataAllocator = NodeData* (*)();

class PluginService
{
public:
	virtual ~PluginService() = default;
	// Registers the description resource `name` (from the module resource `resource`) for a plug-in id.
	virtual Bool RegisterDescription(Int32 id, const String& name, void* resource) = 0;
	// The host copies the icon; the caller frees its bitmap right after.
	virtual Bool RegisterTagPlugin(Int32 id, const String& name, Int32 info, DataAllocator alloc, const String& description, BaseBitmap* icon, Int32 disklevel) = 0;
	// Registers under cls->GetId(). The host owns cls from this call on, also when it refuses it.
	virtual Bool RegisterCustomDataTypePlugin(const String& name, Int32 info, CustomDataTypeClass* cls, Int32 disklevel) = 0;
	// Registers under gui->GetId(). The host owns gui from this call on, also when it refuses it.
	virtual Bool RegisterCustomGuiPlugin(const String& name, Int32 info, CustomGuiData* gui) = 0;
	// Registers a function library table (the caller keeps it alive while the module is loaded).
	virtual Bool InstallLibrary(Int32 id, void* table, Int32 version, Int32 size) = 0;
	virtual CustomDataTypeClass* FindCustomDataType(Int32 type) = 0;
	// The default settings container of a custom data type, built from its GetDefaultProperties;
	// null for an unknown type. Owned by the host.
	virtual const BaseContainer* GetCustomDataTypeDefault(Int32 type) = 0;
	// The registered plug-in record of a plug-in object, null when it is not registered.
	virtual BasePlugin* GetPluginRecord(const BaseData* data) = 0;
	// The registered resource symbol resolved to a data type or custom GUI id; 0 when unknown.
	virtual Int32 GetResourceSym(const String& symbol) = 0;
};
