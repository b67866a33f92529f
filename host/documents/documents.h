// host/documents holds the host's documents with their objects and tags, the values of their
// parameters, their animation keys and the scene files that store them.
//
// Its arrows run one way, lowest first: hyperfile_stream.h (the typed stream behind HyperFile),
// values.h, documents.h (this header: documents, objects and tags), animation.h, then scene_file.h
// (written in scene_file.cpp, read in scene_reader.cpp, which checks tracks as animation.h does).
// Each includes only those before it and lower areas such as host/plugins, which includes none of
// them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/core/status.h"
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
// Whether a parameter declared with a type takes a value of valueType: only values of its own type
// (a time parameter holds a Float64), never an empty value. An undeclared one (0) takes anything.
bool FitsDeclaredType(Int32 declaredType, Int32 valueType);

// What a tag's description says of one of its parameters, in one answer.
struct ParameterDescription
{
	// The declared type; 0 when the tag (or its description) has no such parameter, and then the
	// rest is empty too.
	Int32 type = 0;
	// The custom GUI that shows it: the description's, else the type's DESC_CUSTOMGUI; 0 for none.
	Int32 gui = 0;
	// The type's default properties, then what the description adds: DESC_DEFAULT (its default
	// value, when it has one that fits) and DESC_CUSTOMGUI.
	BaseContainer settings;
};
ParameterDescription DescribeTagParameter(BaseTag* tag, Int32 paramId);

// Destroys every document (and so every tag); a new empty document becomes active.
void ResetDocuments();
// With their first document, the documents add a plug-in release hook (host/plugins/registry.h):
// before plug-ins are released, every tag is destroyed and every custom data type value is removed
// from the containers of documents and objects, while the classes that free them still exist.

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
// A hook run when a tag is about to be destroyed (before its plug-in's Free hook), for an area that
// keeps the tag's pointer: the attribute view closes a GUI that shows the tag's parameter. Hooks run
// in the order they were added; adding one again changes nothing.
void AddTagDestroyHook(void (*hook)(BaseTag* tag));

// What makes a name an object's: not empty, no line break (names are printed one to a line).
// Besides, no two objects of a document share a name: the `object` command and scene files keep
// to that, AddObject itself does not check.
Status CheckObjectName(const std::string& name);
BaseObject* AddObject(BaseDocument* doc, const std::string& name);
// The same for a name no object of the document has yet; null when one has it.
BaseObject* AddUniqueObject(BaseDocument* doc, const std::string& name);
// The first object of that name, or null. Takes the same time however many objects there are.
BaseObject* FindObject(BaseDocument* doc, const std::string& name);
std::vector<BaseObject*> GetObjects(BaseDocument* doc);
std::string GetObjectName(BaseObject* op);
// A new tag of a registered tag plug-in at the end of the object's tags: the plug-in's allocator,
// then the description's declared defaults, then NodeData::Init. Null with a one-line error.
BaseTag* CreateTag(BaseObject* op, Int32 pluginId, std::string* error);
std::vector<BaseTag*> GetTags(BaseObject* op);
// The node's own parameter container (documents, objects and tags); null for a dead node.
BaseContainer* GetNodeContainer(const void* node);

// The animation keys a tag holds, one track per parameter; host/documents/animation.h sets and
// evaluates them.
struct AnimationKey
{
	Float64 time = 0.0;
	GeData value;
};

struct AnimationTrack
{
	Int32 paramId = 0;
	Int32 type = 0;                 // the value type of every key
	std::vector<AnimationKey> keys; // sorted by time, no two at the same time
};

struct AnimationTracks
{
	std::vector<AnimationTrack> tracks;
};

// The animation tracks of a tag's parameters; null for a dead tag.
AnimationTracks* GetTagTracks(BaseTag* tag);

// The host message a tag receives after one of its parameters was set from outside.
constexpr Int32 MSG_HOST_PARAMETER_SET = 1001;
} // namespace host
