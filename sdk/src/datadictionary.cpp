/*
 * String-keyed typed values in insertion order, found by linear search; Set never adds a second
 * entry for a key already present.
 */
#include "sdk/datadictionary.h"
#include <cstring>

namespace voduv
{
Result<void> DataDictionary::Set(const String& key, Data&& value)
{
	for (Entry& e : _entries)
		if (e.key == key)
		{
			e.value = std::move(value);
			return OK();
		}
	// The value is moved in only after Append succeeds, so on failure the caller's value is left
	// as it was.
	Entry entry{key, Data()};
	Result<Entry*> added = _entries.Append(std::move(entry));
	if (added.IsError())
		return added.GetError();
	added.GetValue()->value = std::move(value);
	return OK();
}

const Data* DataDictionary::Find(const char* key) const
{
	const char* k = key ? key : "";
	for (const Entry& e : _entries)
		if (std::strcmp(e.key.GetCString(), k) == 0)
			return &e.value;
	return nullptr;
}
} // namespace voduv
