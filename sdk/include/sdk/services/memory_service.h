// Seam: the host allocator.
#pragma once
#include "sdk/types.h"

class MemoryService
{
public:
	virtual ~MemoryService() = default;
	// size bytes on a 32-byte boundary, the 64-bit word before it set to 0 (reference count);
	// zero-filled when clear is set. Null when the host cannot supply it.
	virtual void* Alloc(Int size, Bool clear, const char* file, Int32 line, const char* className) = 0;
	// Returns a block from Alloc; null does nothing.
	virtual void Free(void* p) = 0;
};
