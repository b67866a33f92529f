// The host's plug-in registries.
#pragma once
#include <string>
#include <vector>
#include "host/resources.h"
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
// is released (the host keeps no pointer into the module's memory).
void ReleaseAllPlugins();
} // namespace host
