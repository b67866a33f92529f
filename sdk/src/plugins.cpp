// The SDK side of plug-in registration: thin wrappers that hand the module's objects to the host.
#include "sdk/host_table.h"
#include "sdk/plugins.h"
#include "sdk/resource.h"

// The module's resource object lives in the module-only part of the SDK; a process that has none
// (the host on its own) registers descriptions from the host's own set only.
extern GeResource g_resource __attribute__((weak));

namespace
{
PluginService* Plugins()
{
	const HostTable* host = sdk::Host();
	return host ? host->plugins : nullptr;
}

void* ModuleResourceHandle()
{
	return &g_resource ? g_resource.GetHandle() : nullptr;
}
} // namespace

Bool RegisterTagPlugin(Int32 id, const String& name, Int32 info, DataAllocator alloc, const String& description, BaseBitmap* icon, Int32 disklevel)
{
	PluginService* plugins = Plugins();
	if (!plugins)
		return false;
	// The description comes first: a tag whose parameters cannot be described is not registered.
	if (!plugins->RegisterDescription(id, description, ModuleResourceHandle()))
		return false;
	return plugins->RegisterTagPlugin(id, name, info, alloc, description, icon, disklevel);
}

Bool RegisterCustomDataTypePlugin(const String& name, Int32 info, CustomDataTypeClass* cls, Int32 disklevel)
{
	if (!cls)
		return false;
	PluginService* plugins = Plugins();
	if (!plugins)
		return false;
	return plugins->RegisterCustomDataTypePlugin(name, info, cls, disklevel);
}

Bool RegisterCustomGuiPlugin(const String& name, Int32 info, CustomGuiData* gui)
{
	if (!gui)
		return false;
	PluginService* plugins = Plugins();
	if (!plugins)
		return false;
	return plugins->RegisterCustomGuiPlugin(name, info, gui);
}

Bool InstallLibrary(Int32 id, void* table, Int32 version, Int32 size)
{
	// The table must at least hold its own version and size words.
	if (!table || size < static_cast<Int32>(2 * sizeof(Int32)))
		return false;
	PluginService* plugins = Plugins();
	if (!plugins)
		return false;
	Int32* words = static_cast<Int32*>(table);
	words[0] = version;
	words[1] = size;
	return plugins->InstallLibrary(id, table, version, size);
}

BaseContainer GetCustomDataTypeDefault(Int32 type)
{
	PluginService* plugins = Plugins();
	const BaseContainer* def = plugins ? plugins->GetCustomDataTypeDefault(type) : nullptr;
	return def ? *def : BaseContainer();
}

BasePlugin* CustomGuiData::GetPlugin() const
{
	PluginService* plugins = Plugins();
	return plugins ? plugins->GetPluginRecord(this) : nullptr;
}
