// The host's GUI side: layout, dialog lifecycle, mouse input, timers, recorded drawing, number
// fields, the gradient gadget, snapshots, the base custom-GUI table and re-entrant hooks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/memory/allocator.h"
#include "host/libraries/gradient_library.h"
#include "host/gui/gui.h"
#include "host/gui/layout.h"
#include "host/gui/windows.h"
#include "host/gui/input.h"
#include "host/gui/snapshot.h"
#include "host/gui/inspect.h"
#include "host/core/host.h"
#include "host/gui/svg.h"
#include "sdk/dialog.h"
#include "sdk/gradient.h"
#include "sdk/memory.h"
#include "sdk/plugins.h"
#include "support/host_test.h"

namespace
{
using Log = std::vector<std::string>;

// A user area that records what the host asks of it.
class ProbeArea : public GeUserArea
{
public:
	// The log is optional. With a null log, Note records nothing, so areas that are only measured
	// or clicked need no log to be set up.
	explicit ProbeArea(Log* log = nullptr) : _log(log) {}

	// The timer starts here only when timerMs is nonzero, so a test must set timerMs before the
	// dialog opens or reopens. The lifecycle test sets it on a closed dialog and sees ticks only
	// after reopening.
	Bool Init() override
	{
		Note("area Init");
		if (timerMs)
			SetTimer(timerMs);
		return true;
	}
	Bool InitValues() override
	{
		Note("area InitValues");
		return true;
	}
	// Answering false leaves w and h untouched and tells the host there is no minimum. With hasMin
	// set, a test can hand the host any numbers, such as INT32_MAX and -5, to check how the host
	// bounds them.
	Bool GetMinSize(Int32& w, Int32& h) override
	{
		if (!hasMin)
			return false;
		w = minW;
		h = minH;
		return true;
	}
	void Sized(Int32 w, Int32 h) override
	{
		Note("area Sized " + std::to_string(w) + "x" + std::to_string(h));
	}
	// Each frame records exactly three ops: a red rectangle over the whole area, a blue filled
	// ellipse and a text carrying the running draw count. The first frame's text is therefore
	// "n<1>" and the second "n<2>". onDraw runs after these, so anything it draws comes fourth.
	void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer&) override
	{
		++draws;
		Note("area DrawMsg");
		drawRect = {x1, y1, x2, y2};
		OffScreenOn();
		DrawSetPen(Vector(1.0, 0.0, 0.0));
		DrawRectangle(0, 0, x2, y2);
		DrawSetPen(Vector(0.0, 0.0, 1.0));
		DrawEllipseFill(Vec2(10.5, 10.0), Vec2(4.0, 3.0));
		DrawText("n<" + std::to_string(draws) + ">", 2, 3);
		if (onDraw)
			onDraw();
	}
	// The message carries global coordinates, and Global2Local turns them back into area-local
	// ones. Both the success flag and the result are kept, so a click at r.x + 17, r.y + 9 must
	// leave local as {17, 9}. When onInput is set, its answer becomes the return value, which the
	// host reports as consumed.
	Bool InputEvent(const BaseContainer& msg) override
	{
		inputs.push_back(msg);
		Int32 x = msg.GetInt32(BFM_INPUT_X), y = msg.GetInt32(BFM_INPUT_Y);
		localOk = Global2Local(&x, &y);
		local = {x, y};
		if (onInput)
			return onInput();
		return true;
	}
	// Redraw is asked for before onTimer runs, so onTimer sees the draw count from before this
	// tick's redraw. The tick test relies on this to show that tick n's redraw has happened by
	// tick n+1.
	void Timer(const BaseContainer& msg) override
	{
		++timers;
		timerIds.push_back(msg.GetId());
		Redraw();
		if (onTimer)
			onTimer();
	}

	// The fields are public so each test can set the probe up before opening and read back what
	// the hooks saw.
	Int32 timerMs = 0;
	bool hasMin = false;
	Int32 minW = 0, minH = 0;
	int draws = 0, timers = 0;
	std::vector<Int32> drawRect, timerIds;
	std::vector<BaseContainer> inputs;
	bool localOk = false;
	std::vector<Int32> local;
	std::function<Bool()> onInput;
	std::function<void()> onTimer, onDraw;

private:
	void Note(const std::string& s)
	{
		if (_log)
			_log->push_back(s);
	}
	Log* _log;
};

// A dialog whose layout is given by the test and that records its hooks.
class ProbeDialog : public GeDialog
{
public:
	// As with ProbeArea, a null log turns Note into a no-op.
	explicit ProbeDialog(Log* log = nullptr) : _log(log) {}
	// Setting *destroyed lets a test see that a dialog which deleted itself inside a hook is
	// really gone, without touching the freed object.
	~ProbeDialog() override
	{
		if (destroyed)
			*destroyed = true;
	}

	// The test's layout lambda fills the dialog, and layoutResult decides the answer. Returning
	// false makes Open fail, and the failed-layout test checks that the gadgets are dropped.
	Bool CreateLayout() override
	{
		Note("CreateLayout");
		if (layout)
			layout(*this);
		return layoutResult;
	}
	Bool InitValues() override
	{
		Note("InitValues");
		return true;
	}
	// The call is recorded before anything else. With deleteSelfOnCommand, the object is deleted
	// and the method returns true at once, touching no member afterwards.
	Bool Command(Int32 id, const BaseContainer& msg) override
	{
		Note("Command " + std::to_string(id));
		commands.emplace_back(id, msg);
		if (deleteSelfOnCommand)
		{
			delete this;
			return true;
		}
		return onCommand ? onCommand(id, msg) : true;
	}
	// destroyWindows counts calls, so tests can check that closing runs this hook exactly once.
	// The self-deleting branch returns straight away because every member is gone after the
	// delete.
	void DestroyWindow() override
	{
		Note("DestroyWindow");
		++destroyWindows;
		if (deleteSelfOnDestroyWindow)
		{
			delete this;
			return;
		}
		if (onDestroyWindow)
			onDestroyWindow();
	}

	// This lambda runs on every CreateLayout, so whatever it captures by reference must outlive
	// every opening of the dialog.
	std::function<void(ProbeDialog&)> layout;
	// When false, CreateLayout reports failure even after the layout lambda has run.
	bool layoutResult = true;
	// Each entry pairs the command id with a copy of its message, in the order the commands
	// arrived.
	std::vector<std::pair<Int32, BaseContainer>> commands;
	int destroyWindows = 0;
	std::function<Bool(Int32, const BaseContainer&)> onCommand;
	std::function<void()> onDestroyWindow;
	// This is only written through when set, from the destructor.
	bool* destroyed = nullptr;
	bool deleteSelfOnCommand = false;
	bool deleteSelfOnDestroyWindow = false;

private:
	void Note(const std::string& s)
	{
		if (_log)
			_log->push_back(s);
	}
	Log* _log;
};

