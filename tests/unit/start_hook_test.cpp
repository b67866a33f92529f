// The start hook, in-process: the order of its registrations as the host records them, which
// failures stop the start, the once-only data type step and the stored registration result.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "sdk/entry.h"
#include "sdk/resource.h"
#include "tarvo.h"
#include "fixtures.h"

namespace
{
using Registration = std::pair<std::string, Int32>; // kind, id

const Registration kTag{"tag", 1001165};
const Registration kSplineVisType{"datatype", 6942070};
const Registration kSplineVisLibrary{"library", 6942069};
const Registration kSplineVisGui{"customgui", 6942069};
const Registration kMeinType{"datatype", 1053872};
const Registration kMeinLibrary{"library", 1053486};
const Registration kMeinGui{"customgui", 1053486};

const char* const kLibraryError = "Illegal state: Condition isLibraryInstalled == true not fulfilled. ";

std::vector<Registration> Registrations()
{
	std::vector<Registration> out;
	for (const host::PluginInfo& p : host::ListPlugins())
		out.emplace_back(p.kind, p.id);
	return out;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
	return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The module attached in-process with the project's res/ as its resource folder, as the host does
// before it sends the start action.
class StartHookTest : public testsupport::ModuleTest
{
protected:
	void SetUp() override
	{
		ModuleTest::SetUp();
		StartUp();
		if (HasFatalFailure())
			return;
		ASSERT_TRUE(Registrations().empty());
	}
};

TEST_F(StartHookTest, RegistersEverythingInItsFixedOrder)
{
	EXPECT_EQ(c4d_main(ENTRY_ACTION_START, nullptr, nullptr, nullptr), ENTRY_OK);
	const std::vector<Registration> expected{kTag, kSplineVisType, kSplineVisLibrary, kSplineVisGui, kMeinType, kMeinLibrary, kMeinGui};
	EXPECT_EQ(Registrations(), expected);
	EXPECT_TRUE(GetStartRegistrationResult().IsSuccess());
}

// One row: the ids the host refuses, and what the start hook then does.
struct RefusalCase
{
	const char* name;
	std::vector<Int32> refused;
	bool started;
	std::vector<Registration> registered;
	const char* storedError; // null: the stored result is a success
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class StartHookRefusal : public StartHookTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(StartHookRefusal, StopsOnlyForTheTagAndTheSplineVisualisation)
{
	const RefusalCase& c = GetParam();
	for (Int32 id : c.refused)
		host::RefuseRegistration(id);

	EXPECT_EQ(PluginStart(), c.started);
	EXPECT_EQ(Registrations(), c.registered);
	const voduv::Result<void> stored = GetStartRegistrationResult();
	if (!c.storedError)
	{
		EXPECT_TRUE(stored.IsSuccess()) << stored.GetError().GetMessage().GetStdString();
		return;
	}
	ASSERT_TRUE(stored.IsError());
	EXPECT_EQ(stored.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
	EXPECT_STREQ(stored.GetError().GetClassId(), "net.voduv.error.illegalstate");
	EXPECT_EQ(stored.GetError().GetMessage().GetStdString(), c.storedError);
	ASSERT_NE(stored.GetError().GetLocation().file, nullptr);
	EXPECT_TRUE(EndsWith(stored.GetError().GetLocation().file, "source/splvis/meindatatype/customgui_meindatatype.cpp"))
		<< stored.GetError().GetLocation().file;
	EXPECT_GT(stored.GetError().GetLocation().line, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartHookRefusal,
	::testing::Values(
		// The tag first: nothing else is even tried.
		RefusalCase{"Tag", {1001165}, false, {}, nullptr},
		// The spline visualisation stops the start; the tag stays registered, nothing of MeinDataType.
		RefusalCase{"SplineVisDataType", {6942070}, false, {kTag}, nullptr},
		RefusalCase{"SplineVisGui", {6942069}, false, {kTag, kSplineVisType}, nullptr},
		// The GUI registration runs after the data type's and its result replaces the stored one.
		RefusalCase{"MeinDataType", {1053872}, true, {kTag, kSplineVisType, kSplineVisLibrary, kSplineVisGui, kMeinLibrary, kMeinGui}, nullptr},
		RefusalCase{"MeinDataTypeGui", {1053486}, true, {kTag, kSplineVisType, kSplineVisLibrary, kSplineVisGui, kMeinType}, kLibraryError},
		RefusalCase{"BothMeinDataTypeRegistrations", {1053872, 1053486}, true, {kTag, kSplineVisType, kSplineVisLibrary, kSplineVisGui}, kLibraryError}),
	[](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(StartHookTest, ALaterStartRegistersAllButTheMeinDataTypeAgain)
{
	ASSERT_TRUE(PluginStart());
	ASSERT_EQ(Registrations().size(), 7u);

	// The host forgets every registration; a second start re-registers what it calls on every run.
	host::ReleaseAllPlugins();
	ASSERT_TRUE(Registrations().empty());
	EXPECT_TRUE(PluginStart());
	const std::vector<Registration> again{kTag, kSplineVisType, kSplineVisLibrary, kSplineVisGui, kMeinLibrary, kMeinGui};
	EXPECT_EQ(Registrations(), again);

	// Its stored result now comes from the GUI registration alone.
	host::ReleaseAllPlugins();
	host::RefuseRegistration(1053486);
	EXPECT_TRUE(PluginStart());
	EXPECT_EQ(GetStartRegistrationResult().GetError().GetMessage().GetStdString(), kLibraryError);
	host::ClearRefusals();
	host::ReleaseAllPlugins();
	EXPECT_TRUE(PluginStart());
	EXPECT_TRUE(GetStartRegistrationResult().IsSuccess());
}

TEST_F(StartHookTest, AFailedStartDoesNotUseUpTheDataTypeStep)
{
	// A start that stops at the spline visualisation never reached the data type step, so the next
	// start still makes it.
	host::RefuseRegistration(6942069);
	ASSERT_FALSE(PluginStart());
	host::ClearRefusals();
	host::ReleaseAllPlugins();
	EXPECT_TRUE(PluginStart());
	const std::vector<Registration> expected{kTag, kSplineVisType, kSplineVisLibrary, kSplineVisGui, kMeinType, kMeinLibrary, kMeinGui};
	EXPECT_EQ(Registrations(), expected);
}

} // namespace
