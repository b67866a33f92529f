// What the GUI shows, asked from outside it: dialogs, their gadgets and user areas, as host views,
// session commands and tests see them. Nothing here changes what is shown, except that asking for a
// dialog's gadgets first arranges a layout that changed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/gui/gui.h"
#include "host/gui/layout.h"
#include "host/gui/svg.h"
#include "sdk/dialog.h"
#include "sdk/gradient.h"

namespace host
{
// A gadget as the host shows it. rect is global while the dialog is shown, else relative to the
// dialog's content.
struct GadgetInfo
{
	GadgetKind kind = GadgetKind::Group;
	Int32 id = 0;
	Int32 flags = 0;
	GuiRect rect;
	std::string text;               // group title, static text, custom GUI name
	int spaceX = 0, spaceY = 0;     // groups: the spacing of their cells
	CUserArea* userArea = nullptr;  // the attached area of a user-area gadget
	Int32 userAreaFlags = 0;        // and the flags it was attached with
	Int32 pluginId = 0;             // custom GUI gadgets
	GradientCustomGui* gradientGui = nullptr;
	Float value = 0.0;              // number fields: the shown value and its limits
	Float minValue = 0.0, maxValue = 0.0, step = 0.0;
	Int32 format = 0;
	bool hasBackground = false;
	Vector background;
};

// Dialogs.
bool IsLiveDialog(CDialog* dlg);
GeDialog* DialogOwner(CDialog* dlg);
bool IsDialogOpen(CDialog* dlg);
std::string DialogTitle(CDialog* dlg);
Int32 DialogPluginId(CDialog* dlg);
// The window (top-level: with its title bar) or the panel, in global coordinates.
GuiRect DialogWindowRect(CDialog* dlg);
// What GeDialog::Open asked for when it last opened the dialog as a window, as the dialog gave it
// (all 0 before that): the position (negative: centred) and the default size of its content.
struct DialogOpenRequest
{
	Int32 type = 0, pluginId = 0;
	Int32 x = 0, y = 0;
	Int32 defaultW = 0, defaultH = 0;
	Int32 subId = 0;
};
DialogOpenRequest DialogOpenRequestOf(CDialog* dlg);
// Open top-level dialogs, bottom to top.
std::vector<CDialog*> OpenDialogs();
// The gadgets of a dialog in layout order (the root group first).
std::vector<GadgetInfo> DialogGadgets(CDialog* dlg);
bool IsPanelShown(CDialog* dlg);

// User areas.
bool IsLiveUserArea(CUserArea* ua);
// The dialog the area is attached to, null when none.
CDialog* UserAreaDialog(CUserArea* ua);
// The area in global coordinates while its dialog is shown, else relative to the dialog content.
GuiRect UserAreaRect(CUserArea* ua);
Int32 UserAreaTimer(CUserArea* ua);  // the timer interval in ms, 0 when none
int64_t UserAreaFrameCount(CUserArea* ua);
// The last frame the area drew; null before its first.
const DrawFrame* UserAreaLastFrame(CUserArea* ua);

// Live handles (for leak checks).
int64_t LiveDialogHandles();
int64_t LiveUserAreaHandles();
} // namespace host
