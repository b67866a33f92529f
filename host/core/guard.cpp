#include "host/core/guard.h"

#include <string>

#include "host/core/host.h"

namespace host
{
void ReportGuardedFailure(const char* what, const char* reason) noexcept
{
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
}
} // namespace host
