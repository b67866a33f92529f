// Fixtures of the unit tests, built on the shared HostTest: the test plug-ins registered, the
// module's code started in-process, and the spline visualisation registered.
#pragma once
#include <string>
#include "sdk/plugins.h"
#include "support/host_test.h"

namespace testsupport
{
// A test on a reset host with the test plug-ins registered (test_plugins.h), their counters at zero
// and no probes set.
class TestPluginsTest : public HostTest
{
protected:
	void SetUp() override;
	void TearDown() override;
};

// A module file name whose res/ folder is the project's own.
std::string ProjectModuleFile();

// A test of the module's code started in-process, the way the loader starts the module file: the
// entry's attach action with the host table and a module file name, then the system-initialisation
// message, so the module reads the resources in the res/ folder beside that name.
class ModuleTest : public HostTest
{
protected:
	// HostTest's set-up, and the start hook as on the first start after loading.
	void SetUp() override;
	// HostTest's tear-down, then the module ended whatever the test left: every start-up released,
	// what the host holds of it dropped, the start hook back to its first start.
	void TearDown() override;

	// Attaches the module with `file` as its file name and loads its resources; fails the test
	// fatally when the entry refuses either.
	static void StartUp(const std::string& file = ProjectModuleFile());
	// Releases every start-up so far, so the next StartUp binds and reads afresh.
	static void EndStartUps();
};

// The spline visualisation's data type, GUI library and custom GUI registered, as the start hook
// registers them; the module itself is started only by a test that calls StartUp.
class SplineVisTest : public ModuleTest
{
protected:
	void SetUp() override;

	CustomDataTypeClass* _class = nullptr;
	CustomGuiData* _gui = nullptr;
};
} // namespace testsupport