// One user area of the given initial size inside a group, as a custom GUI lays itself out.
std::function<void(ProbeDialog&)> AreaLayout(ProbeArea& area, Int32 flags = BFH_SCALEFIT, Int32 w = 400, Int32 h = 50)
{
	// The area is captured by reference, so it must outlive each layout run, reopenings included.
	// The layout is a single one-column group with spacing 5 holding user area 3000 at the given
	// flags and initial size.
	return [&area, flags, w, h](ProbeDialog& d) {
		d.GroupBegin(1000, BFH_SCALEFIT | BFV_FIT, 1, 1, "", 0);
		d.GroupSpace(5, 5);
		C4DGadget* g = d.AddUserArea(3000, flags, w, h);
		d.AttachUserArea(area, g, 4);
		d.GroupEnd();
	};
}

// Every dialog is opened asynchronously under plugin id 4242, which the lifecycle test reads back
// through DialogPluginId. The default position of -2, -2 is the one the layout test expects to be
// centred.
bool OpenAsync(GeDialog& d, Int32 x = -2, Int32 y = -2, Int32 w = 350, Int32 h = 200)
{
	return d.Open(DLG_TYPE::ASYNC, 4242, x, y, w, h, 0, 0);
}

// The dialog is shown as a panel of the given width at x, y under gadget id 77. Its parent-message
// handler accepts every message. Callers take the panel down with host::HidePanel.
bool ShowAsPanel(GeDialog& d, int width = 500, int x = 0, int y = 0, Int32 gadgetId = 77)
{
	return host::ShowPanel(d.Get(), gadgetId, x, y, width, [](const BaseContainer&) { return true; });
}

// This returns the first gadget matching both kind and id, or null. The pointer points into the
// vector passed in, so it stays valid only while that vector lives. Tests that keep the result
// therefore hold the vector in a named local.
const host::GadgetInfo* FindGadget(const std::vector<host::GadgetInfo>& gadgets, host::GadgetKind kind, Int32 id)
{
	for (const auto& g : gadgets)
		if (g.kind == kind && g.id == id)
			return &g;
	return nullptr;
}

class GuiTest : public testsupport::HostTest
{
protected:
	// Every handle a test made is gone once its objects are (checked by the tests that end them).
	void ExpectNoHandlesLeft()
	{
		// The live handle counts are compared with those recorded at the start of the test, so
		// only handles the test itself made can show up as left over.
		EXPECT_EQ(host::LiveDialogHandles(), AtStart(Live::Dialogs));
		EXPECT_EQ(host::LiveUserAreaHandles(), AtStart(Live::UserAreas));
	}
};

// ---- layout -------------------------------------------------------------------------------------

TEST_F(GuiTest, DialogAtMinusTwoIsCentredAndItsScaleFitAreaFillsTheWidth)
{
	ProbeArea area;
	ProbeDialog dlg;
	dlg.layout = AreaLayout(area);
	ASSERT_TRUE(OpenAsync(dlg, -2, -2, 350, 200));

	// Content: max(350, 400 + 2 borders) x max(200, 50 + 2 borders), plus the title bar.
	const host::GuiRect win = host::DialogWindowRect(dlg.Get());
	// The requested 350 is narrower than the area's 400 plus two window borders, so the content
	// grows to 408. The height keeps the requested 200 because 50 plus borders is smaller.
	EXPECT_EQ(win.w, 408);
	EXPECT_EQ(win.h, 200 + host::kTitleBarHeight);
	EXPECT_EQ(win.x, (host::kScreenWidth - 408) / 2);
	// 222 is the window height from the line above, which assumes a 22 px title bar. Centring puts
	// the window half of the spare screen space in from each edge.
	EXPECT_EQ(win.y, (host::kScreenHeight - 222) / 2);
	const host::GuiRect r = host::UserAreaRect(area.Get());
	// The area's corner sits one border in from the window's left edge and one border below the
	// title bar.
	EXPECT_EQ(r.x, win.x + host::kWindowBorder);
	EXPECT_EQ(r.y, win.y + host::kTitleBarHeight + host::kWindowBorder);
	EXPECT_EQ(area.GetWidth(), 400);
	EXPECT_EQ(area.GetHeight(), 50);
	EXPECT_EQ(area.GetId(), 3000);

	// As a 500 px panel the same layout stretches the area to the panel's width.
	ProbeArea wide;
	ProbeDialog panel;
	panel.layout = AreaLayout(wide);
	// As a panel, the width is fixed at 500 and BFH_SCALEFIT stretches the area to it. The panel's
	// height is just the area's 50, with no title bar or border.
	ASSERT_TRUE(ShowAsPanel(panel, 500, 0, 0));
	EXPECT_EQ(wide.GetWidth(), 500);
	EXPECT_EQ(wide.GetHeight(), 50);
	EXPECT_EQ(host::DialogWindowRect(panel.Get()).w, 500);
	EXPECT_EQ(host::DialogWindowRect(panel.Get()).h, 50);
	host::HidePanel(panel.Get());
}

