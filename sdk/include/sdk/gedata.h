// Typed values (GeData), parameter containers (BaseContainer) and GUI values (TriState).
#pragma once
#include <utility>
#include <vector>
#include "sdk/string.h"
#include "sdk/types.h"

// Opaque: a value of a registered custom data type. The registered CustomDataTypeClass is the only
// thing that knows its layout.
struct CustomDataType;
class BaseContainer;

// Value type ids of GeData. Ids above 1000 are custom data types (plug-in ids).
enum : Int32
{
	DA_NIL = 0,
	DA_VOID = 14,
	DA_LONG = 15,
	DA_REAL = 19,
	DA_TIME = 22,
	DA_VECTOR = 23,
	DA_LLONG = 25,
	DA_CONTAINER = 27,
	DA_STRING = 130,
	DA_CUSTOMDATATYPE_FIRST = 1000,
};

enum DEFAULTVALUETYPE
{
	DEFAULTVALUE
};

// A typed value. A custom data type value is created, copied, compared and freed through the
// class registered for its type (AllocData, CopyData, Compare, FreeData). A GeData whose custom
// value cannot be made (unknown type, out of memory) is empty (DA_NIL).
class GeData
{
public:
	GeData() = default;
	GeData(Int32 v);
	GeData(Int64 v);
	GeData(Float64 v);
	GeData(const Vector& v);
	GeData(const String& v);
	GeData(const char* v);
	GeData(const BaseContainer& v);
	// A new default value of a custom data type (AllocData of its class).
	GeData(Int32 type, DEFAULTVALUETYPE);
	// A copy of a custom data type value (AllocData, then CopyData).
	GeData(Int32 type, const CustomDataType& value);
	GeData(const GeData& o);
	GeData(GeData&& o) noexcept;
	GeData& operator=(const GeData& o);
	GeData& operator=(GeData&& o) noexcept;
	~GeData();

	Int32 GetType() const { return _type; }
	Bool IsEmpty() const { return _type == DA_NIL; }
	void Free();

	// Copies o into this; false (and this empty) when a custom value cannot be copied.
	Bool CopyData(const GeData& o);

	Int32 GetInt32() const;
	Int64 GetInt64() const;
	Float64 GetFloat() const;
	Vector GetVector() const;
	String GetString() const;
	const BaseContainer* GetContainer() const;

	// The held custom value when it is of this type; null otherwise.
	CustomDataType* GetCustomDataType(Int32 type) const;
	template <typename T>
	T* GetCustomDataType(Int32 type) const { return reinterpret_cast<T*>(GetCustomDataType(type)); }
	// Replaces the content with a copy of value of the given custom type; false on failure (empty).
	Bool SetCustomDataType(Int32 type, const CustomDataType& value);

	// Same type and equal content (custom values through the class's Compare == 0).
	bool operator==(const GeData& o) const;
	bool operator!=(const GeData& o) const { return !(*this == o); }

private:
	Int32 _type = DA_NIL;
	union
	{
		Int64 _int;
		Float64 _float;
		CustomDataType* _custom;
		BaseContainer* _container;
		String* _string;
	};
	Vector _vector;
};

// Values by 32-bit id, with an id of its own.
class BaseContainer
{
public:
	explicit BaseContainer(Int32 id = 0) : _id(id) {}
	BaseContainer(const BaseContainer& o) = default;
	BaseContainer& operator=(const BaseContainer& o) = default;
	// Moves take the entries over as they are; a copy of a custom value could fail and go missing.
	BaseContainer(BaseContainer&& o) noexcept = default;
	BaseContainer& operator=(BaseContainer&& o) noexcept = default;

	Int32 GetId() const { return _id; }
	void SetId(Int32 id) { _id = id; }

	void SetInt32(Int32 id, Int32 v) { SetData(id, GeData(v)); }
	void SetInt64(Int32 id, Int64 v) { SetData(id, GeData(v)); }
	void SetFloat(Int32 id, Float64 v) { SetData(id, GeData(v)); }
	void SetBool(Int32 id, Bool v) { SetData(id, GeData(static_cast<Int32>(v ? 1 : 0))); }
	void SetVector(Int32 id, const Vector& v) { SetData(id, GeData(v)); }
	void SetString(Int32 id, const String& v) { SetData(id, GeData(v)); }
	void SetContainer(Int32 id, const BaseContainer& v) { SetData(id, GeData(v)); }

	Int32 GetInt32(Int32 id, Int32 def = 0) const;
	Int64 GetInt64(Int32 id, Int64 def = 0) const;
	Float64 GetFloat(Int32 id, Float64 def = 0.0) const;
	Bool GetBool(Int32 id, Bool def = false) const;
	Vector GetVector(Int32 id, const Vector& def = Vector()) const;
	String GetString(Int32 id, const String& def = String()) const;

	// Stores a copy; returns the stored value, or null when the copy failed.
	GeData* SetData(Int32 id, const GeData& v);
	// Stores v itself (no copy is made, so this cannot fail); returns the stored value.
	GeData& TakeData(Int32 id, GeData&& v) { return AppendOrReplace(id, std::move(v)); }
	// Adds an entry without looking for an earlier one of that id, for a reader that has already
	// made sure its ids are unique (a lookup per entry would make large containers quadratic).
	GeData& AppendUnchecked(Int32 id, GeData&& v);
	// The value under id, or an empty GeData.
	const GeData& GetData(Int32 id) const;
	const GeData* GetDataPointer(Int32 id) const;
	Bool RemoveData(Int32 id);
	void FlushAll() { _entries.clear(); }

	Int GetCount() const { return static_cast<Int>(_entries.size()); }
	// The i-th entry's id, or -1 past the end (entries keep their insertion order).
	Int32 GetIndexId(Int i) const;
	// The i-th entry's value, or null past the end.
	const GeData* GetIndexData(Int i) const;

	bool operator==(const BaseContainer& o) const;
	bool operator!=(const BaseContainer& o) const { return !(*this == o); }

private:
	GeData& AppendOrReplace(Int32 id, GeData&& v);

	Int32 _id;
	std::vector<std::pair<Int32, GeData>> _entries;
};

// What a custom GUI receives and returns: no value, one value, or several different ones.
template <typename T>
class TriState
{
public:
	TriState() = default;
	void Add(const T& v)
	{
		if (_empty) { _value = v; _empty = false; }
		else if (!(_value == v)) _tri = true;
	}
	// The same for a value the caller gives away: the first one is kept as it is, not copied again.
	void Add(T&& v)
	{
		if (_empty) { _value = std::move(v); _empty = false; }
		else if (!(_value == v)) _tri = true;
	}
	Bool IsEmpty() const { return _empty; }
	Bool IsTristate() const { return _tri; }
	const T& GetValue() const { return _value; }

private:
	T _value{};
	Bool _empty = true;
	Bool _tri = false;
};
