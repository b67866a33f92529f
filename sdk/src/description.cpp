#include "sdk/description.h"

voduv::Result<void> Description::AddParameter(const DescID& id, BaseContainer&& settings, const DescID& parent)
{
	if (Find(id))
		return voduv::IllegalArgumentError(VODUV_SOURCE_LOCATION, "The description has a parameter of this id already.");
	DescParameter param{id, std::move(settings), parent};
	voduv::Result<DescParameter*> added = _params.Append(std::move(param));
	if (added.IsError())
	{
		// Append left param untouched: hand the settings back.
		settings = std::move(param.settings);
		return added.GetError();
	}
	return voduv::OK();
}

const DescParameter* Description::Find(const DescID& id) const
{
	for (const DescParameter& p : _params)
		if (p.id == id)
			return &p;
	return nullptr;
}

namespace voduv
{
Result<void> DescTranslation::AddEntry(const DescID& descId, const IdentifierPath& path)
{
	if (FindEntry(descId))
		return IllegalArgumentError(VODUV_SOURCE_LOCATION, "The translation record has an entry of this id already.");
	Result<DescEntryStruct*> added = _entries.Append(DescEntryStruct{descId, path});
	if (added.IsError())
		return added.GetError();
	return OK();
}

const DescEntryStruct* DescTranslation::FindEntry(const DescID& descId) const
{
	for (const DescEntryStruct& e : _entries)
		if (e.descId == descId)
			return &e;
	return nullptr;
}

Result<void> DescTranslation::AddGroup(const String& name, const DescID& descId)
{
	if (FindGroup(name))
		return IllegalArgumentError(VODUV_SOURCE_LOCATION, "The translation record knows a group of this name already.");
	Result<DescGroupEntry*> added = _groups.Append(DescGroupEntry{name, descId});
	if (added.IsError())
		return added.GetError();
	return OK();
}

const DescGroupEntry* DescTranslation::FindGroup(const String& name) const
{
	for (const DescGroupEntry& g : _groups)
		if (g.name == name)
			return &g;
	return nullptr;
}

Result<void> AddConvertedParameter(Description& description, DescTranslation& translation, const DescID& id, const BaseContainer& settings,
	const DescID& defaultParent, const DataDictionary& dataEntry, const DataDictionary& guiEntry, const IdentifierPath& path)
{
	(void)dataEntry;
	DescID parent = defaultParent;
	const String groupName = guiEntry.Get<String>(Id(DESCRIPTION_UI_GROUPID), String());
	if (!groupName.IsEmpty())
		if (const DescGroupEntry* group = translation.FindGroup(groupName))
			parent = group->descId;

	// A copy of the settings that is known to be whole: a custom value whose copy fails would
	// otherwise leave the entry out without a word.
	BaseContainer copy(settings.GetId());
	for (Int i = 0; i < settings.GetCount(); ++i)
		if (!copy.SetData(settings.GetIndexId(i), *settings.GetIndexData(i)))
			return OutOfMemoryError(VODUV_SOURCE_LOCATION);

	Result<void> entered = translation.AddEntry(id, path);
	if (entered.IsError())
		return entered;
	Result<void> added = description.AddParameter(id, std::move(copy), parent);
	if (added.IsError())
	{
		translation.RemoveLastEntry();
		return added;
	}
	return OK();
}
} // namespace voduv
