// The spline visualisation custom GUI: the plug-in object, the GUI dialog's layout, its value
// exchange with the host and the action message it sends to its parent.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/memory/allocator.h"
#include "host/gui/gui.h"
#include "host/gui/layout.h"
#include "host/gui/windows.h"
#include "host/gui/input.h"
#include "host/gui/inspect.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "splvis/splinevis.h"
#include "fixtures.h"

namespace
{
// Id under which ShowGui places the panel in its parent; the GUI takes it as its own id, and
// messages it sends up carry it in BFM_ACTION_ID in place of the user area's gadget id.
constexpr Int32 kGadgetInParent = 4242;

// Copies the points into a std::vector so gtest can compare and print them; a null value gives an
// empty vector, so a missing value reads as no points.
std::vector<Vector> PointsOf(const iSplineVisDataType* v)
{
	return v ? std::vector<Vector>(v->_points.begin(), v->_points.end()) : std::vector<Vector>{};
}

// The result may be null, so callers pass it to PointsOf or assert on it before reading fields.
const iSplineVisDataType* ValueOf(const GeData& d)
{
	return d.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
}

class SplineVisGuiTest : public testsupport::SplineVisTest
{
protected:
	// Records how many dialog and user-area handles are live, so TearDown can check that each test
	// gave back every handle it opened.
	void SetUp() override
	{
		SplineVisTest::SetUp();
		_handles = host::LiveDialogHandles();
		_areas = host::LiveUserAreaHandles();
	}

	void TearDown() override
	{
		// Fault injection is cleared first so that closing and freeing below can allocate; the
		// panel is hidden before its dialog is freed.
		host::ClearFaultInjection();
		host::CloseAllDialogs();
		if (_dlg)
		{
			host::HidePanel(_dlg);
			_gui->Free(_dlg, host::DialogOwner(_dlg));
		}
		// Any handle a test opened and did not close makes these counts differ from the ones taken
		// in SetUp.
		EXPECT_EQ(host::LiveDialogHandles(), _handles);
		EXPECT_EQ(host::LiveUserAreaHandles(), _areas);
		SplineVisTest::TearDown();
	}

	// A GUI made by the plug-in object, shown as a panel whose parent messages are recorded.
	SplineVisGUI* ShowGui()
	{
		// _dlg is kept so TearDown hides and frees the dialog even when a later assertion stops
		// the test early.
		_dlg = _gui->Alloc(BaseContainer());
		EXPECT_NE(_dlg, nullptr);
		if (!_dlg)
			return nullptr;
		// The host dialog's owner is the GUI object; AllocAndFree checks that owner->Get() returns
		// the same dialog.
		auto* gui = dynamic_cast<SplineVisGUI*>(host::DialogOwner(_dlg));
		EXPECT_NE(gui, nullptr);
		// The callback stands in for the parent: it stores each message the GUI sends up and
		// accepts it by returning true.
		EXPECT_TRUE(host::ShowPanel(_dlg, kGadgetInParent, 0, 0, 600, [this](const BaseContainer& msg) {
			_sent.push_back(msg);
			return true;
		}));
		return gui;
	}