TEST_F(GuiTest, GroupsPlaceChildrenOnAGridWithTheirSpacing)
{
	struct Case
	{
		const char* name;
		Int32 cols, rows;
		std::vector<std::pair<int, int>> positions; // of three 50 x 16 texts, spacing 5 x 3
	};
	// Each text is 50 wide and the spacing is 5, so columns step by 55. Each text is 16 high and
	// the spacing is 3, so rows step by 19. With only a row count, children fill column by column.
	// With neither count, they stack in one column. A column count above the child count leaves
	// them all in one row.
	const std::vector<Case> cases = {
		{"two columns", 2, 0, {{0, 0}, {55, 0}, {0, 19}}},
		{"one row", 0, 1, {{0, 0}, {55, 0}, {110, 0}}},
		{"two rows, column by column", 0, 2, {{0, 0}, {0, 19}, {55, 0}}},
		{"no columns or rows", 0, 0, {{0, 0}, {0, 19}, {0, 38}}},
		{"more columns than children", 9, 0, {{0, 0}, {55, 0}, {110, 0}}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ProbeDialog dlg;
		dlg.layout = [&c](ProbeDialog& d) {
			d.GroupBegin(0, BFH_LEFT, c.cols, c.rows, "", 0);
			d.GroupSpace(5, 3);
			for (Int32 i = 0; i < 3; ++i)
				d.AddStaticText(10 + i, BFH_LEFT, 50, 16, "t", 0);
			d.GroupEnd();
		};
		// The 10 px panel is narrower than the content. BFH_LEFT children keep their own size and
		// are placed from the group's origin.
		ASSERT_TRUE(ShowAsPanel(dlg, 10, 0, 0));
		const auto gadgets = host::DialogGadgets(dlg.Get());
		for (Int32 i = 0; i < 3; ++i)
		{
			const host::GadgetInfo* g = FindGadget(gadgets, host::GadgetKind::StaticText, 10 + i);
			ASSERT_NE(g, nullptr);
			EXPECT_EQ(g->rect.x, c.positions[static_cast<size_t>(i)].first) << i;
			EXPECT_EQ(g->rect.y, c.positions[static_cast<size_t>(i)].second) << i;
		}
		host::HidePanel(dlg.Get());
	}
}

TEST_F(GuiTest, TitledGroupsFrameTheirContentAndScaleFitFillsTheParent)
{
	ProbeDialog dlg;
	dlg.layout = [](ProbeDialog& d) {
		d.GroupBegin(0, BFH_SCALEFIT, 1, 0, "Title", 0);
		d.AddEditNumberArrows(1, BFH_SCALEFIT, 6, 1);
		d.AddEditNumberArrows(2, BFH_LEFT, 6, 1);
		d.AddEditNumberArrows(3, 16, 6, 1); // right
		d.AddEditNumberArrows(4, 0, 6, 1);  // centred
		d.GroupEnd();
	};
	ASSERT_TRUE(ShowAsPanel(dlg, 300, 0, 0));
	const auto gadgets = host::DialogGadgets(dlg.Get());
	ASSERT_GE(gadgets.size(), 6u);
	// Index 1 is taken to be the titled group, so the test relies on the root entry coming first
	// in DialogGadgets' order.
	const host::GadgetInfo& group = gadgets[1];
	EXPECT_EQ(group.rect.x, 0);
	EXPECT_EQ(group.rect.w, 300);
	// The group spans the full 300 px, and its content loses one group border on each side.
	const int inner = 300 - 2 * host::kGroupBorder;
	const host::GadgetInfo* fill = FindGadget(gadgets, host::GadgetKind::NumberArrows, 1);
	EXPECT_EQ(fill->rect.x, host::kGroupBorder);
	EXPECT_EQ(fill->rect.y, host::kGroupTitleHeight);
	EXPECT_EQ(fill->rect.w, inner);
	// Small initial sizes still give a usable field.
	EXPECT_EQ(fill->rect.h, 20);
	EXPECT_EQ(FindGadget(gadgets, host::GadgetKind::NumberArrows, 2)->rect.x, host::kGroupBorder);
	// The right-aligned field ends at the inner right edge, which implies a 70 px field width. The
	// centred one sits half of the spare inner - 70 px in from the left border.
	EXPECT_EQ(FindGadget(gadgets, host::GadgetKind::NumberArrows, 3)->rect.x, host::kGroupBorder + inner - 70);
	EXPECT_EQ(FindGadget(gadgets, host::GadgetKind::NumberArrows, 4)->rect.x, host::kGroupBorder + (inner - 70) / 2);
	host::HidePanel(dlg.Get());
}

TEST_F(GuiTest, OutlandishSizesAndBrokenNestingAreBounded)
{
	ProbeArea area;
	// A minimum of INT32_MAX by -5 tests how the host bounds both a huge value and a negative one.
	area.hasMin = true;
	area.minW = INT32_MAX;
	area.minH = -5;
	std::vector<bool> results;
	ProbeDialog dlg;
	dlg.layout = [&](ProbeDialog& d) {
		// Closing a group when none is open answers false.
		results.push_back(d.GroupEnd()); // nothing open
		d.AddStaticText(1, 0, INT32_MIN, INT32_MAX, "x", 0);
		d.AttachUserArea(area, d.AddUserArea(2, 0, 10, 10), 0);
		int opened = 0;
		// The loop stops when GroupBegin refuses. The cap of 1000 ends it even if GroupBegin never
		// refuses. Exactly kMaxGroupDepth openings are expected to succeed.
		while (d.GroupBegin(0, 0, 1, 0, "", 0) && opened < 1000)
			++opened;
		results.push_back(opened == host::kMaxGroupDepth);
		results.push_back(d.GroupSpace(INT32_MAX, -1));
	};
	// An absurd position and size, with a negative height, still let the window open.
	ASSERT_TRUE(OpenAsync(dlg, INT32_MAX, INT32_MIN, INT32_MAX, -1));
	EXPECT_EQ(results, (std::vector<bool>{false, true, true}));
	const auto gadgets = host::DialogGadgets(dlg.Get());
	const host::GadgetInfo* text = FindGadget(gadgets, host::GadgetKind::StaticText, 1);
	ASSERT_NE(text, nullptr);
	// The INT32_MAX text height is clamped to kMaxGadgetSize.
	EXPECT_EQ(text->rect.h, host::kMaxGadgetSize);
	EXPECT_EQ(area.GetWidth(), host::kMaxGadgetSize);
	// The negative minimum height is not applied, so the initial 10 stays.
	EXPECT_EQ(area.GetHeight(), 10);
	// A window larger than the screen sits at its top left corner.
	const host::GuiRect win = host::DialogWindowRect(dlg.Get());
	EXPECT_EQ(win.x, 0);
	EXPECT_EQ(win.y, 0);
}

// ---- lifecycle ----------------------------------------------------------------------------------

TEST_F(GuiTest, OpenRunsTheHooksInOrderAndCloseRunsDestroyWindowWhileTheGadgetsExist)
{
	Log log;
	ProbeArea area(&log);
	ProbeDialog dlg(&log);
	dlg.layout = AreaLayout(area);
	bool gadgetsDuringDestroy = false;
	// This records whether, at the moment DestroyWindow runs, the dialog still has gadgets beyond
	// one entry and still reports itself open.
	dlg.onDestroyWindow = [&] { gadgetsDuringDestroy = host::DialogGadgets(dlg.Get()).size() > 1 && dlg.IsOpen(); };

	ASSERT_TRUE(OpenAsync(dlg));
	// The order is: the dialog's layout, then the area's Init and first size, then InitValues for
	// the dialog before the area, and finally the first draw.
	EXPECT_EQ(log, (Log{"CreateLayout", "area Init", "area Sized 400x50", "InitValues", "area InitValues", "area DrawMsg"}));
	EXPECT_EQ(host::OpenDialogs(), std::vector<CDialog*>{dlg.Get()});
	EXPECT_EQ(host::DialogPluginId(dlg.Get()), 4242);

	// Opening an open dialog raises it and lays nothing out again.
	log.clear();
	// Opening an already-open dialog succeeds without running any hook.
	EXPECT_TRUE(OpenAsync(dlg));
	EXPECT_TRUE(log.empty());

	ASSERT_TRUE(dlg.Close());
	EXPECT_TRUE(gadgetsDuringDestroy);
	EXPECT_EQ(dlg.destroyWindows, 1);
	EXPECT_FALSE(dlg.IsOpen());
	EXPECT_TRUE(host::OpenDialogs().empty());
	EXPECT_EQ(host::UserAreaDialog(area.Get()), nullptr);
	// A second Close answers false and does not run DestroyWindow again.
	EXPECT_FALSE(dlg.Close()) << "closing a closed dialog";
	EXPECT_EQ(dlg.destroyWindows, 1);

	// A closed window gets no ticks; reopening lays it out and starts its areas again.
	area.timerMs = 20;
	EXPECT_EQ(host::Tick(3), 0);
	log.clear();
	ASSERT_TRUE(OpenAsync(dlg));
	EXPECT_EQ(log.front(), "CreateLayout");
	EXPECT_EQ(log[1], "area Init");
	// After reopening, one ticking area over 2 ticks gives 2 timer calls.
	EXPECT_EQ(host::Tick(2), 2);
}

TEST_F(GuiTest, OpenFailsForModalWindowsAndFailedLayouts)
{
	ProbeDialog modal;
	// A modal open is refused, and the dialog stays closed.
	EXPECT_FALSE(modal.Open(DLG_TYPE::MODAL, 1, -1, -1, 100, 100, 0, 0));
	EXPECT_FALSE(modal.IsOpen());

	ProbeArea area;
	ProbeDialog failing;
	failing.layout = AreaLayout(area);
	failing.layoutResult = false;
	EXPECT_FALSE(OpenAsync(failing));
	EXPECT_FALSE(failing.IsOpen());
	// At most one entry may remain, so nothing the failed layout added survives.
	EXPECT_TRUE(host::DialogGadgets(failing.Get()).size() <= 1) << "the failed layout is dropped";
	EXPECT_EQ(host::UserAreaDialog(area.Get()), nullptr);
	EXPECT_EQ(area.draws, 0);
}

TEST_F(GuiTest, ADialogDestroyedWhileOpenIsTakenOffTheScreen)
{
	{
		ProbeArea area;
		auto dlg = std::make_unique<ProbeDialog>();
		dlg->layout = AreaLayout(area);
		area.timerMs = 20;
		ASSERT_TRUE(OpenAsync(*dlg));
		// The dialog is destroyed while still open, but the area, declared earlier, outlives it.
		// The host must drop the window and the area's attachment, its timer, its click target and
		// its snapshot entry.
		dlg.reset();
		EXPECT_TRUE(host::OpenDialogs().empty());
		EXPECT_EQ(host::UserAreaDialog(area.Get()), nullptr);
		EXPECT_EQ(host::Tick(1), 0);
		// The screen centre is where the -2, -2 window sat before it was destroyed.
		EXPECT_FALSE(host::Click(host::kScreenWidth / 2, host::kScreenHeight / 2, BFM_INPUT_MOUSELEFT, false).hit);
		EXPECT_TRUE(host::SnapshotSvg().empty());
	}
	ExpectNoHandlesLeft();
}

TEST_F(GuiTest, WithoutAHostHandleEveryCallFailsSafely)
{
	// This baseline lets the end of the test check that handle-less objects allocate and leak
	// nothing.
	const int64_t blocks = host::GetAllocatorStats().liveBlocks;
	{
		// FailNthOnce(1) makes the next allocation fail, so the constructor gets no host handle.
		// The fault is cleared at once so the rest of the test allocates normally.
		host::FailNthOnce(1);
		ProbeDialog dlg;
		host::ClearFaultInjection();
		ASSERT_EQ(dlg.Get(), nullptr);
		host::FailNthOnce(1);
		ProbeArea area;
		host::ClearFaultInjection();
		ASSERT_EQ(area.Get(), nullptr);

		BaseContainer msg(BFM_ACTION);
		EXPECT_FALSE(dlg.GroupBegin(1, 0, 1, 0, "g", 0));
		EXPECT_FALSE(dlg.GroupSpace(1, 1));
		EXPECT_FALSE(dlg.GroupEnd());
		EXPECT_EQ(dlg.AddUserArea(1, 0, 10, 10), nullptr);
		EXPECT_EQ(dlg.AddCustomGui(2, CUSTOMGUI_GRADIENT, "g", 0, 10, 10, BaseContainer()), nullptr);
		EXPECT_EQ(dlg.AddStaticText(3, 0, 0, 0, "t", 0), nullptr);
		EXPECT_EQ(dlg.AddEditNumberArrows(4, 0), nullptr);
		EXPECT_FALSE(dlg.SetFloat(4, 1.0, 0.0, 2.0, 1.0, FORMAT_FLOAT, 0.0, 0.0, false, 0));
		EXPECT_FALSE(dlg.SetTitle("t"));
		EXPECT_EQ(dlg.GetId(), 0);
		EXPECT_FALSE(dlg.SendParentMessage(msg));
		EXPECT_FALSE(OpenAsync(dlg));
		EXPECT_FALSE(dlg.IsOpen());
		EXPECT_FALSE(dlg.Close());

		EXPECT_EQ(area.GetWidth(), 0);
		EXPECT_EQ(area.GetId(), 0);
		Int32 x = 5, y = 6;
		EXPECT_FALSE(area.Global2Local(&x, &y));
		// A failed conversion leaves the coordinates as they were.
		EXPECT_EQ(x, 5);
		EXPECT_FALSE(area.SendParentMessage(msg));
		area.OffScreenOn();
		area.DrawSetPen(Vector(1.0, 1.0, 1.0));
		area.DrawRectangle(0, 0, 1, 1);
		area.DrawEllipseFill(Vec2(), Vec2());
		area.DrawText("x", 0, 0);
		area.Redraw();
		area.SetTimer(20);

		// A working dialog cannot attach a user area without a handle.
		ProbeDialog good;
		// Attaching fails because the area has no handle. The layout lambda still returns
		// normally, so the dialog opens.
		good.layout = [&](ProbeDialog& d) { EXPECT_FALSE(d.AttachUserArea(area, d.AddUserArea(1, 0, 10, 10), 0)); };
		ASSERT_TRUE(OpenAsync(good));
	}
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, blocks);
	ExpectNoHandlesLeft();
}

