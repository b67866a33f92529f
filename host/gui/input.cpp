// Events: mouse clicks, timer ticks and edits of number fields and gradient gadgets, each followed
// by the after-event hook and the redraws that were asked for.
#include "host/gui/input.h"

#include <algorithm>
#include <cmath>

#include "host/core/guard.h"
#include "host/core/host.h"
#include "host/gui/gui_internal.h"
#include "host/libraries/gradient_library.h"
#include "sdk/gedata.h"

namespace host
{
namespace gui_detail
{
// Action messages go to the dialog owner's Message method inside GuardedVoid, labelled with the
// SDK method name; the result container is thrown away, so callers never learn how the dialog
// answered.
void SendAction(Dialog* d, const BaseContainer& msg)
{
	BaseContainer result;
	GuardedVoid("GeDialog::Message", [&] { d->owner->Message(msg, result); });
}

namespace
{
// Set while FlushGui runs, so a flush reached again from the after-event hook or from a draw
// returns at once instead of nesting.
bool g_inFlush = false;
// The single after-event hook; SetAfterEventHook replaces it and null turns it off.
void (*g_afterEvent)() = nullptr;

// Records one DrawMsg call into a fresh frame sized to the area, with the pen reset to black
// first. If the area was marked dead during the call, the function returns without keeping the
// frame or counting it.
void Draw(UserArea* a)
{
	DrawFrame frame;
	frame.width = a->w;
	frame.height = a->h;
	a->pen = Vector(0.0, 0.0, 0.0);
	a->recording = &frame;
	// DrawMsg is asked for the whole area from (0,0) to (w-1,h-1); a 100x40 area is asked for
	// 0..99 by 0..39.
	GuardedVoid("GeUserArea::DrawMsg", [&] { a->owner->DrawMsg(0, 0, a->w - 1, a->h - 1, BaseContainer()); });
	if (a->dead)
		return;
	a->recording = nullptr;
	a->last = std::move(frame);
	a->hasFrame = true;
	++a->frames;
}

// A copy is built before any plug-in call, so callbacks that add or remove areas do not disturb
// the caller's loop; callers still recheck AreaShown for each area.
std::vector<UserArea*> ShownAreas()
{
	std::vector<UserArea*> out;
	for (Dialog* d : ShownWindows())
		for (UserArea* a : AreasOf(d))
			out.push_back(a);
	return out;
}

// Resolves the handle and then the NumberArrows gadget with that id. It returns the dialog only
// when both exist and always sets out, to null on failure.
Dialog* FindNumberDialogGadget(CDialog* dlg, Int32 id, Gadget*& out)
{
	Dialog* d = ToDialog(dlg);
	out = d ? FindGadget(d, GadgetKind::NumberArrows, id) : nullptr;
	return out ? d : nullptr;
}

void FinishEvent()
{
	FlushGui();
}
} // namespace
} // namespace gui_detail

using namespace gui_detail;

// Shown windows are arranged first so that rectangles are current. The search runs from the top of
// g_zorder down, then through the panels. Inside the target, the first user area in gadget order
// whose global rectangle holds the point wins. For example, a click at (130, 75) on an area at
// content (20, 30) with content origin (100, 40) gives local (10, 5). A miss returns hit false and
// sends no event or flush.
ClickResult Click(int x, int y, Int32 channel, bool doubleClick)
{
	ClickResult result;
	// Out-of-range coordinates return before the scope opens, so nothing is arranged or sent.
	if (!IsClickCoordinate(x) || !IsClickCoordinate(y))
		return result;
	// Handles that die during the plug-in calls below are freed only when the outermost scope
	// ends, so target and hit stay valid pointers here.
	GuiCallScope scope;
	for (Dialog* d : ShownWindows())
		EnsureArranged(d);
	// The topmost window under the point takes the click; the attribute view lies underneath
	// every dialog.
	Dialog* target = nullptr;
	for (auto it = g_zorder.rbegin(); it != g_zorder.rend() && !target; ++it)
		if (WindowRect(*it).Contains(x, y))
			target = *it;
	for (auto it = g_panels.rbegin(); it != g_panels.rend() && !target; ++it)
		if (WindowRect(*it).Contains(x, y))
			target = *it;
	if (!target)
		return result;
	int ox = 0, oy = 0;
	ContentOrigin(target, ox, oy);
	UserArea* hit = nullptr;
	for (UserArea* a : AreasOf(target))
	{
		const GuiRect r{a->gadget->rect.x + ox, a->gadget->rect.y + oy, a->gadget->rect.w, a->gadget->rect.h};
		if (r.Contains(x, y))
		{
			hit = a;
			result.localX = x - r.x;
			result.localY = y - r.y;
			break;
		}
	}
	if (!hit)
		return result;
	result.hit = true;
	result.dialog = ToHandle(target);
	result.gadgetId = hit->id;
	// The message carries the global point, not the local one.
	BaseContainer msg;
	msg.SetInt32(BFM_INPUT_DEVICE, BFM_INPUT_MOUSE);
	msg.SetInt32(BFM_INPUT_CHANNEL, channel);
	msg.SetInt32(BFM_INPUT_X, x);
	msg.SetInt32(BFM_INPUT_Y, y);
	msg.SetBool(BFM_INPUT_DOUBLECLICK, doubleClick);
	result.consumed = Guarded("GeUserArea::InputEvent", false, [&] { return hit->owner->InputEvent(msg); });
	FinishEvent();
	return result;
}

// Each round takes a fresh list of shown areas and calls Timer on those still shown with a
// positive interval, then flushes. The interval's length is not used. A count of 0 or below makes
// no calls and no flush.
int64_t Tick(int64_t count)
{
	int64_t calls = 0;
	GuiCallScope scope;
	BaseContainer msg(BFM_TIMER_MESSAGE);
	for (int64_t i = 0; i < count; ++i)
	{
		for (UserArea* a : ShownAreas())
		{
			if (!AreaShown(a) || a->timer <= 0)
				continue;
			GuardedVoid("GeUserArea::Timer", [&] { a->owner->Timer(msg); });
			++calls;
		}
		FinishEvent();
	}
	return calls;
}

// Non-finite values are refused before anything changes. With limits, the value is clamped before
// it is stored and sent: 150 with limits 0..100 shows and sends 100.
bool EditNumber(CDialog* dlg, Int32 gadgetId, Float value)
{
	Gadget* g = nullptr;
	Dialog* d = FindNumberDialogGadget(dlg, gadgetId, g);
	if (!d || !std::isfinite(value))
		return false;
	GuiCallScope scope;
	if (g->limited)
		value = std::clamp(value, g->minValue, g->maxValue);
	g->value = value;
	BaseContainer msg(BFM_ACTION);
	msg.SetInt32(BFM_ACTION_ID, gadgetId);
	msg.SetFloat(BFM_ACTION_VALUE, value);
	SendAction(d, msg);
	FinishEvent();
	return true;
}

bool ResetNumber(CDialog* dlg, Int32 gadgetId)
{
	Gadget* g = nullptr;
	Dialog* d = FindNumberDialogGadget(dlg, gadgetId, g);
	if (!d)
		return false;
	GuiCallScope scope;
	BaseContainer msg(BFM_ACTION);
	msg.SetInt32(BFM_ACTION_ID, gadgetId);
	msg.SetBool(BFM_ACTION_RESET, true);
	SendAction(d, msg);
	FinishEvent();
	return true;
}

// pos must be finite and within 0..1 inclusive. These checks and the knot insertion run before the
// call scope opens.
bool EditGradient(CDialog* dlg, Int32 gadgetId, Float pos, const Vector& color)
{
	Dialog* d = ToDialog(dlg);
	Gadget* g = d ? FindGadget(d, GadgetKind::CustomGui, gadgetId) : nullptr;
	if (!g || !g->gradient || !std::isfinite(pos) || pos < 0.0 || pos > 1.0)
		return false;
	// A temporary empty gradient is handed to the gadget and then freed here whatever the outcome;
	// if allocating or setting it fails, the edit is refused.
	if (!GradientGuiGradient(g->gradient))
	{
		// A gadget that was given no gradient shows an empty one; the user's first knot starts it.
		GradientService& lib = GetGradientService();
		Gradient* empty = lib.Alloc();
		const bool set = empty && lib.GuiSetGradient(g->gradient, empty);
		lib.Free(empty);
		if (!set)
			return false;
	}
	if (!GradientGuiAddKnot(g->gradient, pos, color))
		return false;
	GuiCallScope scope;
	BaseContainer msg(BFM_ACTION);
	msg.SetInt32(BFM_ACTION_ID, gadgetId);
	SendAction(d, msg);
	FinishEvent();
	return true;
}

// The hook runs first, so its changes can mark layouts dirty and ask for redraws. Arranging comes
// next, and it can set redrawPending when an area's size changes. Drawing comes last.
void FlushGui()
{
	if (g_inFlush)
		return;
	g_inFlush = true;
	{
		GuiCallScope scope;
		if (g_afterEvent)
			g_afterEvent();
		for (Dialog* d : ShownWindows())
			EnsureArranged(d);
		for (UserArea* a : ShownAreas())
		{
			if (!AreaShown(a) || !a->redrawPending)
				continue;
			// The flag is cleared before drawing, so a redraw asked for during DrawMsg waits for
			// the next flush.
			a->redrawPending = false;
			Draw(a);
		}
	}
	g_inFlush = false;
}

void SetAfterEventHook(void (*hook)()) { g_afterEvent = hook; }
} // namespace host
