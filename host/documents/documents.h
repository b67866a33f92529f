// Documents, objects and tags of the host.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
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

// Documents, objects and tags as the host builds them. Nodes are host objects; the pointers handed
// out stay valid until the node is destroyed (IsLiveNode tells).
BaseDocument* GetActiveDocumentNode();
// A new empty document that is not active (a scene being read is built in one).
BaseDocument* NewDocument();
// Destroys a document with its objects and tags (each tag's Free hook, then DeleteObj of its data).
void DestroyDocument(BaseDocument* doc);
// Makes doc the active document; the previously active one is destroyed.
void SetActiveDocument(BaseDocument* doc);
bool IsLiveNode(const void* node);
int64_t LiveTagCount();

BaseObject* AddObject(BaseDocument* doc, const std::string& name);
// The first object of that name, or null.
BaseObject* FindObject(BaseDocument* doc, const std::string& name);
std::vector<BaseObject*> GetObjects(BaseDocument* doc);
std::string GetObjectName(BaseObject* op);
// A new tag of a registered tag plug-in at the end of the object's tags: the plug-in's allocator,
// then the description's declared defaults, then NodeData::Init. Null with a one-line error.
BaseTag* CreateTag(BaseObject* op, Int32 pluginId, std::string* error);
std::vector<BaseTag*> GetTags(BaseObject* op);
// The node's own parameter container (documents, objects and tags); null for a dead node.
BaseContainer* GetNodeContainer(const void* node);

struct AnimationTracks;
// The animation tracks of a tag's parameters; null for a dead tag.
AnimationTracks* GetTagTracks(BaseTag* tag);

// Hooks run with every tag just before it is destroyed, while it is still whole, for areas that keep
// something of their own per tag (such as its typed attributes). Added once each.
using TagDestroyedHook = void (*)(BaseTag* tag);
void AddTagDestroyedHook(TagDestroyedHook hook);

// Before plug-ins are released: destroys every tag and removes every custom data type value from
// the containers of documents and objects, while the classes that free them still exist.
void ReleasePluginNodes();

// The host message a tag receives after one of its parameters was set from outside.
constexpr Int32 MSG_HOST_PARAMETER_SET = 1001;

// Text of a value for print and eval. Custom values use the printer registered for their type,
// else "custom TYPE:" and the items their class writes to a scene-file record.
using ValuePrinter = std::string (*)(const GeData& value);
void SetValuePrinter(Int32 type, ValuePrinter printer); // null removes
std::string FormatValue(const GeData& value);
// Text in double quotes with quotes, backslashes and control bytes escaped, so that names and
// strings from files keep messages and printed values on one line.
std::string QuoteText(const std::string& text);
} // namespace host
