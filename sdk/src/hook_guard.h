// For the SDK's own sources. Where the SDK calls a module's hooks for whoever called it, the host
// included (a custom data type's class hooks behind GeData, a typed data type's operations behind
// voduv::Data, the methods of an object's method tables behind ObjectRef and UiConversion, the start
// and message hooks behind c4d_main), the call runs through GuardedHook: an exception becomes one
// console line "<what> failed: <reason>" and the call answers its failure value, so it never
// unwinds through the host's frames. The host guards its own calls the same way
// (host/core/guard.h); the SDK cannot reach that header, hence this copy.
#pragma once
#include <exception>
#include <new>
#include <utility>
#include "sdk/voduv.h"

namespace sdk
{
// Writes "<what> failed: <reason>" to the host console, or to standard error while no host is
// bound. Never throws.
void ReportHookFailure(const char* what, const char* reason) noexcept;

template <typename R, typename F>
R GuardedHook(const char* what, R failure, F&& fn) noexcept
{
	try
	{
		return std::forward<F>(fn)();
	}
	catch (const std::bad_alloc&)
	{
		ReportHookFailure(what, "out of memory");
	}
	catch (const std::exception& e)
	{
		ReportHookFailure(what, e.what());
	}
	catch (...)
	{
		ReportHookFailure(what, "unknown exception");
	}
	return failure;
}

// For hooks that answer a voduv::Result: a throw answers out of memory for std::bad_alloc, else an
// unknown error "<what> failed: <reason>" (voduv::ThrownCallError), built only when the hook failed.
template <typename F>
auto GuardedHookResult(const char* what, F&& fn) noexcept -> decltype(std::forward<F>(fn)())
{
	try
	{
		return std::forward<F>(fn)();
	}
	catch (const std::bad_alloc&)
	{
		ReportHookFailure(what, "out of memory");
		return voduv::ThrownCallError(what, "out of memory", true, VODUV_SOURCE_LOCATION);
	}
	catch (const std::exception& e)
	{
		ReportHookFailure(what, e.what());
		return voduv::ThrownCallError(what, e.what(), false, VODUV_SOURCE_LOCATION);
	}
	catch (...)
	{
		ReportHookFailure(what, "unknown exception");
		return voduv::ThrownCallError(what, "unknown exception", false, VODUV_SOURCE_LOCATION);
	}
}

// For hooks that answer nothing.
template <typename F>
void GuardedHookVoid(const char* what, F&& fn) noexcept
{
	GuardedHook(what, 0, [&] {
		std::forward<F>(fn)();
		return 0;
	});
}
} // namespace sdk
