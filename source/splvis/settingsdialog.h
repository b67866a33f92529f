// The settings window of the spline visualisation: the host's gradient GUI on the gradient that
// colours the knob, and a time multiplier field. Edits reach the bound gradient when it closes.
#pragma once
#include "sdk/dialog.h"
#include "sdk/gradient.h"
#include "sdk/types.h"

// Plug-in id under which the user area opens the settings window.
constexpr Int32 ID_SPLINEVIS_SETTINGS = 10269420;
// Gadgets of the settings window.
constexpr Int32 IDC_SETTINGS_GRADIENT = 1001;
constexpr Int32 IDC_SETTINGS_TIMEMULTIPLIER = 1004;

// A preview of the knob. The dialog keeps one but no gadget shows it, so the host never calls it.
class KnobPreview : public GeUserArea
{
public:
	KnobPreview() = default;
	~KnobPreview() override = default;

	// 300 x 300.
	Bool GetMinSize(Int32& w, Int32& h) override;
	// Fills the redraw rectangle orange and writes "width * height" at the top left.
	void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer& msg) override;
	// Takes no input: false.
	Bool InputEvent(const BaseContainer& msg) override;
};

class SettingsDialog : public GeDialog
{
public:
	SettingsDialog() = default;
	~SettingsDialog() override = default;

	Bool CreateLayout() override;
	// Sets no gadget: the number field keeps the host's initial value.
	Bool InitValues() override;
	// Every command is consumed without effect; edits count only when the window closes.
	Bool Command(Int32 id, const BaseContainer& msg) override;
	// Copies the gadget's gradient into the bound one (unless either is missing or they are the same),
	// then forgets the gadget, which goes with the window.
	void DestroyWindow() override;

	// The bound gradient: it belongs to the value shown by the owning user area, which outlives the
	// dialog. The user area sets it when it is built and before every opening.
	Gradient* _gradient = nullptr;
	// The gradient gadget of the open window; null when the host made none or the window is closed.
	GradientCustomGui* _gradientGui = nullptr;
	KnobPreview _preview;
};
