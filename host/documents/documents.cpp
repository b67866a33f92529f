// Documents, objects and tags. Nodes are host structs handed to modules as opaque pointers
// (BaseDocument*, BaseObject*, BaseTag*); every pointer that comes back is checked against the set
// of live nodes, so a stale one is refused instead of followed.
#include "host/documents/documents.h"
#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include "host/core/guard.h"
#include "host/core/guarded_services.h"
#include "host/core/host.h"
#include "host/documents/values.h"
#include "host/plugins/registry.h"
#include "sdk/memory.h"

namespace host
{
namespace
{
struct Node
{
	enum class Kind
	{
		Document,
		Object,
		Tag
	};
	explicit Node(Kind k) : kind(k) {}
	virtual ~Node() = default;
	Kind kind;
	BaseContainer data;
};

struct TagNode;

struct ObjectNode final : Node
{
	ObjectNode() : Node(Kind::Object) {}
	std::string name;
	std::vector<TagNode*> tags;
};

struct TagNode final : Node
{
	TagNode() : Node(Kind::Tag) {}
	Int32 pluginId = 0;
	NodeData* nodeData = nullptr;
	AnimationTracks tracks;
};

struct DocumentNode final : Node
{
	DocumentNode() : Node(Kind::Document) {}
	std::vector<ObjectNode*> objects;
	// The first object of each name, so that looking a name up (as every new object does) does not
	// walk all objects. The keys view the objects' own names, which never change.
	std::unordered_map<std::string_view, ObjectNode*> byName;
};

struct State
{
	std::unordered_set<const Node*> live;
	std::vector<DocumentNode*> documents;
	DocumentNode* active = nullptr;
	int64_t liveTags = 0;
	std::vector<void (*)(BaseTag*)> tagDestroyHooks;
};

State& St()
{
	static State s;
	return s;
}

// Nodes travel as SDK pointers that point at the Node itself.
template <typename To>
To* AsSdk(Node* n) { return reinterpret_cast<To*>(n); }

Node* AsNode(const void* p)
{
	auto* n = static_cast<Node*>(const_cast<void*>(p));
	return (p && St().live.count(n)) ? n : nullptr;
}

TagNode* AsTag(const void* p)
{
	Node* n = AsNode(p);
	return (n && n->kind == Node::Kind::Tag) ? static_cast<TagNode*>(n) : nullptr;
}

ObjectNode* AsObject(const void* p)
{
	Node* n = AsNode(p);
	return (n && n->kind == Node::Kind::Object) ? static_cast<ObjectNode*>(n) : nullptr;
}

DocumentNode* AsDocument(const void* p)
{
	Node* n = AsNode(p);
	return (n && n->kind == Node::Kind::Document) ? static_cast<DocumentNode*>(n) : nullptr;
}

void DestroyTagNode(TagNode* t)
{
	// Index-based: a hook may add another.
	for (size_t i = 0; i < St().tagDestroyHooks.size(); ++i)
		St().tagDestroyHooks[i](AsSdk<BaseTag>(t));
	GeListNode* node = AsSdk<GeListNode>(t);
	if (t->nodeData)
	{
		// The plug-in's own Free hook first, then its data goes the way it came (DeleteObj).
		GuardedVoid("TagData::Free", [&] { t->nodeData->Free(node); });
		DeleteObj(t->nodeData);
	}
	// Parameter values and keys are freed through their classes while the node still exists.
	t->tracks.tracks.clear();
	t->data.FlushAll();
	St().live.erase(t);
	--St().liveTags;
	delete t;
}

void DestroyObjectNode(ObjectNode* o)
{
	// The newest tag first, as a stack of tags comes apart.
	while (!o->tags.empty())
	{
		TagNode* t = o->tags.back();
		o->tags.pop_back();
		DestroyTagNode(t);
	}
	o->data.FlushAll();
	St().live.erase(o);
	delete o;
}

void DestroyDocumentNode(DocumentNode* d)
{
	d->byName.clear();
	while (!d->objects.empty())
	{
		ObjectNode* o = d->objects.back();
		d->objects.pop_back();
		DestroyObjectNode(o);
	}
	d->data.FlushAll();
	St().live.erase(d);
	auto& docs = St().documents;
	docs.erase(std::remove(docs.begin(), docs.end(), d), docs.end());
	if (St().active == d)
		St().active = nullptr;
	delete d;
}

DocumentNode* Active()
{
	if (!St().active)
		St().active = AsDocument(NewDocument());
	return St().active;
}

// Removes custom data type values from a container, also inside nested containers. Linear in the
// number of entries, however many go (a loaded container may be large).
void DropCustomValues(BaseContainer& bc)
{
	bool any = false;
	for (Int i = 0; i < bc.GetCount(); ++i)
	{
		GeData* d = const_cast<GeData*>(bc.GetIndexData(i)); // bc is ours to change
		if (d->GetType() >= DA_CUSTOMDATATYPE_FIRST)
			any = true;
		else if (const BaseContainer* inner = d->GetContainer())
			DropCustomValues(*const_cast<BaseContainer*>(inner)); // the GeData owns it, non-const
	}
	if (!any)
		return;
	BaseContainer kept(bc.GetId());
	for (Int i = 0; i < bc.GetCount(); ++i)
	{
		GeData* d = const_cast<GeData*>(bc.GetIndexData(i));
		if (d->GetType() < DA_CUSTOMDATATYPE_FIRST)
			kept.AppendUnchecked(bc.GetIndexId(i), std::move(*d));
	}
	// What is left holds no custom value, so this copy cannot fail; the custom values go with
	// the old entries, through their classes.
	bc = kept;
}

const DescriptionParameter* FindParam(TagNode* t, Int32 paramId)
{
	const TagPlugin* plugin = FindTagPlugin(t->pluginId);
	if (!plugin || !plugin->description)
		return nullptr;
	for (const auto& p : plugin->description->params)
		if (p.id == paramId)
			return &p;
	return nullptr;
}

// Before plug-ins are released (the documents' plug-in release hook): destroys every tag and
// removes every custom data type value from the containers of documents and objects, while the
// classes that free them still exist.
void ReleasePluginNodes()
{
	for (DocumentNode* d : St().documents)
	{
		for (ObjectNode* o : d->objects)
		{
			while (!o->tags.empty())
			{
				TagNode* t = o->tags.back();
				o->tags.pop_back();
				DestroyTagNode(t);
			}
			DropCustomValues(o->data);
		}
		DropCustomValues(d->data);
	}
}

class DocumentServiceImpl final : public DocumentService
{
public:
	BaseDocument* GetActiveDocument() override { return AsSdk<BaseDocument>(Active()); }
	BaseContainer* GetDataInstance(BaseList2D* node) override { return GetNodeContainer(node); }
};
} // namespace

DocumentService& GetDocumentService()
{
	static DocumentServiceImpl service;
	static GuardedDocumentService<DocumentServiceImpl> guarded(service);
	return guarded;
}

BaseDocument* GetActiveDocumentNode() { return AsSdk<BaseDocument>(Active()); }

BaseDocument* NewDocument()
{
	// Whatever a document comes to hold of a plug-in goes before the plug-in does.
	AddPluginReleaseHook(&ReleasePluginNodes);
	auto* d = new DocumentNode();
	St().live.insert(d);
	St().documents.push_back(d);
	return AsSdk<BaseDocument>(d);
}

void DestroyDocument(BaseDocument* doc)
{
	if (DocumentNode* d = AsDocument(doc))
		DestroyDocumentNode(d);
}

void SetActiveDocument(BaseDocument* doc)
{
	DocumentNode* d = AsDocument(doc);
	if (!d || d == St().active)
		return;
	DocumentNode* old = St().active;
	St().active = d;
	if (old)
		DestroyDocumentNode(old);
}

void ResetDocuments()
{
	while (!St().documents.empty())
		DestroyDocumentNode(St().documents.back());
	St().active = nullptr;
	Active();
}

bool IsLiveNode(const void* node) { return AsNode(node) != nullptr; }
int64_t LiveTagCount() { return St().liveTags; }

void AddTagDestroyHook(void (*hook)(BaseTag* tag))
{
	auto& hooks = St().tagDestroyHooks;
	if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end())
		hooks.push_back(hook);
}

