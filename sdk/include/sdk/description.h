// Classic descriptions built from typed attributes: description ids (DescID, a path of DescLevels),
// the description being built (Description: parameters with their settings and parent group), the
// translation record that maps the classic ids back to the typed attributes (voduv::DescTranslation
// with its voduv::DescEntryStruct entries and the groups already placed), and the description
// routine for converted parameters (voduv::AddConvertedParameter).
//
// All of it is plain SDK code: the host makes the description and the translation record, a UI
// conversion in a module fills them through the routine, and the host reads them afterwards.
// Storage comes from the host allocator, so running out of memory is an error, never a crash.
#pragma once
#include "sdk/datadictionary.h"
#include "sdk/gedata.h"
#include "sdk/voduv.h"

// Data types of description levels that are not values: a group of parameters, and a level that
// stands for a sub-container (the GeData container type).
enum : Int32
{
	DTYPE_GROUP = 1,
	DTYPE_SUBCONTAINER = DA_CONTAINER,
};

// One level of a description id: the id at that level, its data type and the plug-in that created
// it (0: the host).
struct DescLevel
{
	Int32 id = 0;
	Int32 dtype = 0;
	Int32 creator = 0;

	constexpr DescLevel() = default;
	constexpr explicit DescLevel(Int32 levelId, Int32 levelType = 0, Int32 levelCreator = 0) : id(levelId), dtype(levelType), creator(levelCreator) {}
	constexpr bool operator==(const DescLevel& o) const { return id == o.id && dtype == o.dtype && creator == o.creator; }
	constexpr bool operator!=(const DescLevel& o) const { return !(*this == o); }
};

// A description id: up to MAX_DEPTH levels, first the outermost. Fixed storage: copying never fails.
class DescID
{
public:
	static constexpr Int32 MAX_DEPTH = 7;

	DescID() = default;
	explicit DescID(const DescLevel& first) { PushId(first); }
	DescID(const DescLevel& first, const DescLevel& second)
	{
		PushId(first);
		PushId(second);
	}

	Int32 GetDepth() const { return _depth; }
	Bool IsEmpty() const { return _depth == 0; }
	// The level at index (0 is the outermost); index must be below GetDepth().
	const DescLevel& operator[](Int32 index) const { return _levels[index]; }
	// The innermost level; a default level for an empty id.
	DescLevel GetLast() const { return _depth > 0 ? _levels[_depth - 1] : DescLevel(); }

	// Appends a level. False, and the id unchanged, when it already has MAX_DEPTH levels.
	Bool PushId(const DescLevel& level)
	{
		if (_depth >= MAX_DEPTH)
			return false;
		_levels[_depth++] = level;
		return true;
	}

	bool operator==(const DescID& o) const
	{
		if (_depth != o._depth)
			return false;
		for (Int32 i = 0; i < _depth; ++i)
			if (_levels[i] != o._levels[i])
				return false;
		return true;
	}
	bool operator!=(const DescID& o) const { return !(*this == o); }

private:
	DescLevel _levels[MAX_DEPTH];
	Int32 _depth = 0;
};

namespace voduv
{
// The positions of elements by their description id, for a container that keeps the elements in an
// array, adds at the end and removes only the last one: an open-addressing table of positions on
// the host allocator, at most half full, so that finding an id costs the same however many there
// are. The container hands in idAt(i), the id of its i-th element. Running out of memory is an
// error of Reserve and leaves the table as it was.
class DescIdIndex
{
public:
	DescIdIndex() = default;
	DescIdIndex(const DescIdIndex&) = delete;
	DescIdIndex& operator=(const DescIdIndex&) = delete;
	DescIdIndex(DescIdIndex&&) noexcept = default;
	DescIdIndex& operator=(DescIdIndex&&) noexcept = default;

	// The position of the element with this id, or -1.
	template <typename IdAt>
	Int Find(const DescID& id, const IdAt& idAt) const
	{
		if (_slots.IsEmpty())
			return -1;
		const Int mask = _slots.GetCount() - 1;
		for (Int s = Home(id, mask);; s = (s + 1) & mask)
		{
			const Int at = _slots[s];
			if (at < 0)
				return -1;
			if (idAt(at) == id)
				return at;
		}
	}

	// Room for count elements; the count elements already placed (positions 0 to placed - 1) are
	// placed anew when the table grows.
	template <typename IdAt>
	Result<void> Reserve(Int count, Int placed, const IdAt& idAt)
	{
		Int size = 8;
		while (size < 2 * count)
			size *= 2;
		if (size <= _slots.GetCount())
			return OK();
		BaseArray<Int> grown;
		for (Int i = 0; i < size; ++i)
		{
			Result<Int*> slot = grown.Append(-1);
			if (slot.IsError())
				return slot.GetError();
		}
		std::swap(grown, _slots);
		for (Int i = 0; i < placed; ++i)
			Place(idAt(i), i);
		return OK();
	}