// ---- input, timers and drawing ------------------------------------------------------------------

TEST_F(GuiTest, AClickReachesTheAreaUnderItWithGlobalCoordinates)
{
	ProbeArea area;
	ProbeDialog dlg;
	dlg.layout = AreaLayout(area);
	// The window is opened at 100, 200 so that global and local coordinates differ.
	ASSERT_TRUE(OpenAsync(dlg, 100, 200));
	const host::GuiRect r = host::UserAreaRect(area.Get());

	struct Case
	{
		Int32 channel;
		bool dbl;
	};
	// The three buttons and a left double-click are each expected to deliver exactly one input to
	// the area.
	for (const Case& c : {Case{BFM_INPUT_MOUSELEFT, false}, Case{BFM_INPUT_MOUSERIGHT, false}, Case{BFM_INPUT_MOUSEMIDDLE, false}, Case{BFM_INPUT_MOUSELEFT, true}})
	{
		SCOPED_TRACE(c.channel);
		area.inputs.clear();
		const host::ClickResult res = host::Click(r.x + 17, r.y + 9, c.channel, c.dbl);
		ASSERT_TRUE(res.hit);
		EXPECT_TRUE(res.consumed);
		EXPECT_EQ(res.gadgetId, 3000);
		EXPECT_EQ(res.localX, 17);
		EXPECT_EQ(res.localY, 9);
		ASSERT_EQ(area.inputs.size(), 1u);
		const BaseContainer& msg = area.inputs[0];
		EXPECT_EQ(msg.GetInt32(BFM_INPUT_DEVICE), BFM_INPUT_MOUSE);
		EXPECT_EQ(msg.GetInt32(BFM_INPUT_CHANNEL), c.channel);
		EXPECT_EQ(msg.GetInt32(BFM_INPUT_X), r.x + 17);
		EXPECT_EQ(msg.GetInt32(BFM_INPUT_Y), r.y + 9);
		EXPECT_EQ(msg.GetBool(BFM_INPUT_DOUBLECLICK), c.dbl);
		EXPECT_TRUE(area.localOk);
		EXPECT_EQ(area.local, (std::vector<Int32>{17, 9}));
	}

	// The title bar, the border and points beyond the window hit no area.
	const host::GuiRect win = host::DialogWindowRect(dlg.Get());
	// The points tested are: on the title bar, one pixel left of the area, at r.x + r.w (the first
	// column past the area's right edge), off-screen negative, beyond kMaxCoordinate, and INT_MIN
	// in each axis.
	for (auto [x, y] : {std::pair{win.x + 5, win.y + 5}, std::pair{r.x - 1, r.y}, std::pair{r.x + r.w, r.y}, std::pair{-3, -3},
			 std::pair{host::kMaxCoordinate + 1, 0}, std::pair{INT_MIN, r.y}, std::pair{r.x, INT_MIN}})
		EXPECT_FALSE(host::Click(x, y, BFM_INPUT_MOUSELEFT, false).hit) << x << "," << y;
	// The one input left is from the last loop case, so no miss reached the area.
	EXPECT_EQ(area.inputs.size(), 1u);
}

