// Heap objects on the host allocator.
//
// Every block the host hands out is placed on a 32-byte boundary and has, in the 64-bit word just
// before it, the instance's reference count in steps of 16 per reference (0 for a new block).
// Allocations record source file, line and class name, so the host can name what leaks.
#pragma once
#include <new>
#include <type_traits>
#include <utility>
#include "sdk/types.h"

namespace voduv
{
struct System
{
	// Raw storage from the host allocator; null when the host cannot supply it.
	static void* Alloc(Int size, Bool clear, const char* file, Int32 line, const char* className);
	// Gives a block back to the host allocator (no destructor runs). Null does nothing.
	static void FreeWithDestructor(void* p);
};

// The reference-count word of a heap instance made by the host allocator.
inline Int64* RefCountWord(const void* instance)
{
	return reinterpret_cast<Int64*>(const_cast<char*>(static_cast<const char*>(instance)) - sizeof(Int64));
}

template <typename T, typename... Args>
T* NewObjImpl(Bool clear, const char* file, Int32 line, const char* className, Args&&... args)
{
	void* mem = System::Alloc(static_cast<Int>(sizeof(T)), clear, file, line, className);
	if (!mem)
		return nullptr;
	return ::new (mem) T(std::forward<Args>(args)...);
}

template <typename T>
void DeleteObjImpl(T* p)
{
	if (!p)
		return;
	void* block;
	if constexpr (std::is_polymorphic_v<T>)
		block = dynamic_cast<void*>(p);
	else
		block = static_cast<void*>(p);
	p->~T();
	System::FreeWithDestructor(block);
}
} // namespace voduv

// NewObj(T, args...): a new T in uncleared host storage, or null.
#define NewObj(T, ...) (::voduv::NewObjImpl<T>(false, __FILE__, __LINE__, #T, ##__VA_ARGS__))
// NewObjClear(T, args...): as NewObj, in zero-filled storage.
#define NewObjClear(T, ...) (::voduv::NewObjImpl<T>(true, __FILE__, __LINE__, #T, ##__VA_ARGS__))

// Runs the destructor, returns the storage to the host allocator and nulls the pointer.
template <typename T>
inline void DeleteObj(T*& p)
{
	::voduv::DeleteObjImpl(p);
	p = nullptr;
}

// Fills size bytes at p with the byte value.
void ClearMem(void* p, Int size, Int32 value = 0);
