// Documents, objects and tags. Nodes are host structs handed to modules as opaque pointers
// (BaseDocument*, BaseObject*, BaseTag*); every pointer that comes back is checked against the set
// of live nodes, so a stale one is refused instead of followed.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_set>
#include "host/documents/animation.h"
#include "host/documents/documents.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/documents/scene_file.h"
#include "sdk/memory.h"

namespace host
{
namespace
{
// Base of every node. Kind lets AsTag, AsObject and AsDocument choose the derived type only after
// AsNode has found the pointer in the live set. Data is the node's parameter container, and each
// Destroy function flushes it before deleting the node.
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

// Owns its tags in the order they were created. DestroyObjectNode and ReleasePluginNodes take them
// from the back.
struct ObjectNode final : Node
{
	ObjectNode() : Node(Kind::Object) {}
	std::string name;
	std::vector<TagNode*> tags;
};

// nodeData is the plug-in's instance from its alloc hook. DestroyTagNode frees it through the
// plug-in's Free hook and then DeleteObj. tracks holds the animation keys that SetKey and
// EvaluateTrack reach through GetTagTracks.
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
};

// live holds every node created and not yet destroyed, and each pointer from a module is looked up
// in it. documents lists every document, the active one included. active stays null until Active()
// is next called. liveTags rises in CreateTag and falls in DestroyTagNode. printers maps a type to
// the text FormatValue uses for it.
struct State
{
	std::unordered_set<const Node*> live;
	std::vector<DocumentNode*> documents;
	DocumentNode* active = nullptr;
	int64_t liveTags = 0;
	std::map<Int32, ValuePrinter> printers;
};

State& St()
{
	static State s;
	return s;
}

// Nodes travel as SDK pointers that point at the Node itself.
template <typename To>
To* AsSdk(Node* n) { return reinterpret_cast<To*>(n); }

// The set is searched by address alone, so a pointer to a destroyed node is answered with null
// without being read. A null pointer also gives null.
Node* AsNode(const void* p)
{
	auto* n = static_cast<Node*>(const_cast<void*>(p));
	return (p && St().live.count(n)) ? n : nullptr;
}

// The kind check makes an object or document pointer passed as a tag give null, just as a stale
// one does.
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

std::vector<TagDestroyedHook>& TagDestroyedHooks()
{
	static std::vector<TagDestroyedHook> hooks;
	return hooks;
}

// Hooks run first, while the tag is still live, so they may still look it up. This function does
// not touch any object's tag list: callers take the tag out of it first, and CreateTag's failure
// paths call it before the tag was ever added.
void DestroyTagNode(TagNode* t)
{
	for (TagDestroyedHook hook : TagDestroyedHooks())
		hook(AsSdk<BaseTag>(t));
	GeListNode* node = AsSdk<GeListNode>(t);
	if (t->nodeData)
	{
		// The plug-in's own Free hook first, then its data goes the way it came (DeleteObj).
		t->nodeData->Free(node);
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

// Objects go from the back, each taking its tags with it. When the document was the active one,
// active becomes null, and the next Active() call makes a new empty document.
void DestroyDocumentNode(DocumentNode* d)
{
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

// Makes a document lazily, so callers never see null. NewDocument also adds it to documents.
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
	// With no custom value at this level, nested containers have already been cleaned in place and
	// this container is kept as it is.
	if (!any)
		return;
	// The rebuilt container keeps the id and the order of the kept entries. For example, ids 1
	// (Int32), 2 (custom) and 3 (Float64) become 1 and 3.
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

// The whole text must be consumed, so "1.5x" is refused. from_chars takes no leading space or '+'.
// "inf" and "nan" parse but fail the finiteness test.
bool ParseNumber(const std::string& text, Float64& v)
{
	const char* b = text.data();
	const char* e = b + text.size();
	auto r = std::from_chars(b, e, v);
	return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

// An out-of-range text such as "3000000000" for an Int32 sets result_out_of_range and is refused.
template <typename T>
bool ParseInteger(const std::string& text, T& v)
{
	const char* b = text.data();
	const char* e = b + text.size();
	auto r = std::from_chars(b, e, v);
	return r.ec == std::errc() && r.ptr == e;
}

// The description's default text as a value of the parameter's type ("" or an error). An empty
// text is no default (out stays empty).
std::string DefaultFromText(const DescriptionParameter& p, GeData& out)
{
	out.Free();
	if (p.defaultText.empty())
		return std::string();
	const std::string bad = "parameter " + std::to_string(p.id) + ": default " + QuoteText(p.defaultText) + " does not fit its type";
	switch (p.type)
	{
		case DA_LONG:
		{
			Int32 v = 0;
			if (!ParseInteger(p.defaultText, v))
				return bad;
			out = GeData(v);
			return std::string();
		}
		case DA_LLONG:
		{
			Int64 v = 0;
			if (!ParseInteger(p.defaultText, v))
				return bad;
			out = GeData(v);
			return std::string();
		}
		case DA_REAL:
		case DA_TIME:
		{
			Float64 v = 0.0;
			if (!ParseNumber(p.defaultText, v))
				return bad;
			out = GeData(v);
			return std::string();
		}
		case DA_VECTOR:
		{
			Float64 c[3];
			size_t pos = 0;
			// Three numbers separated by exactly one space each. For "1 2 3": "1" ends at 1, "2"
			// ends at 3, and the third call finds no space and takes "3". "1 2" fails because the
			// second number finds no space. "1 2 3 4" fails because the third still finds one. A
			// double space yields an empty number, which from_chars refuses.
			for (int i = 0; i < 3; ++i)
			{
				const size_t end = p.defaultText.find(' ', pos);
				if ((end == std::string::npos) != (i == 2))
					return bad;
				if (!ParseNumber(p.defaultText.substr(pos, end == std::string::npos ? std::string::npos : end - pos), c[i]))
					return bad;
				pos = end + 1;
			}
			out = GeData(Vector(c[0], c[1], c[2]));
			return std::string();
		}
		case DA_STRING: out = GeData(String(p.defaultText)); return std::string();
		default: break;
	}
	// A custom type's default is written as a number, which ValueFromNumber turns into the type's
	// value. Its error is given the parameter prefix.
	if (p.type >= DA_CUSTOMDATATYPE_FIRST)
	{
		Float64 v = 0.0;
		if (!ParseNumber(p.defaultText, v))
			return bad;
		const std::string err = ValueFromNumber(p.type, v, out);
		return err.empty() ? err : "parameter " + std::to_string(p.id) + ": " + err;
	}
	return bad;
}

// Returns the first parameter with that id. It is null when the plug-in is unregistered or has no
// description.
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
	return service;
}

// Null hooks and ones already added are ignored. Hooks run in the order they were added.
void AddTagDestroyedHook(TagDestroyedHook hook)
{
	auto& hooks = TagDestroyedHooks();
	if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end())
		hooks.push_back(hook);
}

BaseDocument* GetActiveDocumentNode() { return AsSdk<BaseDocument>(Active()); }

BaseDocument* NewDocument()
{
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

// The previous active document is destroyed, not kept. Its pointer and those of its objects and
// tags are refused from then on.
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

// Ends with exactly one document, a new empty one that is active.
void ResetDocuments()
{
	while (!St().documents.empty())
		DestroyDocumentNode(St().documents.back());
	St().active = nullptr;
	Active();
}

bool IsLiveNode(const void* node) { return AsNode(node) != nullptr; }
int64_t LiveTagCount() { return St().liveTags; }

// Names need not be unique. FindObject and FindTag take the first object with the name, in the
// order the objects were added.
BaseObject* AddObject(BaseDocument* doc, const std::string& name)
{
	DocumentNode* d = AsDocument(doc);
	if (!d)
		return nullptr;
	auto* o = new ObjectNode();
	o->name = name;
	St().live.insert(o);
	d->objects.push_back(o);
	return AsSdk<BaseObject>(o);
}

BaseObject* FindObject(BaseDocument* doc, const std::string& name)
{
	DocumentNode* d = AsDocument(doc);
	if (!d)
		return nullptr;
	for (ObjectNode* o : d->objects)
		if (o->name == name)
			return AsSdk<BaseObject>(o);
	return nullptr;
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

	// The tag is entered in live and counted before alloc, so DestroyTagNode on any failure below
	// undoes both.
	auto* t = new TagNode();
	t->pluginId = pluginId;
	St().live.insert(t);
	++St().liveTags;
	t->nodeData = plugin->alloc();
	if (!t->nodeData)
	{
		DestroyTagNode(t);
		return fail("out of memory: the allocator of tag plug-in " + std::to_string(pluginId) + " gave nothing");
	}
	// Description defaults are stored before Init, so Init sees them. One bad default text refuses
	// the whole tag.
	if (plugin->description)
		for (const auto& p : plugin->description->params)
		{
			GeData def;
			const std::string err = DefaultFromText(p, def);
			if (!err.empty())
			{
				DestroyTagNode(t);
				return fail("description " + plugin->description->name + ": " + err);
			}
			if (!def.IsEmpty())
				t->data.TakeData(p.id, std::move(def));
		}
	if (!t->nodeData->Init(AsSdk<GeListNode>(t)))
	{
		DestroyTagNode(t);
		return fail("tag plug-in " + std::to_string(pluginId) + " could not initialise its tag");
	}
	// Only a fully initialised tag joins the object. A failed tag is never reachable from a
	// document.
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
	return t->nodeData->Message(AsSdk<GeListNode>(t), type, data);
}

// A declared DA_TIME parameter also takes a DA_REAL value. The message's answer is ignored: true
// means only that the value was stored.
bool StoreTagParameter(BaseTag* tag, Int32 paramId, const GeData& value)
{
	TagNode* t = AsTag(tag);
	if (!t)
		return false;
	// A parameter declared with a type only takes values of that type.
	const Int32 declared = GetTagParameterType(tag, paramId);
	if (declared != 0 && declared != value.GetType() && !(declared == DA_TIME && value.GetType() == DA_REAL))
		return false;
	if (!t->data.SetData(paramId, value))
		return false;
	SendTagMessage(tag, MSG_HOST_PARAMETER_SET, nullptr);
	return true;
}

Int32 GetTagParameterType(BaseTag* tag, Int32 paramId)
{
	TagNode* t = AsTag(tag);
	const DescriptionParameter* p = t ? FindParam(t, paramId) : nullptr;
	return p ? p->type : 0;
}

// The description's own GUI wins. Otherwise DESC_CUSTOMGUI of the type's default properties is
// used, or 0.
Int32 GetTagParameterGui(BaseTag* tag, Int32 paramId)
{
	TagNode* t = AsTag(tag);
	const DescriptionParameter* p = t ? FindParam(t, paramId) : nullptr;
	if (!p)
		return 0;
	if (p->customGui != 0)
		return p->customGui;
	const BaseContainer* def = GetPluginService().GetCustomDataTypeDefault(p->type);
	return def ? def->GetInt32(DESC_CUSTOMGUI, 0) : 0;
}

// Later steps override earlier ones: first the type's defaults, then DESC_DEFAULT from the default
// text, then the description's custom GUI. A default text that does not parse is skipped here
// without an error.
BaseContainer GetTagParameterSettings(BaseTag* tag, Int32 paramId)
{
	BaseContainer settings;
	TagNode* t = AsTag(tag);
	const DescriptionParameter* p = t ? FindParam(t, paramId) : nullptr;
	if (!p)
		return settings;
	if (const BaseContainer* def = GetPluginService().GetCustomDataTypeDefault(p->type))
		settings = *def;
	GeData value;
	if (DefaultFromText(*p, value).empty() && !value.IsEmpty())
		settings.TakeData(DESC_DEFAULT, std::move(value));
	if (p->customGui != 0)
		settings.SetInt32(DESC_CUSTOMGUI, p->customGui);
	return settings;
}

// Documents and objects stay live. Every tag is destroyed, and custom data type values leave the
// object and document containers, nested ones included.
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

// Only quotes, backslashes and control bytes are escaped; byte 0x01 becomes \x01. Bytes 0x80 and
// above are copied unchanged.
std::string QuoteText(const std::string& text)
{
	static const char* hex = "0123456789abcdef";
	std::string out = "\"";
	for (unsigned char c : text)
	{
		switch (c)
		{
			case '"': out += "\\\""; break;
			case '\\': out += "\\\\"; break;
			case '\n': out += "\\n"; break;
			case '\t': out += "\\t"; break;
			default:
				if (c < 0x20 || c == 0x7f)
					out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
				else
					out += static_cast<char>(c);
		}
	}
	return out + "\"";
}

// A null printer removes the type's entry.
void SetValuePrinter(Int32 type, ValuePrinter printer)
{
	if (printer)
		St().printers[type] = printer;
	else
		St().printers.erase(type);
}

// Built-in types are formatted here first, so a printer set for one of them is never used. Other
// types use their printer, else "custom TYPE:" with DescribeRecord of the value's record at 32, or
// the record error in parentheses.
std::string FormatValue(const GeData& value)
{
	const Int32 type = value.GetType();
	switch (type)
	{
		case DA_NIL: return "empty";
		case DA_LONG: return std::to_string(value.GetInt32());
		case DA_LLONG: return std::to_string(value.GetInt64());
		case DA_REAL: return String::FloatToString(value.GetFloat(), -1, -6).GetStdString();
		case DA_VECTOR:
		{
			const Vector v = value.GetVector();
			return "(" + String::FloatToString(v.x, -1, -6).GetStdString() + ", " + String::FloatToString(v.y, -1, -6).GetStdString() +
				", " + String::FloatToString(v.z, -1, -6).GetStdString() + ")";
		}
		case DA_STRING: return QuoteText(value.GetString().GetStdString());
		case DA_CONTAINER:
		{
			const BaseContainer* bc = value.GetContainer();
			return "container " + std::to_string(bc->GetId()) + " (" + std::to_string(bc->GetCount()) + " entries)";
		}
		default: break;
	}
	if (auto it = St().printers.find(type); it != St().printers.end())
		return it->second(value);
	std::vector<uint8_t> record;
	const std::string err = WriteCustomRecord(value, record);
	if (!err.empty())
		return "custom " + std::to_string(type) + " (" + err + ")";
	return "custom " + std::to_string(type) + ": " + DescribeRecord(record, 32);
}
} // namespace host