	// Starts from DEFAULTVALUE, which already has its seeded gradient and curve, then appends pts;
	// each append is checked so a failed one cannot slip through as a shorter value.
	static GeData ValueWith(std::initializer_list<Vector> pts)
	{
		GeData d(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
		iSplineVisDataType* v = d.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
		EXPECT_NE(v, nullptr);
		for (const Vector& p : pts)
			EXPECT_TRUE(v->_points.Append(p).IsSuccess());
		return d;
	}

	// One value added to an empty TriState gives a single, non-tristate value, as GetData is
	// expected to return.
	static TriState<GeData> Single(const GeData& d)
	{
		TriState<GeData> t;
		t.Add(d);
		return t;
	}

	CDialog* _dlg = nullptr;
	std::vector<BaseContainer> _sent;
	int64_t _handles = 0;
	int64_t _areas = 0;
};

TEST_F(SplineVisGuiTest, PluginIdentity)
{
	SplineVisCustomGUI cg;
	EXPECT_EQ(cg.GetId(), 6942069);
	EXPECT_STREQ(cg.GetResourceSym(), "SPLNEVISCUSTOMGUI");
	EXPECT_EQ(cg.GetProperties(), nullptr);
	Int32* table = nullptr;
	ASSERT_EQ(cg.GetResourceDataType(table), 1);
	ASSERT_NE(table, nullptr);
	EXPECT_EQ(table[0], 6942070);
}

TEST_F(SplineVisGuiTest, AllocAndFree)
{
	// Taken before Alloc so that any block the GUI keeps after Free shows up as a difference.
	const int64_t blocks = host::GetAllocatorStats().liveBlocks;
	CDialog* dlg = _gui->Alloc(BaseContainer());
	ASSERT_NE(dlg, nullptr);
	GeDialog* owner = host::DialogOwner(dlg);
	ASSERT_NE(dynamic_cast<SplineVisGUI*>(owner), nullptr);
	EXPECT_EQ(owner->Get(), dlg);

	// Missing pointers: nothing happens.
	_gui->Free(nullptr, owner);
	// A null dialog or a null owner must leave everything alone; the dialog is still live
	// afterwards.
	_gui->Free(dlg, nullptr);
	EXPECT_TRUE(host::IsLiveDialog(dlg));

	_gui->Free(dlg, owner);
	EXPECT_EQ(host::LiveDialogHandles(), _handles);
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, blocks);
}

TEST_F(SplineVisGuiTest, AllocUnderMemoryShortageLeavesNothingBehind)
{
	const int64_t blocks = host::GetAllocatorStats().liveBlocks;
	// Fails each of the first twelve allocations of Alloc in turn, once each; Alloc may then
	// return null or a GUI, but must leave no handle and no block behind.
	for (int64_t n = 1; n <= 12; ++n)
	{
		SCOPED_TRACE(n);
		host::FailNthOnce(n);
		CDialog* dlg = _gui->Alloc(BaseContainer());
		// Cleared before Free so that clean-up never runs under injection.
		host::ClearFaultInjection();
		if (dlg)
			_gui->Free(dlg, host::DialogOwner(dlg));
		EXPECT_EQ(host::LiveDialogHandles(), _handles);
		EXPECT_EQ(host::LiveUserAreaHandles(), _areas);
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, blocks);
	}
	// The very first allocation is the GUI itself, the second its host dialog: without either
	// there is no GUI, and nothing is left behind.
	for (int64_t n : {1, 2})
	{
		host::FailNthOnce(n);
		EXPECT_EQ(_gui->Alloc(BaseContainer()), nullptr) << n;
		host::ClearFaultInjection();
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, blocks);
	}
}

TEST_F(SplineVisGuiTest, LayoutIsOneUserAreaBoundToTheGuiValue)
{
	SplineVisGUI* gui = ShowGui();
	ASSERT_NE(gui, nullptr);
	// The area draws and edits the GUI's own value, the same object that SetData fills and GetData
	// copies.
	EXPECT_EQ(gui->_userArea._data, &gui->_data);
	EXPECT_EQ(gui->GetId(), kGadgetInParent);

	// The group is matched by id; the loop keeps the last user area it sees.
	std::vector<host::GadgetInfo> gadgets = host::DialogGadgets(_dlg);
	const host::GadgetInfo* group = nullptr;
	const host::GadgetInfo* area = nullptr;
	for (const host::GadgetInfo& g : gadgets)
	{
		if (g.kind == host::GadgetKind::Group && g.id == IDC_SPLINEVIS_GROUP)
			group = &g;
		if (g.kind == host::GadgetKind::UserArea)
			area = &g;
	}
	ASSERT_NE(group, nullptr);
	// Flags, spacing, user-area flags and timer are compared as the raw numbers the layout code
	// sets.
	EXPECT_EQ(group->flags, 59);
	EXPECT_TRUE(group->text.empty());
	EXPECT_EQ(group->spaceX, 5);
	EXPECT_EQ(group->spaceY, 5);
	ASSERT_NE(area, nullptr);
	EXPECT_EQ(area->id, IDC_SPLINEVIS_USERAREA);
	EXPECT_EQ(area->flags, 56);
	EXPECT_EQ(area->userArea, gui->_userArea.Get());
	EXPECT_EQ(area->userAreaFlags, 4);
	// Only a lower bound on the width, as the 600-wide panel may widen the area; the height stays
	// at 50.
	EXPECT_GE(area->rect.w, 400);
	EXPECT_EQ(area->rect.h, 50);
	EXPECT_EQ(host::UserAreaTimer(gui->_userArea.Get()), 20);
}

