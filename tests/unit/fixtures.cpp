#include "fixtures.h"
#include <cstdint>
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/resources/resources.h"
#include "sdk/entry.h"
#include "sdk/host_table.h"
#include "splvis/splinevis.h"
#include "tarvo.h"
#include "test_plugins.h"

namespace testsupport
{
void TestPluginsTest::SetUp()
{
	HostTest::SetUp();
	testplugins::ProbeWrite = nullptr;
	testplugins::ProbeRead = nullptr;
	ASSERT_TRUE(testplugins::RegisterTestPlugins());
	testplugins::ResetCounters();
}

void TestPluginsTest::TearDown()
{
	// A probe may capture the test's locals; none may run once the test is over.
	testplugins::ProbeWrite = nullptr;
	testplugins::ProbeRead = nullptr;
	HostTest::TearDown();
}

std::string ProjectModuleFile() { return std::string(TARVO_SOURCE_DIR) + "/tarvo.xdl64"; }

void ModuleTest::SetUp()
{
	HostTest::SetUp();
	ResetStartHookForTesting();
}

void ModuleTest::TearDown()
{
	HostTest::TearDown();
	EndStartUps();
	host::RunUnloadHooks();
	ResetStartHookForTesting();
	host::InitHost();
}

void ModuleTest::StartUp(const std::string& file)
{
	ASSERT_EQ(c4d_main(ENTRY_ACTION_ATTACH, const_cast<HostTable*>(host::GetHostTable()), nullptr, const_cast<char*>(file.c_str())),
		ENTRY_OK);
	ASSERT_EQ(c4d_main(ENTRY_ACTION_MESSAGE, reinterpret_cast<void*>(static_cast<intptr_t>(ENTRY_MESSAGE_SYSTEM_INIT)), nullptr, nullptr),
		ENTRY_OK)
		<< host::LastResourceError();
}

void ModuleTest::EndStartUps()
{
	// Tests start up at most a few times; the entry answers a surplus end without ending twice.
	for (int i = 0; i < 4; ++i)
		c4d_main(ENTRY_ACTION_END, nullptr, nullptr, nullptr);
}

void SplineVisTest::SetUp()
{
	ModuleTest::SetUp();
	ASSERT_TRUE(RegisterSplineVis());
	_class = host::FindDataTypeClass(CUSTOMDATATYPE_SPLINEVIS);
	ASSERT_NE(_class, nullptr);
	_gui = host::FindCustomGui(CUSTOMGUI_SPLINEVIS);
	ASSERT_NE(_gui, nullptr);
}
} // namespace testsupport
