// Builds the 22-entry operation table of a value type T from a small set of the type's own
// operations (Ops). The entries' common work lives here: walking strided ranges, the assign that
// copes with overlapping ranges, the atomic reference count of a heap instance, to-string, and the
// pointer-slot entries with their out-of-memory handling.
//
// Ops provides (all static):
//   void Construct(void* storage)                      a default value in raw storage
//   void CopyConstruct(void* storage, const T& src)    a copy in raw storage
//   Result<void> Assign(T& dst, const T& src)          the value's copy; may report out of memory
//   Bool IsEqual(const T& a, const T& b, EQUALITY mode)
//   COMPARERESULT Compare(const T& a, const T& b)
//   UInt64 GetHashCode(const T& v)
//   Result<void> Describe(DataSerializeInterface& stream)
//   constexpr Bool kBitwise                            copies are plain byte copies
//   constexpr const char* kClassName                   the allocation's class name
// and may provide
//   String ToString(const T& v)                        the value's text; without it, the address
#pragma once
#include <atomic>
#include <concepts>
#include <cstring>
#include <new>
#include "sdk/console.h"
#include "sdk/datatype.h"
#include "sdk/memory.h"

namespace voduv
{
namespace detail
{
inline char* At(void* base, Int stride, Int i) { return static_cast<char*>(base) + stride * i; }
inline const char* At(const void* base, Int stride, Int i) { return static_cast<const char*>(base) + stride * i; }

// The bytes [lo, hi) that a range of count elements of size bytes covers.
inline void Extent(const void* start, Int stride, Int count, Int size, const char*& lo, const char*& hi)
{
	const char* first = static_cast<const char*>(start);
	const char* last = first + stride * (count - 1);
	lo = first < last ? first : last;
	hi = (first < last ? last : first) + size;
}
} // namespace detail

template <typename T, typename Ops>
struct DataTypeOperations
{
	static T& Value(void* p) { return *static_cast<T*>(p); }
	static const T& Value(const void* p) { return *static_cast<const T*>(p); }

	static void Construct(const DataTypeImpl*, void* dst, Int dstStride, Int count)
	{
		for (Int i = 0; i < count; ++i)
			Ops::Construct(detail::At(dst, dstStride, i));
	}

	static void Destruct(const DataTypeImpl*, void* dst, Int dstStride, Int count)
	{
		for (Int i = 0; i < count; ++i)
			Value(detail::At(dst, dstStride, i)).~T();
	}

	static void CopyConstruct(const DataTypeImpl*, void* dst, Int dstStride, const void* src, Int srcStride, Int count)
	{
		for (Int i = 0; i < count; ++i)
			Ops::CopyConstruct(detail::At(dst, dstStride, i), Value(detail::At(src, srcStride, i)));
	}

	// One element; bitwise types may overlap themselves by part of an element.
	static void AssignOne(char* d, const char* s)
	{
		if constexpr (Ops::kBitwise)
			std::memmove(d, s, sizeof(T));
		else
			(void)Ops::Assign(Value(d), Value(s));
	}

	// The result is that of assigning element i of the destination from element i of the source,
	// first to last, with the source as it was before the call, however the ranges overlap and
	// whatever the strides (where destination elements overlap one another, the later one's bytes
	// win). Disjoint ranges are copied first to last. Ranges with one stride whose elements lie
	// apart (|stride| at least the element's size) are copied in the direction that reads each
	// element before it is overwritten. Anything else (other strides, a range reversed against the
	// other, elements closer than their size, a stride of 0) goes through a copy of the source.
	static void Assign(const DataTypeImpl*, void* dst, Int dstStride, const void* src, Int srcStride, Int count)
	{
		if (count == 1)
			srcStride = dstStride; // one element: the strides mean nothing
		if (count <= 0 || (dst == src && dstStride == srcStride))
			return;
		const char *dLo, *dHi, *sLo, *sHi;
		detail::Extent(dst, dstStride, count, Int(sizeof(T)), dLo, dHi);
		detail::Extent(src, srcStride, count, Int(sizeof(T)), sLo, sHi);
		const bool disjoint = dHi <= sLo || sHi <= dLo;
		// In place, a write may only ever cover source elements already read: with elements closer
		// than their size, it covers the next one too.
		const bool inPlace = dstStride == srcStride && (count == 1 || dstStride >= Int(sizeof(T)) || dstStride <= -Int(sizeof(T)));
		if (disjoint || (inPlace && (static_cast<const void*>(dst) < src) == (dstStride > 0)))
		{
			for (Int i = 0; i < count; ++i)
				AssignOne(detail::At(dst, dstStride, i), detail::At(src, srcStride, i));
			return;
		}
		if (inPlace)
		{
			for (Int i = count - 1; i >= 0; --i)
				AssignOne(detail::At(dst, dstStride, i), detail::At(src, srcStride, i));
			return;
		}
		AssignThroughCopy(dst, dstStride, src, srcStride, count);
	}

	static void AssignThroughCopy(void* dst, Int dstStride, const void* src, Int srcStride, Int count)
	{
		const Int limit = (Int(1) << 40) / Int(sizeof(T));
		char* copy = count <= limit ? static_cast<char*>(System::Alloc(count * Int(sizeof(T)), false, __FILE__, __LINE__, Ops::kClassName)) : nullptr;
		if (!copy)
		{
			// Nothing to copy through: the destination cannot be made right, so it is left alone.
			DebugStop("Stop: overlapping assign without memory for a copy of the source.", VODUV_SOURCE_LOCATION);
			return;
		}
		for (Int i = 0; i < count; ++i)
			Ops::CopyConstruct(copy + Int(sizeof(T)) * i, Value(detail::At(src, srcStride, i)));
		for (Int i = 0; i < count; ++i)
			AssignOne(detail::At(dst, dstStride, i), copy + Int(sizeof(T)) * i);
		for (Int i = 0; i < count; ++i)
			Value(copy + Int(sizeof(T)) * i).~T();
		System::FreeWithDestructor(copy);
	}

