// GeData and BaseContainer. Custom data type values belong to the class registered for their type:
// they are made, copied, compared and freed only through it, wherever the GeData lives.
#include <algorithm>
#include <cmath>
#include "sdk/gedata.h"
#include "sdk/host_table.h"
#include "sdk/plugins.h"
#include "sdk/voduv.h"
#include "hook_guard.h"

namespace
{
// Ids at or above DA_CUSTOMDATATYPE_FIRST are custom data types; lower ids are the built-in kinds
// GeData stores itself.
Bool IsCustomType(Int32 type) { return type >= DA_CUSTOMDATATYPE_FIRST; }

// Null without a bound host or plugin registry, or for a built-in type, so callers treat these
// cases like an unregistered type.
CustomDataTypeClass* FindClass(Int32 type)
{
	const HostTable* host = sdk::Host();
	if (!host || !host->plugins || !IsCustomType(type))
		return nullptr;
	return host->plugins->FindCustomDataType(type);
}

// A new value of the type that is a copy of src; null when it cannot be made.
CustomDataType* CloneCustom(Int32 type, const CustomDataType* src)
{
	CustomDataTypeClass* cls = FindClass(type);
	if (!cls || !src)
		return nullptr;
	// AllocData runs under the hook guard, so a class that throws answers null here just as a
	// failed allocation does.
	CustomDataType* dst = sdk::GuardedHook("CustomDataTypeClass::AllocData", static_cast<CustomDataType*>(nullptr), [&] { return cls->AllocData(); });
	if (!dst)
		return nullptr;
	// A copy that fails or throws gives the fresh value back to the class before null is returned,
	// so no half-copied value escapes.
	if (!sdk::GuardedHook("CustomDataTypeClass::CopyData", false, [&] { return cls->CopyData(src, dst, nullptr); }))
	{
		sdk::GuardedHookVoid("CustomDataTypeClass::FreeData", [&] { cls->FreeData(dst); });
		return nullptr;
	}
	return dst;
}

// Integer kinds widen and DA_REAL passes through; any other type gives 0.0, e.g. DA_LLONG 3 gives
// 3.0.
Float64 ToFloat(Int32 type, Int64 i, Float64 f)
{
	switch (type)
	{
		case DA_LONG:
		case DA_LLONG: return static_cast<Float64>(i);
		case DA_REAL: return f;
		default: return 0.0;
	}
}
} // namespace

GeData::GeData(Int32 v) : _type(DA_LONG), _int(v) {}
GeData::GeData(Int64 v) : _type(DA_LLONG), _int(v) {}
GeData::GeData(Float64 v) : _type(DA_REAL), _float(v) {}
GeData::GeData(const Vector& v) : _type(DA_VECTOR), _int(0), _vector(v) {}
GeData::GeData(const String& v) : _type(DA_STRING), _string(new String(v)) {}
GeData::GeData(const char* v) : _type(DA_STRING), _string(new String(v)) {}
GeData::GeData(const BaseContainer& v) : _type(DA_CONTAINER), _container(new BaseContainer(v)) {}

GeData::GeData(Int32 type, DEFAULTVALUETYPE) : _int(0)
{
	switch (type)
	{
		case DA_NIL: return;
		case DA_LONG:
		case DA_LLONG:
		case DA_REAL:
		case DA_VECTOR: _type = type; return;
		case DA_STRING: _string = new String(); _type = type; return;
		case DA_CONTAINER: _container = new BaseContainer(); _type = type; return;
		default: break;
	}
	// Value and type are stored together only after AllocData succeeds, so an unknown type or a
	// failed allocation never leaves a custom id without a value.
	CustomDataTypeClass* cls = FindClass(type);
	CustomDataType* value =
		cls ? sdk::GuardedHook("CustomDataTypeClass::AllocData", static_cast<CustomDataType*>(nullptr), [&] { return cls->AllocData(); }) : nullptr;
	if (!value)
		return;
	_custom = value;
	_type = type;
}

GeData::GeData(Int32 type, const CustomDataType& value) : _int(0)
{
	SetCustomDataType(type, value);
}

GeData::GeData(const GeData& o) : _int(0)
{
	CopyData(o);
}

GeData::GeData(GeData&& o) noexcept : _type(o._type), _int(o._int), _vector(o._vector)
{
	// The source is left DA_NIL with _int zero, so its destructor releases nothing.
	o._type = DA_NIL;
	o._int = 0;
}

GeData& GeData::operator=(const GeData& o)
{
	if (this != &o)
		CopyData(o);
	return *this;
}

GeData& GeData::operator=(GeData&& o) noexcept
{
	if (this != &o)
	{
		// The current value is released before the source's is taken over, so nothing leaks.
		Free();
		_type = o._type;
		_int = o._int;
		_vector = o._vector;
		o._type = DA_NIL;
		o._int = 0;
	}
	return *this;
}

