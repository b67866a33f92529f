// The attribute view: a tag parameter shown in its custom GUI, edits stored back into the
// parameter, and the GUI freed when the view closes.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/gui/attribute_view.h"
#include "host/documents/documents.h"
#include "host/gui/gui.h"
#include "host/gui/layout.h"
#include "host/gui/input.h"
#include "host/gui/snapshot.h"
#include "host/gui/inspect.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/resources/resources.h"
#include "host/session/session.h"
#include "sdk/dialog.h"
#include "sdk/memory.h"
#include "sdk/plugins.h"
#include "test_plugins.h"
#include "fixtures.h"

namespace
{
using testplugins::ID_NUMBER;
using testplugins::ID_POINTS;
using testplugins::MakeNumber;
using testplugins::MakePoints;
using testplugins::NumberValue;
using testplugins::PointsValue;

// kTag is the id RegisterTagPlugin and CreateTag use. The GUI ids below are the ones the
// description's parameters name. Only kNumberGui and kPointsGui get a library from Install.
// kGuiWithoutLibrary is registered as a plugin only, kUnregisteredGui is neither installed nor
// registered, and kSwitchGui is registered only inside the layout-switch test.
constexpr Int32 kTag = 1900110;
// The same name goes into the description added in SetUp and into RegisterTagPlugin, which is how
// the tag gets the parameters listed there.
constexpr const char* kDescription = "Tattrviewtest";
constexpr Int32 kNumberGui = 1900120;
constexpr Int32 kPointsGui = 1900121;
constexpr Int32 kGuiWithoutLibrary = 1900122;
constexpr Int32 kUnregisteredGui = 1900123;
constexpr Int32 kSwitchGui = 1900124;

// Parameters of the test tag.
constexpr Int32 kPoints = 300;      // ID_POINTS in kPointsGui
constexpr Int32 kNumber = 301;      // ID_NUMBER in kNumberGui
constexpr Int32 kReal = 302;        // DA_REAL: no custom GUI
// Install is never called for kGuiWithoutLibrary, so its plugin is registered but ShowTagParameter
// reports the missing library.
constexpr Int32 kNoLibrary = 303;   // ID_NUMBER in a GUI without a library
constexpr Int32 kUnregistered = 304; // ID_NUMBER in a GUI nobody registered

// A shared record that the test GUIs, their plugins and the tag write to and the tests read. SetUp
// assigns a fresh Journal, so every count starts at zero in each test.
struct Journal
{
	// Dialog callbacks in call order. NumberDialog::SetData calls InitValues itself, which is why
	// showing yields CreateLayout, InitValues, SetData, InitValues.
	std::vector<std::string> calls;
	// alive is constructions minus destructions, and TearDown expects 0. allocs counts every
	// Alloc, including refused ones. frees counts every Free, even one with null arguments.
	// tagMessages counts ViewTag::Message calls, which is how tests see that a store reached the
	// tag.
	int alive = 0, allocs = 0, frees = 0, tagMessages = 0;
	// When set, Alloc returns null before constructing anything.
	bool failAlloc = false;
	// When set, NumberDialog::CreateLayout adds its field and then reports failure, so the view
	// must free a GUI that was already allocated.
	bool failLayout = false;
	// A copy of the container the last NumberDialog was built with, so a test can check which
	// description settings Alloc passed on.
	BaseContainer settings;
	// When set, NumberDialog sends a plain Float as its action value instead of number custom
	// data, so the view's type check can be exercised.
	bool wrongTypeAction = false;
};

// A function-local static, created on first use and shared by every plugin class and test in this
// file.
Journal& J()
{
	static Journal j;
	return j;
}

class ViewTag : public TagData
{
public:
	static NodeData* Alloc() { return NewObjClear(ViewTag); }
	// Counts every message and then defers to TagData, so counting does not change the tag's
	// behaviour. SetUp zeroes the count after writing the start values.
	Bool Message(GeListNode* node, Int32 type, void* data) override
	{
		++J().tagMessages;
		return TagData::Message(node, type, data);
	}
};

// Shows a number value in one number field, as a number GUI of a module does.
class NumberDialog : public iCustomGui
{
public:
	// Counts itself alive and keeps the settings the view's Alloc passed in.
	NumberDialog(const BaseContainer& settings, BasePlugin* plugin) : iCustomGui(settings, plugin)
	{
		++J().alive;
		J().settings = settings;
	}
	~NumberDialog() override { --J().alive; }
	// Fails when field 1000 could not be added or when failLayout is set. Either way the view gets
	// false from the layout step.
	Bool CreateLayout() override
	{
		J().calls.push_back("CreateLayout");
		return AddEditNumberArrows(1000, 0, 100, 10) != nullptr && !J().failLayout;
	}
	// The -100 to 100 range set here is what clamps an edit of 1e9 to a stored 100 in
	// NumberEditsAndResetsAreStored.
	Bool InitValues() override
	{
		J().calls.push_back("InitValues");
		return SetFloat(1000, _value, -100.0, 100.0, 1.0, FORMAT_FLOAT, 0.0, 0.0, false, 0);
	}
	// Only field 1000 is handled. A reset yields 0 and any other action takes the field's value.
	// The incoming message is copied so its other fields travel on. The id is replaced with this
	// GUI's own id, and the value is wrapped as number data. The wrong-type variant sends a plain
	// Float, which the view refuses.
	Bool Command(Int32 id, const BaseContainer& msg) override
	{
		if (id != 1000)
			return false;
		_value = msg.GetBool(BFM_ACTION_RESET) ? 0.0 : msg.GetFloat(BFM_ACTION_VALUE);
		BaseContainer action(msg);
		action.SetInt32(BFM_ACTION_ID, GetId());
		action.SetData(BFM_ACTION_VALUE, J().wrongTypeAction ? GeData(_value) : MakeNumber(_value));
		SendParentMessage(action, false);
		return true;
	}
	// A value that is not number data is rejected and _value is left as it was. Otherwise the
	// value is taken and InitValues refreshes the field, so the shown number follows every stored
	// value.
	Bool SetData(const TriState<GeData>& tristate) override
	{
		J().calls.push_back("SetData");
		const NumberValue* v = tristate.GetValue().GetCustomDataType<NumberValue>(ID_NUMBER);
		if (!v)
			return false;
		_value = v->value;
		InitValues();
		return true;
	}
	// A single-value tri-state of the current number. AttributeViewValue reads the GUI through
	// this.
	TriState<GeData> GetData() override
	{
		TriState<GeData> t;
		t.Add(MakeNumber(_value));
		return t;
	}

private:
	// Stays 0 until the view passes the stored value in through SetData.
	Float _value = 0.0;
};

// Appends every left click (in local coordinates) to the shown points and reports it.
class ClickArea : public GeUserArea
{
public:
	// Mouse coordinates arrive global and are made local first, so a click 120,30 into the area
	// appends Vector(120, 30, 0). Without a points target, or when the append fails, nothing is
	// sent. The action carries only the area id, and PointsDialog::Command adds the value.
	Bool InputEvent(const BaseContainer& msg) override
	{
		Int32 x = msg.GetInt32(BFM_INPUT_X), y = msg.GetInt32(BFM_INPUT_Y);
		Global2Local(&x, &y);
		if (!points || points->points.Append(Vector(x, y, 0.0)).IsError())
			return false;
		BaseContainer action(BFM_ACTION);
		action.SetInt32(BFM_ACTION_ID, GetId());
		SendParentMessage(action);
		return true;
	}
	// Set by PointsDialog to the points inside its own _value, so clicks edit the dialog's value
	// in place.
	PointsValue* points = nullptr;
};

class PointsDialog : public iCustomGui
{
public:
	// _value starts as default points data, and the area is pointed into it. SetData later copies
	// into this same data rather than assigning _value, so the area keeps writing into the value
	// the dialog reports.
	PointsDialog(const BaseContainer& settings, BasePlugin* plugin) : iCustomGui(settings, plugin), _value(ID_POINTS, DEFAULTVALUE)
	{
		++J().alive;
		_area.points = _value.GetCustomDataType<PointsValue>(ID_POINTS);
	}
	~PointsDialog() override { --J().alive; }
	// One group holding user area 3000 with BFH_SCALEFIT. The session test shows it at 0,0 size
	// 500x50, the full view width. AttachUserArea routes the area's input to _area.
	Bool CreateLayout() override
	{
		GroupBegin(1000, BFH_SCALEFIT | BFV_FIT, 1, 1, "", 0);
		GroupSpace(5, 5);
		AttachUserArea(_area, AddUserArea(3000, BFH_SCALEFIT, 400, 50), 4);
		GroupEnd();
		return true;
	}
	// Reached after ClickArea reports a click. The whole points value goes into the action message
	// under this GUI's id. That copy is one of the two that
	// AClickCopiesTheValueOnlyWhereTheRoadOfAnEventAsks counts.
	Bool Command(Int32 id, const BaseContainer& msg) override
	{
		if (id != 3000)
			return false;
		BaseContainer action(msg);
		action.SetInt32(BFM_ACTION_ID, GetId());
		action.SetData(BFM_ACTION_VALUE, _value);
		SendParentMessage(action, false);
		return true;
	}
	// A missing points value on either side is ignored and reported as success. Otherwise the
	// dialog's points are replaced by the given ones, and the result is false only if the copy
	// fails.
	Bool SetData(const TriState<GeData>& tristate) override
	{
		J().calls.push_back("SetData");
		const PointsValue* v = tristate.GetValue().GetCustomDataType<PointsValue>(ID_POINTS);
		PointsValue* mine = _value.GetCustomDataType<PointsValue>(ID_POINTS);
		if (!v || !mine)
			return true;
		return mine->points.CopyFrom(v->points).IsSuccess();
	}
	TriState<GeData> GetData() override
	{
		TriState<GeData> t;
		t.Add(_value);
		return t;
	}

private:
	GeData _value;
	ClickArea _area;
};

// A bare base custom GUI, used only to read SupportLayoutSwitch from a dialog built directly.
class SwitchDialog : public iBaseCustomGui
{
public:
	SwitchDialog(const BaseContainer& settings, BasePlugin* plugin) : iBaseCustomGui(settings, plugin) {}
};

// One CustomGuiData per dialog class and GUI id, so several GUI plugins share the same Alloc and
// Free logic.
template <typename Dialog, Int32 Id>
class GuiPlugin : public CustomGuiData
{
public:
	Int32 GetId() override { return Id; }
	// Every call is counted, even when failAlloc makes it return null. If the new dialog yields no
	// CDialog handle, the dialog is deleted and null is returned, so no half-made GUI outlives the
	// call.
	CDialog* Alloc(const BaseContainer& settings) override
	{
		++J().allocs;
		if (J().failAlloc)
			return nullptr;
		Dialog* dlg = NewObjClear(Dialog, settings, GetPlugin());
		if (!dlg)
			return nullptr;
		CDialog* handle = dlg->Get();
		if (!handle)
			DeleteObj(dlg);
		return handle;
	}
	// Every call is counted, even one with a null dialog or userdata, which returns without
	// deleting. The cast goes through GeDialog on the assumption that userdata is the GeDialog
	// part of a dialog of this class.
	void Free(CDialog* dlg, void* userdata) override
	{
		++J().frees;
		if (!dlg || !userdata)
			return;
		Dialog* gui = static_cast<Dialog*>(static_cast<GeDialog*>(userdata));
		DeleteObj(gui);
	}
};

using NumberGuiPlugin = GuiPlugin<NumberDialog, kNumberGui>;
using PointsGuiPlugin = GuiPlugin<PointsDialog, kPointsGui>;
using NoLibraryGuiPlugin = GuiPlugin<NumberDialog, kGuiWithoutLibrary>;
using SwitchGuiPlugin = GuiPlugin<SwitchDialog, kSwitchGui>;

// These libraries are handed to InstallLibrary by address in Install.
CustomGuiLib g_numberLib, g_pointsLib;

// The library is zeroed, FillBaseCustomGui fills its base entries, and it is installed under the
// GUI's id. A GUI skipped here gives the "no function library with the base entries" error.
bool Install(Int32 id, CustomGuiLib& lib)
{
	ClearMem(&lib, sizeof(lib), 0);
	FillBaseCustomGui(lib);
	return InstallLibrary(id, &lib, 1000, sizeof(lib));
}

class AttributeViewTest : public testsupport::TestPluginsTest
{
protected:
	// Each parameter row gives its id, data type, custom GUI id and name. RegisterTagPlugin names
	// kDescription, which AddHostDescription has just added.
	void SetUp() override
	{
		TestPluginsTest::SetUp();
		J() = Journal();
		host::Description d;
		d.name = kDescription;
		d.params = {
			{kPoints, ID_POINTS, kPointsGui, "Points", ""},
			{kNumber, ID_NUMBER, kNumberGui, "Number", ""},
			{kReal, DA_REAL, 0, "Real", ""},
			{kNoLibrary, ID_NUMBER, kGuiWithoutLibrary, "No library", ""},
			{kUnregistered, ID_NUMBER, kUnregisteredGui, "Unregistered", ""},
		};
		host::AddHostDescription(d);
		ASSERT_TRUE(RegisterTagPlugin(kTag, "View tag", TAG_VISIBLE, &ViewTag::Alloc, kDescription, nullptr, 0));
		ASSERT_TRUE(Install(kNumberGui, g_numberLib));
		ASSERT_TRUE(Install(kPointsGui, g_pointsLib));
		ASSERT_TRUE(RegisterCustomGuiPlugin("Number GUI", 0, NewObjClear(NumberGuiPlugin)));
		ASSERT_TRUE(RegisterCustomGuiPlugin("Points GUI", 0, NewObjClear(PointsGuiPlugin)));
		ASSERT_TRUE(RegisterCustomGuiPlugin("No library", 0, NewObjClear(NoLibraryGuiPlugin)));

		// The tag starts with one point (1, 2, 3) and the number 4.5, the values later assertions
		// compare against.
		BaseObject* op = host::AddObject(host::GetActiveDocumentNode(), "Cube");
		std::string error;
		_tag = host::CreateTag(op, kTag, &error);
		ASSERT_NE(_tag, nullptr) << error;
		ASSERT_NE(host::GetTagData(_tag)->SetData(kPoints, MakePoints({Vector(1, 2, 3)}, 0)), nullptr);
		ASSERT_NE(host::GetTagData(_tag)->SetData(kNumber, MakeNumber(4.5)), nullptr);
		// Live dialog handles before any view exists, so TearDown can check that the view leaves
		// none behind.
		_dialogs = host::LiveDialogHandles();
		// The SetData calls above sent messages to the tag, so the count is zeroed to cover only
		// what each test does.
		J().tagMessages = 0;
	}