TEST_F(GuiTest, TheTopmostWindowTakesTheClick)
{
	ProbeArea below, above;
	ProbeDialog panel, dlg;
	panel.layout = AreaLayout(below);
	// The dialog holds only a 300 × 100 static text, with no user area under it.
	dlg.layout = [](ProbeDialog& d) { d.AddStaticText(1, 0, 300, 100, "cover", 0); };
	ASSERT_TRUE(ShowAsPanel(panel, 500, 0, 0));
	// The dialog is opened at 0, 0 over the 500 px panel, covering its left part.
	ASSERT_TRUE(OpenAsync(dlg, 0, 0, 300, 100));

	// Inside the dialog: the dialog has no area there, and it hides the panel underneath.
	EXPECT_FALSE(host::Click(50, 30, BFM_INPUT_MOUSELEFT, false).hit);
	EXPECT_TRUE(below.inputs.empty());
	// Beside the dialog the panel's area is reachable.
	const host::ClickResult r = host::Click(400, 20, BFM_INPUT_MOUSELEFT, false);
	EXPECT_TRUE(r.hit);
	EXPECT_EQ(r.dialog, panel.Get());
	EXPECT_EQ(below.inputs.size(), 1u);
	host::HidePanel(panel.Get());
}

TEST_F(GuiTest, AnAreaActionBecomesTheDialogsCommand)
{
	ProbeArea area;
	ProbeDialog dlg;
	dlg.layout = AreaLayout(area);
	// The action carries the area's id plus an extra key, 12345, that must reach Command
	// unchanged. SendParentMessage's answer becomes the click's consumed flag.
	area.onInput = [&area] {
		BaseContainer action(BFM_ACTION);
		action.SetInt32(BFM_ACTION_ID, area.GetId());
		action.SetString(12345, "kept");
		return area.SendParentMessage(action);
	};
	ASSERT_TRUE(ShowAsPanel(dlg));
	// The panel sits at 0, 0 with no title bar or border, so 10, 10 lands inside the area.
	ASSERT_TRUE(host::Click(10, 10, BFM_INPUT_MOUSELEFT, false).consumed);
	ASSERT_EQ(dlg.commands.size(), 1u);
	EXPECT_EQ(dlg.commands[0].first, 3000);
	EXPECT_EQ(dlg.commands[0].second.GetId(), BFM_ACTION);
	EXPECT_EQ(dlg.commands[0].second.GetString(12345), "kept");

	// Anything but an action message is not a command.
	BaseContainer other(FourCC("xxxx")), result;
	other.SetInt32(BFM_ACTION_ID, 3000);
	// A message other than BFM_ACTION answers 0 and adds no command, even when it carries an
	// action id.
	EXPECT_EQ(dlg.Message(other, result), 0);
	EXPECT_EQ(dlg.commands.size(), 1u);
	host::HidePanel(dlg.Get());

	// A top-level dialog has no parent to send to; a panel's messages reach its host view.
	EXPECT_FALSE(dlg.SendParentMessage(BaseContainer(BFM_ACTION)));
	std::vector<BaseContainer> received;
	// Shown under gadget id 1063225, the dialog reports that id from GetId while shown and 0 once
	// hidden.
	ASSERT_TRUE(host::ShowPanel(dlg.Get(), 1063225, 0, 0, 500, [&](const BaseContainer& m) {
		received.push_back(m);
		return true;
	}));
	EXPECT_EQ(dlg.GetId(), 1063225);
	EXPECT_TRUE(dlg.SendParentMessage(BaseContainer(BFM_ACTION)));
	EXPECT_EQ(received.size(), 1u);
	host::HidePanel(dlg.Get());
	EXPECT_EQ(dlg.GetId(), 0);
}

