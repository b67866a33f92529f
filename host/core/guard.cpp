#include "host/core/guard.h"

#include <algorithm>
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

// What the exception being handled says, and whether it is an exhausted allocation. Inside a catch
// block only.
const char* CurrentReason(bool& outOfMemory) noexcept
{
	outOfMemory = false;
	try
	{
		throw;
	}
	catch (const std::bad_alloc&)
	{
		outOfMemory = true;
		return "out of memory";
	}
	catch (const std::exception& e)
	{
		return e.what();
	}
	catch (...)
	{
	}
	return "unknown exception";
}
} // namespace

void ReportCurrentException(const char* what) noexcept
{
	bool outOfMemory = false;
	const char* reason = CurrentReason(outOfMemory);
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

voduv::Error CurrentExceptionError(const char* what) noexcept
{
	bool outOfMemory = false;
	const char* reason = CurrentReason(outOfMemory);
	return voduv::ThrownCallError(what, reason, outOfMemory, VODUV_SOURCE_LOCATION);
}

std::string ModuleErrorText(const voduv::Error& error)
{
	const std::string& text = error.GetMessage().GetStdString();
	std::string line(text.data(), std::min(text.size(), kMaxModuleErrorText));
	for (char& c : line)
		if (c == '\n' || c == '\r')
			c = ' ';
	if (text.size() > kMaxModuleErrorText)
		line += "...";
	return line;
}
} // namespace host