	void TearDown() override
	{
		// Closing first makes the view free its GUI before alive and the dialog handles are
		// checked.
		host::CloseAttributeView();
		EXPECT_EQ(J().alive, 0) << "every GUI the view made was freed";
		EXPECT_EQ(host::LiveDialogHandles(), _dialogs);
		TestPluginsTest::TearDown();
	}

	std::vector<Vector> StoredPoints()
	{
		// Gives an empty list when the parameter does not hold points data.
		const PointsValue* v = host::GetTagData(_tag)->GetData(kPoints).GetCustomDataType<PointsValue>(ID_POINTS);
		std::vector<Vector> out;
		if (v)
			for (const Vector& p : v->points)
				out.push_back(p);
		return out;
	}

	Float StoredNumber()
	{
		// Gives -1 when the parameter does not hold number data.
		const NumberValue* v = host::GetTagData(_tag)->GetData(kNumber).GetCustomDataType<NumberValue>(ID_NUMBER);
		return v ? v->value : -1.0;
	}

	Float ShownNumber()
	{
		// Reads the first number field in the view's dialog, or -1 when there is none.
		for (const host::GadgetInfo& g : host::DialogGadgets(host::AttributeViewDialog()))
			if (g.kind == host::GadgetKind::NumberArrows)
				return g.value;
		return -1.0;
	}

