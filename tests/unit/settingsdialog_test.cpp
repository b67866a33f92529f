// The settings window of the spline visualisation and its knob preview.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/libraries/gradient_library.h"
#include "host/gui/gui.h"
#include "host/gui/layout.h"
#include "host/gui/windows.h"
#include "host/gui/input.h"
#include "host/gui/inspect.h"
#include "host/core/host.h"
#include "splvis/settingsdialog.h"
#include "splvis/splinevis.h"
#include "support/host_test.h"

namespace
{
// Fixture with a spline-vis value and a settings dialog bound to that value's gradient, the same
// object the tests check after closing.
class SettingsDialogTest : public testsupport::HostTest
{
protected:
	void SetUp() override
	{
		HostTest::SetUp();
		_value = std::make_unique<iSplineVisDataType>();
		_dialog = std::make_unique<SettingsDialog>();
		// The dialog gets the value's own gradient pointer, so edits copied on close land in
		// _value.
		_dialog->_gradient = _value->_gradient;
	}

	void TearDown() override
	{
		// Open dialogs are closed while the dialog object and the value still exist. The order of
		// the resets below keeps the value alive until the dialog is gone.
		host::CloseAllDialogs();
		_dialog.reset();
		_value.reset();
		HostTest::TearDown();
	}

	bool Open() { return _dialog->Open(DLG_TYPE::ASYNC, ID_SPLINEVIS_SETTINGS, -2, -2, 350, 200, 0, 0); }

	// Copies the knots out, so lists taken at different times can be compared.
	static std::vector<GradientKnot> Knots(const Gradient* g)
	{
		std::vector<GradientKnot> out;
		for (Int32 i = 0; i < g->GetKnotCount(); ++i)
			out.push_back(g->GetKnot(i));
		return out;
	}

