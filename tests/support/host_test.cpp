/*
 * Gives every host test the same starting point and leak checks. ResetHost takes the host down in
 * a fixed order and then binds it afresh. SetUp and TearDown both call ResetHost. SetUp records
 * each live count right after its reset, and TearDown compares only the counts a test named
 * through ExpectNoLeak. Temporary folders belong to the fixture and are removed at the very end of
 * TearDown.
 */
#include "support/host_test.h"
#include <stdlib.h>
#include <cerrno>
#include <string>
#include <system_error>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/gui/attribute_view.h"
#include "host/gui/inspect.h"
#include "host/gui/windows.h"
#include "host/libraries/gradient_library.h"
#include "host/loader/loader.h"
#include "host/memory/allocator.h"
#include "host/plugins/registry.h"

namespace testsupport
{
void ResetHost()
{
	// Armed faults and refusals go first, so nothing in the teardown below is made to fail by a
	// test's leftover settings.
	host::ClearFaultInjection();
	host::ClearRefusals();
	// The module before the services: its end hook may still need every one of them.
	if (host::IsModuleLoaded())
		(void)host::UnloadModule();
	// GUIs and nodes go while the plug-ins that made them are still registered.
	host::CloseAttributeView();
	host::CloseAllDialogs();
	host::ResetDocuments();
	host::ReleaseAllPlugins();
	host::SetGradientLibraryMissing(false);
	host::SetSplineLibraryMissing(false);
	host::ClearConsole();
	host::SetConsoleEcho(nullptr);
	// A test may have bound a table of its own into the host's SDK copy.
	host::InitHost();
}

// Each kind reads one host counter. The final return is reached only for a value outside the enum.
int64_t CountLive(Live what)
{
	switch (what)
	{
		case Live::Blocks: return host::GetAllocatorStats().liveBlocks;
		case Live::Dialogs: return host::LiveDialogHandles();
		case Live::UserAreas: return host::LiveUserAreaHandles();
		case Live::Gradients: return host::LiveGradientCount();
		case Live::Curves: return host::LiveSplineCount();
	}
	return 0;
}

namespace
{
// Gives the text a failed leak expectation prints, one message per kind of count.
const char* Leaked(Live what)
{
	switch (what)
	{
		case Live::Blocks: return "a block leaked";
		case Live::Dialogs: return "a dialog leaked";
		case Live::UserAreas: return "a user area leaked";
		case Live::Gradients: return "a gradient leaked";
		case Live::Curves: return "a curve leaked";
	}
	return "";
}
} // namespace

// mkdtemp replaces the trailing XXXXXX in the string's own buffer, so the final name is only known
// after the call. On failure it throws with errno.
TempDir::TempDir()
{
	std::string name = (std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX").string();
	if (!mkdtemp(name.data()))
		throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
	_path = name;
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempDir::~TempDir()
{
	std::error_code ignored;
	std::filesystem::remove_all(_path, ignored);
}

// The counts are taken after the reset, so the baseline is whatever a freshly reset host already
// holds, not zero.
void HostTest::SetUp()
{
	ResetHost();
	for (int i = 0; i < kLiveKinds; ++i)
		_atStart[i] = CountLive(static_cast<Live>(i));
}

void HostTest::TearDown()
{
	// The reset comes before the comparison, so whatever the reset frees (module, dialogs,
	// documents, plug-ins) has already been counted as gone.
	ResetHost();
	for (int i = 0; i < kLiveKinds; ++i)
	{
		if (_checked[i])
		{
			EXPECT_EQ(CountLive(static_cast<Live>(i)), _atStart[i]) << Leaked(static_cast<Live>(i));
		}
	}
	// Folders go last, after the reset has unloaded any module a test may have copied into one.
	_tempDirs.clear();
}

int64_t HostTest::AtStart(Live what) const { return _atStart[static_cast<int>(what)]; }

// Only sets flags. Repeated calls add to the set, and naming a kind twice changes nothing.
void HostTest::ExpectNoLeak(std::initializer_list<Live> what)
{
	for (Live w : what)
		_checked[static_cast<int>(w)] = true;
}

std::filesystem::path HostTest::NewTempDir()
{
	// Each TempDir lives on the heap because it cannot be copied, and the vector keeps it alive
	// until TearDown.
	_tempDirs.push_back(std::make_unique<TempDir>());
	return _tempDirs.back()->Path();
}
} // namespace testsupport
