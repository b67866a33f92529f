// Typed values of a C++ type: made from a value, and read back as that type. The type of a value is
// found by id (module types through their declaration, the host's "string" and "float64" by id), so
// a value made by one side of the seam reads on the other.
#pragma once
#include <utility>
#include "sdk/data.h"

namespace voduv
{
// The id of the host's built-in text type (values of type voduv::String).
constexpr const char* STRING_DATATYPE_ID = "string";

// The data type of T. Types declared with VODUV_DATATYPE_DECLARATION resolve through their
// declaration; the shared empty type when T's type is not available.
template <typename T>
struct DataTypeOf
{
	static DataType Get()
	{
		Result<DataType> type = GetDataType<T>();
		return type.IsSuccess() ? type.GetValue() : GetEmptyDataType();
	}
};

template <>
struct DataTypeOf<String>
{
	static DataType Get() { return FindDataType(Id(STRING_DATATYPE_ID)); }
};

template <>
struct DataTypeOf<Float64>
{
	static DataType Get() { return FindDataType(Id(FLOAT64_DATATYPE_ID)); }
};

// True when data holds a value of T's data type (matched by id, with T's size).
template <typename T>
Bool HoldsValueOf(const Data& data)
{
	if (data.IsEmpty() || !data.GetType().GetPointer())
		return false;
	const DataType type = DataTypeOf<T>::Get();
	return !type.IsEmpty() && data.GetType() == type && data.GetType()->size == Int(sizeof(T));
}

inline Error NotHeldError(const Data& data, const DataType& wanted, SourceLocation where)
{
	const char* held = data.IsEmpty() ? "nothing" : data.GetType().GetId().GetCString();
	return IllegalStateError(where, String("The typed value holds ") + String(held) + String(", not a value of ") +
		String(wanted.IsEmpty() ? "an unresolved data type" : wanted.GetId().GetCString()) + String("."));
}

// A new typed value holding a whole-value copy of value, made through T's data type (an instance
// from the host allocator, filled by the type's copy). Errors: illegal state when T's data type is
// not available; out of memory when the instance cannot be made or filled.
template <typename T>
Result<Data> MakeData(const T& value)
{
	const DataType type = DataTypeOf<T>::Get();
	if (type.IsEmpty() || !type->functions || type->size != Int(sizeof(T)))
		return IllegalStateError(VODUV_SOURCE_LOCATION, "The data type of the value is not available.");
	Data data;
	Result<void> made = data.Init(type);
	if (made.IsError())
		return made.GetError();
	Result<void> copied = type->functions->copyAssign(type.GetPointer(), data.GetPointer(), 0, &value, 0, 1);
	if (copied.IsError())
		return copied.GetError();
	return Result<Data>(std::move(data));
}

// The held value as a T, copied out; an illegal-state error when data holds no T.
template <typename T>
Result<T> GetDataValue(const Data& data)
{
	if (!HoldsValueOf<T>(data))
		return NotHeldError(data, DataTypeOf<T>::Get(), VODUV_SOURCE_LOCATION);
	return *static_cast<const T*>(data.GetPointer());
}

// A read by reference: the held value, or an error together with a fallback to refer to instead.
template <typename T>
class ResultRef
{
public:
	explicit ResultRef(const T& value) : _value(&value) {}
	ResultRef(Error error, const T& fallback) : _value(&fallback), _error(std::move(error)) {}
	Bool IsSuccess() const { return !_error; }
	Bool IsError() const { return static_cast<bool>(_error); }
	const Error& GetError() const { return _error; }
	const T& GetValue() const { return *_value; }

private:
	const T* _value;
	Error _error;
};

// The held T by reference; when data holds no T, an illegal-state error that refers to fallback
// (the caller's default value of T).
template <typename T>
ResultRef<T> GetDataRef(const Data& data, const T& fallback)
{
	if (!HoldsValueOf<T>(data))
		return ResultRef<T>(NotHeldError(data, DataTypeOf<T>::Get(), VODUV_SOURCE_LOCATION), fallback);
	return ResultRef<T>(*static_cast<const T*>(data.GetPointer()));
}
} // namespace voduv