Status CheckObjectName(const std::string& name)
{
	if (name.empty())
		return Status::Error("an object needs a name");
	if (name.find_first_of("\r\n") != std::string::npos)
		return Status::Error("an object name cannot hold a line break: " + QuoteText(name));
	return Status::Ok();
}

namespace
{
BaseObject* Add(BaseDocument* doc, const std::string& name, bool unique)
{
	DocumentNode* d = AsDocument(doc);
	if (!d)
		return nullptr;
	auto o = std::make_unique<ObjectNode>();
	o->name = name;
	// One lookup both finds an object of that name and makes this one the first of its name.
	if (!d->byName.try_emplace(o->name, o.get()).second && unique)
		return nullptr;
	d->objects.push_back(o.get());
	St().live.insert(o.get());
	return AsSdk<BaseObject>(o.release());
}
} // namespace

BaseObject* AddObject(BaseDocument* doc, const std::string& name) { return Add(doc, name, false); }
BaseObject* AddUniqueObject(BaseDocument* doc, const std::string& name) { return Add(doc, name, true); }

BaseObject* FindObject(BaseDocument* doc, const std::string& name)
{
	DocumentNode* d = AsDocument(doc);
	if (!d)
		return nullptr;
	const auto it = d->byName.find(name);
	return it != d->byName.end() ? AsSdk<BaseObject>(it->second) : nullptr;
}

std::vector<BaseObject*> GetObjects(BaseDocument* doc)
{
	std::vector<BaseObject*> out;
	if (DocumentNode* d = AsDocument(doc))
		for (ObjectNode* o : d->objects)
			out.push_back(AsSdk<BaseObject>(o));
	return out;
}

