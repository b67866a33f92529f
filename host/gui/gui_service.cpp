// The GUI service handed to modules (GuiService): dialog and user-area handles, the gadgets a
// dialog's CreateLayout adds, windows opened and closed through GeDialog, and the drawing calls of
// user areas, recorded into the frame being drawn.
#include <algorithm>
#include <cmath>
#include <new>

#include "host/core/guarded_services.h"
#include "host/core/host.h"
#include "host/gui/gui_internal.h"
#include "host/gui/input.h"
#include "host/libraries/gradient_library.h"
#include "host/plugins/registry.h"
#include "sdk/gedata.h"

namespace host
{
namespace
{
using namespace gui_detail;

// Handles live on the host allocator, so its fault injection reaches them (a GeDialog without a
// handle is the result) and its leak count sees them.
template <typename T>
T* NewHostObject(const char* className)
{
	// Asks the host allocator for raw memory, passing file, line and class name for its
	// bookkeeping, then constructs a default T in it with placement new. Null comes back when the
	// allocation fails.
	void* mem = GetMemoryService().Alloc(static_cast<Int>(sizeof(T)), false, __FILE__, __LINE__, className);
	if (!mem)
		return nullptr;
	return ::new (mem) T();
}

// Saturates instead of wrapping: 2147483653 (2^31 + 5) becomes INT32_MAX, and anything below
// INT32_MIN becomes INT32_MIN.
Int32 ClampInt32(Int64 v)
{
	return static_cast<Int32>(std::clamp<Int64>(v, INT32_MIN, INT32_MAX));
}

// Appends a drawing op to the frame the area is recording. Calls outside a redraw (no recording)
// or with an unknown handle are ignored. Once a frame holds kMaxDrawOpsPerFrame ops, further ops
// are only counted in dropped. The pen colour at the moment of the call is stamped into the op, so
// a later DrawSetPen does not recolour it.
void Record(UserArea* a, DrawOp op)
{
	if (!a || !a->recording)
		return;
	DrawFrame& f = *a->recording;
	if (f.ops.size() >= kMaxDrawOpsPerFrame)
	{
		++f.dropped;
		return;
	}
	op.color = a->pen;
	f.ops.push_back(std::move(op));
}

class GuiHost final : public GuiService
{
public:
	CDialog* CreateDialog(GeDialog* owner) override
	{
		if (!owner)
			return nullptr;
		Dialog* d = NewHostObject<Dialog>("CDialog");
		if (!d)
			return nullptr;
		d->owner = owner;
		// Listing the record in g_dialogs is what makes ToDialog accept this handle later; the
		// handle is simply the record's address.
		g_dialogs.push_back(d);
		return ToHandle(d);
	}

	void DestroyDialog(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		if (!d)
			return;
		// The owner is being destroyed: its own hooks can no longer run, so the window is taken
		// down without DestroyWindow.
		TakeDown(d);
		for (UserArea* a : g_areas)
			if (a->dlg == d)
				DetachArea(a);
		d->dead = true;
		d->owner = nullptr;
		d->parentHandler = nullptr;
		Unlist(g_dialogs, d);
		g_deadDialogs.push_back(d);
		if (g_callDepth == 0)
			Reap();
	}

	GeDialog* GetDialogOwner(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		return d ? d->owner : nullptr;
	}

	Bool GroupBegin(CDialog* dlg, Int32 id, Int32 flags, Int32 cols, Int32 rows, const String& title, Int32 groupflags, Int32 initw, Int32 inith) override
	{
		(void)groupflags;
		Dialog* d = ToDialog(dlg);
		// Nesting deeper than kMaxGroupDepth fails before any gadget is added, which keeps
		// groupStack bounded.
		if (!d || d->groupStack.size() >= static_cast<size_t>(kMaxGroupDepth))
			return false;
		Gadget* g = AddGadget(d, GadgetKind::Group, id, flags, initw, inith);
		if (!g)
			return false;
		// Negative column and row counts are stored as 0.
		g->cols = std::max(cols, 0);
		g->rows = std::max(rows, 0);
		g->text = title.GetStdString();
		d->groupStack.push_back(g);
		return true;
	}

