// The host console.
#pragma once
#include "sdk/string.h"
#include "sdk/types.h"

enum class TARGETAUDIENCE : Int32
{
	DEBUGGER = 1,
	DEVELOPERS = 2,
	USERS = 4,
	RELEASE = 8,
	ALL = 14,
};

enum class WRITEMETA : Int32
{
	NONE = 0,
	DEFAULT = 1,
	WARNING = 2,
	CRITICAL = 4,
	NONEWLINE = 8,
};

// One console line for the given audience, tagged with where it was written.
void WriteToDefaultLogger(TARGETAUDIENCE audience, WRITEMETA meta, const String& text, SourceLocation where);

namespace voduv
{
// The host's debug stop: a critical console message headed by its source location. The host breaks
// into a debugger only when its debug-break setting is on (never in the stand-in).
void DebugStop(const char* text, SourceLocation where);
// A failed internal invariant of the SDK; reported like a debug stop.
void DebugAssert(Bool condition, const char* text, SourceLocation where);
} // namespace voduv
