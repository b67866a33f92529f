// The host's plug-in registries: tags, custom data types, custom GUIs, function libraries and the
// descriptions registered for plug-in ids.
//
// Ownership: a data type class or custom GUI object handed to the host is the host's from that
// moment, also when the host refuses it; it is destroyed with DeleteObj (the module's destructor,
// then the host allocator), so everything here must be released before its module is unmapped.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include "host/core/guard.h"
#include "host/core/guarded_services.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "sdk/memory.h"

namespace host
{
namespace
{
// The record a BasePlugin pointer points at.
struct PluginRecord
{
	PluginInfo info;
	TagPlugin tag;
	CustomDataTypeClass* cls = nullptr;
	CustomGuiData* gui = nullptr;
	void* table = nullptr;
	BaseBitmap* icon = nullptr; // the host's copy
	std::string resourceSym;
	std::unique_ptr<BaseContainer> defaults; // built from GetDefaultProperties on first use
};

struct Registry
{
	std::vector<std::unique_ptr<PluginRecord>> records; // in registration order
	std::map<Int32, PluginRecord*> tags, types, guis, libraries;
	std::map<Int32, std::unique_ptr<Description>> descriptions; // by plug-in id
	std::map<std::string, Int32> symbols;                       // resource symbol -> id
	std::vector<Description> hostDescriptions;
	std::set<Int32> refused;
	std::vector<void (*)()> releaseHooks;
};

Registry& Reg()
{
	static Registry r;
	return r;
}

// Two plug-in objects are the same plug-in when they are of the same class of the same module:
// their vtable pointers are equal.
bool SameClass(const void* a, const void* b)
{
	const void* va = nullptr;
	const void* vb = nullptr;
	std::memcpy(&va, a, sizeof va);
	std::memcpy(&vb, b, sizeof vb);
	return va == vb;
}

template <typename T>
void DestroyOwned(T* p)
{
	T* q = p;
	DeleteObj(q);
}

PluginRecord* AddRecord(Int32 id, const char* kind, const String& name, Int32 info, Int32 disklevel)
{
	auto rec = std::make_unique<PluginRecord>();
	rec->info.id = id;
	rec->info.kind = kind;
	rec->info.name = name.GetStdString();
	rec->info.info = info;
	rec->info.disklevel = disklevel;
	Reg().records.push_back(std::move(rec));
	// Whatever a module registers is released before the module goes.
	AddUnloadHook(&ReleaseAllPlugins);
	return Reg().records.back().get();
}

void AddSymbol(const std::string& sym, Int32 id)
{
	if (!sym.empty())
		Reg().symbols.emplace(sym, id); // the first registration of a symbol keeps it
}

class PluginServiceImpl final : public PluginService
{
public:
	Bool RegisterDescription(Int32 id, const String& name, void* resource) override
	{
		Registry& r = Reg();
		if (r.refused.count(id) || name.IsEmpty())
			return false;
		const Description* found = resource ? FindDescription(resource, name.GetStdString()) : nullptr;
		if (!found)
			for (const auto& d : r.hostDescriptions)
				if (d.name == name.GetStdString())
				{
					found = &d;
					break;
				}
		if (!found)
			return false;
		// The host keeps its own copy: the module's resource may be freed or reloaded at any time.
		auto& slot = r.descriptions[id];
		if (slot)
			*slot = *found; // tag plug-ins keep pointing at the same record
		else
			slot = std::make_unique<Description>(*found);
		AddUnloadHook(&ReleaseAllPlugins);
		return true;
	}

	Bool RegisterTagPlugin(Int32 id, const String& name, Int32 info, DataAllocator alloc, const String& description, BaseBitmap* icon, Int32 disklevel) override
	{
		Registry& r = Reg();
		if (r.refused.count(id) || !alloc)
			return false;
		if (auto it = r.tags.find(id); it != r.tags.end())
			return it->second->tag.alloc == alloc; // the same plug-in again, or an id collision
		const Description* desc = nullptr;
		if (!description.IsEmpty())
		{
			auto d = r.descriptions.find(id);
			if (d == r.descriptions.end() || d->second->name != description.GetStdString())
				return false;
			desc = d->second.get();
		}
		PluginRecord* rec = AddRecord(id, "tag", name, info, disklevel);
		rec->icon = CopyBitmap(icon);
		rec->tag.id = id;
		rec->tag.name = name.GetStdString();
		rec->tag.info = info;
		rec->tag.alloc = alloc;
		rec->tag.description = desc;
		rec->tag.disklevel = disklevel;
		rec->tag.hasIcon = rec->icon != nullptr;
		r.tags[id] = rec;
		return true;
	}

