#include "host/core/guard.h"

#include <exception>
#include <new>
#include <string>

#include "host/core/host.h"

namespace host
{
namespace
{
// Set while a report is being written: when the console itself is what fails, its own guard would
// report again, without end.
thread_local bool t_reporting = false;
} // namespace

void ReportCurrentException(const char* what) noexcept
{
	const char* reason = "unknown exception";
	try
	{
		throw;
	}
	catch (const std::bad_alloc&)
	{
		reason = "out of memory";
	}
	catch (const std::exception& e)
	{
		reason = e.what();
	}
	catch (...)
	{
	}
	if (t_reporting)
		return;
	t_reporting = true;
	try
	{
		std::string text = std::string(what ? what : "call") + " failed: " + (reason ? reason : "");
		// All audiences, warning: the call is reported, the host goes on.
		GetConsoleService().Write(14, 2, text.c_str(), __FILE__, __LINE__);
	}
	catch (...)
	{
		// Out of memory while reporting: the failure value still reaches the caller.
	}
	t_reporting = false;
}
} // namespace host
