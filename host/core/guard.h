// No exception crosses the seam between host and module, in either direction. Every call the host
// makes into module code (plug-in, GUI and data type class hooks, typed data type operations, init
// callbacks and component hooks), and every host service the module calls, runs through Guarded:
// an exception becomes one console line naming the call, and the call answers its failure value
// (null, false, an error) instead.
#pragma once
#include <string>
#include <utility>
#include "sdk/voduv.h"

namespace host
{
// Writes "<what> failed: <reason>" to the host console for the exception being handled. Call it only
// inside a catch block. Never throws.
void ReportCurrentException(const char* what) noexcept;

// The error of the exception being handled, for a call that answers a voduv::Result: out of memory
// for std::bad_alloc, else an unknown error "<what> failed: <reason>". Call it only inside a catch
// block. Never throws.
voduv::Error CurrentExceptionError(const char* what) noexcept;

// An error the module answered, as text for one line of a message. The text is the module's own
// string, whose length the host cannot trust (a damaged module hands over garbage), so at most
// kMaxModuleErrorText bytes of it are copied, never the whole, and "..." marks the cut; line breaks
// become blanks.
constexpr size_t kMaxModuleErrorText = 256;
std::string ModuleErrorText(const voduv::Error& error);

template <typename R, typename F>
R Guarded(const char* what, R failure, F&& fn) noexcept
{
	try
	{
		return std::forward<F>(fn)();
	}
	catch (...)
	{
		ReportCurrentException(what);
		return failure;
	}
}

// For calls that answer nothing: true when the call returned normally.
template <typename F>
bool GuardedVoid(const char* what, F&& fn) noexcept
{
	try
	{
		std::forward<F>(fn)();
		return true;
	}
	catch (...)
	{
		ReportCurrentException(what);
		return false;
	}
}

// For calls that answer a voduv::Result: a throw answers the error CurrentExceptionError makes of
// it, built only when the call failed.
template <typename F>
auto GuardedResult(const char* what, F&& fn) noexcept -> decltype(std::forward<F>(fn)())
{
	try
	{
		return std::forward<F>(fn)();
	}
	catch (...)
	{
		ReportCurrentException(what);
		return CurrentExceptionError(what);
	}
}
} // namespace host