TEST_F(GuiTest, EachTickReachesEveryRunningTimerAndIsFollowedByItsRedraw)
{
	ProbeArea ticking, quiet, closed;
	ticking.timerMs = 20;
	closed.timerMs = 20;
	ProbeDialog a, b, c;
	a.layout = AreaLayout(ticking);
	b.layout = AreaLayout(quiet);
	c.layout = AreaLayout(closed);
	ASSERT_TRUE(OpenAsync(a));
	ASSERT_TRUE(OpenAsync(b));
	ASSERT_TRUE(OpenAsync(c));
	// c's area has a timer set, but closing the dialog must stop it from ticking.
	ASSERT_TRUE(c.Close());
	EXPECT_EQ(host::UserAreaTimer(ticking.Get()), 20);

	std::vector<int> drawsAtTick;
	ticking.onTimer = [&] { drawsAtTick.push_back(ticking.draws); };
	const int drawsBefore = ticking.draws;
	// Only one area is ticking, so 3 ticks deliver 3 timer calls.
	EXPECT_EQ(host::Tick(3), 3);
	EXPECT_EQ(ticking.timers, 3);
	EXPECT_EQ(ticking.timerIds, (std::vector<Int32>(3, BFM_TIMER_MESSAGE)));
	// The redraw each tick asked for happened before the next tick.
	EXPECT_EQ(drawsAtTick, (std::vector<int>{drawsBefore, drawsBefore + 1, drawsBefore + 2}));
	EXPECT_EQ(ticking.draws, drawsBefore + 3);
	EXPECT_EQ(host::UserAreaFrameCount(ticking.Get()), ticking.draws);
	EXPECT_EQ(quiet.timers, 0);
	EXPECT_EQ(closed.timers, 0);

	// An interval of 0 stops the timer, so later ticks deliver nothing.
	ticking.SetTimer(0);
	EXPECT_EQ(host::Tick(5), 0);
}

TEST_F(GuiTest, WhatAnAreaDrawsIsRecordedPerFrame)
{
	ProbeArea area;
	ProbeDialog dlg;
	// Flags 0 keep the area at its initial 40 × 30 instead of stretching it.
	dlg.layout = AreaLayout(area, 0, 40, 30);
	ASSERT_TRUE(ShowAsPanel(dlg));
	ASSERT_EQ(area.draws, 1);
	// The draw rectangle is inclusive: 40 × 30 gives x from 0 to 39 and y from 0 to 29.
	EXPECT_EQ(area.drawRect, (std::vector<Int32>{0, 0, 39, 29}));
	const host::DrawFrame* frame = host::UserAreaLastFrame(area.Get());
	ASSERT_NE(frame, nullptr);
	EXPECT_EQ(frame->width, 40);
	EXPECT_EQ(frame->height, 30);
	EXPECT_TRUE(frame->offscreen);
	ASSERT_EQ(frame->ops.size(), 3u);
	EXPECT_EQ(frame->ops[0].kind, host::DrawOp::Kind::Rectangle);
	EXPECT_EQ(frame->ops[0].color, Vector(1.0, 0.0, 0.0));
	EXPECT_EQ(frame->ops[1].kind, host::DrawOp::Kind::Ellipse);
	EXPECT_EQ(frame->ops[1].color, Vector(0.0, 0.0, 1.0));
	EXPECT_EQ(frame->ops[2].text, "n<1>");
	const std::string first = host::FrameToSvg(*frame);

	// Drawing outside DrawMsg goes nowhere; a redraw replaces the frame instead of adding to it.
	area.DrawRectangle(0, 0, 5, 5);
	area.Redraw();
	area.onDraw = [&] { area.DrawText("extra", 0, 0); };
	host::FlushGui();
	ASSERT_EQ(area.draws, 2);
	frame = host::UserAreaLastFrame(area.Get());
	// Four ops: the three from DrawMsg plus onDraw's "extra" text.
	ASSERT_EQ(frame->ops.size(), 4u);
	EXPECT_EQ(frame->ops[2].text, "n<2>");
	// Nothing asked for a redraw: a flush draws nothing.
	host::FlushGui();
	EXPECT_EQ(area.draws, 2);

	// The same frame gives the same bytes.
	host::DrawFrame copy = *frame;
	copy.ops.pop_back();
	copy.ops[2].text = "n<1>";
	EXPECT_EQ(host::FrameToSvg(copy), first);
	host::HidePanel(dlg.Get());
}

// ---- re-entrancy --------------------------------------------------------------------------------

TEST_F(GuiTest, HooksMayCloseOrDestroyTheirOwnDialog)
{
	// A command that closes its own window.
	{
		ProbeArea area;
		ProbeDialog dlg;
		dlg.layout = AreaLayout(area);
		area.onInput = [&area] { return area.SendParentMessage(BaseContainer(BFM_ACTION)); };
		// Command closes its own dialog while the host is still handling the click that led to it.
		dlg.onCommand = [&dlg](Int32, const BaseContainer&) { return dlg.Close(); };
		ASSERT_TRUE(OpenAsync(dlg, 0, 0));
		const host::GuiRect r = host::UserAreaRect(area.Get());
		EXPECT_TRUE(host::Click(r.x + 1, r.y + 1, BFM_INPUT_MOUSELEFT, false).consumed);
		EXPECT_FALSE(dlg.IsOpen());
		EXPECT_EQ(dlg.destroyWindows, 1);
	}
	// A command that destroys its own dialog and, with it, the area whose click it handles.
	{
		bool destroyed = false;
		// Both are on the heap because Command deletes the dialog mid-click. The dialog does not
		// take the area with it, so the test deletes the area itself afterwards.
		auto* dlg = new ProbeDialog();
		auto* area = new ProbeArea();
		dlg->destroyed = &destroyed;
		dlg->layout = AreaLayout(*area);
		area->onInput = [area] { return area->SendParentMessage(BaseContainer(BFM_ACTION)); };
		dlg->deleteSelfOnCommand = true;
		ASSERT_TRUE(OpenAsync(*dlg, 0, 0));
		const host::GuiRect r = host::UserAreaRect(area->Get());
		// Click's result is not checked, since the dialog that answered it no longer exists.
		host::Click(r.x + 1, r.y + 1, BFM_INPUT_MOUSELEFT, false);
		EXPECT_TRUE(destroyed);
		EXPECT_TRUE(host::OpenDialogs().empty());
		EXPECT_EQ(host::Tick(1), 0);
		delete area;
	}
	// A timer that destroys the dialog holding the next area to tick.
	{
		auto area1 = std::make_unique<ProbeArea>();
		auto area2 = std::make_unique<ProbeArea>();
		area1->timerMs = area2->timerMs = 20;
		auto dlg = std::make_unique<ProbeDialog>();
		dlg->layout = [&](ProbeDialog& d) {
			d.AttachUserArea(*area1, d.AddUserArea(1, 0, 10, 10), 0);
			d.AttachUserArea(*area2, d.AddUserArea(2, 0, 10, 10), 0);
		};
		ASSERT_TRUE(OpenAsync(*dlg));
		// area1's timer destroys the dialog and area2 in the middle of a tick. Tick(2) must then
		// stop, having delivered only that one call.
		area1->onTimer = [&] {
			dlg.reset();
			area2.reset();
		};
		EXPECT_EQ(host::Tick(2), 1);
		EXPECT_EQ(area1->timers, 1);
	}
	// DestroyWindow that closes again, and one that destroys its dialog.
	{
		ProbeDialog dlg;
		bool second = true;
		// Closing again from inside DestroyWindow answers false and does not start a second
		// DestroyWindow.
		dlg.onDestroyWindow = [&] { second = dlg.Close(); };
		ASSERT_TRUE(OpenAsync(dlg));
		EXPECT_TRUE(host::CloseDialog(dlg.Get()));
		EXPECT_FALSE(second);
		EXPECT_EQ(dlg.destroyWindows, 1);

		bool destroyed = false;
		auto* self = new ProbeDialog();
		self->destroyed = &destroyed;
		// DestroyWindow deletes the dialog, and the host must not touch the dialog after the hook
		// returns.
		self->deleteSelfOnDestroyWindow = true;
		ASSERT_TRUE(OpenAsync(*self));
		EXPECT_TRUE(host::CloseDialog(self->Get()));
		EXPECT_TRUE(destroyed);
		EXPECT_TRUE(host::OpenDialogs().empty());
	}
	ExpectNoHandlesLeft();
}

