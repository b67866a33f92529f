// Events on the screen: mouse clicks, timer ticks and edits of gadgets, and the redraws that follow
// each of them.
//
// Events run on the caller's thread, one at a time. After every event the host runs the
// after-event hook (the attribute view's refresh) and then draws every shown user area that asked
// for a redraw, once. A user area draws only while its window is open.
#pragma once
#include <cstdint>
#include "sdk/dialog.h"

namespace host
{
// A click outside this range on either axis is refused.
constexpr int kMaxCoordinate = 1000000;
// Compared on both sides rather than through the absolute value, which the smallest int lacks.
constexpr bool IsClickCoordinate(int v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; }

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
} // namespace host
