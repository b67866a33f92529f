/*
 * Routes SDK memory to the host's memory service: Alloc answers null without one or for a negative
 * size, and freeing null or without one does nothing.
 */
#include <cstring>
#include "sdk/host_table.h"
#include "sdk/memory.h"

namespace voduv
{
void* System::Alloc(Int size, Bool clear, const char* file, Int32 line, const char* className)
{
	const HostTable* host = sdk::Host();
	if (!host || !host->memory || size < 0)
		return nullptr;
	return host->memory->Alloc(size, clear, file, line, className);
}

void System::FreeWithDestructor(void* p)
{
	if (!p)
		return;
	const HostTable* host = sdk::Host();
	if (host && host->memory)
		host->memory->Free(p);
}
} // namespace voduv

void ClearMem(void* p, Int size, Int32 value)
{
	if (p && size > 0)
		std::memset(p, value, static_cast<size_t>(size));
}
