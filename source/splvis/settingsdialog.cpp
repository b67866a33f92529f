// Draws the knob preview and builds the settings window: a gradient gadget showing the bound
// gradient, plus a time multiplier number field. Commands change nothing. When the window is
// destroyed, the gadget pointer is cleared first, then the gadget's gradient is copied into the
// bound one.
#define VODUV_UNIT_FILE "source/splvis/settingsdialog"
#include "sdk/entity.h"
#include "splvis/settingsdialog.h"

#include "sdk/gedata.h"
#include "sdk/string.h"

Bool KnobPreview::GetMinSize(Int32& w, Int32& h)
{
	w = 300;
	h = 300;
	return true;
}

void KnobPreview::DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer& msg)
{
	(void)msg;
	// Pen components are in the 0..1 range, so 255/255, 60/255 and 10/255 give an orange pen.
	DrawSetPen(Vector(255.0 / 255.0, 60.0 / 255.0, 10.0 / 255.0));
	DrawRectangle(x1, y1, x2, y2);
	DrawSetPen(Vector(0.0, 0.0, 0.0));
	const String size = String::FloatToString(static_cast<Float64>(GetWidth()), -1, -3) + " * " +
		String::FloatToString(static_cast<Float64>(GetHeight()), -1, -3);
	DrawText(size, 0, 0, 0);
}

Bool KnobPreview::InputEvent(const BaseContainer& msg)
{
	(void)msg;
	return false;
}

Bool SettingsDialog::CreateLayout()
{
	SetTitle("Spline-Vis Settings");

	GroupBegin(0, BFH_SCALEFIT | BFV_SCALEFIT, 1, 0, "Slider Chamber", 0, 0, 0);
	_gradientGui = static_cast<GradientCustomGui*>(
		AddCustomGui(IDC_SETTINGS_GRADIENT, CUSTOMGUI_GRADIENT, "Gradient", BFH_SCALEFIT, 100, 20, BaseContainer()));
	// The host may make no gadget; then DestroyWindow finds none and copies nothing back.
	if (_gradientGui)
		_gradientGui->SetGradient(_gradient);
	GroupEnd();

	// Two columns, so the label and the number arrows share one row.
	GroupBegin(0, BFH_SCALEFIT | BFV_SCALEFIT, 2, 2, "UserArea Preview", 0, 0, 0);
	AddStaticText(0, BFH_SCALEFIT | BFV_SCALEFIT, 0, 0, "Time Multiplier", 0);
	AddEditNumberArrows(IDC_SETTINGS_TIMEMULTIPLIER, BFV_SCALEFIT, 6, 1);
	GroupEnd();

	return true;
}

Bool SettingsDialog::InitValues()
{
	return true;
}

Bool SettingsDialog::Command(Int32 id, const BaseContainer& msg)
{
	(void)id;
	(void)msg;
	return true;
}

void SettingsDialog::DestroyWindow()
{
	// The gadget goes with the window: forget it on every way out, so that nothing reads it later.
	GradientCustomGui* const gadget = _gradientGui;
	_gradientGui = nullptr;
	if (!gadget || !_gradient)
		return;
	const Gradient* edited = gadget->GetGradient();
	// A gadget that edits the bound gradient in place has nothing to copy back.
	if (!edited || edited == _gradient)
		return;
	edited->CopyTo(_gradient);
}