	// First to last; stops at the first copy that fails and answers its error.
	static Result<void> CopyAssign(const DataTypeImpl*, void* dst, Int dstStride, const void* src, Int srcStride, Int count)
	{
		for (Int i = 0; i < count; ++i)
		{
			Result<void> r = Ops::Assign(Value(detail::At(dst, dstStride, i)), Value(detail::At(src, srcStride, i)));
			if (r.IsError())
				return r;
		}
		return OK();
	}

	static Bool AddReference(const DataTypeImpl*, const void* instance)
	{
		return std::atomic_ref<Int64>(*RefCountWord(instance)).fetch_add(16, std::memory_order_relaxed) < 16;
	}

	static void ReleaseReference(const DataTypeImpl*, const void* instance)
	{
		if (std::atomic_ref<Int64>(*RefCountWord(instance)).fetch_sub(16, std::memory_order_acq_rel) < 32)
		{
			T* p = const_cast<T*>(static_cast<const T*>(instance));
			p->~T();
			System::FreeWithDestructor(p);
		}
	}

	// The value's own text where the type gives one; else the address, never the contents, so the
	// text cannot recurse into the type.
	static String ToString(const DataTypeImpl*, const void* value, const FormatStatement*)
	{
		if (!value)
			return String("nullptr");
		if constexpr (requires(const T& v) { { Ops::ToString(v) } -> std::same_as<String>; })
			return Ops::ToString(Value(value));
		else
			return HexToString(static_cast<UInt64>(reinterpret_cast<uintptr_t>(value)), true, true, 0);
	}

	static Bool IsEqual(const DataTypeImpl*, const void* a, const void* b, EQUALITY mode) { return Ops::IsEqual(Value(a), Value(b), mode); }
	static COMPARERESULT Compare(const DataTypeImpl*, const void* a, const void* b) { return Ops::Compare(Value(a), Value(b)); }
	static UInt64 GetHashCode(const DataTypeImpl*, const void* v) { return Ops::GetHashCode(Value(v)); }
	static UniqueHash GetUniqueHash(const DataTypeImpl*, const void* v) { return UniqueHash{Ops::GetHashCode(Value(v)), 0}; }
	static Result<void> Describe(const DataTypeImpl*, DataSerializeInterface& stream) { return Ops::Describe(stream); }

	static Result<void*> Create(const DataTypeImpl*)
	{
		void* mem = System::Alloc(Int(sizeof(T)), false, __FILE__, __LINE__, Ops::kClassName);
		if (!mem)
			return OutOfMemoryError(VODUV_SOURCE_LOCATION);
		Ops::Construct(mem);
		return mem;
	}

	static void Free(void* p)
	{
		Value(p).~T();
		System::FreeWithDestructor(p);
	}

	static Result<void> CreateInSlot(const DataTypeImpl* type, PointerSlot* slot)
	{
		Result<void*> r = Create(type);
		*slot = r.IsSuccess() ? r.GetValue() : nullptr;
		if (!*slot)
			return r.GetError();
		return OK();
	}

	static void FreeSlot(const DataTypeImpl*, PointerSlot* slot)
	{
		if (*slot)
			Free(*slot);
		*slot = nullptr;
	}

	static Result<void> CopySlot(const DataTypeImpl*, PointerSlot* dst, const PointerSlot* src)
	{
		return Ops::Assign(Value(*dst), Value(*src));
	}

	// A new instance that does not become a full copy is freed again, and the slot stays null.
	static Result<void> CloneInSlot(const DataTypeImpl* type, PointerSlot* dst, const PointerSlot* src)
	{
		Result<void> made = CreateInSlot(type, dst);
		if (made.IsError())
			return made;
		Result<void> copied = Ops::Assign(Value(*dst), Value(*src));
		if (copied.IsError())
		{
			Free(*dst);
			*dst = nullptr;
			return copied;
		}
		return OK();
	}

	// Onto itself it does nothing: freeing first would lose the value it keeps.
	static void MoveAssignSlot(const DataTypeImpl* type, PointerSlot* dst, PointerSlot* src)
	{
		if (dst == src)
			return;
		FreeSlot(type, dst);
		*dst = *src;
		*src = nullptr;
	}

	// Onto itself it does nothing, like move-assign: nulling the source would lose the instance.
	static void MoveConstructSlot(const DataTypeImpl*, PointerSlot* dst, PointerSlot* src)
	{
		if (dst == src)
			return;
		*dst = *src;
		*src = nullptr;
	}

	static void* SlotTarget(const DataTypeImpl*, const PointerSlot* slot) { return *slot; }

	static Bool SlotEquality(const DataTypeImpl*, const PointerSlot* a, const PointerSlot* b, EQUALITY)
	{
		return Ops::IsEqual(Value(*a), Value(*b), EQUALITY::SHALLOW);
	}

	static constexpr DataTypeFunctions kFunctions = {
		&Construct, &Destruct, &CopyConstruct, &Assign, &CopyAssign, &AddReference, &ReleaseReference, &ToString,
		&IsEqual, &Compare, &GetHashCode, &GetUniqueHash, &Describe, &Create, &CreateInSlot, &FreeSlot, &CopySlot,
		&CloneInSlot, &MoveAssignSlot, &MoveConstructSlot, &SlotTarget, &SlotEquality,
	};
};
} // namespace voduv