	std::unique_ptr<iSplineVisDataType> _value;
	std::unique_ptr<SettingsDialog> _dialog;
};

struct ExpectedGadget
{
	host::GadgetKind kind;
	Int32 id;
	Int32 flags;
	const char* text;
};

// Compares the dialog's gadgets in layout order with the expected list, after dropping the first
// entry, which is the root group.
void ExpectGadgets(CDialog* dlg, const std::vector<ExpectedGadget>& expected)
{
	std::vector<host::GadgetInfo> gadgets = host::DialogGadgets(dlg);
	ASSERT_FALSE(gadgets.empty());
	gadgets.erase(gadgets.begin()); // the root group
	ASSERT_EQ(gadgets.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(gadgets[i].kind, expected[i].kind);
		EXPECT_EQ(gadgets[i].id, expected[i].id);
		EXPECT_EQ(gadgets[i].flags, expected[i].flags);
		EXPECT_EQ(gadgets[i].text, expected[i].text);
	}
}

TEST_F(SettingsDialogTest, LayoutShowsTheBoundGradient)
{
	ASSERT_TRUE(Open());
	CDialog* dlg = _dialog->Get();
	EXPECT_TRUE(host::IsDialogOpen(dlg));
	EXPECT_EQ(host::DialogTitle(dlg), "Spline-Vis Settings");
	EXPECT_EQ(host::DialogPluginId(dlg), ID_SPLINEVIS_SETTINGS);
	using G = host::GadgetKind;
	ExpectGadgets(dlg, {
		{G::Group, 0, 63, "Slider Chamber"},
		{G::CustomGui, IDC_SETTINGS_GRADIENT, 56, "Gradient"},
		{G::Group, 0, 63, "UserArea Preview"},
		{G::StaticText, 0, 63, "Time Multiplier"},
		{G::NumberArrows, IDC_SETTINGS_TIMEMULTIPLIER, 7, ""},
	});
	const std::vector<host::GadgetInfo> gadgets = host::DialogGadgets(dlg);
	// This list still holds the root group, so index 2 is the gradient gadget and index 5 the
	// number field.
	EXPECT_EQ(gadgets[2].pluginId, CUSTOMGUI_GRADIENT);
	EXPECT_EQ(gadgets[2].gradientGui, _dialog->_gradientGui);
	EXPECT_EQ(gadgets[5].value, 0.0); // the field keeps the host's initial value

	ASSERT_NE(_dialog->_gradientGui, nullptr);
	const Gradient* shown = host::GradientGuiGradient(_dialog->_gradientGui);
	ASSERT_NE(shown, nullptr);
	EXPECT_EQ(Knots(shown).size(), 3u);
}

TEST_F(SettingsDialogTest, EditsReachTheBoundGradientWhenTheWindowCloses)
{
	ASSERT_TRUE(Open());
	// Adds a green knot at position 0.25 through the gadget.
	ASSERT_TRUE(host::EditGradient(_dialog->Get(), IDC_SETTINGS_GRADIENT, 0.25, Vector(0, 1, 0)));
	// Consumed without effect until closing.
	EXPECT_EQ(_value->_gradient->GetKnotCount(), 3);
	ASSERT_TRUE(host::CloseDialog(_dialog->Get()));
	// Closing copied the gadget's four knots into the bound gradient; the new knot is second.
	const std::vector<GradientKnot> knots = Knots(_value->_gradient);
	ASSERT_EQ(knots.size(), 4u);
	EXPECT_EQ(knots[1].col, Vector(0, 1, 0));
	EXPECT_DOUBLE_EQ(knots[1].pos, 0.25);

	// Opening again shows the gradient as it is now.
	ASSERT_TRUE(Open());
	EXPECT_EQ(Knots(host::GradientGuiGradient(_dialog->_gradientGui)).size(), 4u);
}

// The gradient gadget goes with the window: once it is closed the dialog no longer holds the gadget,
// so a later close hook has nothing to copy from (and reads nothing that is gone).
TEST_F(SettingsDialogTest, ClosingForgetsTheGradientGadget)
{
	ASSERT_TRUE(Open());
	ASSERT_NE(_dialog->_gradientGui, nullptr);
	ASSERT_TRUE(host::EditGradient(_dialog->Get(), IDC_SETTINGS_GRADIENT, 0.25, Vector(0, 1, 0)));
	ASSERT_TRUE(host::CloseDialog(_dialog->Get()));
	// After closing, the dialog holds no gadget pointer.
	EXPECT_EQ(_dialog->_gradientGui, nullptr);
	ASSERT_EQ(_value->_gradient->GetKnotCount(), 4);

	// The bound gradient is emptied and then the window is destroyed; the count staying at 0 shows
	// nothing is copied again.
	_value->_gradient->FlushKnots();
	_dialog->DestroyWindow();
	EXPECT_EQ(_value->_gradient->GetKnotCount(), 0);
}

TEST_F(SettingsDialogTest, ClosingWithoutEditsKeepsTheKnots)
{
	// Closing without edits must leave the colour, position and bias of every knot as they were.
	const std::vector<GradientKnot> before = Knots(_value->_gradient);
	ASSERT_TRUE(Open());
	ASSERT_TRUE(host::CloseDialog(_dialog->Get()));
	const std::vector<GradientKnot> after = Knots(_value->_gradient);
	ASSERT_EQ(after.size(), before.size());
	for (size_t i = 0; i < before.size(); ++i)
	{
		EXPECT_EQ(after[i].col, before[i].col);
		EXPECT_EQ(after[i].pos, before[i].pos);
		EXPECT_EQ(after[i].bias, before[i].bias);
	}
}

TEST_F(SettingsDialogTest, WithoutAGradientGadgetTheRestIsStillThere)
{
	// With the gradient library reported missing, no gradient gadget is made. The other gadgets
	// are found by scanning, since the layout no longer matches the one ExpectGadgets checks.
	host::SetGradientLibraryMissing(true);
	ASSERT_TRUE(Open());
	EXPECT_EQ(_dialog->_gradientGui, nullptr);
	using G = host::GadgetKind;
	std::vector<host::GadgetInfo> gadgets = host::DialogGadgets(_dialog->Get());
	int groups = 0, texts = 0, numbers = 0;
	for (const host::GadgetInfo& g : gadgets)
	{
		groups += g.kind == G::Group && (g.text == "Slider Chamber" || g.text == "UserArea Preview");
		texts += g.kind == G::StaticText && g.text == "Time Multiplier";
		numbers += g.kind == G::NumberArrows && g.id == IDC_SETTINGS_TIMEMULTIPLIER;
	}
	EXPECT_EQ(groups, 2);
	EXPECT_EQ(texts, 1);
	EXPECT_EQ(numbers, 1);
	ASSERT_TRUE(host::CloseDialog(_dialog->Get()));
	// Reset before the check so that later tests get the library back; the bound gradient keeps
	// its three knots.
	host::SetGradientLibraryMissing(false);
	EXPECT_EQ(_value->_gradient->GetKnotCount(), 3);
}

TEST_F(SettingsDialogTest, NothingIsCopiedWithoutABoundGradient)
{
	// Without a bound gradient the dialog still opens and closes. The edit's result is not
	// checked, and the value's gradient keeps three knots.
	_dialog->_gradient = nullptr;
	ASSERT_TRUE(Open());
	host::EditGradient(_dialog->Get(), IDC_SETTINGS_GRADIENT, 0.5, Vector(0, 1, 0));
	EXPECT_TRUE(host::CloseDialog(_dialog->Get()));
	EXPECT_EQ(_value->_gradient->GetKnotCount(), 3);
}

TEST_F(SettingsDialogTest, EveryCommandIsConsumed)
{
	// InitValues and Command are called on a dialog that is not open. Command returns true for
	// every id, known or not, such as 3000 and -7.
	EXPECT_TRUE(_dialog->InitValues());
	BaseContainer msg(BFM_ACTION);
	for (Int32 id : {0, IDC_SETTINGS_GRADIENT, IDC_SETTINGS_TIMEMULTIPLIER, 3000, -7})
		EXPECT_TRUE(_dialog->Command(id, msg)) << id;

	ASSERT_TRUE(Open());
	// Changing the time multiplier does not touch the gradient.
	EXPECT_TRUE(host::EditNumber(_dialog->Get(), IDC_SETTINGS_TIMEMULTIPLIER, 2.5));
	EXPECT_EQ(_value->_gradient->GetKnotCount(), 3);
}

// With the area showing the value whose gradient the window edits, the knob takes the new colour
// at the next redraw after closing.
TEST_F(SettingsDialogTest, ClosingRecoloursTheKnob)
{
	// A dialog that holds only the spline-vis area, so the area is drawn and clicked as it would
	// be in a panel.
	class Harness : public GeDialog
	{
	public:
		explicit Harness(GeUserArea& ua) : _ua(ua) {}
		Bool CreateLayout() override { return AttachUserArea(_ua, AddUserArea(IDC_SPLINEVIS_USERAREA, 0, 400, 50), 4); }

	private:
		GeUserArea& _ua;
	};
	auto area = std::make_unique<SplineVisUserArea>();
	auto harness = std::make_unique<Harness>(*area);
	ASSERT_TRUE(host::ShowPanel(harness->Get(), 1, 0, 0, 500, [](const BaseContainer&) { return true; }));
	area->_time = 15.0; // t = 0.25
	// Redraws, flushes the GUI and returns the colour of draw operation 5, taken as the knob; (-1,
	// -1, -1) marks a frame that was missing or too short.
	auto knobColour = [&]() {
		area->Redraw(false);
		host::FlushGui();
		const host::DrawFrame* f = host::UserAreaLastFrame(area->Get());
		return f && f->ops.size() > 5 ? f->ops[5].color : Vector(-1, -1, -1);
	};
	const Vector before = knobColour();

	const host::GuiRect r = host::UserAreaRect(area->Get());
	// A left click inside the area opens its settings dialog.
	host::Click(r.x + 10, r.y + 10, BFM_INPUT_MOUSELEFT, true);
	CDialog* settings = area->_dialog.Get();
	ASSERT_TRUE(host::IsDialogOpen(settings));
	ASSERT_TRUE(host::EditGradient(settings, IDC_SETTINGS_GRADIENT, 0.25, Vector(0, 1, 0)));
	// The edit alone does not recolour the knob.
	EXPECT_EQ(knobColour(), before);
	ASSERT_TRUE(host::CloseDialog(settings));
	const Vector after = knobColour();
	EXPECT_NE(after, before);
	// After closing, the knob's green channel is 1, matching the green knot at 0.25, where the
	// area's time falls.
	EXPECT_NEAR(after.y, 1.0, 1e-9);

	// The panel is hidden before the harness and the area are destroyed; the harness goes first
	// because it refers to the area.
	host::HidePanel(harness->Get());
	harness.reset();
	area.reset();
}

// ---------------------------------------------------------------------------------------------
// The knob preview (no gadget shows it in the settings window; shown here on its own)

TEST(KnobPreviewTest, SizeInputAndDrawing)
{
	host::InitHost();
	KnobPreview preview;
	Int32 w = 0, h = 0;
	// The preview asks for 300 by 300.
	EXPECT_TRUE(preview.GetMinSize(w, h));
	EXPECT_EQ(w, 300);
	EXPECT_EQ(h, 300);
	BaseContainer click;
	click.SetInt32(BFM_INPUT_DEVICE, BFM_INPUT_MOUSE);
	click.SetInt32(BFM_INPUT_CHANNEL, BFM_INPUT_MOUSELEFT);
	// The preview does not consume a left click.
	EXPECT_FALSE(preview.InputEvent(click));

	class Harness : public GeDialog
	{
	public:
		explicit Harness(GeUserArea& ua) : _ua(ua) {}
		// Attaches the preview on its own to a panel, so it can be drawn.
		Bool CreateLayout() override { return AttachUserArea(_ua, AddUserArea(1, 0, 0, 0), 0); }

	private:
		GeUserArea& _ua;
	};
	auto harness = std::make_unique<Harness>(preview);
	ASSERT_TRUE(host::ShowPanel(harness->Get(), 1, 0, 0, 400, [](const BaseContainer&) { return true; }));
	preview.Redraw(false);
	host::FlushGui();
	const host::DrawFrame* f = host::UserAreaLastFrame(preview.Get());
	ASSERT_NE(f, nullptr);
	// The preview draws a filled rectangle, then its size as black text at the origin.
	ASSERT_EQ(f->ops.size(), 2u);
	EXPECT_EQ(f->ops[0].kind, host::DrawOp::Kind::Rectangle);
	EXPECT_EQ(f->ops[0].color, Vector(1.0, 60.0 / 255.0, 10.0 / 255.0));
	EXPECT_EQ(f->ops[1].kind, host::DrawOp::Kind::Text);
	EXPECT_EQ(f->ops[1].color, Vector(0, 0, 0));
	EXPECT_EQ(f->ops[1].x1, 0.0);
	EXPECT_EQ(f->ops[1].y1, 0.0);
	EXPECT_EQ(f->ops[1].text, "300 * 300");
	host::HidePanel(harness->Get());
}
} // namespace
