// What the GUI shows, asked from outside it: dialogs, their gadgets and user areas.
#include "host/gui/inspect.h"

#include "host/gui/gui_internal.h"

namespace host
{
using namespace gui_detail;

// A handle is live while ToDialog resolves it. Every query here that takes a handle returns its
// default (null, false, empty or 0) for a dead or unknown one.
bool IsLiveDialog(CDialog* dlg) { return ToDialog(dlg) != nullptr; }

GeDialog* DialogOwner(CDialog* dlg)
{
	Dialog* d = ToDialog(dlg);
	return d ? d->owner : nullptr;
}

bool IsDialogOpen(CDialog* dlg)
{
	Dialog* d = ToDialog(dlg);
	return d && d->open;
}

std::string DialogTitle(CDialog* dlg)
{
	Dialog* d = ToDialog(dlg);
	return d ? d->title : std::string();
}

Int32 DialogPluginId(CDialog* dlg)
{
	Dialog* d = ToDialog(dlg);
	return d ? d->pluginId : 0;
}

GuiRect DialogWindowRect(CDialog* dlg)
{
	Dialog* d = ToDialog(dlg);
	return d ? WindowRect(d) : GuiRect();
}

DialogOpenRequest DialogOpenRequestOf(CDialog* dlg)
{
	Dialog* d = ToDialog(dlg);
	if (!d)
		return DialogOpenRequest();
	return DialogOpenRequest{d->type, d->pluginId, d->openX, d->openY, d->openW, d->openH, d->subId};
}

// Reads g_zorder in stored order; Click treats its last entry as the topmost window.
std::vector<CDialog*> OpenDialogs()
{
	std::vector<CDialog*> out;
	for (Dialog* d : g_zorder)
		out.push_back(ToHandle(d));
	return out;
}

// Arranging runs in its own call scope, so handles freed by GetMinSize or Sized callbacks are
// released before the gadgets are read. If arranging reports the dialog dead, the list is empty.
std::vector<GadgetInfo> DialogGadgets(CDialog* dlg)
{
	std::vector<GadgetInfo> out;
	Dialog* d = ToDialog(dlg);
	if (!d)
		return out;
	{
		GuiCallScope scope;
		if (!EnsureArranged(d))
			return out;
	}
	int ox = 0, oy = 0;
	// Offsets apply only while the dialog is shown: a gadget at (10, 5) whose dialog content
	// starts at (200, 120) is reported at (210, 125).
	if (Shown(d))
		ContentOrigin(d, ox, oy);
	for (const auto& g : d->gadgets)
	{
		GadgetInfo info;
		info.kind = g->kind;
		info.id = g->id;
		info.flags = g->flags;
		info.rect = GuiRect{g->rect.x + ox, g->rect.y + oy, g->rect.w, g->rect.h};
		info.text = g->text;
		// Only groups report spacing; other kinds keep 0.
		if (g->kind == GadgetKind::Group)
		{
			info.spaceX = g->spaceX;
			info.spaceY = g->spaceY;
		}
		info.userArea = g->ua ? ToHandle(g->ua) : nullptr;
		info.userAreaFlags = g->ua ? g->uaFlags : 0;
		info.pluginId = g->pluginId;
		info.gradientGui = g->gradient;
		info.value = g->value;
		info.minValue = g->minValue;
		info.maxValue = g->maxValue;
		info.step = g->step;
		info.format = g->format;
		// When the background colour id appears more than once, the last entry wins.
		for (const auto& c : g->colors)
			if (c.first == kGadgetBackgroundColorId)
			{
				info.hasBackground = true;
				info.background = c.second;
			}
		out.push_back(std::move(info));
	}
	return out;
}

bool IsPanelShown(CDialog* dlg)
{
	Dialog* d = ToDialog(dlg);
	return d && d->panel && d->open;
}

bool IsLiveUserArea(CUserArea* ua) { return ToArea(ua) != nullptr; }

CDialog* UserAreaDialog(CUserArea* ua)
{
	UserArea* a = ToArea(ua);
	return a && a->dlg ? ToHandle(a->dlg) : nullptr;
}

GuiRect UserAreaRect(CUserArea* ua)
{
	UserArea* a = ToArea(ua);
	// A detached area with no gadget yields an empty rect; otherwise the same offset rule as
	// DialogGadgets applies.
	if (!a || !a->gadget)
		return GuiRect();
	GuiRect r = a->gadget->rect;
	if (Shown(a->dlg))
	{
		int ox = 0, oy = 0;
		ContentOrigin(a->dlg, ox, oy);
		r.x += ox;
		r.y += oy;
	}
	return r;
}

Int32 UserAreaTimer(CUserArea* ua)
{
	UserArea* a = ToArea(ua);
	return a ? a->timer : 0;
}

int64_t UserAreaFrameCount(CUserArea* ua)
{
	UserArea* a = ToArea(ua);
	return a ? a->frames : 0;
}

const DrawFrame* UserAreaLastFrame(CUserArea* ua)
{
	UserArea* a = ToArea(ua);
	// Points into the area record, so it is usable only while the handle is live, and its contents
	// change at the area's next completed draw.
	return a && a->hasFrame ? &a->last : nullptr;
}

int64_t LiveDialogHandles() { return static_cast<int64_t>(g_dialogs.size()); }
int64_t LiveUserAreaHandles() { return static_cast<int64_t>(g_areas.size()); }
} // namespace host
