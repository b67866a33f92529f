/*
 * Keeps, for each tag, a description and a translation record of its typed attributes in one
 * process-wide map keyed by the tag pointer. AddAttributeGroup and AddTypedAttribute go through
 * Prepare, which makes the tag's entry with the default group as its first parameter. Each request
 * is checked before anything is added. Anything a conversion adds is trimmed back by Rollback when
 * a later step fails. Reads and writes find the attribute through FindAttribute and move its value
 * between the kept typed form and the classic GeData with the attribute's conversion. ForgetTag
 * and DropTypedAttributes remove entries, moving them out of the map before they are destroyed.
 */
#include "host/typed/converted_descriptions.h"
#include <map>
#include <memory>
#include <unordered_map>
#include "host/core/guard.h"
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/documents/values.h"
#include "host/typed/registries.h"
#include "host/typed/typed_registry.h"
#include "sdk/data_value.h"
#include "sdk/plugins.h"

namespace host
{
namespace
{
// The language the host hands conversions with the (empty) texts of an attribute.
constexpr const char* kLanguage = "en-US";

// One typed attribute: its data type and the conversion that serves it, the data and GUI entries
// passed to every conversion call, the parameter id the conversion made, and the current typed
// value. The map holds it by unique_ptr, so its address stays fixed while the map changes.
struct Attribute
{
	Int32 id = 0;
	std::string typeId;
	voduv::DataType type;
	voduv::UiConversion conversion;
	std::string conversionId;
	// Ids never own their text: the attribute's own id text lives here, at a fixed address.
	std::unique_ptr<std::string> idText;
	voduv::DataDictionary dataEntry;
	voduv::DataDictionary guiEntry;
	DescID descId;
	voduv::Data value;
};

struct TagAttributes
{
	::Description description;
	voduv::DescTranslation translation;
	std::unordered_map<Int32, std::unique_ptr<Attribute>> attributes; // by attribute id
};

// The values are made by modules' types and conversions: they go before the module does.
std::map<BaseTag*, TagAttributes>& Tags()
{
	// Never deleted, so no static destructor destroys these values at exit; entries leave only
	// through ForgetTag and DropTypedAttributes.
	static auto* tags = new std::map<BaseTag*, TagAttributes>();
	return *tags;
}

void ForgetTag(BaseTag* tag)
{
	auto it = Tags().find(tag);
	if (it == Tags().end())
		return;
	// Moved out first: what the values' release runs cannot see a half-erased entry.
	TagAttributes gone = std::move(it->second);
	// `gone` is destroyed when the function returns, after the erase, so release code that reaches
	// Tags() finds the tag already absent.
	Tags().erase(it);
}

// Called by every Prepare before an entry can be made, so each entry has both removal paths
// registered.
void RegisterHooks()
{
	AddUnloadHook(&DropTypedAttributes);
	AddTagDestroyHook(&ForgetTag);
}

const voduv::DataDictionary& EmptyDictionary()
{
	// Shared by the conversion calls for the dictionaries the host leaves empty; never deleted.
	static const voduv::DataDictionary* empty = new voduv::DataDictionary();
	return *empty;
}

// The default parent group; it is always parameter 0 of each tag's description, added in Prepare.
DescID DefaultGroupId() { return DescID(DescLevel(kTypedAttributesGroup, DTYPE_GROUP, 0)); }

// The tag's attributes, made with the default group when the tag has none yet; null (with error)
// when the tag is gone or the group cannot be added.
TagAttributes* Prepare(BaseTag* tag, std::string& error)
{
	if (!tag || !IsLiveNode(tag))
	{
		error = "no such tag";
		return nullptr;
	}
	RegisterHooks();
	auto it = Tags().find(tag);
	if (it != Tags().end())
		return &it->second;
	// The group is added before the record enters the map, so a failure leaves no entry, and every
	// entry in the map has the default group.
	TagAttributes fresh;
	voduv::Result<void> added = fresh.description.AddParameter(DefaultGroupId(), BaseContainer(), DescID());
	if (added.IsError())
	{
		error = "the typed attributes' group cannot be added: " + ModuleErrorText(added.GetError());
		return nullptr;
	}
	return &Tags().emplace(tag, std::move(fresh)).first->second;
}

Attribute* FindAttribute(BaseTag* tag, Int32 id)
{
	auto it = Tags().find(tag);
	// An entry whose tag is no longer live gives null, the same as no entry.
	if (it == Tags().end() || !IsLiveNode(tag))
		return nullptr;
	auto found = it->second.attributes.find(id);
	return found == it->second.attributes.end() ? nullptr : found->second.get();
}

bool HasGroupId(const TagAttributes& t, Int32 groupId)
{
	return t.description.Find(DescID(DescLevel(groupId, DTYPE_GROUP, 0))) != nullptr;
}

// Back to `params` parameters and `entries` translation entries.
void Rollback(TagAttributes& t, Int params, Int entries)
{
	// Trims from the end, since the conversion's additions come last: with params 3 and a count of
	// 4, one parameter is removed.
	while (t.description.GetCount() > params)
		t.description.RemoveLast();
	while (t.translation.GetEntryCount() > entries)
		t.translation.RemoveLastEntry();
}
} // namespace

std::string DescIdText(const DescID& id)
{
	if (id.IsEmpty())
		return "()";
	std::string out;
	for (Int32 i = 0; i < id.GetDepth(); ++i)
	{
		if (i > 0)
			out += ' ';
		out += "(" + std::to_string(id[i].id) + ", " + std::to_string(id[i].dtype) + ", " + std::to_string(id[i].creator) + ")";
	}
	return out;
}

// Goes through the registry entries in order and returns the first conversion whose supported
// types include type. Entries that are not UI conversions, or whose query fails, are skipped
// without a report. entryId is set only when a conversion is found.
voduv::UiConversion FindUiConversion(const voduv::DataType& type, std::string* entryId, std::string* error)
{
	for (const RegistryValue& v : GetRegistryValues(voduv::UICONVERSIONS_REGISTRY_ID))
	{
		voduv::UiConversion conversion = voduv::UiConversion::From(v.value);
		if (!conversion)
			continue;
		voduv::BaseArray<voduv::DataType> served;
		if (conversion.QuerySupportedDataTypes(served).IsError())
			continue;
		for (const voduv::DataType& t : served)
			if (t == type)
			{
				if (entryId)
					*entryId = v.entryId;
				return conversion;
			}
	}
	if (error)
		*error = std::string("no UI conversion serves ") + type.GetId().GetCString();
	return voduv::UiConversion();
}

std::string AddAttributeGroup(BaseTag* tag, Int32 groupId, const std::string& name)
{
	std::string error;
	TagAttributes* t = Prepare(tag, error);
	if (!t)
		return error;
	// This check comes after Prepare, so even a call refused here leaves the tag with its entry
	// and default group.
	if (name.empty())
		return "a group needs a name";
	if (groupId <= 0 || groupId == kTypedAttributesGroup || HasGroupId(*t, groupId))
		return "group id " + std::to_string(groupId) + " is taken or not positive";
	if (DescribeTagParameter(tag, groupId).type != 0)
		return "group id " + std::to_string(groupId) + ": the tag has a parameter of that id";
	if (t->translation.FindGroup(String(name)))
		return "a group named " + QuoteText(name) + " is there already";
	const DescID id(DescLevel(groupId, DTYPE_GROUP, 0));
	// Every named group is a child of the default group.
	voduv::Result<void> added = t->description.AddParameter(id, BaseContainer(), DefaultGroupId());
	if (added.IsError())
		return "group " + QuoteText(name) + ": " + ModuleErrorText(added.GetError());
	voduv::Result<void> known = t->translation.AddGroup(String(name), id);
	if (known.IsError())
	{
		// When the translation refuses the name, the group parameter just added is removed so the
		// description and the translation stay paired.
		t->description.RemoveLast();
		return "group " + QuoteText(name) + ": " + ModuleErrorText(known.GetError());
	}
	return std::string();
}

std::string AddTypedAttribute(BaseTag* tag, TypedAttributeRequest request)
{
	// Prefix of every error, e.g. id 7 gives "attribute 7: ...".
	const std::string name = "attribute " + std::to_string(request.id);
	std::string error;
	TagAttributes* t = Prepare(tag, error);
	if (!t)
		return error;
	if (request.id <= 0)
		return name + ": the id must be positive";
	// The id must clash neither with a parameter the tag declares nor with an attribute it already
	// has. All checks come before the Attribute is built, so a refused request adds nothing.
	if (DescribeTagParameter(tag, request.id).type != 0)
		return name + ": the tag has a parameter of that id";
	if (FindAttribute(tag, request.id))
		return name + ": the tag has it already";
	const voduv::DataTypeImpl* impl = FindTypedDataType(voduv::Id(request.typeId.c_str()));
	if (!impl || voduv::DataType(impl).IsEmpty())
		return name + ": no data type " + QuoteText(request.typeId);
	// A conversion reads only a default of the attribute's type and a group the record knows; any
	// other would be passed over without a word and the attribute made with what it did not ask for.
	if (request.hasDefault && request.defaultValue.GetType() != voduv::DataType(impl))
		return name + ": its default is a " + request.defaultValue.GetType().GetId().GetCString() + " value, not a " + request.typeId + " value";
	if (!request.group.empty() && !t->translation.FindGroup(String(request.group)))
		return name + ": the tag has no attribute group " + QuoteText(request.group);

	auto a = std::make_unique<Attribute>();
	a->id = request.id;
	a->typeId = request.typeId;
	a->type = voduv::DataType(impl);
	a->idText = std::make_unique<std::string>(std::to_string(request.id));
	// On failure, error holds FindUiConversion's text, which is then returned.
	a->conversion = FindUiConversion(a->type, &a->conversionId, &error);
	if (!a->conversion)
		return name + ": " + error;
	if (request.hasDefault)
	{
		voduv::Result<void> set = a->dataEntry.Set(String(voduv::DESCRIPTION_DATA_DEFAULTVALUE), std::move(request.defaultValue));
		if (set.IsError())
			return name + ": " + ModuleErrorText(set.GetError());
	}
	if (!request.group.empty())
	{
		voduv::Result<voduv::Data> group = voduv::MakeData(String(request.group));
		if (group.IsError())
			return name + ": its group: " + ModuleErrorText(group.GetError());
		voduv::Result<void> set = a->guiEntry.Set(String(voduv::DESCRIPTION_UI_GROUPID), std::move(group.GetValue()));
		if (set.IsError())
			return name + ": " + ModuleErrorText(set.GetError());
	}

	// For id 42: place (kTypedAttributesLevel, DTYPE_SUBCONTAINER, 0) (42, DTYPE_SUBCONTAINER, 0),
	// path "typedattributes/42".
	const DescID place(DescLevel(kTypedAttributesLevel, DTYPE_SUBCONTAINER, 0), DescLevel(request.id, DTYPE_SUBCONTAINER, 0));
	const voduv::IdentifierPath path = String("typedattributes/" + *a->idText);
	// Counts taken before the conversion runs; every later failure trims back to them.
	const Int params = t->description.GetCount();
	const Int entries = t->translation.GetEntryCount();
	voduv::Result<void> described = a->conversion.CreateC4DDescription(a->type, t->description, voduv::Id(a->idText->c_str()), a->dataEntry,
		a->guiEntry, EmptyDictionary(), voduv::Id(kLanguage), place, DefaultGroupId(), voduv::SettingsDelegate(), t->translation, path,
		EmptyDictionary(), 0, nullptr);
	if (described.IsError())
	{
		Rollback(*t, params, entries);
		return name + ": " + a->conversionId + " made no parameter: " + ModuleErrorText(described.GetError());
	}
	// Exactly one new parameter and one new entry, with matching ids. For example, with params 3
	// before the call, the count must be 4 and entry `entries` must carry the id of Get(3).
	if (t->description.GetCount() != params + 1 || t->translation.GetEntryCount() != entries + 1 ||
		t->translation.GetEntry(entries).descId != t->description.Get(params).id)
	{
		Rollback(*t, params, entries);
		return name + ": " + a->conversionId + " did not add exactly one parameter with its translation entry";
	}
	const DescParameter& param = t->description.Get(params);
	// Stored so the parameter can be found again by id (Find) in later reads.
	a->descId = param.id;

	// The value starts as the parameter's default, in its typed form.
	const GeData& def = param.settings.GetData(DESC_DEFAULT);
	if (!def.IsEmpty())
	{
		// The attribute's still-empty value is passed as the previous value.
		voduv::Result<voduv::Data> typed =
			a->conversion.ConvertToCore(a->type, def, a->descId, a->dataEntry, a->guiEntry, a->value, voduv::SettingsDelegate());
		if (typed.IsError())
		{
			Rollback(*t, params, entries);
			return name + ": its default has no typed form: " + ModuleErrorText(typed.GetError());
		}
		a->value = std::move(typed.GetValue());
	}
	else
	{
		voduv::Result<void> made = a->value.Init(a->type);
		if (made.IsError())
		{
			Rollback(*t, params, entries);
			return name + ": no value of its type: " + ModuleErrorText(made.GetError());
		}
	}
	// The attribute is inserted only after every step has succeeded, so a failed add never leaves
	// one behind.
	t->attributes.emplace(request.id, std::move(a));
	return std::string();
}

bool GetConvertedParameter(BaseTag* tag, Int32 attributeId, ConvertedParameter& out)
{
	const Attribute* a = FindAttribute(tag, attributeId);
	if (!a)
		return false;
	// The entry exists because FindAttribute found it, so operator[] inserts nothing here.
	const TagAttributes& t = Tags()[tag];
	const DescParameter* param = t.description.Find(a->descId);
	if (!param)
		return false;
	out.groupName.clear();
	// Searches every named group for the parameter's parent; the name stays empty for the default
	// group, which the translation record does not know by name.
	for (Int i = 0; i < t.translation.GetGroupCount(); ++i)
		if (t.translation.GetGroup(i).descId == param->parent)
			out.groupName = t.translation.GetGroup(i).name.GetStdString();
	out.attributeId = a->id;
	out.typeId = a->typeId;
	out.conversionId = a->conversionId;
	out.id = param->id;
	out.parent = param->parent;
	// The classic data type is the dtype of the id's last level.
	out.type = param->id.GetLast().dtype;
	out.settings = &param->settings;
	return true;
}

const ::Description* GetTypedAttributesDescription(BaseTag* tag)
{
	auto it = Tags().find(tag);
	return it == Tags().end() || !IsLiveNode(tag) ? nullptr : &it->second.description;
}

const voduv::Data* GetTypedAttributeValue(BaseTag* tag, Int32 attributeId)
{
	const Attribute* a = FindAttribute(tag, attributeId);
	return a ? &a->value : nullptr;
}

voduv::Result<void> ReadConvertedValue(BaseTag* tag, Int32 attributeId, GeData& out)
{
	const Attribute* a = FindAttribute(tag, attributeId);
	if (!a)
		return voduv::IllegalArgumentError(VODUV_SOURCE_LOCATION, "The tag has no such typed attribute.");
	// Converts the kept typed value; the value itself is not changed.
	return a->conversion.ConvertToC4D(out, a->type, a->value, a->descId, a->dataEntry, a->guiEntry, voduv::SettingsDelegate());
}

voduv::Result<void> StoreConvertedValue(BaseTag* tag, Int32 attributeId, const GeData& value)
{
	Attribute* a = FindAttribute(tag, attributeId);
	if (!a)
		return voduv::IllegalArgumentError(VODUV_SOURCE_LOCATION, "The tag has no such typed attribute.");
	voduv::Result<voduv::Data> typed =
		a->conversion.ConvertToCore(a->type, value, a->descId, a->dataEntry, a->guiEntry, a->value, voduv::SettingsDelegate());
	if (typed.IsError())
		return typed.GetError();
	// The value is replaced, and the tag messaged, only after the conversion succeeds.
	a->value = std::move(typed.GetValue());
	SendTagMessage(tag, MSG_HOST_PARAMETER_SET, nullptr);
	return voduv::OK();
}

void DropTypedAttributes()
{
	std::map<BaseTag*, TagAttributes> gone;
	// The swap empties the map first; the values are released when `gone` goes out of scope.
	gone.swap(Tags());
}
} // namespace host
