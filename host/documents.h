// Documents, objects and tags of the host.
#pragma once
#include <string>
#include "sdk/document.h"
#include "sdk/gedata.h"

namespace host
{
// The tag at index (0-based) on the named object of the active document; null when missing.
BaseTag* FindTag(const std::string& objectName, int index);
Int32 GetTagPluginId(BaseTag* tag);
BaseContainer* GetTagData(BaseTag* tag);
// Sends one message to the tag's plug-in (NodeData::Message); its answer.
bool SendTagMessage(BaseTag* tag, Int32 type, void* data);
// Stores a value in a tag parameter the way an edit in the attribute view does (through the data
// type's copy), then sends the tag one message. False when the value cannot be stored.
bool StoreTagParameter(BaseTag* tag, Int32 paramId, const GeData& value);
// The declared type of a tag parameter (from its description), 0 when it declares none.
Int32 GetTagParameterType(BaseTag* tag, Int32 paramId);
// The custom GUI that shows a tag parameter: the description's, else the type's DESC_CUSTOMGUI.
Int32 GetTagParameterGui(BaseTag* tag, Int32 paramId);
// The description settings of a tag parameter: the type's default properties, then what the
// description adds (DESC_DEFAULT, DESC_CUSTOMGUI).
BaseContainer GetTagParameterSettings(BaseTag* tag, Int32 paramId);
// Destroys every document (and so every tag); a new empty document becomes active.
void ResetDocuments();
} // namespace host
