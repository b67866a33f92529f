// This folder is the host's GUI: dialogs and panels on one virtual screen, their gadgets and
// layout, user areas with recorded drawing, mouse input and timers, and snapshots of it all as SVG.
//
// The rules the user sees (screen, windows, layout, gadgets, drawing, SVG) are written once, in
// host/README.md under "GUI: dialogs, user areas and the attribute view"; the headers here only
// say how host code reaches them:
//   gui.h             the screen, window geometry and the re-entrancy guard (this file)
//   layout.h          gadget kinds and the layout's sizes and limits
//   windows.h         opening and closing windows, panels in host views
//   input.h           clicks, timer ticks, gadget edits and the redraws after each event
//   snapshot.h        everything shown as one SVG document
//   inspect.h         what is shown, asked by host views, session commands and tests
//   svg.h             recorded drawing (display lists) and the SVG writer
//   attribute_view.h  the attribute view, which shows a tag parameter in its custom GUI
// The GuiService handed to modules (gui_service.cpp) is reached through GetGuiService in
// host/core/host.h. gui_internal.h holds the records behind the handles and is for this folder
// only.
#pragma once

namespace host
{
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr int kTitleBarHeight = 22;
constexpr int kWindowBorder = 4;       // around the root group of a top-level dialog

struct GuiRect
{
	int x = 0, y = 0, w = 0, h = 0;
	bool Contains(int px, int py) const { return px >= x && py >= y && px - x < w && py - y < h; }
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
} // namespace host