	Bool RegisterCustomDataTypePlugin(const String& name, Int32 info, CustomDataTypeClass* cls, Int32 disklevel) override
	{
		if (!cls)
			return false;
		Registry& r = Reg();
		// A class whose GetId throws answers 0, a host id, and is refused like one.
		const Int32 id = Guarded("CustomDataTypeClass::GetId", Int32(0), [&] { return cls->GetId(); });
		// Ids below the first custom id belong to the host's own value types.
		if (r.refused.count(id) || id < DA_CUSTOMDATATYPE_FIRST)
		{
			DestroyOwned(cls);
			return false;
		}
		if (auto it = r.types.find(id); it != r.types.end())
		{
			// A repeated registration of the same class keeps the first object: values made by
			// it stay valid.
			const bool same = SameClass(it->second->cls, cls);
			DestroyOwned(cls);
			return same;
		}
		PluginRecord* rec = AddRecord(id, "datatype", name, info, disklevel);
		rec->cls = cls;
		const Char* sym = Guarded("CustomDataTypeClass::GetResourceSym", static_cast<const Char*>(nullptr), [&] { return cls->GetResourceSym(); });
		rec->resourceSym = sym ? sym : "";
		AddSymbol(rec->resourceSym, id);
		r.types[id] = rec;
		return true;
	}

	Bool RegisterCustomGuiPlugin(const String& name, Int32 info, CustomGuiData* gui) override
	{
		if (!gui)
			return false;
		Registry& r = Reg();
		// A GUI whose GetId throws has no id to register under: refused.
		bool answered = false;
		const Int32 id = Guarded("CustomGuiData::GetId", Int32(0), [&] {
			const Int32 v = gui->GetId();
			answered = true;
			return v;
		});
		if (!answered || r.refused.count(id))
		{
			DestroyOwned(gui);
			return false;
		}
		if (auto it = r.guis.find(id); it != r.guis.end())
		{
			const bool same = SameClass(it->second->gui, gui);
			DestroyOwned(gui);
			return same;
		}
		PluginRecord* rec = AddRecord(id, "customgui", name, info, 0);
		rec->gui = gui;
		const Char* sym = Guarded("CustomGuiData::GetResourceSym", static_cast<const Char*>(nullptr), [&] { return gui->GetResourceSym(); });
		rec->resourceSym = sym ? sym : "";
		AddSymbol(rec->resourceSym, id);
		r.guis[id] = rec;
		return true;
	}

	Bool InstallLibrary(Int32 id, void* table, Int32 version, Int32 size) override
	{
		Registry& r = Reg();
		if (r.refused.count(id) || !table)
			return false;
		if (auto it = r.libraries.find(id); it != r.libraries.end())
			return it->second->table == table;
		PluginRecord* rec = AddRecord(id, "library", String(), version, 0);
		rec->table = table;
		rec->info.info = version;
		rec->info.disklevel = 0;
		(void)size;
		r.libraries[id] = rec;
		return true;
	}

	CustomDataTypeClass* FindCustomDataType(Int32 type) override { return FindDataTypeClass(type); }

	const BaseContainer* GetCustomDataTypeDefault(Int32 type) override
	{
		auto it = Reg().types.find(type);
		if (it == Reg().types.end())
			return nullptr;
		PluginRecord* rec = it->second;
		if (!rec->defaults)
		{
			auto bc = std::make_unique<BaseContainer>();
			GuardedVoid("CustomDataTypeClass::GetDefaultProperties", [&] { rec->cls->GetDefaultProperties(*bc); });
			rec->defaults = std::move(bc);
		}
		return rec->defaults.get();
	}