	// Places the element at position at, the highest there is (after a Reserve with room for it).
	void Place(const DescID& id, Int at)
	{
		const Int mask = _slots.GetCount() - 1;
		Int s = Home(id, mask);
		while (_slots[s] >= 0)
			s = (s + 1) & mask;
		_slots[s] = at;
	}

	// Takes the last element (position at, the highest) out of the table. Nothing else moves: the
	// elements are placed in the order of their positions, so none placed before it has probed past
	// its slot, and every search for another ends where it did before.
	void RemoveLast(const DescID& id, Int at)
	{
		if (_slots.IsEmpty())
			return;
		const Int mask = _slots.GetCount() - 1;
		for (Int s = Home(id, mask); _slots[s] >= 0; s = (s + 1) & mask)
			if (_slots[s] == at)
			{
				_slots[s] = -1;
				return;
			}
	}

private:
	static Int Home(const DescID& id, Int mask);

	BaseArray<Int> _slots; // a power of two of positions, -1 where empty
};
} // namespace voduv

// A parameter of a description: its id, its settings container and the id of its parent group
// (empty at the top).
struct DescParameter
{
	DescID id;
	BaseContainer settings;
	DescID parent;
};

// The classic description being built.
class Description
{
public:
	Description() = default;
	Description(const Description&) = delete;
	Description& operator=(const Description&) = delete;
	Description(Description&&) noexcept = default;
	Description& operator=(Description&&) noexcept = default;

	// Appends a parameter (its settings are moved in). An id the description already has is an
	// illegal-argument error; out of memory leaves the description as it was.
	voduv::Result<void> AddParameter(const DescID& id, BaseContainer&& settings, const DescID& parent);
	// Removes the last parameter (nothing when there is none).
	void RemoveLast();

	Int GetCount() const { return _params.GetCount(); }
	const DescParameter& Get(Int index) const { return _params[index]; }
	// The parameter with this id, or null.
	const DescParameter* Find(const DescID& id) const;

private:
	// What the index asks for: the id of the i-th parameter.
	auto IdAt() const
	{
		return [this](Int i) -> const DescID& { return _params[i].id; };
	}

	voduv::BaseArray<DescParameter> _params;
	voduv::DescIdIndex _index; // the parameters' positions by id
};

namespace voduv
{
// Where a typed attribute sits among the entries of what the host describes ("attributes/5000").
using IdentifierPath = String;

// One entry of a translation record: the classic parameter made for a typed attribute, and the
// identifier path of the entry that encloses it.
struct DescEntryStruct
{
	DescID descId;
	IdentifierPath path;
};

// A group the translation record knows: the name GUI entries use for it, and its description id.
struct DescGroupEntry
{
	String name;
	DescID descId;
};

// The translation record of a description built from typed attributes.
class DescTranslation
{
public:
	DescTranslation() = default;
	DescTranslation(const DescTranslation&) = delete;
	DescTranslation& operator=(const DescTranslation&) = delete;
	DescTranslation(DescTranslation&&) noexcept = default;
	DescTranslation& operator=(DescTranslation&&) noexcept = default;

	// Records a classic parameter. An id recorded already is an illegal-argument error; out of memory
	// leaves the record as it was.
	Result<void> AddEntry(const DescID& descId, const IdentifierPath& path);
	void RemoveLastEntry();
	const DescEntryStruct* FindEntry(const DescID& descId) const;
	Int GetEntryCount() const { return _entries.GetCount(); }
	const DescEntryStruct& GetEntry(Int index) const { return _entries[index]; }

	// Makes a group known under name (a name known already is an illegal-argument error).
	Result<void> AddGroup(const String& name, const DescID& descId);
	const DescGroupEntry* FindGroup(const String& name) const;
	Int GetGroupCount() const { return _groups.GetCount(); }
	const DescGroupEntry& GetGroup(Int index) const { return _groups[index]; }

private:
	// What the index asks for: the id of the i-th entry.
	auto EntryIdAt() const
	{
		return [this](Int i) -> const DescID& { return _entries[i].descId; };
	}

	BaseArray<DescEntryStruct> _entries;
	DescIdIndex _entryIndex; // the entries' positions by id
	BaseArray<DescGroupEntry> _groups;
};

// The description routine for converted parameters. Adds the parameter (id, a copy of settings) to
// description under its parent group and records its id in translation, with path. The parent is
// the group that guiEntry names under DESCRIPTION_UI_GROUPID (a "string" value) when translation
// knows that group, else defaultParent. Either both the parameter and its entry are added or, on an
// error (out of memory, an id already there), neither. dataEntry is not read here.
Result<void> AddConvertedParameter(Description& description, DescTranslation& translation, const DescID& id, const BaseContainer& settings,
	const DescID& defaultParent, const DataDictionary& dataEntry, const DataDictionary& guiEntry, const IdentifierPath& path);
} // namespace voduv