TEST_F(SplineVisGuiTest, SetDataTakesThePointsOnly)
{
	SplineVisGUI* gui = ShowGui();
	ASSERT_NE(gui, nullptr);
	// Kept to prove that SetData never replaces the GUI's own gradient or curve objects.
	Gradient* const ownGradient = gui->_data._gradient;
	SplineData* const ownSpline = gui->_data._spline;
	const std::vector<Vector> start{Vector(1, 1, 0), Vector(2, 2, 0)};
	ASSERT_TRUE(gui->SetData(Single(ValueWith({Vector(1, 1, 0), Vector(2, 2, 0)}))));
	ASSERT_EQ(PointsOf(&gui->_data), start);

	struct Case
	{
		const char* name;
		TriState<GeData> in;
		std::vector<Vector> points;
		bool otherGradient = false; // the arriving value's gradient is emptied, so that it differs
	};
	// An empty tri-state or a value of another type still returns true but leaves the start
	// points; a value with no points clears them; other points replace them.
	Case cases[] = {
		{"empty tri-state", TriState<GeData>(), start},
		{"another type", Single(GeData(Int32(5))), start},
		{"no points", Single(ValueWith({})), {}},
		{"other points and gradient", Single(ValueWith({Vector(5, 5, 0)})), {Vector(5, 5, 0)}, true},
	};
	for (Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Reset to the same two start points before every case, so each expected list is measured
		// from a known state.
		ASSERT_TRUE(gui->SetData(Single(ValueWith({Vector(1, 1, 0), Vector(2, 2, 0)}))));
		if (c.otherGradient)
		{
			// Emptied in the very value that arrives: every copy on the way there takes the points
			// only and comes with a fresh gradient of its own.
			Gradient* arriving = ValueOf(c.in.GetValue())->_gradient;
			// Flushing the arriving gradient must not reach the GUI's own.
			ASSERT_NE(arriving, ownGradient);
			arriving->FlushKnots();
		}
		EXPECT_TRUE(gui->SetData(c.in));
		EXPECT_EQ(PointsOf(&gui->_data), c.points);
		// Still the GUI's own, seeded gradient and curve.
		EXPECT_EQ(gui->_data._gradient, ownGradient);
		// Three and two knots are the seeded counts; they survive even after the arriving gradient
		// was emptied, showing the gradient is never copied in.
		EXPECT_EQ(gui->_data._gradient->GetKnotCount(), 3);
		EXPECT_EQ(gui->_data._spline, ownSpline);
		EXPECT_EQ(gui->_data._spline->GetKnotCount(), 2);
	}

	// Out of memory while copying: false, and nothing shown.
	const TriState<GeData> many = Single(ValueWith({Vector(1, 0, 0), Vector(2, 0, 0), Vector(3, 0, 0), Vector(4, 0, 0),
		Vector(5, 0, 0), Vector(6, 0, 0), Vector(7, 0, 0), Vector(8, 0, 0), Vector(9, 0, 0)}));
	// Every allocation fails from here on, so copying nine points cannot finish; SetData must then
	// return false and leave no points, never a partial list.
	host::FailFromNth(1);
	EXPECT_FALSE(gui->SetData(many));
	host::ClearFaultInjection();
	EXPECT_TRUE(gui->_data._points.IsEmpty());
}

TEST_F(SplineVisGuiTest, GetDataHoldsOneCopyOfTheShownValue)
{
	SplineVisGUI* gui = ShowGui();
	ASSERT_NE(gui, nullptr);
	ASSERT_TRUE(gui->_data._points.Append(Vector(3, 4, 0)).IsSuccess());
	const TriState<GeData> t = gui->GetData();
	EXPECT_FALSE(t.IsEmpty());
	EXPECT_FALSE(t.IsTristate());
	EXPECT_EQ(t.GetValue().GetType(), CUSTOMDATATYPE_SPLINEVIS);
	const iSplineVisDataType* v = ValueOf(t.GetValue());
	ASSERT_NE(v, nullptr);
	// A different object with equal points: GetData returns a copy, not the GUI's own value.
	EXPECT_NE(v, &gui->_data);
	EXPECT_EQ(PointsOf(v), PointsOf(&gui->_data));
}