	Bool GroupSpace(CDialog* dlg, Int32 spacex, Int32 spacey) override
	{
		Dialog* d = ToDialog(dlg);
		if (!d)
			return false;
		// With no group open, the spacing goes to the root group, which Root creates when missing.
		Gadget* g = d->groupStack.empty() ? Root(d) : d->groupStack.back();
		// ClampSize first bounds the value to 0..kMaxGadgetSize, and the result is then capped at
		// 1000. For example, -5 becomes 0 and 5000 becomes 1000.
		g->spaceX = std::min(ClampSize(spacex), 1000);
		g->spaceY = std::min(ClampSize(spacey), 1000);
		// Makes the next EnsureArranged measure the dialog again.
		d->layoutDirty = true;
		return true;
	}

	Bool GroupEnd(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		// An unbalanced GroupEnd returns false and leaves the stack alone.
		if (!d || d->groupStack.empty())
			return false;
		d->groupStack.pop_back();
		return true;
	}

	C4DGadget* AddUserArea(CDialog* dlg, Int32 id, Int32 flags, Int32 initw, Int32 inith) override
	{
		Dialog* d = ToDialog(dlg);
		if (!d)
			return nullptr;
		// The gadget's address serves as the C4DGadget handle. It is null when the dialog can take
		// no more gadgets.
		return reinterpret_cast<C4DGadget*>(AddGadget(d, GadgetKind::UserArea, id, flags, initw, inith));
	}

	Bool AttachUserArea(CDialog* dlg, CUserArea* ua, C4DGadget* gadget, Int32 userareaflags) override
	{
		Dialog* d = ToDialog(dlg);
		UserArea* a = ToArea(ua);
		if (!d || !a)
			return false;
		Gadget* g = FindGadget(d, gadget);
		// Only a user-area gadget that FindGadget locates in this dialog can take an area.
		if (!g || g->kind != GadgetKind::UserArea)
			return false;
		// A gadget holds one area and an area one gadget. A different area already on this gadget
		// is detached, and this area is detached from any other gadget, before the two are linked.
		if (g->ua && g->ua != a)
			DetachArea(g->ua);
		if (a->gadget != g)
			DetachArea(a);
		g->ua = a;
		g->uaFlags = userareaflags;
		a->dlg = d;
		a->gadget = g;
		a->id = g->id;
		// The size is reset to 0, needsInit is set and the layout is marked dirty, so the area
		// gets its Init and a new size through the next build or arrangement.
		a->needsInit = true;
		a->w = a->h = 0;
		d->layoutDirty = true;
		return true;
	}

	void* AddCustomGui(CDialog* dlg, Int32 id, Int32 pluginid, const String& name, Int32 flags, Int32 minw, Int32 minh, const BaseContainer& settings) override
	{
		(void)settings;
		Dialog* d = ToDialog(dlg);
		// The host provides one custom GUI as a gadget: its gradient GUI.
		if (!d || pluginid != CUSTOMGUI_GRADIENT)
			return nullptr;
		// Other pluginids return null before anything is created.
		GradientCustomGui* gui = CreateGradientGui();
		if (!gui)
			return nullptr;
		Gadget* g = AddGadget(d, GadgetKind::CustomGui, id, flags, minw, minh);
		// When the dialog is full, the gradient GUI just made is destroyed so it does not outlive
		// this call.
		if (!g)
		{
			DestroyGradientGui(gui);
			return nullptr;
		}
		g->pluginId = pluginid;
		g->text = name.GetStdString();
		g->gradient = gui;
		// The caller gets the gradient GUI, not the gadget; the gadget keeps the pointer for
		// Teardown.
		return gui;
	}

	C4DGadget* AddStaticText(CDialog* dlg, Int32 id, Int32 flags, Int32 initw, Int32 inith, const String& text, Int32 borderstyle) override
	{
		(void)borderstyle;
		Dialog* d = ToDialog(dlg);
		if (!d)
			return nullptr;
		Gadget* g = AddGadget(d, GadgetKind::StaticText, id, flags, initw, inith);
		if (g)
			g->text = text.GetStdString();
		return reinterpret_cast<C4DGadget*>(g);
	}

	C4DGadget* AddEditNumberArrows(CDialog* dlg, Int32 id, Int32 flags, Int32 initw, Int32 inith) override
	{
		Dialog* d = ToDialog(dlg);
		if (!d)
			return nullptr;
		Gadget* g = AddGadget(d, GadgetKind::NumberArrows, id, flags, initw, inith);
		// Reads as a float field until SetFloat sets another format.
		if (g)
			g->format = FORMAT_FLOAT;
		return reinterpret_cast<C4DGadget*>(g);
	}

