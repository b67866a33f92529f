// The spline visualisation user area: animation, mouse input and what one frame draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/memory/allocator.h"
#include "host/libraries/gradient_library.h"
#include "host/gui/gui.h"
#include "host/gui/windows.h"
#include "host/gui/input.h"
#include "host/gui/inspect.h"
#include "host/core/host.h"
#include "host/gui/svg.h"
#include "splvis/splinevis.h"
#include "support/host_test.h"

namespace
{
// Short names for the two mouse channels the cases use.
constexpr Int32 kLeft = BFM_INPUT_MOUSELEFT;
constexpr Int32 kRight = BFM_INPUT_MOUSERIGHT;

// A dialog holding one user area (400 x 50 unless told otherwise, no scaling) that records the
// commands it gets.
class AreaHarness : public GeDialog
{
public:
	// The height defaults to 50; the odd-height test passes 51 to check rounding of half the
	// height.
	explicit AreaHarness(GeUserArea& ua, Int32 height = 50) : _ua(ua), _height(height) {}
	Bool CreateLayout() override
	{
		C4DGadget* g = AddUserArea(IDC_SPLINEVIS_USERAREA, 0, 400, _height);
		// The user area must be attached to its gadget for the host to route input and drawing to
		// it.
		return AttachUserArea(_ua, g, 4);
	}
	// Records every command and accepts it, so tests can count and inspect the action messages the
	// area sends.
	Bool Command(Int32 id, const BaseContainer& msg) override
	{
		commands.emplace_back(id, msg);
		return true;
	}
	std::vector<std::pair<Int32, BaseContainer>> commands;

private:
	GeUserArea& _ua;
	Int32 _height;
};

class SplineVisUserAreaTest : public testsupport::HostTest
{
protected:
	void SetUp() override
	{
		HostTest::SetUp();
		// The area is made before the harness, which keeps a reference to it.
		_area = std::make_unique<SplineVisUserArea>();
		_harness = std::make_unique<AreaHarness>(*_area);
		ASSERT_TRUE(host::ShowPanel(_harness->Get(), 77, 10, 20, 600, [](const BaseContainer&) { return true; }));
		_rect = host::UserAreaRect(_area->Get());
		// Every drawing coordinate checked below assumes exactly 400 x 50.
		ASSERT_EQ(_area->GetWidth(), 400);
		ASSERT_EQ(_area->GetHeight(), 50);
	}

	void TearDown() override
	{
		host::ClearFaultInjection();
		host::CloseAllDialogs();
		// The panel is hidden first, then the harness goes before the area it refers to.
		host::HidePanel(_harness->Get());
		_harness.reset();
		_area.reset();
		HostTest::TearDown();
	}

	// Coordinates are made absolute by adding the area's origin; the area maps them back, so
	// Mouse(kLeft, 30, 12) ends as the point Vector(30, 12, 0).
	BaseContainer Mouse(Int32 channel, Int32 localX, Int32 localY, bool doubleClick = false) const
	{
		BaseContainer msg;
		msg.SetInt32(BFM_INPUT_DEVICE, BFM_INPUT_MOUSE);
		msg.SetInt32(BFM_INPUT_CHANNEL, channel);
		msg.SetInt32(BFM_INPUT_X, _rect.x + localX);
		msg.SetInt32(BFM_INPUT_Y, _rect.y + localY);
		if (doubleClick)
			msg.SetBool(BFM_INPUT_DOUBLECLICK, true);
		return msg;
	}

	// Reads through _data, so it follows whichever value is bound at the time.
	std::vector<Vector> Points() const { return std::vector<Vector>(_area->_data->_points.begin(), _area->_data->_points.end()); }

	void SetPoints(std::initializer_list<Vector> pts)
	{
		// Flushed first so the listed points are the whole value.
		_area->_data->_points.Flush();
		for (const Vector& p : pts)
			ASSERT_TRUE(_area->_data->_points.Append(p).IsSuccess());
	}

