// voduv::DataDictionary: typed values by text key. The host describes a typed attribute with two of
// them, its data entry (default value, ...) and its GUI entry (group, ...).
#pragma once
#include "sdk/data.h"
#include "sdk/data_value.h"

namespace voduv
{
// Keys of the data and GUI entries of a typed attribute.
constexpr const char* DESCRIPTION_DATA_DEFAULTVALUE = "net.voduv.description.data.base.defaultvalue";
constexpr const char* DESCRIPTION_UI_GROUPID = "net.voduv.description.ui.base.groupid";

class DataDictionary
{
public:
	DataDictionary() = default;
	DataDictionary(const DataDictionary&) = delete;
	DataDictionary& operator=(const DataDictionary&) = delete;
	DataDictionary(DataDictionary&&) noexcept = default;
	DataDictionary& operator=(DataDictionary&&) noexcept = default;

	// Stores value under key, replacing what the key held. Out of memory leaves the dictionary and
	// value as they were.
	Result<void> Set(const String& key, Data&& value);
	// The value under key; null when the key is not there.
	const Data* Find(const char* key) const;
	const Data* Find(const Id& key) const { return Find(key.GetCString()); }
	Int GetCount() const { return _entries.GetCount(); }
	Bool IsEmpty() const { return _entries.IsEmpty(); }
	const String& GetKey(Int i) const { return _entries[i].key; }
	const Data& GetValue(Int i) const { return _entries[i].value; }

	// The look-up with a fallback: the value under key read as a T, or fallback when the key is
	// missing, its value is empty or of another type. Reports no error.
	template <typename T>
	T Get(const Id& key, const T& fallback) const
	{
		const Data* value = Find(key);
		if (!value || !HoldsValueOf<T>(*value))
			return fallback;
		return *static_cast<const T*>(value->GetPointer());
	}

private:
	struct Entry
	{
		String key;
		Data value;
	};
	BaseArray<Entry> _entries;
};
} // namespace voduv