	BasePlugin* GetPluginRecord(const BaseData* data) override
	{
		if (!data)
			return nullptr;
		for (const auto& rec : Reg().records)
			if (static_cast<const BaseData*>(rec->cls) == data || static_cast<const BaseData*>(rec->gui) == data)
				return reinterpret_cast<BasePlugin*>(rec.get());
		return nullptr;
	}

	Int32 GetResourceSym(const String& symbol) override
	{
		auto it = Reg().symbols.find(symbol.GetStdString());
		return it == Reg().symbols.end() ? 0 : it->second;
	}
};
} // namespace

PluginService& GetPluginService()
{
	static PluginServiceImpl service;
	static GuardedPluginService<PluginServiceImpl> guarded(service);
	return guarded;
}

std::vector<PluginInfo> ListPlugins()
{
	std::vector<PluginInfo> out;
	for (const auto& rec : Reg().records)
		out.push_back(rec->info);
	return out;
}

void RefuseRegistration(Int32 id) { Reg().refused.insert(id); }
void ClearRefusals() { Reg().refused.clear(); }

const TagPlugin* FindTagPlugin(Int32 id)
{
	auto it = Reg().tags.find(id);
	return it == Reg().tags.end() ? nullptr : &it->second->tag;
}

CustomDataTypeClass* FindDataTypeClass(Int32 type)
{
	auto it = Reg().types.find(type);
	return it == Reg().types.end() ? nullptr : it->second->cls;
}

Int32 GetDataTypeDiskLevel(Int32 type)
{
	auto it = Reg().types.find(type);
	return it == Reg().types.end() ? 0 : it->second->info.disklevel;
}

CustomGuiData* FindCustomGui(Int32 id)
{
	auto it = Reg().guis.find(id);
	return it == Reg().guis.end() ? nullptr : it->second->gui;
}

Int32 GetCustomGuiInfo(Int32 id)
{
	auto it = Reg().guis.find(id);
	return it == Reg().guis.end() ? 0 : it->second->info.info;
}

void* FindLibrary(Int32 id)
{
	auto it = Reg().libraries.find(id);
	return it == Reg().libraries.end() ? nullptr : it->second->table;
}

void AddPluginReleaseHook(void (*hook)())
{
	auto& hooks = Reg().releaseHooks;
	if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end())
		hooks.push_back(hook);
}

void ReleaseAllPlugins()
{
	Registry& r = Reg();
	// Nodes made by the plug-ins, and values of their types, go while the classes still exist.
	// By index: plug-in code run by a hook may lead to another hook being added.
	for (size_t i = 0; i < r.releaseHooks.size(); ++i)
		r.releaseHooks[i]();
	for (auto& rec : r.records)
		rec->defaults.reset();
	// The newest first: a later registration may lean on an earlier one.
	for (auto it = r.records.rbegin(); it != r.records.rend(); ++it)
	{
		PluginRecord& rec = **it;
		if (rec.gui)
			DestroyOwned(rec.gui);
		if (rec.cls)
			DestroyOwned(rec.cls);
		if (rec.icon)
			GetResourceService().FreeBitmap(rec.icon);
		rec.gui = nullptr;
		rec.cls = nullptr;
		rec.icon = nullptr;
	}
	r.records.clear();
	r.tags.clear();
	r.types.clear();
	r.guis.clear();
	r.libraries.clear();
	r.descriptions.clear();
	r.symbols.clear();
}

void AddHostDescription(const Description& description)
{
	for (auto& d : Reg().hostDescriptions)
		if (d.name == description.name)
		{
			d = description;
			return;
		}
	Reg().hostDescriptions.push_back(description);
}

void ClearHostDescriptions() { Reg().hostDescriptions.clear(); }

const Description* FindRegisteredDescription(Int32 id)
{
	auto it = Reg().descriptions.find(id);
	return it == Reg().descriptions.end() ? nullptr : it->second.get();
}

bool GetPluginRecordInfo(const BasePlugin* plugin, PluginInfo* out)
{
	for (const auto& rec : Reg().records)
		if (reinterpret_cast<const BasePlugin*>(rec.get()) == plugin)
		{
			if (out)
				*out = rec->info;
			return true;
		}
	return false;
}
} // namespace host