GeData::~GeData()
{
	Free();
}

void GeData::Free()
{
	switch (_type)
	{
		case DA_STRING: delete _string; break;
		case DA_CONTAINER: delete _container; break;
		default:
			if (IsCustomType(_type))
			{
				// A value whose class is gone (its module unloaded first) cannot be freed safely;
				// it is left behind rather than freed the wrong way.
				if (CustomDataTypeClass* cls = FindClass(_type))
					sdk::GuardedHookVoid("CustomDataTypeClass::FreeData", [&] { cls->FreeData(_custom); });
			}
			break;
	}
	// Resetting to DA_NIL with zeroed storage makes a later Free or destructor release nothing.
	_type = DA_NIL;
	_int = 0;
	_vector = Vector();
}

Bool GeData::CopyData(const GeData& o)
{
	if (this == &o)
		return true;
	// Build the copy first, so this keeps its value until the copy exists.
	GeData tmp;
	switch (o._type)
	{
		case DA_STRING: tmp._string = new String(*o._string); break;
		case DA_CONTAINER: tmp._container = new BaseContainer(*o._container); break;
		default:
			if (IsCustomType(o._type))
			{
				// When the clone fails, this GeData is emptied and false is returned.
				tmp._custom = CloneCustom(o._type, o._custom);
				if (!tmp._custom)
				{
					Free();
					return false;
				}
			}
			else
				tmp._int = o._int;
			break;
	}
	// tmp gets its type only after the payload exists, so it frees nothing if the clone fails; the
	// move below frees this GeData's old value.
	tmp._type = o._type;
	tmp._vector = o._vector;
	*this = std::move(tmp);
	return true;
}

Int32 GeData::GetInt32() const
{
	switch (_type)
	{
		case DA_LONG:
		// DA_LLONG values outside the Int32 range keep only their low 32 bits, e.g. 4294967301
		// reads as 5.
		case DA_LLONG: return static_cast<Int32>(_int);
		case DA_REAL: return voduv::SafeConvert<Int32>(_float);
		default: return 0;
	}
}

Int64 GeData::GetInt64() const
{
	switch (_type)
	{
		case DA_LONG:
		case DA_LLONG: return _int;
		case DA_REAL:
			if (std::isnan(_float))
				return 0;
			// The bounds are plus and minus 2 to the 63rd; beyond them the result saturates, so
			// the cast below only sees values in range and truncates toward zero, e.g. -2.7 gives
			// -2.
			if (_float >= 9.2233720368547758e18)
				return INT64_MAX;
			if (_float <= -9.2233720368547758e18)
				return INT64_MIN;
			return static_cast<Int64>(_float);
		default: return 0;
	}
}

Float64 GeData::GetFloat() const
{
	return ToFloat(_type, _int, _float);
}

Vector GeData::GetVector() const
{
	return _type == DA_VECTOR ? _vector : Vector();
}

String GeData::GetString() const
{
	return _type == DA_STRING ? *_string : String();
}

const BaseContainer* GeData::GetContainer() const
{
	// The pointer stays owned by this GeData and is valid until its value changes.
	return _type == DA_CONTAINER ? _container : nullptr;
}

CustomDataType* GeData::GetCustomDataType(Int32 type) const
{
	return (IsCustomType(type) && _type == type) ? _custom : nullptr;
}

Bool GeData::SetCustomDataType(Int32 type, const CustomDataType& value)
{
	// Cloning before Free lets value be this GeData's own current value; on failure this ends
	// DA_NIL and false is returned.
	CustomDataType* copy = CloneCustom(type, &value);
	Free();
	if (!copy)
		return false;
	_custom = copy;
	_type = type;
	return true;
}

bool GeData::operator==(const GeData& o) const
{
	// Different types never compare equal, even DA_LONG 1 and DA_LLONG 1.
	if (_type != o._type)
		return false;
	switch (_type)
	{
		case DA_NIL: return true;
		case DA_LONG:
		case DA_LLONG: return _int == o._int;
		case DA_REAL: return _float == o._float;
		case DA_VECTOR: return _vector == o._vector;
		case DA_STRING: return *_string == *o._string;
		case DA_CONTAINER: return *_container == *o._container;
		default: break;
	}
	// The same pointer is equal without asking the class, even when the class is no longer found;
	// otherwise a missing class answers different.
	if (_custom == o._custom)
		return true;
	CustomDataTypeClass* cls = FindClass(_type);
	// A Compare that fails answers "different".
	return cls && sdk::GuardedHook("CustomDataTypeClass::Compare", Int32(1), [&] { return cls->Compare(_custom, o._custom); }) == 0;
}

// ---------------------------------------------------------------------------------------------

namespace
{
// One shared DA_NIL value, built on first use, that GetData answers by reference for missing ids.
const GeData& EmptyData()
{
	static const GeData empty{};
	return empty;
}
} // namespace

