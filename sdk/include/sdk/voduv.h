// The host's typed ("voduv") basics: ids, errors, results, arrays.
#pragma once
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <utility>
#include "sdk/memory.h"
#include "sdk/string.h"
#include "sdk/types.h"

namespace voduv
{
// An id: its text and the hash of the text. Ids that belong to an installed registration block
// report their destruction to the host (see entity.h), so the host can observe teardown order.
class Id
{
public:
	constexpr Id() = default;
	explicit Id(const char* text);
	Id(const Id& o);
	Id& operator=(const Id& o);
	~Id();

	const char* GetCString() const { return _text ? _text : ""; }
	UInt64 GetHash() const { return _hash; }
	bool operator==(const Id& o) const;
	bool operator!=(const Id& o) const { return !(*this == o); }

	static UInt64 HashText(const char* text);

	// Set by the entity machinery for ids whose teardown the host watches.
	void MarkObserved(Int32 kind) { _observed = kind; }

private:
	const char* _text = nullptr; // points at a literal; ids never own their text
	UInt64 _hash = 0;
	Int32 _observed = 0;
};

enum class ERROR_TYPE : Int32
{
	NONE = 0,
	OUT_OF_MEMORY = 1,
	ILLEGAL_ARGUMENT = 2,
	ILLEGAL_STATE = 3,
	IO = 4,
	UNKNOWN = 5,
};

// An error: kind, class id, message, where it was raised. A default Error is "no error".
//
// The error's data lives out of line, in a record that copies share, so that "no error" is a null
// pointer: a default Error, and with it a successful Result, costs nothing to make or to destroy.
// A record is immutable once made; its count is atomic, so copies may be released on any thread.
class Error
{
public:
	Error() = default;
	// Never throws. When there is no memory left for the error's record, the error becomes the shared
	// out-of-memory error: its own kind, message and location are lost, but the failure is reported.
	// (A kind NONE error then stays "no error".)
	Error(ERROR_TYPE kind, String message, SourceLocation where) noexcept;
	Error(const Error& o) noexcept : _record(o._record) { Share(_record); }
	Error(Error&& o) noexcept : _record(o._record) { o._record = nullptr; }
	Error& operator=(const Error& o) noexcept
	{
		Share(o._record); // before dropping our own, so that assigning an error to itself keeps its record
		Drop(_record);
		_record = o._record;
		return *this;
	}
	Error& operator=(Error&& o) noexcept
	{
		if (this != &o)
		{
			Drop(_record);
			_record = o._record;
			o._record = nullptr;
		}
		return *this;
	}
	~Error() { Drop(_record); }

	ERROR_TYPE GetKind() const { return _record ? _record->kind : ERROR_TYPE::NONE; }
	// "net.voduv.error.outofmemory", "net.voduv.error.illegalstate", ...
	const char* GetClassId() const;
	// Empty for "no error".
	const String& GetMessage() const;
	SourceLocation GetLocation() const { return _record ? _record->where : SourceLocation(); }
	explicit operator bool() const { return _record && _record->kind != ERROR_TYPE::NONE; }
	bool operator==(const Error& o) const;

private:
	struct Record
	{
		mutable std::atomic<Int64> references; // the Errors that share a heap record
		Bool isStatic;                         // the out-of-memory fallback: never counted, never freed
		ERROR_TYPE kind;
		String message;
		SourceLocation where;
	};

	static void Share(const Record* r) noexcept
	{
		if (r && !r->isStatic)
			r->references.fetch_add(1, std::memory_order_relaxed);
	}
	static void Drop(const Record* r) noexcept
	{
		if (r && !r->isStatic)
			ReleaseRecord(r);
	}
	static void ReleaseRecord(const Record* r) noexcept;
	static const Record& OutOfMemoryRecord() noexcept;

