/*
 * Keeps description parameters and translation entries in arrays, each with a hashed id index
 * beside it, and converts one parameter into both. Each add checks for a duplicate id, reserves
 * index room, appends, then places the new array position in the index. Removal only ever takes
 * the last element, which lets AddConvertedParameter undo its translation entry when the
 * description refuses the parameter. Groups are a plain list searched by name.
 */
#include "sdk/description.h"

namespace voduv
{
// Mixes the depth and every level's id, dtype and creator, then keeps the bits under mask; with
// mask 15 the home slot lies in 0 to 15.
Int DescIdIndex::Home(const DescID& id, Int mask)
{
	UInt64 h = static_cast<UInt64>(id.GetDepth());
	for (Int32 i = 0; i < id.GetDepth(); ++i)
	{
		const DescLevel& level = id[i];
		h = h * 0x9e3779b97f4a7c15ull + static_cast<UInt32>(level.id);
		h = h * 0x9e3779b97f4a7c15ull + static_cast<UInt32>(level.dtype);
		h = h * 0x9e3779b97f4a7c15ull + static_cast<UInt32>(level.creator);
	}
	// The splitmix64 finaliser: ids that differ in one low level land far apart.
	h ^= h >> 30;
	h *= 0xbf58476d1ce4e5b9ull;
	h ^= h >> 27;
	h *= 0x94d049bb133111ebull;
	h ^= h >> 31;
	return static_cast<Int>(h & static_cast<UInt64>(mask));
}
} // namespace voduv

voduv::Result<void> Description::AddParameter(const DescID& id, BaseContainer&& settings, const DescID& parent)
{
	if (Find(id))
		return voduv::IllegalArgumentError(VODUV_SOURCE_LOCATION, "The description has a parameter of this id already.");
	// Room is reserved before Append, so a failure here returns before anything is appended.
	voduv::Result<void> room = _index.Reserve(_params.GetCount() + 1, _params.GetCount(), IdAt());
	if (room.IsError())
		return room;
	DescParameter param{id, std::move(settings), parent};
	voduv::Result<DescParameter*> added = _params.Append(std::move(param));
	if (added.IsError())
	{
		// Append left param untouched: hand the settings back.
		settings = std::move(param.settings);
		return added.GetError();
	}
	_index.Place(id, _params.GetCount() - 1);
	return voduv::OK();
}

void Description::RemoveLast()
{
	const Int last = _params.GetCount() - 1;
	if (last < 0)
		return;
	// The index entry goes first, since it is found through the id of the element still in the
	// array.
	_index.RemoveLast(_params[last].id, last);
	_params.RemoveLast();
}

const DescParameter* Description::Find(const DescID& id) const
{
	const Int at = _index.Find(id, IdAt());
	return at < 0 ? nullptr : &_params[at];
}

namespace voduv
{
Result<void> DescTranslation::AddEntry(const DescID& descId, const IdentifierPath& path)
{
	if (FindEntry(descId))
		return IllegalArgumentError(VODUV_SOURCE_LOCATION, "The translation record has an entry of this id already.");
	Result<void> room = _entryIndex.Reserve(_entries.GetCount() + 1, _entries.GetCount(), EntryIdAt());
	if (room.IsError())
		return room;
	Result<DescEntryStruct*> added = _entries.Append(DescEntryStruct{descId, path});
	if (added.IsError())
		return added.GetError();
	_entryIndex.Place(descId, _entries.GetCount() - 1);
	return OK();
}

void DescTranslation::RemoveLastEntry()
{
	const Int last = _entries.GetCount() - 1;
	if (last < 0)
		return;
	_entryIndex.RemoveLast(_entries[last].descId, last);
	_entries.RemoveLast();
}

const DescEntryStruct* DescTranslation::FindEntry(const DescID& descId) const
{
	const Int at = _entryIndex.Find(descId, EntryIdAt());
	return at < 0 ? nullptr : &_entries[at];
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
	// A non-empty group name known to the translation moves the parameter under that group;
	// otherwise defaultParent stays.
	const String groupName = guiEntry.Get<String>(Id(DESCRIPTION_UI_GROUPID), String());
	if (!groupName.IsEmpty())
		if (const DescGroupEntry* group = translation.FindGroup(groupName))
			parent = group->descId;

	// A copy of the settings that is known to be whole: a custom value whose copy fails would
	// otherwise leave the entry out without a word.
	BaseContainer copy(settings.GetId());
	// A SetData failure is reported as out of memory before anything is added.
	for (Int i = 0; i < settings.GetCount(); ++i)
		if (!copy.SetData(settings.GetIndexId(i), *settings.GetIndexData(i)))
			return OutOfMemoryError(VODUV_SOURCE_LOCATION);

	// AddEntry appends last, so RemoveLastEntry below undoes exactly this entry if the description
	// refuses the parameter.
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
