// host/plugins holds the host's registries of what a module registers: tag plug-ins, custom data
// types, custom GUIs, function libraries and the descriptions of plug-in ids.
//
// It is the lowest area that keeps what a module hands over and includes no document, value or
// GUI: where a registry must tell such an area something (a module's plug-ins are about to go), it
// calls a hook that area added (AddPluginReleaseHook).
#pragma once
#include <string>
#include <vector>
#include "host/resources/resources.h"
#include "sdk/plugins.h"

namespace host
{
struct PluginInfo
{
	Int32 id = 0;
	std::string kind; // "tag", "datatype", "customgui", "library"
	std::string name;
	Int32 info = 0;
	Int32 disklevel = 0;
};

std::vector<PluginInfo> ListPlugins();

// Knob: the host refuses the next registrations under this id (tags, data types, custom GUIs,
// libraries, descriptions) until cleared.
void RefuseRegistration(Int32 id);
void ClearRefusals();

struct TagPlugin
{
	Int32 id = 0;
	std::string name;
	Int32 info = 0;
	DataAllocator alloc = nullptr;
	const Description* description = nullptr;
	Int32 disklevel = 0;
	bool hasIcon = false;
};
const TagPlugin* FindTagPlugin(Int32 id);
CustomDataTypeClass* FindDataTypeClass(Int32 type);
Int32 GetDataTypeDiskLevel(Int32 type);
CustomGuiData* FindCustomGui(Int32 id);
Int32 GetCustomGuiInfo(Int32 id);
// An installed function library table, or null.
void* FindLibrary(Int32 id);

// Before a module is unloaded: every plug-in object, library table and description it handed over
// is released (the host keeps no pointer into the module's memory). The release hooks run first,
// while the classes still exist.
void ReleaseAllPlugins();
// A hook run at the start of ReleaseAllPlugins, for an area that holds nodes or values made by
// plug-ins (tags, custom data type values) and must destroy them while their classes exist. Hooks
// run in the order they were added; adding one again changes nothing. They stay for later releases.
void AddPluginReleaseHook(void (*hook)());

// A description the host itself provides. RegisterDescription looks for a description first in
// the module resource it is given, then among these (for plug-ins linked into the host process).
void AddHostDescription(const Description& description);
void ClearHostDescriptions();
// The description registered for a plug-in id, or null.
const Description* FindRegisteredDescription(Int32 id);

// What the host knows of a registered plug-in record (CustomGuiData::GetPlugin and friends);
// false for an unknown record.
bool GetPluginRecordInfo(const BasePlugin* plugin, PluginInfo* out);
} // namespace host