	// Draws one frame through the host and returns it.
	const host::DrawFrame& Frame()
	{
		// Redraw only queues a frame; FlushGui draws it. When no frame exists an empty static one
		// is returned so callers never dereference null, and the EXPECT fails the test.
		_area->Redraw(false);
		host::FlushGui();
		const host::DrawFrame* f = host::UserAreaLastFrame(_area->Get());
		EXPECT_NE(f, nullptr);
		static const host::DrawFrame none;
		return f ? *f : none;
	}

	CDialog* OpenSettings() const
	{
		// The settings window is found by its plug-in id among all open dialogs; null when none is
		// open.
		for (CDialog* d : host::OpenDialogs())
			if (host::DialogPluginId(d) == ID_SPLINEVIS_SETTINGS)
				return d;
		return nullptr;
	}

	std::unique_ptr<SplineVisUserArea> _area;
	std::unique_ptr<AreaHarness> _harness;
	host::GuiRect _rect;
};

TEST_F(SplineVisUserAreaTest, StartsAnimatedOnItsOwnValue)
{
	// By default the area is bound to its own value, and the settings dialog to that value's
	// gradient.
	EXPECT_EQ(_area->_data, &_area->_initialData);
	EXPECT_TRUE(_area->_animate);
	EXPECT_EQ(_area->_time, 0.0);
	EXPECT_EQ(_area->_period, 60.0);
	EXPECT_EQ(_area->_dialog._gradient, _area->_initialData._gradient);
	EXPECT_EQ(host::UserAreaTimer(_area->Get()), 20);
	Int32 w = 0, h = 0;
	EXPECT_TRUE(_area->GetMinSize(w, h));
	// Minimum size 200 x 50, half the width this harness gives the area.
	EXPECT_EQ(w, 200);
	EXPECT_EQ(h, 50);
	EXPECT_TRUE(_area->InitValues());
}

TEST_F(SplineVisUserAreaTest, TimerRunsSixtyOneStepsPerCycle)
{
	// Tick returns how many timer steps ran; after 60 the time stands at the end of the cycle, and
	// the 61st step wraps it to 0, so one cycle shows times 0 through 60.
	EXPECT_EQ(host::Tick(60), 60);
	EXPECT_EQ(_area->_time, 60.0);
	const host::DrawFrame& f = *host::UserAreaLastFrame(_area->Get());
	// The knob has reached the far end: w - h + hh.
	ASSERT_GE(f.ops.size(), 5u);
	// With w 400 and h 50: 400 - 50 + 25 = 375.
	EXPECT_DOUBLE_EQ(f.ops[4].x1, 375.0);
	host::Tick(1);
	EXPECT_EQ(_area->_time, 0.0);

	// A stopped animation neither advances nor redraws.
	_area->_animate = false;
	// Counted first so a redraw by a stopped animation would show as a new frame.
	const int64_t frames = host::UserAreaFrameCount(_area->Get());
	host::Tick(5);
	EXPECT_EQ(_area->_time, 0.0);
	EXPECT_EQ(host::UserAreaFrameCount(_area->Get()), frames);
}

TEST_F(SplineVisUserAreaTest, InputEvents)
{
	struct Case
	{
		const char* name;
		BaseContainer msg;
		bool result;
		std::vector<Vector> points; // afterwards; the value starts with one point
		bool reported;              // an action message reached the dialog
	};
	BaseContainer keyboard;
	// A keyboard device with a mouse channel checks that the device, not the channel, decides.
	keyboard.SetInt32(BFM_INPUT_DEVICE, FourCC("kbrd"));
	keyboard.SetInt32(BFM_INPUT_CHANNEL, kLeft);
	BaseContainer noDevice;
	noDevice.SetInt32(BFM_INPUT_CHANNEL, kLeft);
	BaseContainer noChannel;
	noChannel.SetInt32(BFM_INPUT_DEVICE, BFM_INPUT_MOUSE);
	const Vector start(7, 8, 0);
	// Only input that is not from the mouse returns false; a middle click or a missing channel is
	// taken but changes nothing. A left click appends the local point and a right click clears;
	// both report upward.
	const Case cases[] = {
		{"not the mouse", keyboard, false, {start}, false},
		{"no device", noDevice, false, {start}, false},
		{"middle button", Mouse(BFM_INPUT_MOUSEMIDDLE, 5, 5), true, {start}, false},
		{"no channel", noChannel, true, {start}, false},
		{"left click", Mouse(kLeft, 30, 12), true, {start, Vector(30, 12, 0)}, true},
		{"left click at the corner", Mouse(kLeft, 0, 0), true, {start, Vector(0, 0, 0)}, true},
		{"right click", Mouse(kRight, 30, 12), true, {}, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		SetPoints({start});
		_harness->commands.clear();
		EXPECT_EQ(_area->InputEvent(c.msg), c.result);
		EXPECT_EQ(Points(), c.points);
		if (!c.reported)
		{
			EXPECT_TRUE(_harness->commands.empty());
			continue;
		}
		// The gadget-to-dialog action message: BFM_ACTION with the area's gadget id only.
		ASSERT_EQ(_harness->commands.size(), 1u);
		EXPECT_EQ(_harness->commands[0].first, IDC_SPLINEVIS_USERAREA);
		const BaseContainer& m = _harness->commands[0].second;
		EXPECT_EQ(m.GetId(), BFM_ACTION);
		EXPECT_EQ(m.GetInt32(BFM_ACTION_ID), IDC_SPLINEVIS_USERAREA);
		// A single entry, BFM_ACTION_ID; the value is added only by the GUI's Command before the
		// message goes to the parent. A single click never opens the settings window.
		EXPECT_EQ(m.GetCount(), 1);
		EXPECT_EQ(OpenSettings(), nullptr);
	}
}

TEST_F(SplineVisUserAreaTest, RightClickOnNoPointsStillRedraws)
{
	// Right click with nothing to clear must still return true and draw a new frame.
	SetPoints({});
	host::FlushGui();
	const int64_t frames = host::UserAreaFrameCount(_area->Get());
	EXPECT_TRUE(_area->InputEvent(Mouse(kRight, 1, 1)));
	host::FlushGui();
	EXPECT_GT(host::UserAreaFrameCount(_area->Get()), frames);
	EXPECT_TRUE(Points().empty());
}

TEST_F(SplineVisUserAreaTest, DoubleClickAddsThePointThenOpensTheSettings)
{
	iSplineVisDataType shown;
	// A separate value is bound so the gradient check below can tell the shown value's gradient
	// from the area's own.
	_area->_data = &shown;
	EXPECT_TRUE(_area->InputEvent(Mouse(kLeft, 40, 10, true)));
	EXPECT_EQ(Points(), (std::vector<Vector>{Vector(40, 10, 0)}));
	EXPECT_EQ(_harness->commands.size(), 1u);
	// Bound to the gradient of the value shown now, not the area's own.
	EXPECT_EQ(_area->_dialog._gradient, shown._gradient);
	CDialog* settings = OpenSettings();
	ASSERT_NE(settings, nullptr);
	EXPECT_EQ(settings, _area->_dialog.Get());
	EXPECT_EQ(host::DialogTitle(settings), "Spline-Vis Settings");
	// Non-modal, centred, 350 x 200 unless its layout needs more.
	const host::DialogOpenRequest asked = host::DialogOpenRequestOf(settings);
	EXPECT_EQ(asked.type, static_cast<Int32>(DLG_TYPE::ASYNC));
	EXPECT_EQ(asked.pluginId, ID_SPLINEVIS_SETTINGS);
	EXPECT_EQ(asked.x, -2);
	EXPECT_EQ(asked.y, -2);
	EXPECT_EQ(asked.defaultW, 350);
	EXPECT_EQ(asked.defaultH, 200);
	EXPECT_EQ(asked.subId, 0);
	const host::GuiRect window = host::DialogWindowRect(settings);
	// The window is at least the default size plus the title bar; centring means x = (kScreenWidth
	// - w) / 2 and likewise for y.
	EXPECT_GE(window.w, 350);
	EXPECT_GE(window.h, 200 + host::kTitleBarHeight);
	EXPECT_EQ(window.x, (host::kScreenWidth - window.w) / 2);
	EXPECT_EQ(window.y, (host::kScreenHeight - window.h) / 2);
	host::CloseAllDialogs();
	// Rebound before shown goes out of scope, so the area never points at a destroyed value.
	_area->_data = &_area->_initialData;
}

// The window dies with its area; the bound gradient (of the value the area showed) is not touched.
TEST_F(SplineVisUserAreaTest, SettingsStillOpenWhenTheAreaGoes)
{
	const int64_t handles = host::LiveDialogHandles();
	ASSERT_TRUE(_area->InputEvent(Mouse(kLeft, 40, 10, true)));
	ASSERT_NE(OpenSettings(), nullptr);
	// The gradient is edited through the window so it has used the bound gradient before the area
	// is destroyed.
	ASSERT_TRUE(host::EditGradient(OpenSettings(), IDC_SETTINGS_GRADIENT, 0.3, Vector(0, 1, 0)));
	host::HidePanel(_harness->Get());
	_harness.reset();
	_area.reset();
	EXPECT_EQ(OpenSettings(), nullptr);
	// Two fewer than before the double click: the harness opened in SetUp and the settings window
	// both close with the area.
	EXPECT_EQ(host::LiveDialogHandles(), handles - 2);
	// A new area and harness so that TearDown has objects to hide and reset.
	_area = std::make_unique<SplineVisUserArea>();
	_harness = std::make_unique<AreaHarness>(*_area);
}

TEST_F(SplineVisUserAreaTest, FailedAppendChangesNothing)
{
	SetPoints({Vector(1, 1, 0), Vector(2, 2, 0), Vector(3, 3, 0), Vector(4, 4, 0)}); // full capacity
	// Every allocation fails, so appending a fifth point fails; the event returns false and stops
	// before the message and the settings window.
	host::FailFromNth(1);
	EXPECT_FALSE(_area->InputEvent(Mouse(kLeft, 10, 10, true)));
	host::ClearFaultInjection();
	EXPECT_EQ(Points().size(), 4u);
	EXPECT_TRUE(_harness->commands.empty());
	EXPECT_EQ(OpenSettings(), nullptr);
}

TEST_F(SplineVisUserAreaTest, ClicksThroughTheHost)
{
	// A click through the host hit-tests the area first; gadgetId shows which gadget took it.
	const host::ClickResult left = host::Click(_rect.x + 100, _rect.y + 20, kLeft, false);
	EXPECT_TRUE(left.hit);
	EXPECT_TRUE(left.consumed);
	EXPECT_EQ(left.gadgetId, IDC_SPLINEVIS_USERAREA);
	EXPECT_EQ(Points(), (std::vector<Vector>{Vector(100, 20, 0)}));
	EXPECT_EQ(_harness->commands.size(), 1u);

	const host::ClickResult right = host::Click(_rect.x + 5, _rect.y + 5, kRight, false);
	EXPECT_TRUE(right.consumed);
	EXPECT_TRUE(Points().empty());
	EXPECT_EQ(_harness->commands.size(), 2u);
}

// With no value bound the area takes no input, as it draws no knob: no point, no message, no settings
// window, and the event is left to the host.
TEST_F(SplineVisUserAreaTest, WithNoValueBoundInputDoesNothing)
{
	_area->_data = nullptr;
	for (const BaseContainer& msg : {Mouse(kLeft, 30, 12), Mouse(kLeft, 40, 10, true), Mouse(kRight, 30, 12),
			 Mouse(BFM_INPUT_MOUSEMIDDLE, 5, 5)})
		EXPECT_FALSE(_area->InputEvent(msg));
	// Even a double click through the host is not consumed, so the host keeps the event.
	const host::ClickResult click = host::Click(_rect.x + 100, _rect.y + 20, kLeft, true);
	EXPECT_TRUE(click.hit);
	EXPECT_FALSE(click.consumed);
	EXPECT_TRUE(_harness->commands.empty());
	EXPECT_EQ(OpenSettings(), nullptr);
	// The area's own value stays empty, so unbound input was not written to it either.
	EXPECT_TRUE(_area->_initialData._points.IsEmpty());
	_area->_data = &_area->_initialData;
}

// ---------------------------------------------------------------------------------------------
// Drawing (the area is 400 x 50: hh 25, knob radius 11.25 to 22.5, travel 350)

void ExpectOp(const host::DrawOp& op, host::DrawOp::Kind kind, const Vector& pen, Float64 x1, Float64 y1, Float64 x2, Float64 y2)
{
	// Colours match within 1e-12 and coordinates exactly; rectangles give two corners, ellipses a
	// centre in x1, y1 and radii in x2, y2.
	EXPECT_EQ(op.kind, kind);
	EXPECT_NEAR(op.color.x, pen.x, 1e-12);
	EXPECT_NEAR(op.color.y, pen.y, 1e-12);
	EXPECT_NEAR(op.color.z, pen.z, 1e-12);
	EXPECT_DOUBLE_EQ(op.x1, x1);
	EXPECT_DOUBLE_EQ(op.y1, y1);
	EXPECT_DOUBLE_EQ(op.x2, x2);
	EXPECT_DOUBLE_EQ(op.y2, y2);
}

using K = host::DrawOp::Kind;
const Vector kGrey(0.6, 0.6, 0.6);
const Vector kDark(0.08, 0.08, 0.08);
const Vector kBlack(0, 0, 0);

// Background, chamber, end caps: what every frame starts with.
void ExpectChamber(const host::DrawFrame& f)
{
	ASSERT_GE(f.ops.size(), 4u);
	EXPECT_TRUE(f.offscreen);
	// Ops 0 to 3: the full background, the chamber from hh to w - hh and 5 above and below the
	// middle (20 to 30), and end caps of radius 5 centred at 25 and 375.
	ExpectOp(f.ops[0], K::Rectangle, kGrey, 0, 0, 400, 50);
	ExpectOp(f.ops[1], K::Rectangle, kDark, 25, 20, 375, 30);
	ExpectOp(f.ops[2], K::Ellipse, kDark, 25, 25, 5, 5);
	ExpectOp(f.ops[3], K::Ellipse, kDark, 375, 25, 5, 5);
}

TEST_F(SplineVisUserAreaTest, FrameAtTheStartOfTheCycle)
{
	// Each point gets a black square from its integer position minus 5 to plus 5; -3.9 truncates
	// to -3, giving -8 to 2, and 47.9 to 47, giving 42 to 52.
	SetPoints({Vector(30, 12, 0), Vector(-3.9, 47.9, 0)});
	const host::DrawFrame& f = Frame();
	ExpectChamber(f);
	ASSERT_EQ(f.ops.size(), 9u);
	// At time 0 the knob sits at x = hh = 25 with the full radius 22.5; the inner disc has 0.8 of
	// it (18) in the gradient's colour at 0. The time is written as a whole number at 360, 30.
	ExpectOp(f.ops[4], K::Ellipse, kGrey, 25, 25, 22.5, 22.5);
	ExpectOp(f.ops[5], K::Ellipse, Vector(0, 0, 1), 25, 25, 18, 18); // the gradient's start colour
	ExpectOp(f.ops[6], K::Text, Vector(1.0, 0.5, 0.3), 360, 30, 0, 0);
	EXPECT_EQ(f.ops[6].text, "0");
	ExpectOp(f.ops[7], K::Rectangle, kBlack, 25, 7, 35, 17);
	ExpectOp(f.ops[8], K::Rectangle, kBlack, -8, 42, 2, 52); // truncated toward zero
}

TEST_F(SplineVisUserAreaTest, FrameAtTheEndOfTheCycle)
{
	_area->_time = 60.0;
	const host::DrawFrame& f = Frame();
	ExpectChamber(f);
	ASSERT_EQ(f.ops.size(), 7u); // no points: nothing after the time text
	// At the end the knob is at 375 with the minimum radius 11.25; the inner disc is 0.8 of that
	// (9) in the gradient's end colour.
	ExpectOp(f.ops[4], K::Ellipse, kGrey, 375, 25, 11.25, 11.25);
	ExpectOp(f.ops[5], K::Ellipse, Vector(1, 0, 0), 375, 25, 9, 9);
	EXPECT_EQ(f.ops[6].text, "60");
}

TEST_F(SplineVisUserAreaTest, KnobSizeFollowsTheCurve)
{
	// t = 21 / 60 = 0.35, so the knob centre is 350 * 0.35 + 25 = 147.5 and its radius 11.25 plus
	// 11.25 times the curve's height at t.
	_area->_time = 21.0;
	const Float64 t = 21.0 / 60.0;
	const Float64 s = _area->_data->_spline->GetPoint(t).y;
	ASSERT_GT(s, 0.0);
	ASSERT_LT(s, 1.0);
	const host::DrawFrame& f = Frame();
	ASSERT_GE(f.ops.size(), 6u);
	const Float64 r = s * 11.25 + 11.25;
	ExpectOp(f.ops[4], K::Ellipse, kGrey, 350 * t + 25, 25, r, r);
	EXPECT_DOUBLE_EQ(f.ops[5].x2, r * 0.8);
	EXPECT_EQ(f.ops[6].text, "21");
}

// At an odd height half the height is not a whole number: the knob's centre uses the integer half
// (hh = 25 at a height of 51), the end caps the exact one (25.5), and the knob travels w - h.
TEST_F(SplineVisUserAreaTest, AtAnOddHeightTheKnobCentreIsTheIntegerHalf)
{
	SplineVisUserArea area;
	AreaHarness harness(area, 51);
	ASSERT_TRUE(host::ShowPanel(harness.Get(), 78, 10, 200, 600, [](const BaseContainer&) { return true; }));
	ASSERT_EQ(area.GetWidth(), 400);
	ASSERT_EQ(area.GetHeight(), 51);
	area._time = 30.0;
	const Float64 r = area._data->_spline->GetPoint(0.5).y * 11.25 + 11.25;
	area.Redraw(false);
	host::FlushGui();
	const host::DrawFrame* f = host::UserAreaLastFrame(area.Get());
	ASSERT_NE(f, nullptr);
	ASSERT_GE(f->ops.size(), 6u);
	// End caps use the exact middle, 25.5, and a radius of a tenth of the height, 5.1 here against
	// 5 at a height of 50.
	ExpectOp(f->ops[2], K::Ellipse, kDark, 25, 25.5, 5.1, 5.1);
	// The knob travels 400 - 51 = 349, so at t 0.5 its centre is 349 * 0.5 + 25 = 199.5.
	ExpectOp(f->ops[4], K::Ellipse, kGrey, 349 * 0.5 + 25, 25, r, r);
	EXPECT_DOUBLE_EQ(f->ops[5].x1, 349 * 0.5 + 25);
	EXPECT_DOUBLE_EQ(f->ops[5].y1, 25);
	host::HidePanel(harness.Get());
}

TEST_F(SplineVisUserAreaTest, MarkersAtTheEdgeOfTheIntegerRange)
{
	const Float64 big = 1e12;
	// Huge coordinates clamp to the Int32 range and a NaN x counts as 0: the third marker spans -5
	// to 5 and, for y 3, -2 to 8.
	SetPoints({Vector(big, -big, 0), Vector(-big, big, 0), Vector(std::numeric_limits<Float64>::quiet_NaN(), 3, 0)});
	const host::DrawFrame& f = Frame();
	ASSERT_EQ(f.ops.size(), 10u);
	const Float64 hi = std::numeric_limits<Int32>::max();
	const Float64 lo = std::numeric_limits<Int32>::min();
	// Clamped, and the corners stay inside the range instead of wrapping around.
	ExpectOp(f.ops[7], K::Rectangle, kBlack, hi - 5, lo, hi, lo + 5);
	ExpectOp(f.ops[8], K::Rectangle, kBlack, lo, hi - 5, lo + 5, hi);
	ExpectOp(f.ops[9], K::Rectangle, kBlack, -5, -2, 5, 8);
}

TEST_F(SplineVisUserAreaTest, FramesOfValuesMissingPieces)
{
	struct Case
	{
		const char* name;
		bool gradientMissing;
		bool splineMissing;
		bool flushKnots;  // the gradient cannot render
		bool unbound;     // no value at all
		size_t ops;
	};
	// Without a value, without a gradient, or with a gradient that cannot render, only the four
	// chamber ops are drawn. Without a curve the knob, its inner disc, the time text and the
	// single marker give 8 ops.
	const Case cases[] = {
		{"no value bound", false, false, false, true, 4},
		{"no gradient", true, false, false, false, 4},
		{"gradient cannot render", false, false, true, false, 4},
		{"no curve: full-size knob", false, true, false, false, 8},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The libraries are missing only while the value is built, so the value lacks its gradient
		// or curve but drawing runs with both libraries back.
		host::SetGradientLibraryMissing(c.gradientMissing);
		host::SetSplineLibraryMissing(c.splineMissing);
		iSplineVisDataType value;
		host::SetGradientLibraryMissing(false);
		host::SetSplineLibraryMissing(false);
		ASSERT_TRUE(value._points.Append(Vector(100, 20, 0)).IsSuccess());
		if (c.flushKnots)
			value._gradient->FlushKnots();
		_area->_data = c.unbound ? nullptr : &value;
		_area->_time = 30.0;
		const host::DrawFrame& f = Frame();
		ExpectChamber(f);
		EXPECT_EQ(f.ops.size(), c.ops);
		if (c.ops == 8)
		{
			// Without a curve the knob keeps the full radius 22.5; at t 0.5 its centre is 350 *
			// 0.5 + 25 = 200. The marker at (100, 20) spans 95, 15 to 105, 25.
			ExpectOp(f.ops[4], K::Ellipse, kGrey, 200, 25, 22.5, 22.5);
			ExpectOp(f.ops[7], K::Rectangle, kBlack, 95, 15, 105, 25);
		}
		// Rebound before value is destroyed at the end of the iteration.
		_area->_data = &_area->_initialData;
	}
}

// One whole frame as SVG, compared with the stored file byte for byte. Run with
// TARVO_UPDATE_GOLDEN=1 to rewrite the file after a deliberate change of the drawing.
TEST_F(SplineVisUserAreaTest, GoldenFrame)
{
	// Three points and time 18 give a frame with knob, text and markers away from both ends of the
	// cycle.
	SetPoints({Vector(60, 10, 0), Vector(200, 40, 0), Vector(390, 25, 0)});
	_area->_time = 18.0;
	const std::string svg = host::FrameToSvg(Frame());
	const std::string path = std::string(TARVO_SOURCE_DIR) + "/tests/unit/golden/splinevis_frame.svg";
	// When the variable is exactly "1" the file is written and the test skipped, so a rewrite is
	// never counted as a pass by comparing the file with itself.
	if (const char* update = std::getenv("TARVO_UPDATE_GOLDEN"); update && std::string(update) == "1")
	{
		std::ofstream(path, std::ios::binary) << svg;
		GTEST_SKIP() << "rewrote " << path;
	}
	std::ifstream in(path, std::ios::binary);
	ASSERT_TRUE(in) << "missing " << path;
	std::stringstream stored;
	stored << in.rdbuf();
	// Compared as whole strings, so any change in the drawing, even one byte of formatting, fails.
	EXPECT_EQ(svg, stored.str());
}
} // namespace