	const Record* _record = nullptr; // null: no error
};

inline Error OutOfMemoryError(SourceLocation where) { return Error(ERROR_TYPE::OUT_OF_MEMORY, "Out of memory.", where); }
inline Error IllegalStateError(SourceLocation where, String message) { return Error(ERROR_TYPE::ILLEGAL_STATE, std::move(message), where); }
inline Error IllegalArgumentError(SourceLocation where, String message) { return Error(ERROR_TYPE::ILLEGAL_ARGUMENT, std::move(message), where); }

// The error a guarded call answers when the call it guards threw (the guards on the seam between
// host and module): out of memory when an allocation failed, else an unknown error whose message is
// "WHAT failed: REASON", the guard's console line. Never throws; without memory for the message the
// error keeps its kind and loses its text.
Error ThrownCallError(const char* what, const char* reason, Bool outOfMemory, SourceLocation where) noexcept;

// Success with a value, or an error. The compiler insists that every caller looks at it.
template <typename T>
class [[nodiscard]] Result
{
public:
	Result(T value) : _value(std::move(value)) {}
	Result(Error err) : _error(std::move(err)) {}
	Bool IsSuccess() const { return !_error; }
	Bool IsError() const { return static_cast<bool>(_error); }
	const Error& GetError() const { return _error; }
	T& GetValue() { return _value; }
	const T& GetValue() const { return _value; }

private:
	T _value{};
	Error _error;
};

template <>
class [[nodiscard]] Result<void>
{
public:
	Result() = default;
	Result(Error err) : _error(std::move(err)) {}
	Bool IsSuccess() const { return !_error; }
	Bool IsError() const { return static_cast<bool>(_error); }
	const Error& GetError() const { return _error; }

private:
	Error _error;
};

inline Result<void> OK() { return Result<void>(); }

// Clamping float-to-integer conversion: truncates toward zero, clamps to the target range, NaN is 0.
template <typename T>
T SafeConvert(Float64 v);
template <>
Int32 SafeConvert<Int32>(Float64 v);

// a + (b - a) * mix, mix not clamped. When b - a itself overflows (keys near the ends of the Float64
// range), the weighted sum of the two keys is taken instead, and between the keys it stays between
// them, so two finite keys never blend to an infinity.
inline Float64 Blend(Float64 a, Float64 b, Float64 mix)
{
	const Float64 span = b - a;
	if (std::isfinite(span) || !std::isfinite(a) || !std::isfinite(b))
		return a + span * mix;
	const Float64 r = a * (1.0 - mix) + b * mix;
	if (mix >= 0.0 && mix <= 1.0)
		return std::clamp(r, std::min(a, b), std::max(a, b));
	return r;
}

// The host's standard hash of a Float64, taken over its 64-bit pattern.
UInt64 HashFloat64(Float64 v);

// A growable array on the host allocator; growing can fail (out of memory), and then the array is
// unchanged. 24 bytes: pointer, count, capacity.
template <typename T>
class BaseArray
{
public:
	BaseArray() = default;
	BaseArray(const BaseArray&) = delete;
	BaseArray& operator=(const BaseArray&) = delete;
	BaseArray(BaseArray&& o) noexcept : _ptr(o._ptr), _count(o._count), _cap(o._cap) { o._ptr = nullptr; o._count = o._cap = 0; }
	BaseArray& operator=(BaseArray&& o) noexcept
	{
		if (this != &o) { Reset(); std::swap(_ptr, o._ptr); std::swap(_count, o._count); std::swap(_cap, o._cap); }
		return *this;
	}
	~BaseArray() { Reset(); }

	Int GetCount() const { return _count; }
	Bool IsEmpty() const { return _count == 0; }
	T& operator[](Int i) { return _ptr[i]; }
	const T& operator[](Int i) const { return _ptr[i]; }
	T* begin() { return _ptr; }
	T* end() { return _ptr + _count; }
	const T* begin() const { return _ptr; }
	const T* end() const { return _ptr + _count; }

	// Appends a copy; on failure the array is unchanged.
	Result<T*> Append(const T& v)
	{
		if (_count == _cap)
		{
			Error err = Grow(_cap ? _cap * 2 : 4);
			if (err)
				return err;
		}
		T* slot = ::new (static_cast<void*>(_ptr + _count)) T(v);
		++_count;
		return slot;
	}

	// Appends by moving v in; on failure the array and v are unchanged.
	Result<T*> Append(T&& v)
	{
		if (_count == _cap)
		{
			Error err = Grow(_cap ? _cap * 2 : 4);
			if (err)
				return err;
		}
		T* slot = ::new (static_cast<void*>(_ptr + _count)) T(std::move(v));
		++_count;
		return slot;
	}

	// Removes the last element (nothing when empty); keeps the memory.
	void RemoveLast()
	{
		if (_count > 0)
			_ptr[--_count].~T();
	}

	// Replaces the content with a copy of src; on failure the array ends empty.
	Result<void> CopyFrom(const BaseArray& src)
	{
		if (&src == this)
			return OK();
		Flush();
		if (src._count > _cap)
		{
			Error err = Grow(src._count);
			if (err)
				return err;
		}
		for (Int i = 0; i < src._count; ++i)
			::new (static_cast<void*>(_ptr + i)) T(src._ptr[i]);
		_count = src._count;
		return OK();
	}

	// Removes all elements, keeps the memory.
	void Flush()
	{
		for (Int i = 0; i < _count; ++i)
			_ptr[i].~T();
		_count = 0;
	}

	// Removes all elements and frees the memory.
	void Reset()
	{
		Flush();
		System::FreeWithDestructor(_ptr);
		_ptr = nullptr;
		_cap = 0;
	}

	bool operator==(const BaseArray& o) const
	{
		if (_count != o._count)
			return false;
		for (Int i = 0; i < _count; ++i)
			if (!(_ptr[i] == o._ptr[i]))
				return false;
		return true;
	}

private:
	Error Grow(Int newCap)
	{
		if (newCap < 0 || newCap > (Int(1) << 40) / Int(sizeof(T)))
			return OutOfMemoryError(VODUV_SOURCE_LOCATION);
		T* p = static_cast<T*>(System::Alloc(newCap * Int(sizeof(T)), false, __FILE__, __LINE__, "voduv::BaseArray"));
		if (!p)
			return OutOfMemoryError(VODUV_SOURCE_LOCATION);
		if constexpr (std::is_trivially_copyable_v<T>)
		{
			// Plain values move as one block; element by element, growing an array that is read one
			// element at a time costs as much as reading it.
			if (_count > 0)
				std::memcpy(static_cast<void*>(p), static_cast<const void*>(_ptr), static_cast<size_t>(_count) * sizeof(T));
		}
		else
		{
			for (Int i = 0; i < _count; ++i)
			{
				::new (static_cast<void*>(p + i)) T(std::move(_ptr[i]));
				_ptr[i].~T();
			}
		}
		System::FreeWithDestructor(_ptr);
		_ptr = p;
		_cap = newCap;
		return Error();
	}

	T* _ptr = nullptr;
	Int _count = 0;
	Int _cap = 0;
};

static_assert(sizeof(BaseArray<Vector>) == 24, "BaseArray is pointer, count, capacity");
} // namespace voduv