	Bool SetFloat(CDialog* dlg, Int32 id, Float value, Float min, Float max, Float step, Int32 format, Float min2, Float max2, Bool quadscale, Int32 tristate) override
	{
		(void)min2;
		(void)max2;
		(void)quadscale;
		(void)tristate;
		Dialog* d = ToDialog(dlg);
		// A non-finite value is rejected and the gadget is left unchanged.
		if (!d || !std::isfinite(value))
			return false;
		Gadget* g = FindGadget(d, GadgetKind::NumberArrows, id);
		if (!g)
			return false;
		// Limits apply only when both are finite and min <= max. With min 0 and max 10, a value of
		// 15 is clamped to 10. With min 10 and max 0, the field is unlimited and 15 stays 15. A
		// non-finite step is stored as 0.
		g->limited = std::isfinite(min) && std::isfinite(max) && min <= max;
		g->minValue = g->limited ? min : 0.0;
		g->maxValue = g->limited ? max : 0.0;
		g->step = std::isfinite(step) ? step : 0.0;
		g->format = format;
		g->value = g->limited ? std::clamp(value, min, max) : value;
		return true;
	}

	Bool SetDefaultColor(CDialog* dlg, C4DGadget* gadget, Int32 colorid, const Vector& color) override
	{
		Dialog* d = ToDialog(dlg);
		Gadget* g = d ? FindGadget(d, gadget) : nullptr;
		if (!g)
			return false;
		// An existing colour id is overwritten in place. New ids are appended up to 64 entries,
		// after which the call fails.
		for (auto& c : g->colors)
			if (c.first == colorid)
			{
				c.second = color;
				return true;
			}
		if (g->colors.size() >= 64)
			return false;
		g->colors.emplace_back(colorid, color);
		return true;
	}

	Bool SetTitle(CDialog* dlg, const String& title) override
	{
		Dialog* d = ToDialog(dlg);
		if (!d)
			return false;
		d->title = title.GetStdString();
		return true;
	}

	Int32 GetId(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		// Returns the dialog's parentGadgetId field; an unknown handle gives 0.
		return d ? d->parentGadgetId : 0;
	}

	Bool SendParentMessage(CDialog* dlg, const BaseContainer& msg, Bool flag) override
	{
		(void)flag;
		Dialog* d = ToDialog(dlg);
		if (!d || !d->parentHandler)
			return false;
		// Handles destroyed inside the handler keep their storage until the handler returns.
		GuiCallScope scope;
		// A copy: the handler may take the panel down, and the function with it.
		ParentMessageHandler handler = d->parentHandler;
		return handler(msg);
	}

	Bool Open(CDialog* dlg, Int32 type, Int32 pluginid, Int32 xpos, Int32 ypos, Int32 defaultw, Int32 defaulth, Int32 subid, Int32 flags) override
	{
		(void)flags;
		return OpenWindow(ToDialog(dlg), type, pluginid, xpos, ypos, defaultw, defaulth, subid);
	}

	Bool Close(CDialog* dlg) override { return CloseWindow(ToDialog(dlg)); }

	Bool IsOpen(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		// A destroyed handle fails ToDialog and so reads as not open.
		return d && d->open;
	}

	CUserArea* CreateUserArea(GeUserArea* owner) override
	{
		if (!owner)
			return nullptr;
		UserArea* a = NewHostObject<UserArea>("CUserArea");
		if (!a)
			return nullptr;
		a->owner = owner;
		// As with dialogs, listing the record in g_areas makes ToArea accept the handle.
		g_areas.push_back(a);
		return ToHandle(a);
	}

	void DestroyUserArea(CUserArea* ua) override
	{
		UserArea* a = ToArea(ua);
		if (!a)
			return;
		// Detaching first unlinks the gadget from this area. Clearing recording makes any draw
		// call during teardown a no-op before the record waits in g_deadAreas for Reap.
		DetachArea(a);
		a->dead = true;
		a->owner = nullptr;
		a->recording = nullptr;
		g_areas.erase(std::remove(g_areas.begin(), g_areas.end(), a), g_areas.end());
		g_deadAreas.push_back(a);
		if (g_callDepth == 0)
			Reap();
	}

	Int32 GetWidth(CUserArea* ua) override
	{
		UserArea* a = ToArea(ua);
		return a ? a->w : 0;
	}

	Int32 GetHeight(CUserArea* ua) override
	{
		UserArea* a = ToArea(ua);
		return a ? a->h : 0;
	}