// ---- number fields and the gradient gadget ------------------------------------------------------

TEST_F(GuiTest, NumberFieldEditsAndResetsReachTheDialogAsActions)
{
	ProbeDialog dlg;
	C4DGadget* field = nullptr;
	dlg.layout = [&field](ProbeDialog& d) { field = d.AddEditNumberArrows(1000, 0, 100, 10); };
	ASSERT_TRUE(OpenAsync(dlg));
	ASSERT_NE(field, nullptr);
	EXPECT_TRUE(dlg.SetDefaultColor(field, host::kGadgetBackgroundColorId, Vector(0.0, 1.0, 1.0)));
	// 50 is above the limit of 10, so the field shows 10.
	EXPECT_TRUE(dlg.SetFloat(1000, 50.0, -10.0, 10.0, 1.0, FORMAT_FLOAT, 0.0, 0.0, false, 0));
	EXPECT_FALSE(dlg.SetFloat(999, 1.0, -10.0, 10.0, 1.0, FORMAT_FLOAT, 0.0, 0.0, false, 0)) << "no such field";
	// A NaN value is refused.
	EXPECT_FALSE(dlg.SetFloat(1000, NAN, -10.0, 10.0, 1.0, FORMAT_FLOAT, 0.0, 0.0, false, 0));
	// The temporary gadget vector lives until the end of the full expression, so dereferencing the
	// found gadget here is valid.
	auto shown = [&] { return FindGadget(host::DialogGadgets(dlg.Get()), host::GadgetKind::NumberArrows, 1000)->value; };
	EXPECT_EQ(shown(), 10.0) << "SetFloat keeps the value within its limits";
	const std::vector<host::GadgetInfo> gadgets = host::DialogGadgets(dlg.Get());
	const host::GadgetInfo* info = FindGadget(gadgets, host::GadgetKind::NumberArrows, 1000);
	EXPECT_TRUE(info->hasBackground);
	EXPECT_EQ(info->background, Vector(0.0, 1.0, 1.0));

	struct Case
	{
		Float typed, sent;
	};
	// 7.5 is within range and passes unchanged. -25 is clamped to the minimum of -10. 1e300 is
	// clamped to the maximum of 10. The action carries the clamped value, which is also what the
	// field shows.
	for (const Case& c : {Case{7.5, 7.5}, Case{-25.0, -10.0}, Case{1e300, 10.0}})
	{
		dlg.commands.clear();
		ASSERT_TRUE(host::EditNumber(dlg.Get(), 1000, c.typed));
		ASSERT_EQ(dlg.commands.size(), 1u);
		EXPECT_EQ(dlg.commands[0].first, 1000);
		EXPECT_EQ(dlg.commands[0].second.GetId(), BFM_ACTION);
		EXPECT_EQ(dlg.commands[0].second.GetInt32(BFM_ACTION_ID), 1000);
		EXPECT_EQ(dlg.commands[0].second.GetFloat(BFM_ACTION_VALUE), c.sent);
		EXPECT_FALSE(dlg.commands[0].second.GetBool(BFM_ACTION_RESET));
		EXPECT_EQ(shown(), c.sent);
	}
	dlg.commands.clear();
	// A reset sends an action with BFM_ACTION_RESET set and no value at all.
	ASSERT_TRUE(host::ResetNumber(dlg.Get(), 1000));
	ASSERT_EQ(dlg.commands.size(), 1u);
	EXPECT_TRUE(dlg.commands[0].second.GetBool(BFM_ACTION_RESET));
	EXPECT_EQ(dlg.commands[0].second.GetDataPointer(BFM_ACTION_VALUE), nullptr);

	// An infinite value and an unknown field id are refused, and neither adds a command.
	EXPECT_FALSE(host::EditNumber(dlg.Get(), 1000, INFINITY));
	EXPECT_FALSE(host::EditNumber(dlg.Get(), 999, 1.0));
	EXPECT_FALSE(host::ResetNumber(dlg.Get(), 999));
	EXPECT_EQ(dlg.commands.size(), 1u);
}

TEST_F(GuiTest, TheGradientGadgetEditsItsOwnCopy)
{
	Gradient* bound = Gradient::Alloc();
	ASSERT_NE(bound, nullptr);
	GradientKnot k;
	k.col = Vector(1.0, 0.0, 0.0);
	bound->InsertKnot(k);

	ProbeDialog dlg;
	GradientCustomGui* gui = nullptr;
	// This is a non-null starting value, so that the later check can prove AddCustomGui really
	// returned null.
	void* other = reinterpret_cast<void*>(1);
	dlg.layout = [&](ProbeDialog& d) {
		gui = static_cast<GradientCustomGui*>(d.AddCustomGui(1001, CUSTOMGUI_GRADIENT, "Gradient", BFH_SCALEFIT, 100, 20, BaseContainer()));
		other = d.AddCustomGui(1002, 123456, "Unknown", 0, 10, 10, BaseContainer());
		if (gui)
			gui->SetGradient(bound);
	};
	ASSERT_TRUE(OpenAsync(dlg));
	ASSERT_NE(gui, nullptr);
	EXPECT_EQ(other, nullptr) << "the host has no custom GUI gadget 123456";
	EXPECT_EQ(FindGadget(host::DialogGadgets(dlg.Get()), host::GadgetKind::CustomGui, 1002), nullptr);

	// Adding a knot at 0.75 changes only the gadget's copy: the gadget then has 2 knots while the
	// bound gradient keeps its 1.
	ASSERT_TRUE(host::EditGradient(dlg.Get(), 1001, 0.75, Vector(0.0, 1.0, 0.0)));
	ASSERT_EQ(dlg.commands.size(), 1u);
	EXPECT_EQ(dlg.commands[0].first, 1001);
	EXPECT_EQ(gui->GetGradient()->GetKnotCount(), 2);
	EXPECT_EQ(bound->GetKnotCount(), 1) << "the bound gradient changes only when the dialog copies back";
	// Positions of 1.5 and NaN are refused and send no command.
	EXPECT_FALSE(host::EditGradient(dlg.Get(), 1001, 1.5, Vector()));
	EXPECT_FALSE(host::EditGradient(dlg.Get(), 1001, NAN, Vector()));
	EXPECT_EQ(dlg.commands.size(), 1u);
	ASSERT_TRUE(dlg.Close());
	// The bound gradient is freed only after the dialog has closed.
	Gradient::Free(bound);

	// Without the gradient library there is no gadget, and the rest of the layout stays.
	host::SetGradientLibraryMissing(true);
	ProbeDialog bare;
	bare.layout = [&](ProbeDialog& d) {
		gui = static_cast<GradientCustomGui*>(d.AddCustomGui(1001, CUSTOMGUI_GRADIENT, "Gradient", BFH_SCALEFIT, 100, 20, BaseContainer()));
		d.AddEditNumberArrows(1004, BFV_SCALEFIT, 6, 1);
	};
	ASSERT_TRUE(OpenAsync(bare));
	EXPECT_EQ(gui, nullptr);
	const auto gadgets = host::DialogGadgets(bare.Get());
	EXPECT_EQ(FindGadget(gadgets, host::GadgetKind::CustomGui, 1001), nullptr);
	EXPECT_NE(FindGadget(gadgets, host::GadgetKind::NumberArrows, 1004), nullptr);
}

