// For the files of host/gui only: the records behind dialog and user-area handles, the lists that
// hold them, and the helpers the folder's files share. Code outside host/gui uses the public
// headers (see gui.h).
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "host/gui/gui.h"
#include "host/gui/layout.h"
#include "host/gui/svg.h"
#include "host/gui/windows.h"
#include "sdk/dialog.h"
#include "sdk/gradient.h"

namespace host::gui_detail
{
struct Dialog;
struct UserArea;

struct Gadget
{
	GadgetKind kind = GadgetKind::Group;
	Int32 id = 0;
	Int32 flags = 0;
	int initW = 0, initH = 0;
	std::vector<Gadget*> children;
	// Groups.
	int cols = 1, rows = 0;
	int spaceX = kDefaultGroupSpacing, spaceY = kDefaultGroupSpacing;
	bool isRoot = false;
	// Group title, static text, custom GUI name.
	std::string text;
	// User areas.
	UserArea* ua = nullptr;
	Int32 uaFlags = 0;
	// Custom GUIs.
	Int32 pluginId = 0;
	GradientCustomGui* gradient = nullptr;
	// Number fields.
	Float value = 0.0, minValue = 0.0, maxValue = 0.0, step = 0.0;
	Int32 format = 0;
	bool limited = false;
	std::vector<std::pair<Int32, Vector>> colors;
	// Layout results.
	int minW = 0, minH = 0;
	GuiRect rect; // relative to the dialog's content origin
};

struct Dialog
{
	GeDialog* owner = nullptr;
	bool dead = false;
	std::vector<std::unique_ptr<Gadget>> gadgets; // gadgets[0] is the root group when not empty
	std::vector<Gadget*> groupStack;
	std::string title;
	bool open = false;
	bool panel = false;
	bool building = false;
	bool closing = false;
	bool layoutDirty = false;
	Int32 type = 0, pluginId = 0, subId = 0;
	Int32 openX = 0, openY = 0, openW = 0, openH = 0; // the place and size the last Open asked for
	int x = 0, y = 0;
	int defaultW = 0, defaultH = 0;
	int contentW = 0, contentH = 0;
	Int32 parentGadgetId = 0;
	ParentMessageHandler parentHandler;
};

struct UserArea
{
	GeUserArea* owner = nullptr;
	bool dead = false;
	Dialog* dlg = nullptr;
	Gadget* gadget = nullptr;
	Int32 id = 0;
	int w = 0, h = 0;
	int minW = 0, minH = 0;
	Int32 timer = 0;
	bool needsInit = false;
	bool redrawPending = false;
	Vector pen;
	DrawFrame* recording = nullptr;
	DrawFrame last;
	bool hasFrame = false;
	int64_t frames = 0;
};

// --- Handles (handles.cpp) ---------------------------------------------------------------------

extern std::vector<Dialog*> g_dialogs;  // live handles, in creation order
extern std::vector<UserArea*> g_areas;  // live handles, in creation order
extern std::vector<Dialog*> g_zorder;   // open top-level dialogs, bottom to top
extern std::vector<Dialog*> g_panels;   // shown panels
extern std::vector<Dialog*> g_deadDialogs;
extern std::vector<UserArea*> g_deadAreas;
extern int g_callDepth;                 // GuiCallScopes open

// Releases the storage of dead handles; only while no plug-in code runs (g_callDepth == 0).
void Reap();

inline bool Live(const Dialog* d) { return d && std::find(g_dialogs.begin(), g_dialogs.end(), d) != g_dialogs.end(); }
inline bool Live(const UserArea* a) { return a && std::find(g_areas.begin(), g_areas.end(), a) != g_areas.end(); }

inline Dialog* ToDialog(CDialog* h)
{
	Dialog* d = reinterpret_cast<Dialog*>(h);
	return Live(d) ? d : nullptr;
}

inline UserArea* ToArea(CUserArea* h)
{
	UserArea* a = reinterpret_cast<UserArea*>(h);
	return Live(a) ? a : nullptr;
}

inline CDialog* ToHandle(Dialog* d) { return reinterpret_cast<CDialog*>(d); }
inline CUserArea* ToHandle(UserArea* a) { return reinterpret_cast<CUserArea*>(a); }

inline void Unlist(std::vector<Dialog*>& list, Dialog* d)
{
	list.erase(std::remove(list.begin(), list.end(), d), list.end());
}

// --- Sizes and places --------------------------------------------------------------------------

inline int ClampSize(Int64 v) { return static_cast<int>(std::clamp<Int64>(v, 0, kMaxGadgetSize)); }

inline bool Shown(const Dialog* d) { return d && !d->dead && d->open; }

// The origin of the dialog's content in global coordinates.
inline void ContentOrigin(const Dialog* d, int& ox, int& oy)
{
	ox = d->x;
	oy = d->panel ? d->y : d->y + kTitleBarHeight;
}

inline GuiRect WindowRect(const Dialog* d)
{
	GuiRect r{d->x, d->y, d->contentW, d->contentH};
	if (!d->panel)
		r.h += kTitleBarHeight;
	return r;
}

// The shown windows: the panels, then the open dialogs bottom to top.
inline std::vector<Dialog*> ShownWindows()
{
	std::vector<Dialog*> out = g_panels;
	out.insert(out.end(), g_zorder.begin(), g_zorder.end());
	return out;
}

inline bool AreaShown(const UserArea* a)
{
	return a && !a->dead && a->dlg && Shown(a->dlg) && a->gadget;
}

// --- The gadget tree and its layout (layout.cpp) -----------------------------------------------

// The width of a text in the one monospace font.
int TextWidth(const std::string& text);
void DetachArea(UserArea* a);
// Drops a dialog's gadgets (and the gradient GUIs they own); its areas are detached.
void Teardown(Dialog* d);
// The dialog's root group, made when missing.
Gadget* Root(Dialog* d);
// A new gadget in the innermost open group; null when the dialog is full.
Gadget* AddGadget(Dialog* d, GadgetKind kind, Int32 id, Int32 flags, Int32 w, Int32 h);
Gadget* FindGadget(Dialog* d, const C4DGadget* handle);
Gadget* FindGadget(Dialog* d, GadgetKind kind, Int32 id);
std::vector<UserArea*> AreasOf(Dialog* d);
// Measures and arranges a dialog whose layout changed. Asks its user areas for their minimum size
// first and tells them their new size afterwards, so it calls plug-in code; the caller holds a
// GuiCallScope. False when the dialog died meanwhile.
bool EnsureArranged(Dialog* d);
// Runs CreateLayout on a fresh tree, then Init of every user area it attached. False when the
// layout failed or the dialog died meanwhile.
bool BuildLayout(Dialog* d);

// --- Windows (windows.cpp) ---------------------------------------------------------------------

// Opens a top-level dialog (GeDialog::Open): only non-modal ones; an open dialog is raised.
bool OpenWindow(Dialog* d, Int32 type, Int32 pluginid, Int32 xpos, Int32 ypos, Int32 defaultw, Int32 defaulth, Int32 subid);
// Closes a shown window: DestroyWindow, then off the screen. False when it was not open.
bool CloseWindow(Dialog* d);
// Takes a window off the screen without calling its hooks.
void TakeDown(Dialog* d);

// --- Events (input.cpp) ------------------------------------------------------------------------

// Sends a gadget's action message to its dialog through the dialog's Message hook.
void SendAction(Dialog* d, const BaseContainer& msg);
} // namespace host::gui_detail
