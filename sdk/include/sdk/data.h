// A typed value: one instance of a data type, held in a pointer slot through the type's slot
// operations (create, clone, copy, free, equality). Copies can fail, so they are explicit
// (CopyFrom); moves cannot. An operation of the type that throws answers as failed (an error, an
// empty value, false, INCOMPARABLE, 0 or an empty text) with one console line.
#pragma once
#include "sdk/datatype.h"

namespace voduv
{
class Data
{
public:
	Data() = default;
	Data(const Data&) = delete;
	Data& operator=(const Data&) = delete;
	Data(Data&& o) noexcept;
	Data& operator=(Data&& o) noexcept;
	~Data() { Reset(); }

	// Replaces the content with a default value of type. On failure the value is empty.
	Result<void> Init(const DataType& type);
	// Replaces the content with a copy of src (empty when src is). On failure the value is empty.
	Result<void> CopyFrom(const Data& src);
	// Frees the held value; the value is empty.
	void Reset();

	Bool IsEmpty() const { return _slot == nullptr; }
	const DataType& GetType() const { return _type; }
	void* GetPointer() { return _slot; }
	const void* GetPointer() const { return _slot; }

	// Values of different types (by id) are unequal and incomparable; two empty values are equal.
	Bool IsEqual(const Data& o, EQUALITY mode) const;
	COMPARERESULT Compare(const Data& o) const;
	// 0 and (0, 0) for an empty value.
	UInt64 GetHashCode() const;
	UniqueHash GetUniqueHash() const;
	// The type's text of the value; "nullptr" for an empty value.
	String ToString(const FormatStatement* format = nullptr) const;

private:
	const DataTypeFunctions* Functions() const;
	// Moves o's instance into this value's empty slot; this value has o's type already.
	void TakeSlot(Data& o) noexcept;

	DataType _type;
	PointerSlot _slot = nullptr;
};
} // namespace voduv