// ---- snapshot -----------------------------------------------------------------------------------

TEST_F(GuiTest, ASnapshotShowsTheWindowsAndIsStable)
{
	// With no window open, the snapshot is an empty string.
	EXPECT_TRUE(host::SnapshotSvg().empty());
	ProbeArea area;
	ProbeDialog dlg;
	dlg.layout = [&](ProbeDialog& d) {
		// The title mixes characters that need XML escaping with a control character. The expected
		// text shows the first three escaped and the control character dropped.
		d.SetTitle("Probe <&> \x01");
		AreaLayout(area)(d);
		d.AddEditNumberArrows(5, 0, 80, 20);
		d.AddStaticText(6, 0, 0, 0, "Label", 0);
	};
	ASSERT_TRUE(OpenAsync(dlg, 10, 20, 350, 200));
	dlg.SetFloat(5, 1.25, 0.0, 2.0, 0.1, FORMAT_FLOAT, 0.0, 0.0, false, 0);
	const std::string svg = host::SnapshotSvg();
	ASSERT_FALSE(svg.empty());
	EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
	// The far corner is 10 + 408 = 418 across and 20 + 222 = 242 down.
	EXPECT_NE(svg.find("width=\"418\" height=\"242\""), std::string::npos) << "as large as the window's far corner";
	EXPECT_NE(svg.find(">Probe &lt;&amp;&gt; </text>"), std::string::npos);
	EXPECT_NE(svg.find(">1.25</text>"), std::string::npos);
	EXPECT_NE(svg.find(">Label</text>"), std::string::npos);
	EXPECT_NE(svg.find(">n&lt;1&gt;</text>"), std::string::npos);
	EXPECT_NE(svg.find("<clipPath"), std::string::npos);
	// Taking a second snapshot of the same windows gives identical bytes.
	EXPECT_EQ(host::SnapshotSvg(), svg);
}

// ---- the base custom-GUI functions --------------------------------------------------------------

class ValueGui : public iCustomGui
{
public:
	// It is built with an empty settings container.
	ValueGui() : iCustomGui(BaseContainer(), nullptr) {}
	// The layout is a single number field, which gives the GUI its 20 px height.
	Bool CreateLayout() override { return AddEditNumberArrows(1, BFH_SCALEFIT, 100, 20) != nullptr; }
	Bool InitValues() override
	{
		++initValues;
		return true;
	}
	// SetData keeps only the float of the tristate's value.
	Bool SetData(const TriState<GeData>& tristate) override
	{
		value = tristate.GetValue().GetFloat();
		return true;
	}
	// GetData answers a tristate holding just the stored value.
	TriState<GeData> GetData() override
	{
		TriState<GeData> t;
		t.Add(GeData(value));
		return t;
	}
	Float value = 0.0;
	int initValues = 0;
};

TEST_F(GuiTest, TheBaseCustomGuiEntriesForwardToTheDialogBehindTheHandle)
{
	CustomGuiLib table;
	// The table is zeroed first so that any entry FillBaseCustomGui leaves unset reads as null.
	ClearMem(&table, sizeof(table), 0);
	FillBaseCustomGui(table);
	// Exactly the first 12 of the 32 entries are expected to be filled.
	for (int i = 0; i < 32; ++i)
		EXPECT_EQ(table.entries[i] != nullptr, i < 12) << "entry " << i + 1;
	BaseCustomGuiFunctions f;
	// The copy relies on BaseCustomGuiFunctions laying out its members in the same order as the
	// table's entries.
	std::memcpy(&f, table.entries, sizeof(f));

	ValueGui gui;
	// The panel width of 321 is what GetWidth must report.
	ASSERT_TRUE(ShowAsPanel(gui, 321));
	TriState<GeData> in;
	in.Add(GeData(2.5));
	EXPECT_TRUE(f.SetData(gui.Get(), in));
	TriState<GeData> out;
	f.GetData(gui.Get(), &out);
	EXPECT_EQ(out.GetValue().GetFloat(), 2.5);
	EXPECT_EQ(f.GetWidth(gui.Get()), 321);
	EXPECT_EQ(f.GetHeight(gui.Get()), 20);
	const int before = gui.initValues;
	EXPECT_TRUE(f.InitValues(gui.Get()));
	EXPECT_EQ(gui.initValues, before + 1);
	EXPECT_EQ(f.GetDialog(gui.Get()), static_cast<GeDialog*>(&gui));
	f.SetLayoutMode(gui.Get(), 3);
	EXPECT_EQ(f.GetLayoutMode(gui.Get()), 3);
	EXPECT_FALSE(f.SupportLayoutSwitch(gui.Get()));
	host::HidePanel(gui.Get());

	// A plain dialog, or no dialog, is not a custom GUI: nothing is forwarded.
	ProbeDialog plain;
	// A plain dialog and a null handle must both make every forwarded call fail. GetData must
	// empty the tristate it is given.
	for (CDialog* dlg : {plain.Get(), static_cast<CDialog*>(nullptr)})
	{
		EXPECT_FALSE(f.SetData(dlg, in));
		TriState<GeData> none;
		none.Add(GeData(1.0));
		f.GetData(dlg, &none);
		EXPECT_TRUE(none.IsEmpty());
		EXPECT_EQ(f.GetWidth(dlg), 0);
		EXPECT_EQ(f.GetDialog(dlg), nullptr);
		EXPECT_FALSE(f.InitValues(dlg));
	}
}
} // namespace
