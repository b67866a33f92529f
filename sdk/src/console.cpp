// Console lines and debug stops, forwarded to the host's console service.
#include <cstdio>
#include <string>
#include "sdk/console.h"
#include "sdk/host_table.h"
#include "hook_guard.h"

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

namespace sdk
{
void ReportHookFailure(const char* what, const char* reason) noexcept
{
	try
	{
		const std::string text = std::string(what ? what : "call") + " failed: " + (reason ? reason : "");
		if (ConsoleService* console = BoundConsole())
			console->Write(static_cast<Int32>(TARGETAUDIENCE::ALL), static_cast<Int32>(WRITEMETA::WARNING), text.c_str(), __FILE__, __LINE__);
		else
			std::fprintf(stderr, "%s\n", text.c_str());
	}
	catch (...)
	{
		// Out of memory while reporting: the failure value still reaches the caller.
	}
}
} // namespace sdk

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
