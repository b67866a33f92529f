/*
 * Holds the bound host table: InitOS binds a non-null table and answers its version, UnbindHost
 * clears it, and the service getters answer null unless the table has that service.
 */
#include "sdk/host_table.h"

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
	return HostTableHas(host, &HostTable::typed) ? host->typed : nullptr;
}

ObjectService* ObjectHost()
{
	const HostTable* host = g_host;
	return HostTableHas(host, &HostTable::objects) ? host->objects : nullptr;
}
} // namespace sdk