	BaseTag* _tag = nullptr;
	int64_t _dialogs = 0;
};

TEST_F(AttributeViewTest, ShowingAllocatesLaysOutAndPassesTheValue)
{
	ASSERT_EQ(host::ShowTagParameter(_tag, kNumber).message(), "");
	EXPECT_TRUE(host::IsAttributeViewShown());
	// The stored value reaches the GUI only after its layout and first InitValues, through
	// SetData.
	EXPECT_EQ(J().calls, (std::vector<std::string>{"CreateLayout", "InitValues", "SetData", "InitValues"}));
	EXPECT_EQ(J().settings.GetInt32(DESC_CUSTOMGUI), kNumberGui) << "Alloc gets the description settings";
	EXPECT_EQ(J().settings.GetInt32(DESC_ANIMATE), DESC_ANIMATE_ON);
	EXPECT_EQ(host::AttributeViewGui(), kNumberGui);
	EXPECT_EQ(host::AttributeViewParameter(), kNumber);
	EXPECT_EQ(ShownNumber(), 4.5);
	EXPECT_EQ(host::DialogOwner(host::AttributeViewDialog())->GetId(), kNumber);
	const host::GuiRect r = host::DialogWindowRect(host::AttributeViewDialog());
	EXPECT_EQ(r.x, 0);
	EXPECT_EQ(r.y, 0);
	EXPECT_EQ(r.w, host::kAttributeViewWidth);
	TriState<GeData> value;
	ASSERT_TRUE(host::AttributeViewValue(&value));
	EXPECT_EQ(value.GetValue(), MakeNumber(4.5));
	EXPECT_EQ(J().tagMessages, 0) << "showing changes nothing";

	// Showing another parameter frees the first GUI.
	ASSERT_EQ(host::ShowTagParameter(_tag, kPoints).message(), "");
	// The number GUI has been freed once, and the one live dialog is the new points GUI.
	EXPECT_EQ(J().frees, 1);
	EXPECT_EQ(J().alive, 1);
	host::CloseAttributeView();
	EXPECT_EQ(J().frees, 2);
	EXPECT_FALSE(host::IsAttributeViewShown());
	EXPECT_EQ(host::AttributeViewDialog(), nullptr);
}

TEST_F(AttributeViewTest, AClickInTheGuiIsStoredInTheParameter)
{
	ASSERT_EQ(host::ShowTagParameter(_tag, kPoints).message(), "");
	std::vector<host::GadgetInfo> gadgets = host::DialogGadgets(host::AttributeViewDialog());
	const host::GadgetInfo* area = nullptr;
	for (const auto& g : gadgets)
		if (g.kind == host::GadgetKind::UserArea)
			area = &g;
	ASSERT_NE(area, nullptr);
	EXPECT_EQ(area->rect.w, host::kAttributeViewWidth) << "the scale-fit area fills the view";
	J().calls.clear();

	// A click 120 right of and 30 below the area's corner, which ClickArea turns into the local
	// point (120, 30).
	const host::ClickResult r = host::Click(area->rect.x + 120, area->rect.y + 30, BFM_INPUT_MOUSELEFT, false);
	ASSERT_TRUE(r.consumed);
	EXPECT_EQ(StoredPoints(), (std::vector<Vector>{Vector(1, 2, 3), Vector(120, 30, 0)}));
	// One store means one tag message. The view then hands the stored value back, so SetData is
	// the only callback.
	EXPECT_EQ(J().tagMessages, 1);
	EXPECT_EQ(host::AttributeViewStores(), 1);
	// After the event the view passes the stored value back to the GUI.
	EXPECT_EQ(J().calls, std::vector<std::string>{"SetData"});
}

// A click copies the shown value where the road of one event asks for it: into the GUI's action
// message (the GUI's copy) and into the parameter (the data type's copy). Passing the stored value
// back to the GUI lends it instead of copying it again, and a value given to a tri-state is kept as
// it is: with large values every copy counts, at every click.
TEST_F(AttributeViewTest, AClickCopiesTheValueOnlyWhereTheRoadOfAnEventAsks)
{
	ASSERT_EQ(host::ShowTagParameter(_tag, kPoints).message(), "");
	const int before = testplugins::Count().pointsCopies;
	ASSERT_TRUE(host::Click(120, 30, BFM_INPUT_MOUSELEFT, false).consumed);
	// The two counted copies are the one into the action message and the one into the parameter.
	EXPECT_EQ(testplugins::Count().pointsCopies - before, 2);
	EXPECT_EQ(StoredPoints(), (std::vector<Vector>{Vector(1, 2, 3), Vector(120, 30, 0)})) << "the lent value is back";
	TriState<GeData> shown;
	ASSERT_TRUE(host::AttributeViewValue(&shown));
	EXPECT_EQ(shown.GetValue().GetCustomDataType<PointsValue>(ID_POINTS)->points.GetCount(), 2) << "and the GUI has it";

	const int given = testplugins::Count().pointsCopies;
	TriState<GeData> tri;
	tri.Add(MakePoints({Vector(1, 1, 1)}, 5));
	// Adding a value to a tri-state must not copy it, and its label 5 survives unchanged.
	EXPECT_EQ(testplugins::Count().pointsCopies, given);
	EXPECT_EQ(tri.GetValue().GetCustomDataType<PointsValue>(ID_POINTS)->label, 5);
}

TEST_F(AttributeViewTest, NumberEditsAndResetsAreStored)
{
	ASSERT_EQ(host::ShowTagParameter(_tag, kNumber).message(), "");
	CDialog* dlg = host::AttributeViewDialog();

	// Three edits give three stores. 1e9 lands at the field's maximum of 100, and a reset stores
	// 0.
	ASSERT_TRUE(host::EditNumber(dlg, 1000, 7.25));
	EXPECT_EQ(StoredNumber(), 7.25);
	ASSERT_TRUE(host::EditNumber(dlg, 1000, 1e9));
	EXPECT_EQ(StoredNumber(), 100.0) << "the field's limits apply";
	EXPECT_EQ(ShownNumber(), 100.0);
	ASSERT_TRUE(host::ResetNumber(dlg, 1000));
	EXPECT_EQ(StoredNumber(), 0.0);
	EXPECT_EQ(ShownNumber(), 0.0) << "the refreshed GUI shows what was stored";
	EXPECT_EQ(J().tagMessages, 3);
	EXPECT_EQ(host::AttributeViewStores(), 3);
}

TEST_F(AttributeViewTest, AValueOfAnotherTypeIsRefusedAndTheGuiShowsTheStoredOne)
{
	ASSERT_EQ(host::ShowTagParameter(_tag, kNumber).message(), "");
	J().wrongTypeAction = true;
	// The Float value is refused, so the tag gets no message, 4.5 stays stored, and the GUI is set
	// back to 4.5.
	ASSERT_TRUE(host::EditNumber(host::AttributeViewDialog(), 1000, 9.0));
	EXPECT_EQ(StoredNumber(), 4.5);
	EXPECT_EQ(J().tagMessages, 0);
	EXPECT_EQ(host::AttributeViewRefusals(), 1);
	EXPECT_EQ(ShownNumber(), 4.5);
}

TEST_F(AttributeViewTest, ParametersThatCannotBeShownGiveAnError)
{
	struct Case
	{
		Int32 param;
		bool failAlloc, failLayout;
		const char* error;
	};
	const Case cases[] = {
		{kReal, false, false, "parameter 302 (type 19) names no custom GUI"},
		{kNoLibrary, false, false, "custom GUI 1900122 has no function library with the base entries"},
		{kUnregistered, false, false, "custom GUI 1900123 is not registered"},
		{999, false, false, "the tag has no parameter 999"},
		{kNumber, true, false, "custom GUI 1900120 could not create its dialog"},
		{kNumber, false, true, "custom GUI 1900120 could not lay out its dialog"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.error);
		// The points GUI is shown first in each pass so there is an old GUI to free. A failed
		// layout adds one more Free, for the GUI just allocated.
		ASSERT_EQ(host::ShowTagParameter(_tag, kPoints).message(), "");
		J().failAlloc = c.failAlloc;
		J().failLayout = c.failLayout;
		const int frees = J().frees;
		EXPECT_EQ(host::ShowTagParameter(_tag, c.param).message(), c.error);
		EXPECT_EQ(J().frees, frees + (c.failLayout ? 2 : 1)) << "the old GUI, and a GUI that failed its layout, are freed";
		// The failure switches are cleared before the next pass shows the points GUI again.
		J().failAlloc = false;
		J().failLayout = false;
		EXPECT_FALSE(host::IsAttributeViewShown()) << "the old view is gone, no new one";
		EXPECT_EQ(J().alive, 0);
	}
	EXPECT_EQ(host::ShowTagParameter(nullptr, kNumber).message(), "no such tag");
}

TEST_F(AttributeViewTest, TheViewClosesWhenItsTagGoesOrTheModuleUnloads)
{
	ASSERT_EQ(host::ShowTagParameter(_tag, kNumber).message(), "");
	// Resetting the documents destroys the tag. After FlushGui the view is gone and its GUI has
	// been freed once.
	host::ResetDocuments();
	EXPECT_FALSE(host::EditNumber(host::AttributeViewDialog(), 999, 1.0));
	host::FlushGui();
	EXPECT_FALSE(host::IsAttributeViewShown());
	EXPECT_EQ(J().frees, 1);
	EXPECT_EQ(J().alive, 0);

	BaseObject* op = host::AddObject(host::GetActiveDocumentNode(), "Cube");
	std::string error;
	_tag = host::CreateTag(op, kTag, &error);
	ASSERT_NE(_tag, nullptr) << error;
	ASSERT_EQ(host::ShowTagParameter(_tag, kPoints).message(), "");
	// Unloading runs the hooks: the view frees its GUI while the GUI plug-in still exists.
	host::RunUnloadHooks();
	EXPECT_FALSE(host::IsAttributeViewShown());
	EXPECT_EQ(J().frees, 2);
	EXPECT_EQ(J().alive, 0);
}

// The GUI of a parameter goes with its tag, at once: a click after `new` finds nothing, instead of
// reaching the GUI of a destroyed tag and dropping the edit.
TEST_F(AttributeViewTest, AGuiIsClosedWithItsTagAndAClickAfterwardsFindsNothing)
{
	host::Session s;
	host::AddDocumentCommands(s);
	host::AddGuiCommands(s);
	std::ostringstream out;
	// The show command takes an object name, a tag index and a parameter id, here the points
	// parameter.
	ASSERT_EQ(s.RunLine("show Cube 0 300", out).message(), "");
	ASSERT_EQ(s.RunLine("new", out).message(), "");
	EXPECT_FALSE(host::IsAttributeViewShown()) << "closed with the tag, before any event";
	EXPECT_EQ(J().frees, 1);
	EXPECT_EQ(J().alive, 0);
	out.str("");
	ASSERT_EQ(s.RunLine("click 120 30", out).message(), "");
	// With the view already closed, the click reaches no gadget.
	EXPECT_EQ(out.str(), "click 120,30: nothing there\n");

	// A tag destroyed with its document, or alone with its object's document, is the same.
	BaseObject* op = host::AddObject(host::GetActiveDocumentNode(), "Cube");
	std::string error;
	_tag = host::CreateTag(op, kTag, &error);
	ASSERT_NE(_tag, nullptr) << error;
	ASSERT_EQ(host::ShowTagParameter(_tag, kPoints).message(), "");
	// Destroying the document closes the view at once, and a later click hits nothing.
	host::DestroyDocument(host::GetActiveDocumentNode());
	EXPECT_FALSE(host::IsAttributeViewShown());
	EXPECT_EQ(J().frees, 2);
	EXPECT_FALSE(host::Click(120, 30, BFM_INPUT_MOUSELEFT, false).hit);
}

TEST_F(AttributeViewTest, LayoutSwitchFollowsBitZeroOfTheRegistrationInfo)
{
	// Bit zero is set in 1 and clear in 6, so SupportLayoutSwitch must be true then false.
	for (Int32 info : {1, 6})
	{
		SCOPED_TRACE(info);
		auto* plugin = NewObjClear(SwitchGuiPlugin);
		ASSERT_TRUE(RegisterCustomGuiPlugin("Switch", info, plugin));
		// Built directly rather than through Alloc, with the plugin registered in this pass.
		// ReleaseAllPlugins ends each pass.
		SwitchDialog dlg(BaseContainer(), plugin->GetPlugin());
		EXPECT_EQ(dlg.SupportLayoutSwitch(), (info & 1) != 0);
		host::ReleaseAllPlugins();
	}
}
// A window with a gradient gadget, as a settings dialog has.
class GradientWindow : public GeDialog
{
public:
	Bool CreateLayout() override
	{
		SetTitle("Gradient Window");
		gui = static_cast<GradientCustomGui*>(AddCustomGui(1001, CUSTOMGUI_GRADIENT, "Gradient", BFH_SCALEFIT, 100, 20, BaseContainer()));
		return true;
	}
	Bool Command(Int32 id, const BaseContainer&) override
	{
		commands.push_back(id);
		return true;
	}
	// Records the gradient's knot count as the window closes: -1 when there is no gadget or
	// gradient, while the initial -2 means it never closed.
	void DestroyWindow() override { knotsAtClose = gui && gui->GetGradient() ? gui->GetGradient()->GetKnotCount() : -1; }
	GradientCustomGui* gui = nullptr;
	std::vector<Int32> commands;
	Int32 knotsAtClose = -2;
};

// Each bad line returns its error and writes nothing to the output, and none of them reaches the
// tag.
TEST_F(AttributeViewTest, SessionCommandsRefuseBadArguments)
{
	host::Session s;
	host::AddGuiCommands(s);
	const std::string clickUsage = "usage: click X Y [left|right|middle] [double]";
	const std::string coordinates = "click coordinates must be integers from -1000000 to 1000000";
	const std::string ticks = "tick count must be a number from 1 to 100000";
	const std::string knot = "gradient-knot takes a position and three colour components, each a number from 0 to 1";
	const struct
	{
		const char* line;
		std::string error;
	} cases[] = {
		{"show Cube 0", "usage: show OBJECT TAG PARAM_ID"},
		{"show Nope 0 301", "no object named \"Nope\""},
		{"show Cube 5 301", "object \"Cube\" has no tag 5 (it has 1)"},
		{"show Cube 0 x", "parameter id \"x\" is not a 32-bit integer"},
		{"show Cube 0 302", "parameter 302 (type 19) names no custom GUI"},
		{"click 1", clickUsage},
		{"click 1 2 sideways", clickUsage},
		{"click 1 2 double left", clickUsage},
		{"click 1 2 left double double", clickUsage},
		{"click 1000001 0", coordinates},
		{"click 0 -1000001", coordinates},
		{"click -2147483648 0", coordinates},
		{"click 0 -2147483648", coordinates},
		{"click 1.5 0", coordinates},
		{"tick 0", ticks},
		{"tick 100001", ticks},
		{"tick -3", ticks},
		{"tick 99999999999999999999", ticks},
		{"tick 1 2", "usage: tick [N]"},
		{"snapshot", "usage: snapshot FILE.svg"},
		{"snapshot out.svg", "nothing is shown: no attribute view and no open dialog"},
		{"number", "usage: number VALUE"},
		{"number nan", "number \"nan\" is not a finite number"},
		{"number 1e999", "number \"1e999\" is not a finite number"},
		{"number 1", "no number field is shown"},
		{"reset", "no number field is shown"},
		{"gradient-knot 0.5 1 0", "usage: gradient-knot POS R G B"},
		{"gradient-knot 2 0 0 0", knot},
		{"gradient-knot 0.5 0 -1 0", knot},
		{"gradient-knot 0.5 0 0 0", "no gradient gadget is shown"},
		{"close-dialog Nope", "no open dialog titled \"Nope\""},
		{"dialogs x", "usage: dialogs"},
	};
	for (const auto& c : cases)
	{
		std::ostringstream out;
		EXPECT_EQ(s.RunLine(c.line, out).message(), c.error) << c.line;
		EXPECT_EQ(out.str(), "") << c.line;
	}
	EXPECT_EQ(J().tagMessages, 0);
}

TEST_F(AttributeViewTest, SessionCommandsShowClickEditAndSnapshot)
{
	host::Session s;
	host::AddGuiCommands(s);
	std::ostringstream out;
	auto run = [&](const std::string& line) {
		out.str("");
		return s.RunLine(line, out).message();
	};

	ASSERT_EQ(run("show Cube 0 301"), "");
	// Showing prints the view's rectangle and every gadget in it.
	EXPECT_EQ(out.str(), "shown Cube 0 301 in custom GUI 1900120 at 0,0 size 500x20\n  number field 1000 at 200,0 size 100x20\n");
	ASSERT_EQ(run("number 2.5"), "");
	EXPECT_EQ(StoredNumber(), 2.5);
	ASSERT_EQ(run("reset"), "");
	EXPECT_EQ(StoredNumber(), 0.0);

	ASSERT_EQ(run("show Cube 0 300"), "");
	EXPECT_EQ(out.str(), "shown Cube 0 300 in custom GUI 1900121 at 0,0 size 500x50\n  user area 3000 at 0,0 size 500x50\n");
	ASSERT_EQ(run("click 120 30 left double"), "");
	// The click lands inside the points area, so the area uses it and a second point is stored.
	EXPECT_EQ(out.str(), "click 120,30: user area 3000 at 120,30 (used)\n");
	EXPECT_EQ(StoredPoints().size(), 2u);
	ASSERT_EQ(run("click 600 30"), "");
	EXPECT_EQ(out.str(), "click 600,30: nothing there\n");
	ASSERT_EQ(run("tick 3"), "");

	// Dialogs: listed topmost first, edited, closed by title.
	GradientWindow window;
	// The window's commands list records every gadget command it gets, so the knot edits below can
	// be traced.
	ASSERT_TRUE(window.Open(DLG_TYPE::ASYNC, 4711, -2, -2, 300, 100, 0, 0));
	ASSERT_EQ(run("dialogs"), "");
	EXPECT_EQ(out.str(), "1 dialog\n  \"Gradient Window\" plugin 4711 at 490,339 size 300x122\n");
	ASSERT_EQ(run("gradient-knot 0.25 1 0 0"), "");
	ASSERT_EQ(run("gradient-knot 0.75 0 0 1"), "");
	EXPECT_EQ(window.commands, (std::vector<Int32>{1001, 1001}));

	const std::string file = ::testing::TempDir() + "attribute_view_snapshot.svg";
	ASSERT_EQ(run("snapshot " + file), "");
	std::ifstream in(file, std::ios::binary);
	std::stringstream written;
	written << in.rdbuf();
	EXPECT_EQ(written.str(), host::SnapshotSvg());
	// The second knot was given colour 0 0 1, which appears in the SVG as this stop colour.
	EXPECT_NE(written.str().find("stop-color=\"#0000ff\""), std::string::npos);
	std::remove(file.c_str());
	// An unwritable path gives an error naming the file, and the command writes nothing.
	EXPECT_EQ(run("snapshot " + ::testing::TempDir() + "no/such/folder/x.svg"),
		::testing::TempDir() + "no/such/folder/x.svg: cannot write the snapshot");

	ASSERT_EQ(run("close-dialog \"Gradient Window\""), "");
	// Two knots were added through gradient-knot, and DestroyWindow saw both as the window closed.
	EXPECT_EQ(window.knotsAtClose, 2);
	EXPECT_FALSE(window.IsOpen());
	ASSERT_EQ(run("dialogs"), "");
	EXPECT_EQ(out.str(), "0 dialogs\n");
}
} // namespace
