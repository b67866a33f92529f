// The host's GUI side: dialogs and their layout, gadgets, user areas with recorded drawing, timers
// and mouse input, on one virtual screen.
//
// Screen: kScreenWidth x kScreenHeight pixels, origin at the top left. Global coordinates are
// screen coordinates. A top-level dialog is a window with a title bar; its content starts below
// the title bar. A panel is a dialog embedded in a host view (the attribute view): no title bar,
// its content starts at the panel's position.
//
// Layout: every dialog has a root group (one column). A group places its children in a grid:
// with cols > 0, row by row in cols columns; else with rows > 0, column by column in rows rows;
// else in one column. A column is as wide as its widest child, a row as high as its highest;
// neighbouring cells are the group's spacing apart (GroupSpace, default kDefaultGroupSpacing). A
// group with a title gets a frame: kGroupTitleHeight above and kGroupBorder on every side. Space
// beyond the minimum goes to the columns (rows) holding a child with the scale bit (BFH_SCALE,
// BFV_SCALE), in equal parts; in the root of a window all extra width goes to its one column.
// Within its cell a gadget fills the cell when it has the fit bits (BFH_FIT, BFV_FIT), else it
// keeps its minimum size, placed left/right/top/bottom or centred as its flags say.
// Minimum sizes: a user area max(initial size, GetMinSize); a number field at least 70 x 20; static
// text kSvgCharWidth per character + 4 by 16; a custom GUI gadget its minimum size, at least 20 high.
//
// Windows: a dialog opens with a content size of max(default size, layout minimum). A negative
// position centres the window on the screen; other positions are kept on the screen.
//
// Events: clicks, ticks and edits run on the caller's thread, one at a time. After every event
// the host runs the after-event hook (the attribute view's refresh) and then draws every shown
// user area that asked for a redraw, once. A user area draws only while its window is open.
//
// Re-entrancy: a hook may close or destroy its own dialog or user area, even while the host is
// inside another of its hooks; handles then die at once, and their storage is released when the
// outermost call into plug-in code returns.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "host/gui/svg.h"
#include "sdk/dialog.h"
#include "sdk/gradient.h"

namespace host
{
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr int kTitleBarHeight = 22;
constexpr int kWindowBorder = 4;       // around the root group of a top-level dialog
constexpr int kDefaultGroupSpacing = 4;
constexpr int kGroupTitleHeight = 18;
constexpr int kGroupBorder = 4;
constexpr int kMaxGadgetsPerDialog = 10000;
constexpr int kMaxGroupDepth = 64;
constexpr int kMaxGadgetSize = 16384;  // any requested width, height or spacing is clamped to this
// The colour id whose colour a number field takes as its background (SetDefaultColor).
constexpr Int32 kGadgetBackgroundColorId = 1001;
// A click outside this range on either axis is refused.
constexpr int kMaxCoordinate = 1000000;

struct GuiRect
{
	int x = 0, y = 0, w = 0, h = 0;
	bool Contains(int px, int py) const { return px >= x && py >= y && px - x < w && py - y < h; }
};

enum class GadgetKind
{
	Group,
	UserArea,
	CustomGui,
	StaticText,
	NumberArrows,
};

// A gadget as the host shows it. rect is global while the dialog is shown, else relative to the
// dialog's content.
struct GadgetInfo
{
	GadgetKind kind = GadgetKind::Group;
	Int32 id = 0;
	Int32 flags = 0;
	GuiRect rect;
	std::string text;               // group title, static text, custom GUI name
	CUserArea* userArea = nullptr;  // the attached area of a user-area gadget
	Int32 pluginId = 0;             // custom GUI gadgets
	GradientCustomGui* gradientGui = nullptr;
	Float value = 0.0;              // number fields: the shown value and its limits
	Float minValue = 0.0, maxValue = 0.0, step = 0.0;
	Int32 format = 0;
	bool hasBackground = false;
	Vector background;
};

// Wrap every call from host code into plug-in code that may reach a dialog or a user area (a
// custom GUI's Alloc or Free, a data type's copy while an action is stored) in one of these, so a
// handle destroyed meanwhile keeps its storage until the outermost call returns.
class GuiCallScope
{
public:
	GuiCallScope();
	~GuiCallScope();
	GuiCallScope(const GuiCallScope&) = delete;
	GuiCallScope& operator=(const GuiCallScope&) = delete;
};

// Dialogs.
bool IsLiveDialog(CDialog* dlg);
GeDialog* DialogOwner(CDialog* dlg);
bool IsDialogOpen(CDialog* dlg);
std::string DialogTitle(CDialog* dlg);
Int32 DialogPluginId(CDialog* dlg);
// The window (top-level: with its title bar) or the panel, in global coordinates.
GuiRect DialogWindowRect(CDialog* dlg);
// Open top-level dialogs, bottom to top.
std::vector<CDialog*> OpenDialogs();
// The gadgets of a dialog in layout order (the root group first).
std::vector<GadgetInfo> DialogGadgets(CDialog* dlg);
// Closes an open dialog (DestroyWindow runs); false when it was not open.
bool CloseDialog(CDialog* dlg);
// Closes every open top-level dialog.
void CloseAllDialogs();

// Panels. ShowPanel lays dlg out as a panel of the given width at (x, y): CreateLayout, Init of
// its user areas, arrangement, InitValues of the dialog and of its user areas. The dialog's
// GetId answers gadgetId from then on, and its SendParentMessage calls onParentMessage. False
// when the dialog is gone, already shown, or its CreateLayout fails.
using ParentMessageHandler = std::function<bool(const BaseContainer& msg)>;
bool ShowPanel(CDialog* dlg, Int32 gadgetId, int x, int y, int width, ParentMessageHandler onParentMessage);
// Takes a panel off the screen (DestroyWindow runs when it was shown). The dialog stays alive.
void HidePanel(CDialog* dlg);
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

// Events. Each runs the after-event hook and the pending redraws when it is done.
struct ClickResult
{
	bool hit = false;         // a user area was under the point
	CDialog* dialog = nullptr;
	Int32 gadgetId = 0;
	int localX = 0, localY = 0;
	bool consumed = false;    // the area's InputEvent answer
};
ClickResult Click(int x, int y, Int32 channel, bool doubleClick);
// One tick is one interval of every running timer: each shown user area with a timer gets one
// Timer call. Returns the number of Timer calls.
int64_t Tick(int64_t count);
// A user edit of a number field: the value (clamped to the limits of its last SetFloat) is shown
// and the field's action message (BFM_ACTION_ID, BFM_ACTION_VALUE as a Float) goes to the dialog.
bool EditNumber(CDialog* dlg, Int32 gadgetId, Float value);
// A reset of a number field: the action message carries BFM_ACTION_RESET = true.
bool ResetNumber(CDialog* dlg, Int32 gadgetId);
// An edit in a gradient gadget: a knot at pos with the colour, then the gadget's action message.
bool EditGradient(CDialog* dlg, Int32 gadgetId, Float pos, const Vector& color);
// Draws what asked for a redraw (after running the after-event hook).
void FlushGui();
// The hook that runs after every event, before the redraws (one; null removes it).
void SetAfterEventHook(void (*hook)());

// Everything shown (the panels, then the open dialogs bottom to top) as one SVG document as large
// as the union of the windows; empty when nothing is shown.
std::string SnapshotSvg();

// Live handles (for leak checks).
int64_t LiveDialogHandles();
int64_t LiveUserAreaHandles();
} // namespace host