TEST_F(SplineVisGuiTest, CommandReportsTheWholeValueToTheParent)
{
	SplineVisGUI* gui = ShowGui();
	ASSERT_NE(gui, nullptr);
	ASSERT_TRUE(gui->_data._points.Append(Vector(3, 4, 0)).IsSuccess());

	BaseContainer msg(BFM_ACTION);
	msg.SetInt32(BFM_ACTION_ID, IDC_SPLINEVIS_USERAREA);
	// Two unrelated entries show that Command forwards the incoming container with its contents
	// kept, not a new one.
	msg.SetInt32(777, 5);
	msg.SetString(778, "kept");

	// Any id other than the user area's is refused and sends nothing to the parent.
	for (Int32 other : {0, IDC_SPLINEVIS_GROUP, 2999, 3001, -1})
	{
		EXPECT_FALSE(gui->Command(other, msg)) << other;
	}
	EXPECT_TRUE(_sent.empty());

	EXPECT_TRUE(gui->Command(IDC_SPLINEVIS_USERAREA, msg));
	ASSERT_EQ(_sent.size(), 1u);
	const BaseContainer& m = _sent[0];
	EXPECT_EQ(m.GetId(), BFM_ACTION);
	// Four entries: the two kept ones, the action id rewritten to the parent's gadget id, and the
	// value added under BFM_ACTION_VALUE.
	EXPECT_EQ(m.GetCount(), 4);
	EXPECT_EQ(m.GetInt32(BFM_ACTION_ID), kGadgetInParent);
	EXPECT_EQ(m.GetInt32(777), 5);
	EXPECT_EQ(m.GetString(778), String("kept"));
	EXPECT_EQ(m.GetData(BFM_ACTION_VALUE).GetType(), CUSTOMDATATYPE_SPLINEVIS);
	EXPECT_EQ(PointsOf(ValueOf(m.GetData(BFM_ACTION_VALUE))), (std::vector<Vector>{Vector(3, 4, 0)}));
}

// The road of a user event: a click in the area reaches the parent as the whole new value.
TEST_F(SplineVisGuiTest, ClicksReachTheParentAsValues)
{
	SplineVisGUI* gui = ShowGui();
	ASSERT_NE(gui, nullptr);
	// Clicks are given in screen coordinates; adding the area's origin makes the stored points
	// local, so (r.x + 50, r.y + 10) becomes Vector(50, 10, 0).
	const host::GuiRect r = host::UserAreaRect(gui->_userArea.Get());

	// Each left click appends one point and sends one message, so the second message carries both
	// points.
	host::Click(r.x + 50, r.y + 10, BFM_INPUT_MOUSELEFT, false);
	host::Click(r.x + 60, r.y + 20, BFM_INPUT_MOUSELEFT, false);
	ASSERT_EQ(_sent.size(), 2u);
	EXPECT_EQ(_sent[1].GetInt32(BFM_ACTION_ID), kGadgetInParent);
	EXPECT_EQ(PointsOf(ValueOf(_sent[1].GetData(BFM_ACTION_VALUE))), (std::vector<Vector>{Vector(50, 10, 0), Vector(60, 20, 0)}));

	// Clearing is an edit like any other: the parent learns of it, so a later SetData from the
	// parameter does not bring the points back.
	host::Click(r.x + 5, r.y + 5, BFM_INPUT_MOUSERIGHT, false);
	ASSERT_EQ(_sent.size(), 3u);
	const iSplineVisDataType* cleared = ValueOf(_sent[2].GetData(BFM_ACTION_VALUE));
	ASSERT_NE(cleared, nullptr);
	EXPECT_TRUE(cleared->_points.IsEmpty());
	EXPECT_TRUE(gui->_data._points.IsEmpty());
}
} // namespace
