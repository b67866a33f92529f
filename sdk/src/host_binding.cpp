#include "sdk/host_table.h"
#include <cstddef>

namespace
{
const HostTable* g_host = nullptr;
}

namespace sdk
{
Int32 InitOS(const HostTable* table)
{
	if (!table)
		return 0;
	g_host = table;
	return table->version;
}

const HostTable* Host() { return g_host; }

void UnbindHost() { g_host = nullptr; }

TypedService* TypedHost()
{
	const HostTable* host = g_host;
	constexpr size_t needed = offsetof(HostTable, typed) + sizeof(TypedService*);
	if (!host || host->size < 0 || static_cast<size_t>(host->size) < needed)
		return nullptr;
	return host->typed;
}
} // namespace sdk