std::string GetObjectName(BaseObject* op)
{
	ObjectNode* o = AsObject(op);
	return o ? o->name : std::string();
}

BaseTag* CreateTag(BaseObject* op, Int32 pluginId, std::string* error)
{
	auto fail = [&](const std::string& msg) -> BaseTag* {
		if (error)
			*error = msg;
		return nullptr;
	};
	ObjectNode* o = AsObject(op);
	if (!o)
		return fail("no such object");
	const TagPlugin* plugin = FindTagPlugin(pluginId);
	if (!plugin)
		return fail("no tag plug-in " + std::to_string(pluginId) + " is registered");

	auto* t = new TagNode();
	t->pluginId = pluginId;
	St().live.insert(t);
	++St().liveTags;
	t->nodeData = Guarded("DataAllocator", static_cast<NodeData*>(nullptr), [&] { return plugin->alloc(); });
	if (!t->nodeData)
	{
		DestroyTagNode(t);
		return fail("out of memory: the allocator of tag plug-in " + std::to_string(pluginId) + " gave nothing");
	}
	if (plugin->description)
		for (const auto& p : plugin->description->params)
		{
			GeData def;
			const Status err = ValueFromDefaultText(p, def);
			if (!err.ok())
			{
				DestroyTagNode(t);
				return fail("description " + plugin->description->name + ": " + err.message());
			}
			if (!def.IsEmpty())
				t->data.TakeData(p.id, std::move(def));
		}
	if (!Guarded("TagData::Init", false, [&] { return t->nodeData->Init(AsSdk<GeListNode>(t)); }))
	{
		DestroyTagNode(t);
		return fail("tag plug-in " + std::to_string(pluginId) + " could not initialise its tag");
	}
	o->tags.push_back(t);
	return AsSdk<BaseTag>(t);
}

std::vector<BaseTag*> GetTags(BaseObject* op)
{
	std::vector<BaseTag*> out;
	if (ObjectNode* o = AsObject(op))
		for (TagNode* t : o->tags)
			out.push_back(AsSdk<BaseTag>(t));
	return out;
}

BaseContainer* GetNodeContainer(const void* node)
{
	Node* n = AsNode(node);
	return n ? &n->data : nullptr;
}

AnimationTracks* GetTagTracks(BaseTag* tag)
{
	TagNode* t = AsTag(tag);
	return t ? &t->tracks : nullptr;
}

BaseTag* FindTag(const std::string& objectName, int index)
{
	ObjectNode* o = AsObject(FindObject(GetActiveDocumentNode(), objectName));
	if (!o || index < 0 || static_cast<size_t>(index) >= o->tags.size())
		return nullptr;
	return AsSdk<BaseTag>(o->tags[static_cast<size_t>(index)]);
}

Int32 GetTagPluginId(BaseTag* tag)
{
	TagNode* t = AsTag(tag);
	return t ? t->pluginId : 0;
}

BaseContainer* GetTagData(BaseTag* tag)
{
	TagNode* t = AsTag(tag);
	return t ? &t->data : nullptr;
}

bool SendTagMessage(BaseTag* tag, Int32 type, void* data)
{
	TagNode* t = AsTag(tag);
	if (!t || !t->nodeData)
		return false;
	return Guarded("TagData::Message", false, [&] { return t->nodeData->Message(AsSdk<GeListNode>(t), type, data); });
}

bool StoreTagParameter(BaseTag* tag, Int32 paramId, const GeData& value)
{
	TagNode* t = AsTag(tag);
	if (!t)
		return false;
	// A parameter declared with a type only takes values of that type.
	const DescriptionParameter* p = FindParam(t, paramId);
	if (!FitsDeclaredType(p ? p->type : 0, value.GetType()))
		return false;
	if (!t->data.SetData(paramId, value))
		return false;
	SendTagMessage(tag, MSG_HOST_PARAMETER_SET, nullptr);
	return true;
}

bool FitsDeclaredType(Int32 declaredType, Int32 valueType)
{
	return declaredType == 0 || StoredType(declaredType) == valueType;
}

ParameterDescription DescribeTagParameter(BaseTag* tag, Int32 paramId)
{
	ParameterDescription out;
	TagNode* t = AsTag(tag);
	const DescriptionParameter* p = t ? FindParam(t, paramId) : nullptr;
	if (!p)
		return out;
	out.type = p->type;
	const BaseContainer* def = GetPluginService().GetCustomDataTypeDefault(p->type);
	out.gui = p->customGui != 0 ? p->customGui : def ? def->GetInt32(DESC_CUSTOMGUI, 0) : 0;
	if (def)
		out.settings = *def;
	GeData value;
	if (ValueFromDefaultText(*p, value).ok() && !value.IsEmpty())
		out.settings.TakeData(DESC_DEFAULT, std::move(value));
	if (p->customGui != 0)
		out.settings.SetInt32(DESC_CUSTOMGUI, p->customGui);
	return out;
}
} // namespace host
