// Console lines and debug stops, forwarded to the host's console service.
#include <cstdio>
#include <string>
#include "sdk/console.h"
#include "sdk/host_table.h"

namespace
{
ConsoleService* BoundConsole()
{
	const HostTable* host = sdk::Host();
	return host ? host->console : nullptr;
}

// A stop raised before the host is bound (static initialisation of a module) would otherwise be lost.
void StopWithoutHost(const char* text, SourceLocation where)
{
	std::fprintf(stderr, "CRITICAL %s:%d: %s\n", where.file ? where.file : "", static_cast<int>(where.line), text ? text : "");
}
} // namespace

void WriteToDefaultLogger(TARGETAUDIENCE audience, WRITEMETA meta, const String& text, SourceLocation where)
{
	if (ConsoleService* console = BoundConsole())
		console->Write(static_cast<Int32>(audience), static_cast<Int32>(meta), text.GetCString(), where.file, where.line);
}

namespace voduv
{
void DebugStop(const char* text, SourceLocation where)
{
	if (ConsoleService* console = BoundConsole())
		console->DebugStop(text ? text : "", where.file, where.line);
	else
		StopWithoutHost(text, where);
}

void DebugAssert(Bool condition, const char* text, SourceLocation where)
{
	if (condition)
		return;
	std::string message = "Assertion failed: ";
	message += text ? text : "";
	DebugStop(message.c_str(), where);
}
} // namespace voduv