	Int32 GetUserAreaId(CUserArea* ua) override
	{
		UserArea* a = ToArea(ua);
		return a ? a->id : 0;
	}

	void OffScreenOn(CUserArea* ua) override
	{
		UserArea* a = ToArea(ua);
		// Takes effect only while a frame is being recorded.
		if (a && a->recording)
			a->recording->offscreen = true;
	}

	void DrawSetPen(CUserArea* ua, const Vector& color) override
	{
		if (UserArea* a = ToArea(ua))
			a->pen = color;
	}

	void DrawRectangle(CUserArea* ua, Int32 x1, Int32 y1, Int32 x2, Int32 y2) override
	{
		DrawOp op;
		op.kind = DrawOp::Kind::Rectangle;
		op.x1 = x1;
		op.y1 = y1;
		op.x2 = x2;
		op.y2 = y2;
		Record(ToArea(ua), std::move(op));
	}

	void DrawEllipseFill(CUserArea* ua, const Vec2& center, const Vec2& radius) override
	{
		DrawOp op;
		op.kind = DrawOp::Kind::Ellipse;
		// Ellipses reuse the coordinate fields: x1 and y1 hold the centre, x2 and y2 the radii.
		op.x1 = center.x;
		op.y1 = center.y;
		op.x2 = radius.x;
		op.y2 = radius.y;
		Record(ToArea(ua), std::move(op));
	}

	void DrawText(CUserArea* ua, const String& text, Int32 x, Int32 y, Int32 flags) override
	{
		(void)flags;
		DrawOp op;
		op.kind = DrawOp::Kind::Text;
		op.x1 = x;
		op.y1 = y;
		// A line of text on a user area; more would only be clipped away.
		op.text = text.GetStdString().substr(0, 4096);
		Record(ToArea(ua), std::move(op));
	}

	void Redraw(CUserArea* ua, Bool threaded) override
	{
		(void)threaded;
		if (UserArea* a = ToArea(ua))
			a->redrawPending = true;
	}

	void SetTimer(CUserArea* ua, Int32 ms) override
	{
		if (UserArea* a = ToArea(ua))
			a->timer = std::max(ms, 0);
	}

	Bool Global2Local(CUserArea* ua, Int32* x, Int32* y) override
	{
		UserArea* a = ToArea(ua);
		// Works only for a shown area, since the result depends on the window's content origin and
		// the gadget's laid-out rect. For a dialog with a title bar at (100,50), the origin is
		// (100,72); with the gadget rect at x 10, y 5, the global point (130,90) becomes (20,13).
		if (!a || !x || !y || !AreaShown(a))
			return false;
		int ox = 0, oy = 0;
		ContentOrigin(a->dlg, ox, oy);
		*x = ClampInt32(static_cast<Int64>(*x) - ox - a->gadget->rect.x);
		*y = ClampInt32(static_cast<Int64>(*y) - oy - a->gadget->rect.y);
		return true;
	}

	Bool UserAreaSendParentMessage(CUserArea* ua, const BaseContainer& msg) override
	{
		UserArea* a = ToArea(ua);
		// The message goes to the owning dialog's Message hook through SendAction, inside a scope
		// that keeps handles freed meanwhile alive until it returns.
		if (!a || !a->dlg || a->dlg->dead)
			return false;
		GuiCallScope scope;
		SendAction(a->dlg, msg);
		return true;
	}

	Int32 GetDialogWidth(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		// Content size only; WindowRect adds the title bar for top-level dialogs.
		return d ? d->contentW : 0;
	}

	Int32 GetDialogHeight(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		return d ? d->contentH : 0;
	}

	void RedrawDialog(CDialog* dlg) override
	{
		// Marks every area that AreasOf reports for the dialog; nothing is drawn here.
		if (Dialog* d = ToDialog(dlg))
			for (UserArea* a : AreasOf(d))
				a->redrawPending = true;
	}

	Int32 GetCustomGuiInfo(const BasePlugin* plugin) override
	{
		PluginInfo info;
		// Returns the info field of the plugin's record, or 0 when the lookup fails.
		return GetPluginRecordInfo(plugin, &info) ? info.info : 0;
	}
};
} // namespace

GuiService& GetGuiService()
{
	// Both are function-local statics, made on the first call. Modules get the guarded wrapper,
	// which forwards to the single GuiHost.
	static GuiHost service;
	static GuardedGuiService<GuiHost> guarded(service);
	return guarded;
}
} // namespace host