const GeData* BaseContainer::GetDataPointer(Int32 id) const
{
	// Linear search in insertion order that answers the first entry with the id.
	for (const auto& e : _entries)
		if (e.first == id)
			return &e.second;
	return nullptr;
}

const GeData& BaseContainer::GetData(Int32 id) const
{
	const GeData* d = GetDataPointer(id);
	return d ? *d : EmptyData();
}

GeData* BaseContainer::SetData(Int32 id, const GeData& v)
{
	// The copy is made before the container is touched, so a failed custom clone answers null and
	// leaves the container unchanged.
	GeData copy;
	if (!copy.CopyData(v))
		return nullptr;
	return &AppendOrReplace(id, std::move(copy));
}

GeData& BaseContainer::AppendOrReplace(Int32 id, GeData&& v)
{
	// Replacing keeps an entry's position; only new ids go to the end.
	for (auto& e : _entries)
		if (e.first == id)
		{
			e.second = std::move(v);
			return e.second;
		}
	return AppendUnchecked(id, std::move(v));
}

GeData& BaseContainer::AppendUnchecked(Int32 id, GeData&& v)
{
	// No duplicate check: a second entry with an existing id is shadowed by the first in every
	// lookup.
	_entries.emplace_back(id, std::move(v));
	return _entries.back().second;
}

Bool BaseContainer::RemoveData(Int32 id)
{
	// Removes only the first entry with the id; false when there is none.
	for (auto it = _entries.begin(); it != _entries.end(); ++it)
		if (it->first == id)
		{
			_entries.erase(it);
			return true;
		}
	return false;
}

Int32 BaseContainer::GetIndexId(Int i) const
{
	if (i < 0 || i >= GetCount())
		return -1;
	return _entries[static_cast<size_t>(i)].first;
}

const GeData* BaseContainer::GetIndexData(Int i) const
{
	if (i < 0 || i >= GetCount())
		return nullptr;
	return &_entries[static_cast<size_t>(i)].second;
}

Int32 BaseContainer::GetInt32(Int32 id, Int32 def) const
{
	const GeData* d = GetDataPointer(id);
	// Missing ids and non-numeric types answer def; DA_REAL is converted as GeData::GetInt32
	// converts it.
	if (!d || (d->GetType() != DA_LONG && d->GetType() != DA_LLONG && d->GetType() != DA_REAL))
		return def;
	return d->GetInt32();
}

Int64 BaseContainer::GetInt64(Int32 id, Int64 def) const
{
	const GeData* d = GetDataPointer(id);
	if (!d || (d->GetType() != DA_LONG && d->GetType() != DA_LLONG && d->GetType() != DA_REAL))
		return def;
	return d->GetInt64();
}

Float64 BaseContainer::GetFloat(Int32 id, Float64 def) const
{
	const GeData* d = GetDataPointer(id);
	if (!d || (d->GetType() != DA_LONG && d->GetType() != DA_LLONG && d->GetType() != DA_REAL))
		return def;
	return d->GetFloat();
}

Bool BaseContainer::GetBool(Int32 id, Bool def) const
{
	const GeData* d = GetDataPointer(id);
	if (!d || (d->GetType() != DA_LONG && d->GetType() != DA_LLONG && d->GetType() != DA_REAL))
		return def;
	// Integers are tested through GetInt64, so DA_LLONG 4294967296 reads true although its low 32
	// bits are zero; a DA_REAL of 0.5 also reads true.
	return d->GetType() == DA_REAL ? d->GetFloat() != 0.0 : d->GetInt64() != 0;
}

Vector BaseContainer::GetVector(Int32 id, const Vector& def) const
{
	const GeData* d = GetDataPointer(id);
	// Vectors and strings are answered only for that exact type, with no conversion.
	return (d && d->GetType() == DA_VECTOR) ? d->GetVector() : def;
}

String BaseContainer::GetString(Int32 id, const String& def) const
{
	const GeData* d = GetDataPointer(id);
	return (d && d->GetType() == DA_STRING) ? d->GetString() : def;
}

bool BaseContainer::operator==(const BaseContainer& o) const
{
	if (_id != o._id || _entries.size() != o._entries.size())
		return false;
	// Entries compare by id, whatever order they were set in; the common case of the same order
	// is checked first without lookups.
	bool sameOrder = true;
	// E.g. entries with ids 1,2 against 2,1: the order check fails at index 0, then each id is
	// looked up in o and the containers compare equal.
	for (size_t i = 0; i < _entries.size() && sameOrder; ++i)
		sameOrder = _entries[i].first == o._entries[i].first;
	if (sameOrder)
	{
		for (size_t i = 0; i < _entries.size(); ++i)
			if (!(_entries[i].second == o._entries[i].second))
				return false;
		return true;
	}
	for (const auto& e : _entries)
	{
		const GeData* other = o.GetDataPointer(e.first);
		if (!other || !(e.second == *other))
			return false;
	}
	return true;
}
