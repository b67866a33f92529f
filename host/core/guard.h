// No exception crosses the seam between host and module, in either direction. Every call the host
// makes into module code (plug-in, GUI and data type class hooks), and every host service the module
// calls, runs through Guarded: an exception becomes one console line naming the call, and the call
// answers its failure value (null, false, an error) instead.
#pragma once
#include <exception>
#include <new>
#include <utility>

namespace host
{
// Writes "<what> failed: <reason>" to the host console. Never throws.
void ReportGuardedFailure(const char* what, const char* reason) noexcept;

template <typename R, typename F>
R Guarded(const char* what, R failure, F&& fn) noexcept
{
	try
	{
		return std::forward<F>(fn)();
	}
	catch (const std::bad_alloc&)
	{
		ReportGuardedFailure(what, "out of memory");
	}
	catch (const std::exception& e)
	{
		ReportGuardedFailure(what, e.what());
	}
	catch (...)
	{
		ReportGuardedFailure(what, "unknown exception");
	}
	return failure;
}

// For calls that answer nothing.
template <typename F>
void GuardedVoid(const char* what, F&& fn) noexcept
{
	try
	{
		std::forward<F>(fn)();
	}
	catch (const std::bad_alloc&)
	{
		ReportGuardedFailure(what, "out of memory");
	}
	catch (const std::exception& e)
	{
		ReportGuardedFailure(what, e.what());
	}
	catch (...)
	{
		ReportGuardedFailure(what, "unknown exception");
	}
}
} // namespace host
