// The windows on the screen: top-level dialogs opened, raised and closed, and panels shown in host
// views. Placement and stacking follow host/README.md ("Screen and windows").
#include "host/gui/windows.h"

#include <algorithm>

#include "host/core/guard.h"
#include "host/gui/gui_internal.h"
#include "host/gui/input.h"

namespace host
{
namespace gui_detail
{
namespace
{
// InitValues of the dialog, then of its user areas; every area is asked for a first drawing.
bool InitShown(Dialog* d)
{
	GuardedVoid("GeDialog::InitValues", [&] { d->owner->InitValues(); });
	if (d->dead)
		return false;
	for (UserArea* a : AreasOf(d))
	{
		if (a->dead || a->dlg != d)
			continue;
		GuardedVoid("GeUserArea::InitValues", [&] { a->owner->InitValues(); });
		if (d->dead)
			return false;
		if (!a->dead)
			a->redrawPending = true;
	}
	return true;
}
} // namespace

void TakeDown(Dialog* d)
{
	d->open = false;
	d->closing = false;
	Unlist(g_zorder, d);
	Unlist(g_panels, d);
	Teardown(d);
}

bool CloseWindow(Dialog* d)
{
	if (!d || d->dead || !d->open || d->closing)
		return false;
	GuiCallScope scope;
	d->closing = true;
	// The window's gadgets still exist here: DestroyWindow may read them (the gradient gadget).
	GuardedVoid("GeDialog::DestroyWindow", [&] { d->owner->DestroyWindow(); });
	if (!d->dead)
		TakeDown(d);
	return true;
}

bool OpenWindow(Dialog* d, Int32 type, Int32 pluginid, Int32 xpos, Int32 ypos, Int32 defaultw, Int32 defaulth, Int32 subid)
{
	// A headless host cannot wait for a modal window to close; only non-modal windows open.
	if (!d || d->panel || d->building || d->closing || type != static_cast<Int32>(DLG_TYPE::ASYNC))
		return false;
	if (d->open)
	{
		Unlist(g_zorder, d);
		g_zorder.push_back(d);
		return true;
	}
	GuiCallScope scope;
	d->type = type;
	d->pluginId = pluginid;
	d->subId = subid;
	d->openX = xpos;
	d->openY = ypos;
	d->openW = defaultw;
	d->openH = defaulth;
	d->defaultW = ClampSize(defaultw);
	d->defaultH = ClampSize(defaulth);
	if (!BuildLayout(d) || !EnsureArranged(d))
		return false;
	const GuiRect win = WindowRect(d);
	auto place = [](Int32 pos, int size, int screen) {
		if (pos < 0)
			return std::max(0, (screen - size) / 2);
		return static_cast<int>(std::clamp<Int64>(pos, 0, std::max(0, screen - size)));
	};
	d->x = place(xpos, win.w, kScreenWidth);
	d->y = place(ypos, win.h, kScreenHeight);
	d->open = true;
	g_zorder.push_back(d);
	if (!InitShown(d))
		return false;
	if (g_callDepth == 1)
		FlushGui();
	return !d->dead && d->open;
}
} // namespace gui_detail

using namespace gui_detail;

bool CloseDialog(CDialog* dlg)
{
	Dialog* d = ToDialog(dlg);
	return d && !d->panel && CloseWindow(d);
}

void CloseAllDialogs()
{
	GuiCallScope scope;
	const std::vector<Dialog*> open = g_zorder;
	for (auto it = open.rbegin(); it != open.rend(); ++it)
		if (!(*it)->dead)
			CloseWindow(*it);
}

bool ShowPanel(CDialog* dlg, Int32 gadgetId, int x, int y, int width, ParentMessageHandler onParentMessage)
{
	Dialog* d = ToDialog(dlg);
	if (!d || d->open || d->building || d->closing)
		return false;
	GuiCallScope scope;
	d->panel = true;
	d->parentGadgetId = gadgetId;
	d->parentHandler = std::move(onParentMessage);
	d->x = x;
	d->y = y;
	d->defaultW = ClampSize(width);
	d->defaultH = 0;
	if (!BuildLayout(d) || !EnsureArranged(d))
	{
		if (!d->dead)
		{
			d->panel = false;
			d->parentHandler = nullptr;
			d->parentGadgetId = 0;
		}
		return false;
	}
	d->open = true;
	g_panels.push_back(d);
	if (!InitShown(d))
		return false;
	if (g_callDepth == 1)
		FlushGui();
	return !d->dead && d->open;
}

void HidePanel(CDialog* dlg)
{
	Dialog* d = ToDialog(dlg);
	if (!d || !d->panel)
		return;
	GuiCallScope scope;
	if (d->open)
		CloseWindow(d);
	if (!d->dead)
	{
		TakeDown(d);
		d->panel = false;
		d->parentHandler = nullptr;
		d->parentGadgetId = 0;
	}
}
} // namespace host
