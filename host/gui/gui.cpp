// The host's GUI side. The layout rules, the screen and the event order are described in gui.h.
#include "host/gui/gui.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "host/libraries/gradient_library.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "sdk/gedata.h"

namespace host
{
namespace
{
struct Dialog;
struct UserArea;

// One node of a dialog's layout tree. The dialog's `gadgets` list owns every node, and `children`
// only points into that list, so a node lives exactly as long as the tree it was built in. Fields
// for other kinds keep their defaults.
struct Gadget
{
	GadgetKind kind = GadgetKind::Group;
	Int32 id = 0;
	Int32 flags = 0;
	int initW = 0, initH = 0;
	// Children in the order they were added. The index in this list decides the grid cell (see
	// CellOf).
	std::vector<Gadget*> children;
	// Groups.
	int cols = 1, rows = 0;
	// Gaps between columns and between rows. Sum adds them once per gap, not around the edges.
	int spaceX = kDefaultGroupSpacing, spaceY = kDefaultGroupSpacing;
	// Set only on the node that Root creates. It gets the window border as insets, and all its
	// columns take extra width.
	bool isRoot = false;
	// Group title, static text, custom GUI name.
	std::string text;
	// User areas.
	UserArea* ua = nullptr;
	// Kept as given by AttachUserArea; nothing here reads it.
	Int32 uaFlags = 0;
	// Custom GUIs.
	Int32 pluginId = 0;
	// Created by AddCustomGui and owned by this gadget: Teardown destroys it with the tree.
	GradientCustomGui* gradient = nullptr;
	// Number fields.
	Float value = 0.0, minValue = 0.0, maxValue = 0.0, step = 0.0;
	Int32 format = 0;
	// True only when SetFloat got finite limits with min <= max; then `value` is kept inside them,
	// and EditNumber clamps to them.
	bool limited = false;
	// Colors by color id. A repeated id replaces its color, and SetDefaultColor stops adding at 64
	// entries.
	std::vector<std::pair<Int32, Vector>> colors;
	// Layout results.
	int minW = 0, minH = 0;
	GuiRect rect; // relative to the dialog's content origin
};

// The host side of a GeDialog. The CDialog* handed to the SDK is this struct's address, checked
// against g_dialogs on every use.
struct Dialog
{
	GeDialog* owner = nullptr;
	// Set by DestroyDialog. The memory stays until Reap, so host code up the stack that still
	// holds the pointer can test this flag after calling plug-in code.
	bool dead = false;
	std::vector<std::unique_ptr<Gadget>> gadgets; // gadgets[0] is the root group when not empty
	// Groups opened by GroupBegin and not yet closed. New gadgets go into the innermost one, or
	// into the root when none is open.
	std::vector<Gadget*> groupStack;
	std::string title;
	bool open = false;
	// Shown by ShowPanel, without a title bar or border. Open refuses a panel, and CloseDialog
	// leaves it alone.
	bool panel = false;
	// True while CreateLayout runs, so Open and ShowPanel on the same dialog are refused from
	// inside it.
	bool building = false;
	// True while DestroyWindow runs, so a nested close of the same window does nothing.
	bool closing = false;
	// EnsureArranged measures and arranges only while this is set. Adding gadgets, attaching
	// areas, spacing changes and BuildLayout set it.
	bool layoutDirty = false;
	Int32 type = 0, pluginId = 0, subId = 0;
	int x = 0, y = 0;
	// Floors for the content size. A panel uses only the width, and its height follows its
	// content.
	int defaultW = 0, defaultH = 0;
	int contentW = 0, contentH = 0;
	// What GetId answers. ShowPanel sets it, and it stays 0 for windows.
	Int32 parentGadgetId = 0;
	// Receives SendParentMessage. It is set only while the dialog is shown as a panel.
	ParentMessageHandler parentHandler;
};

// The host side of a GeUserArea. AttachUserArea binds it to at most one user-area gadget of one
// dialog, and both links are cleared together by DetachArea.
struct UserArea
{
	GeUserArea* owner = nullptr;
	bool dead = false;
	Dialog* dlg = nullptr;
	Gadget* gadget = nullptr;
	Int32 id = 0;
	int w = 0, h = 0;
	// From the owner's GetMinSize at the last arrange, clamped; 0 when it answered false. Measure
	// uses these as floors for the gadget.
	int minW = 0, minH = 0;
	// Tick calls Timer on every shown area whose value here is above 0. The number of milliseconds
	// is not used as a period.
	Int32 timer = 0;
	// Set by AttachUserArea. BuildLayout calls the owner's Init once after CreateLayout and clears
	// it.
	bool needsInit = false;
	// FlushGui draws the area and clears this. Redraw, sizing and InitShown set it.
	bool redrawPending = false;
	// Stamped on each recorded operation, and reset to black at the start of each Draw.
	Vector pen;
	// Points at Draw's local frame only while DrawMsg runs. Drawing calls made at any other time
	// record nothing.
	DrawFrame* recording = nullptr;
	// The last complete frame; `hasFrame` says whether there is one, and `frames` counts them.
	DrawFrame last;
	bool hasFrame = false;
	int64_t frames = 0;
};

std::vector<Dialog*> g_dialogs;  // live handles, in creation order
std::vector<UserArea*> g_areas;  // live handles, in creation order
std::vector<Dialog*> g_zorder;   // open top-level dialogs, bottom to top
std::vector<Dialog*> g_panels;   // shown panels
// Destroyed handles waiting to be freed. Reap empties these lists when no GuiCallScope is open.
std::vector<Dialog*> g_deadDialogs;
std::vector<UserArea*> g_deadAreas;
// Number of open GuiCallScopes. While it is above 0, a frame up the stack may still hold a raw
// Dialog or UserArea pointer, so destroyed handles are kept, not freed.
int g_callDepth = 0;
// Guards FlushGui against running inside itself, for instance when a plug-in reaches FlushGui
// again from its drawing or after-event code.
bool g_inFlush = false;
// One hook only; a later SetAfterEventHook replaces it, and null removes it.
void (*g_afterEvent)() = nullptr;

// Handles live on the host allocator, so its fault injection reaches them (a GeDialog without a
// handle is the result) and its leak count sees them.
template <typename T>
T* NewHostObject(const char* className)
{
	// Allocates raw memory from the memory service and constructs T in place. A failed allocation
	// yields null, which CreateDialog and CreateUserArea pass on as a null handle.
	void* mem = GetMemoryService().Alloc(static_cast<Int>(sizeof(T)), false, __FILE__, __LINE__, className);
	if (!mem)
		return nullptr;
	return ::new (mem) T();
}

template <typename T>
void DeleteHostObject(T* p)
{
	// Destroys the object, then returns its memory to the service it came from.
	p->~T();
	GetMemoryService().Free(p);
}

void Reap()
{
	// Freeing a handle calls no plug-in code, so these lists cannot grow while they are emptied.
	for (Dialog* d : g_deadDialogs)
		DeleteHostObject(d);
	g_deadDialogs.clear();
	for (UserArea* a : g_deadAreas)
		DeleteHostObject(a);
	g_deadAreas.clear();
}

// A pointer counts as live only while it is listed. A destroyed handle has been moved to a dead
// list, so it is refused even before its memory is freed.
bool Live(const Dialog* d) { return d && std::find(g_dialogs.begin(), g_dialogs.end(), d) != g_dialogs.end(); }
bool Live(const UserArea* a) { return a && std::find(g_areas.begin(), g_areas.end(), a) != g_areas.end(); }

// Every entry point turns a handle into a Dialog through this check, so an unknown or destroyed
// handle yields null and the call fails or does nothing.
Dialog* ToDialog(CDialog* h)
{
	Dialog* d = reinterpret_cast<Dialog*>(h);
	return Live(d) ? d : nullptr;
}

UserArea* ToArea(CUserArea* h)
{
	UserArea* a = reinterpret_cast<UserArea*>(h);
	return Live(a) ? a : nullptr;
}

CDialog* ToHandle(Dialog* d) { return reinterpret_cast<CDialog*>(d); }
CUserArea* ToHandle(UserArea* a) { return reinterpret_cast<CUserArea*>(a); }

// Keeps sizes within 0..kMaxGadgetSize; a width of -5, for example, becomes 0.
int ClampSize(Int64 v) { return static_cast<int>(std::clamp<Int64>(v, 0, kMaxGadgetSize)); }

Int32 ClampInt32(Int64 v)
{
	return static_cast<Int32>(std::clamp<Int64>(v, INT32_MIN, INT32_MAX));
}

// For example, "héllo" is six bytes but five characters, so its width is 5 * kSvgCharWidth.
int TextWidth(const std::string& text)
{
	// Counts characters, not bytes: continuation bytes of UTF-8 add no width.
	Int64 n = 0;
	for (unsigned char c : text)
		if ((c & 0xc0) != 0x80)
			++n;
	return ClampSize(n * kSvgCharWidth);
}

bool Shown(const Dialog* d) { return d && !d->dead && d->open; }

// The origin of the dialog's content in global coordinates.
void ContentOrigin(const Dialog* d, int& ox, int& oy)
{
	ox = d->x;
	oy = d->panel ? d->y : d->y + kTitleBarHeight;
}

// The whole window in global coordinates. Content of 200 x 100 in a window gives a rect 100 +
// kTitleBarHeight tall, and a panel's rect is just its content.
GuiRect WindowRect(const Dialog* d)
{
	GuiRect r{d->x, d->y, d->contentW, d->contentH};
	if (!d->panel)
		r.h += kTitleBarHeight;
	return r;
}

// --- Layout tree -------------------------------------------------------------------------------

void DetachArea(UserArea* a)
{
	if (a->gadget)
		a->gadget->ua = nullptr;
	a->gadget = nullptr;
	a->dlg = nullptr;
	a->redrawPending = false;
}

// Runs before each CreateLayout and when a window comes down. User areas outlive the tree but are
// detached, and the gradient GUIs its gadgets created are destroyed.
void Teardown(Dialog* d)
{
	for (auto& g : d->gadgets)
	{
		if (g->ua)
			DetachArea(g->ua);
		if (g->gradient)
			DestroyGradientGui(g->gradient);
		g->gradient = nullptr;
	}
	d->gadgets.clear();
	d->groupStack.clear();
	d->layoutDirty = false;
}

// Creates the root group on first use. Clearing `groupStack` keeps no group of an older tree as
// the target for new gadgets.
Gadget* Root(Dialog* d)
{
	if (d->gadgets.empty())
	{
		auto root = std::make_unique<Gadget>();
		root->kind = GadgetKind::Group;
		root->isRoot = true;
		root->cols = 1;
		root->flags = BFH_SCALEFIT | BFV_SCALEFIT;
		d->gadgets.push_back(std::move(root));
		d->groupStack.clear();
	}
	return d->gadgets.front().get();
}

// The parent is chosen before the limit check, so a refused call may still have created the root.
// It returns null once the dialog holds kMaxGadgetsPerDialog nodes, counting the root.
Gadget* AddGadget(Dialog* d, GadgetKind kind, Int32 id, Int32 flags, Int32 w, Int32 h)
{
	Gadget* parent = d->groupStack.empty() ? Root(d) : d->groupStack.back();
	if (d->gadgets.size() >= static_cast<size_t>(kMaxGadgetsPerDialog))
		return nullptr;
	auto g = std::make_unique<Gadget>();
	g->kind = kind;
	g->id = id;
	g->flags = flags;
	g->initW = ClampSize(w);
	g->initH = ClampSize(h);
	Gadget* raw = g.get();
	d->gadgets.push_back(std::move(g));
	parent->children.push_back(raw);
	d->layoutDirty = true;
	return raw;
}

// A gadget handle is the Gadget's address. Only this dialog's tree is searched, so a gadget of
// another dialog, or of a torn-down tree, is not found.
Gadget* FindGadget(Dialog* d, const C4DGadget* handle)
{
	for (auto& g : d->gadgets)
		if (reinterpret_cast<const C4DGadget*>(g.get()) == handle)
			return g.get();
	return nullptr;
}

// With repeated ids, the first gadget in creation order wins.
Gadget* FindGadget(Dialog* d, GadgetKind kind, Int32 id)
{
	for (auto& g : d->gadgets)
		if (g->kind == kind && g->id == id)
			return g.get();
	return nullptr;
}

// Returns a fresh vector, so callers may call plug-in code (which can attach, detach or destroy
// areas) while walking it.
std::vector<UserArea*> AreasOf(Dialog* d)
{
	std::vector<UserArea*> out;
	for (auto& g : d->gadgets)
		if (g->kind == GadgetKind::UserArea && g->ua)
			out.push_back(g->ua);
	return out;
}

// --- Measuring and arranging -----------------------------------------------------------------

struct Insets
{
	int left = 0, top = 0, right = 0, bottom = 0;
};

// A titled group reserves kGroupTitleHeight at the top for its title. The root of a panel has no
// border.
Insets InsetsOf(const Dialog* d, const Gadget& g)
{
	if (g.isRoot)
	{
		const int b = d->panel ? 0 : kWindowBorder;
		return {b, b, b, b};
	}
	if (g.kind == GadgetKind::Group && !g.text.empty())
		return {kGroupBorder, kGroupTitleHeight, kGroupBorder, kGroupBorder};
	return {};
}

struct Grid
{
	int cols = 0, rows = 0;
};

// For example, 5 children with cols = 2 give 2 x 3, with only rows = 2 give 3 x 2, and with
// neither set give one column of 5.
Grid GridOf(const Gadget& g)
{
	const int n = static_cast<int>(g.children.size());
	if (n == 0)
		return {};
	if (g.cols > 0)
	{
		const int c = std::min(g.cols, n);
		return {c, (n + c - 1) / c};
	}
	if (g.rows > 0)
	{
		const int r = std::min(g.rows, n);
		return {(n + r - 1) / r, r};
	}
	return {1, n};
}

// Fills row by row, unless only rows were given; then it fills column by column. With rows = 2,
// child 3 lands in row 1, column 1.
void CellOf(const Gadget& g, const Grid& grid, int i, int& row, int& col)
{
	if (g.cols <= 0 && g.rows > 0)
	{
		col = i / grid.rows;
		row = i % grid.rows;
	}
	else
	{
		row = i / grid.cols;
		col = i % grid.cols;
	}
}

// Each column is as wide as its widest child's minimum, and each row as tall as its tallest
// child's.
void ColumnsAndRows(const Gadget& g, const Grid& grid, std::vector<int>& colW, std::vector<int>& rowH)
{
	colW.assign(static_cast<size_t>(grid.cols), 0);
	rowH.assign(static_cast<size_t>(grid.rows), 0);
	for (int i = 0; i < static_cast<int>(g.children.size()); ++i)
	{
		int row = 0, col = 0;
		CellOf(g, grid, i, row, col);
		colW[static_cast<size_t>(col)] = std::max(colW[static_cast<size_t>(col)], g.children[static_cast<size_t>(i)]->minW);
		rowH[static_cast<size_t>(row)] = std::max(rowH[static_cast<size_t>(row)], g.children[static_cast<size_t>(i)]->minH);
	}
}

// For example, [10, 20, 30] with spacing 5 gives 60 + 2 * 5 = 70.
Int64 Sum(const std::vector<int>& v, int spacing)
{
	Int64 s = 0;
	for (int x : v)
		s += x;
	if (!v.empty())
		s += static_cast<Int64>(spacing) * static_cast<Int64>(v.size() - 1);
	return s;
}

// Sets minW/minH bottom-up: a group measures its children first, then wraps their grid, its
// spacing and its insets. Static text "abc" gets at least 3 * kSvgCharWidth + 4 wide and 16 high.
void Measure(const Dialog* d, Gadget& g)
{
	Int64 w = g.initW, h = g.initH;
	switch (g.kind)
	{
		case GadgetKind::UserArea:
			if (g.ua)
			{
				w = std::max<Int64>(w, g.ua->minW);
				h = std::max<Int64>(h, g.ua->minH);
			}
			break;
		case GadgetKind::CustomGui:
			h = std::max<Int64>(h, 20);
			break;
		case GadgetKind::StaticText:
			w = std::max<Int64>(w, TextWidth(g.text) + 4);
			h = std::max<Int64>(h, 16);
			break;
		case GadgetKind::NumberArrows:
			w = std::max<Int64>(w, 70);
			h = std::max<Int64>(h, 20);
			break;
		case GadgetKind::Group:
		{
			for (Gadget* c : g.children)
				Measure(d, *c);
			const Grid grid = GridOf(g);
			std::vector<int> colW, rowH;
			ColumnsAndRows(g, grid, colW, rowH);
			const Insets in = InsetsOf(d, g);
			w = std::max<Int64>(w, Sum(colW, g.spaceX) + in.left + in.right);
			h = std::max<Int64>(h, Sum(rowH, g.spaceY) + in.top + in.bottom);
			if (!g.text.empty())
				w = std::max<Int64>(w, TextWidth(g.text) + 2 * kGroupBorder + 8);
			break;
		}
	}
	// Sizes are bounded (gadget count, each size, spacing), so a dialog stays far below int range.
	g.minW = static_cast<int>(std::min<Int64>(w, INT32_MAX / 4));
	g.minH = static_cast<int>(std::min<Int64>(h, INT32_MAX / 4));
}

// Gives `extra` to the marked slots in equal parts (the remainder to the last).
void Distribute(std::vector<int>& sizes, const std::vector<bool>& marked, int extra)
{
	if (extra <= 0)
		return;
	int count = 0;
	for (bool m : marked)
		count += m ? 1 : 0;
	if (count == 0)
		return;
	const int share = extra / count;
	int rest = extra - share * count;
	for (size_t i = sizes.size(); i-- > 0;)
		if (marked[i])
		{
			sizes[i] += share + rest;
			rest = 0;
		}
}

// Top-down: places the gadget in its cell, then splits its own rect into columns and rows for its
// children. Positions are relative to the content origin.
void Arrange(const Dialog* d, Gadget& g, const GuiRect& cell)
{
	GuiRect r = cell;
	if (!g.isRoot)
	{
		// With both bits of 24 set, the gadget keeps the full cell width. Otherwise it gets its
		// minimum width capped at the cell: left-aligned for BFH_LEFT, at the right edge for 16,
		// centered otherwise.
		const int hAlign = g.flags & 24;
		if (hAlign != 24)
		{
			r.w = std::min(g.minW, cell.w);
			r.x = hAlign == BFH_LEFT ? cell.x : hAlign == 16 ? cell.x + cell.w - r.w : cell.x + (cell.w - r.w) / 2;
		}
		// The same for height: a full BFV_FIT match keeps the cell height; 1 puts it at the top, 2
		// at the bottom, and anything else centers it.
		const int vAlign = g.flags & BFV_FIT;
		if (vAlign != BFV_FIT)
		{
			r.h = std::min(g.minH, cell.h);
			r.y = vAlign == 1 ? cell.y : vAlign == 2 ? cell.y + cell.h - r.h : cell.y + (cell.h - r.h) / 2;
		}
	}
	g.rect = r;
	if (g.kind != GadgetKind::Group || g.children.empty())
		return;

	const Grid grid = GridOf(g);
	std::vector<int> colW, rowH;
	ColumnsAndRows(g, grid, colW, rowH);
	// All the root's columns take extra width, so its content spreads over the window. In other
	// groups, a child with bit 32 in its flags lets its column grow and bit 4 lets its row grow.
	std::vector<bool> scaleCol(colW.size(), g.isRoot), scaleRow(rowH.size(), false);
	for (int i = 0; i < static_cast<int>(g.children.size()); ++i)
	{
		int row = 0, col = 0;
		CellOf(g, grid, i, row, col);
		const Int32 f = g.children[static_cast<size_t>(i)]->flags;
		if (f & 32)
			scaleCol[static_cast<size_t>(col)] = true;
		if (f & 4)
			scaleRow[static_cast<size_t>(row)] = true;
	}
	const Insets in = InsetsOf(d, g);
	const int innerW = std::max(0, r.w - in.left - in.right);
	const int innerH = std::max(0, r.h - in.top - in.bottom);
	// When the rect is smaller than the minimum, the extra is negative and nothing shrinks: the
	// children keep their minimum sizes and reach past the group's rect.
	Distribute(colW, scaleCol, static_cast<int>(innerW - Sum(colW, g.spaceX)));
	Distribute(rowH, scaleRow, static_cast<int>(innerH - Sum(rowH, g.spaceY)));

	std::vector<int> colX(colW.size()), rowY(rowH.size());
	// Each column starts after the previous column's final width plus the group's spacing; rows
	// work the same way below.
	int x = r.x + in.left;
	for (size_t c = 0; c < colW.size(); ++c)
	{
		colX[c] = x;
		x += colW[c] + g.spaceX;
	}
	int y = r.y + in.top;
	for (size_t k = 0; k < rowH.size(); ++k)
	{
		rowY[k] = y;
		y += rowH[k] + g.spaceY;
	}
	for (int i = 0; i < static_cast<int>(g.children.size()); ++i)
	{
		int row = 0, col = 0;
		CellOf(g, grid, i, row, col);
		const GuiRect childCell{colX[static_cast<size_t>(col)], rowY[static_cast<size_t>(row)], colW[static_cast<size_t>(col)], rowH[static_cast<size_t>(row)]};
		Arrange(d, *g.children[static_cast<size_t>(i)], childCell);
	}
}

// Measures and arranges a dialog whose layout changed. Asks its user areas for their minimum size
// first and tells them their new size afterwards, so it calls plug-in code; the caller holds a
// GuiCallScope. False when the dialog died meanwhile.
bool EnsureArranged(Dialog* d)
{
	if (d->dead)
		return false;
	if (!d->layoutDirty)
		return true;
	// Cleared before any plug-in call, so a GetMinSize or Sized that changes the layout again
	// leaves it dirty for the next call.
	d->layoutDirty = false;
	Root(d);
	for (UserArea* a : AreasOf(d))
	{
		// Skips an area that was moved to another dialog or destroyed by an earlier call in this
		// loop.
		if (a->dead || a->dlg != d)
			continue;
		Int32 w = 0, h = 0;
		const bool has = a->owner->GetMinSize(w, h);
		// The plug-in may destroy the whole dialog from GetMinSize. The pointer still reads valid
		// memory because the caller's scope holds off Reap.
		if (d->dead)
			return false;
		if (a->dead)
			continue;
		a->minW = has ? ClampSize(w) : 0;
		a->minH = has ? ClampSize(h) : 0;
	}
	Gadget& root = *d->gadgets.front();
	Measure(d, root);
	// A panel's height is its content's minimum; only its width has a floor (the width ShowPanel
	// was given).
	if (d->panel)
	{
		d->contentW = std::max(d->defaultW, root.minW);
		d->contentH = root.minH;
	}
	else
	{
		d->contentW = std::max(d->defaultW, root.minW);
		d->contentH = std::max(d->defaultH, root.minH);
	}
	Arrange(d, root, GuiRect{0, 0, d->contentW, d->contentH});
	for (UserArea* a : AreasOf(d))
	{
		if (a->dead || a->dlg != d || !a->gadget)
			continue;
		const int w = a->gadget->rect.w, h = a->gadget->rect.h;
		// Sized is called only on a change. An area just attached has a size of 0 x 0, so it gets
		// its first Sized unless its rect is empty too.
		if (w == a->w && h == a->h)
			continue;
		a->w = w;
		a->h = h;
		// The redraw is marked before Sized, so an area that resizes is drawn at the next flush
		// even if Sized draws nothing itself.
		a->redrawPending = true;
		a->owner->Sized(w, h);
		if (d->dead)
			return false;
	}
	return true;
}

// --- Building and showing --------------------------------------------------------------------

// Runs CreateLayout on a fresh tree, then Init of every user area it attached. False when the
// layout failed or the dialog died meanwhile.
bool BuildLayout(Dialog* d)
{
	Teardown(d);
	Root(d);
	d->building = true;
	const bool ok = d->owner->CreateLayout();
	// The plug-in may destroy the dialog inside CreateLayout; then nothing more is done with it.
	if (d->dead)
		return false;
	d->building = false;
	// Any group left open by an unbalanced GroupBegin is closed here, so later additions go into
	// the root.
	d->groupStack.clear();
	if (!ok)
	{
		// A failed CreateLayout leaves no partial tree behind.
		Teardown(d);
		return false;
	}
	for (UserArea* a : AreasOf(d))
	{
		// Only areas attached during this CreateLayout (or not yet initialized) get Init, each at
		// most once.
		if (a->dead || a->dlg != d || !a->needsInit)
			continue;
		a->needsInit = false;
		a->owner->Init();
		if (d->dead)
			return false;
	}
	// Marked dirty so the EnsureArranged that follows measures the new tree.
	d->layoutDirty = true;
	return true;
}

// InitValues of the dialog, then of its user areas; every area is asked for a first drawing.
bool InitShown(Dialog* d)
{
	// Called after the window is listed as open, so the plug-in sees its dialog as shown. Each
	// call may destroy the dialog, and a false return means it did.
	d->owner->InitValues();
	if (d->dead)
		return false;
	for (UserArea* a : AreasOf(d))
	{
		if (a->dead || a->dlg != d)
			continue;
		a->owner->InitValues();
		if (d->dead)
			return false;
		if (!a->dead)
			a->redrawPending = true;
	}
	return true;
}

void Unlist(std::vector<Dialog*>& list, Dialog* d)
{
	list.erase(std::remove(list.begin(), list.end(), d), list.end());
}

// Takes a window off the screen without calling its hooks.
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
	// False when the window is not open or is already closing, so a DestroyWindow that closes the
	// same window again does nothing.
	if (!d || d->dead || !d->open || d->closing)
		return false;
	GuiCallScope scope;
	d->closing = true;
	// The window's gadgets still exist here: DestroyWindow may read them (the gradient gadget).
	d->owner->DestroyWindow();
	if (!d->dead)
		TakeDown(d);
	return true;
}

// Operations beyond kMaxDrawOpsPerFrame are counted in `dropped` instead of stored. Each operation
// takes the pen color current at the time.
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

// Records one DrawMsg over the whole area, (0, 0) to (w - 1, h - 1), into a local frame, then
// keeps it as `last`.
void Draw(UserArea* a)
{
	DrawFrame frame;
	frame.width = a->w;
	frame.height = a->h;
	a->pen = Vector(0.0, 0.0, 0.0);
	a->recording = &frame;
	a->owner->DrawMsg(0, 0, a->w - 1, a->h - 1, BaseContainer());
	// An area destroyed inside DrawMsg has its `recording` cleared by DestroyUserArea, so nothing
	// is left pointing at the local frame.
	if (a->dead)
		return;
	a->recording = nullptr;
	a->last = std::move(frame);
	a->hasFrame = true;
	++a->frames;
}

// Panels first, then windows from bottom to top: the order in which SnapshotSvg paints them. Click
// searches the two lists itself, top down.
std::vector<Dialog*> ShownWindows()
{
	std::vector<Dialog*> out = g_panels;
	out.insert(out.end(), g_zorder.begin(), g_zorder.end());
	return out;
}

std::vector<UserArea*> ShownAreas()
{
	std::vector<UserArea*> out;
	for (Dialog* d : ShownWindows())
		for (UserArea* a : AreasOf(d))
			out.push_back(a);
	return out;
}

bool AreaShown(const UserArea* a)
{
	return a && !a->dead && a->dlg && Shown(a->dlg) && a->gadget;
}

// Sends a gadget's action message to its dialog through the dialog's Message hook.
void SendAction(Dialog* d, const BaseContainer& msg)
{
	BaseContainer result;
	d->owner->Message(msg, result);
}

// --- The service the SDK calls ---------------------------------------------------------------

class GuiHost final : public GuiService
{
public:
	// A null owner, or a failed allocation, gives a null handle.
	CDialog* CreateDialog(GeDialog* owner) override
	{
		if (!owner)
			return nullptr;
		Dialog* d = NewHostObject<Dialog>("CDialog");
		if (!d)
			return nullptr;
		d->owner = owner;
		g_dialogs.push_back(d);
		return ToHandle(d);
	}

	// The handle stops being valid at once, since ToDialog no longer finds it. Its memory is freed
	// by Reap, at the latest when the outermost GuiCallScope ends.
	void DestroyDialog(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		if (!d)
			return;
		// The owner is being destroyed: its own hooks can no longer run, so the window is taken
		// down without DestroyWindow.
		TakeDown(d);
		// Any area still pointing at this dialog is unlinked, so no area refers to the dead
		// dialog.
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

	// Refused past kMaxGroupDepth open groups. Negative counts become 0, and with both at 0 the
	// group lays its children out in one column.
	Bool GroupBegin(CDialog* dlg, Int32 id, Int32 flags, Int32 cols, Int32 rows, const String& title, Int32 groupflags, Int32 initw, Int32 inith) override
	{
		(void)groupflags;
		Dialog* d = ToDialog(dlg);
		if (!d || d->groupStack.size() >= static_cast<size_t>(kMaxGroupDepth))
			return false;
		Gadget* g = AddGadget(d, GadgetKind::Group, id, flags, initw, inith);
		if (!g)
			return false;
		g->cols = std::max(cols, 0);
		g->rows = std::max(rows, 0);
		g->text = title.GetStdString();
		d->groupStack.push_back(g);
		return true;
	}

	// Applies to the innermost open group, or to the root when none is open, and is limited to
	// 0..1000 pixels.
	Bool GroupSpace(CDialog* dlg, Int32 spacex, Int32 spacey) override
	{
		Dialog* d = ToDialog(dlg);
		if (!d)
			return false;
		Gadget* g = d->groupStack.empty() ? Root(d) : d->groupStack.back();
		g->spaceX = std::min(ClampSize(spacex), 1000);
		g->spaceY = std::min(ClampSize(spacey), 1000);
		d->layoutDirty = true;
		return true;
	}

	// False when no group is open, so an extra GroupEnd leaves the tree unchanged.
	Bool GroupEnd(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		if (!d || d->groupStack.empty())
			return false;
		d->groupStack.pop_back();
		return true;
	}

	// The returned handle is the gadget's address, which AttachUserArea and SetDefaultColor look
	// up again; it is null at the gadget limit.
	C4DGadget* AddUserArea(CDialog* dlg, Int32 id, Int32 flags, Int32 initw, Int32 inith) override
	{
		Dialog* d = ToDialog(dlg);
		if (!d)
			return nullptr;
		return reinterpret_cast<C4DGadget*>(AddGadget(d, GadgetKind::UserArea, id, flags, initw, inith));
	}

	Bool AttachUserArea(CDialog* dlg, CUserArea* ua, C4DGadget* gadget, Int32 userareaflags) override
	{
		Dialog* d = ToDialog(dlg);
		UserArea* a = ToArea(ua);
		if (!d || !a)
			return false;
		Gadget* g = FindGadget(d, gadget);
		if (!g || g->kind != GadgetKind::UserArea)
			return false;
		// One area per gadget and one gadget per area: both old links are broken before the new
		// ones are made.
		if (g->ua && g->ua != a)
			DetachArea(g->ua);
		if (a->gadget != g)
			DetachArea(a);
		g->ua = a;
		g->uaFlags = userareaflags;
		a->dlg = d;
		a->gadget = g;
		a->id = g->id;
		// Init comes from BuildLayout after CreateLayout. The zero size makes the next
		// EnsureArranged send a first Sized.
		a->needsInit = true;
		a->w = a->h = 0;
		d->layoutDirty = true;
		return true;
	}

	// Answers with the gradient GUI object, not a gadget handle, and null for any other plug-in
	// id; the settings are not used.
	void* AddCustomGui(CDialog* dlg, Int32 id, Int32 pluginid, const String& name, Int32 flags, Int32 minw, Int32 minh, const BaseContainer& settings) override
	{
		(void)settings;
		Dialog* d = ToDialog(dlg);
		// The host provides one custom GUI as a gadget: its gradient GUI.
		if (!d || pluginid != CUSTOMGUI_GRADIENT)
			return nullptr;
		GradientCustomGui* gui = CreateGradientGui();
		if (!gui)
			return nullptr;
		Gadget* g = AddGadget(d, GadgetKind::CustomGui, id, flags, minw, minh);
		// When the tree is full, the GUI just made is destroyed again, since no gadget would own
		// it.
		if (!g)
		{
			DestroyGradientGui(gui);
			return nullptr;
		}
		g->pluginId = pluginid;
		g->text = name.GetStdString();
		g->gradient = gui;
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
		if (g)
			g->format = FORMAT_FLOAT;
		return reinterpret_cast<C4DGadget*>(g);
	}

	// The range applies only when both limits are finite and ordered. Value 12 with 0..10 is
	// stored as 10, while limits 5..1 leave it unlimited and store 12.
	Bool SetFloat(CDialog* dlg, Int32 id, Float value, Float min, Float max, Float step, Int32 format, Float min2, Float max2, Bool quadscale, Int32 tristate) override
	{
		(void)min2;
		(void)max2;
		(void)quadscale;
		(void)tristate;
		Dialog* d = ToDialog(dlg);
		if (!d || !std::isfinite(value))
			return false;
		Gadget* g = FindGadget(d, GadgetKind::NumberArrows, id);
		if (!g)
			return false;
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
		for (auto& c : g->colors)
			if (c.first == colorid)
			{
				c.second = color;
				return true;
			}
		// Up to 64 distinct color ids per gadget; past that a new id is refused, but known ids can
		// still be changed.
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
		return d ? d->parentGadgetId : 0;
	}

	// Goes to the handler that ShowPanel installed; a dialog that was not shown as a panel has
	// none, and the call returns false.
	Bool SendParentMessage(CDialog* dlg, const BaseContainer& msg, Bool flag) override
	{
		(void)flag;
		Dialog* d = ToDialog(dlg);
		if (!d || !d->parentHandler)
			return false;
		GuiCallScope scope;
		// A copy: the handler may take the panel down, and the function with it.
		ParentMessageHandler handler = d->parentHandler;
		return handler(msg);
	}

	// Only DLG_TYPE::ASYNC opens. Panels, and dialogs that are building or closing, are refused.
	Bool Open(CDialog* dlg, Int32 type, Int32 pluginid, Int32 xpos, Int32 ypos, Int32 defaultw, Int32 defaulth, Int32 subid, Int32 flags) override
	{
		(void)flags;
		Dialog* d = ToDialog(dlg);
		// A headless host cannot wait for a modal window to close; only non-modal windows open.
		if (!d || d->panel || d->building || d->closing || type != static_cast<Int32>(DLG_TYPE::ASYNC))
			return false;
		// Opening an open window only raises it to the top of the z-order, with no rebuild.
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
		d->defaultW = ClampSize(defaultw);
		d->defaultH = ClampSize(defaulth);
		if (!BuildLayout(d) || !EnsureArranged(d))
			return false;
		const GuiRect win = WindowRect(d);
		// A negative position centers the window; other positions are clamped onto the screen.
		// With screen 800 and size 200, -1 gives 300 and 700 gives 600.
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
		// The depth is 1 only when no host GUI call is under way, which makes this the outermost
		// event and lets it draw now. Nested opens leave drawing to the outer flush.
		if (g_callDepth == 1)
			FlushGui();
		// Code run by InitValues or the flush may have closed or destroyed the window already.
		return !d->dead && d->open;
	}

	Bool Close(CDialog* dlg) override { return CloseWindow(ToDialog(dlg)); }

	Bool IsOpen(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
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
		g_areas.push_back(a);
		return ToHandle(a);
	}

	void DestroyUserArea(CUserArea* ua) override
	{
		UserArea* a = ToArea(ua);
		if (!a)
			return;
		DetachArea(a);
		a->dead = true;
		a->owner = nullptr;
		// Cleared so Draw, when DrawMsg returns, finds nothing that points at its local frame.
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

	// Has an effect only while DrawMsg is recording; the flag belongs to that one frame.
	void OffScreenOn(CUserArea* ua) override
	{
		UserArea* a = ToArea(ua);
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

	// Stores the center in x1/y1 and the radius in x2/y2.
	void DrawEllipseFill(CUserArea* ua, const Vec2& center, const Vec2& radius) override
	{
		DrawOp op;
		op.kind = DrawOp::Kind::Ellipse;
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

	// Only marks the area; the drawing happens at the next FlushGui. The threaded flag changes
	// nothing.
	void Redraw(CUserArea* ua, Bool threaded) override
	{
		(void)threaded;
		if (UserArea* a = ToArea(ua))
			a->redrawPending = true;
	}

	void SetTimer(CUserArea* ua, Int32 ms) override
	{
		// A negative interval becomes 0, which stops Tick from calling Timer.
		if (UserArea* a = ToArea(ua))
			a->timer = std::max(ms, 0);
	}

	// Works only for an area on a shown dialog. For a panel at (0, 0) whose gadget sits at (10,
	// 20), the point (15, 25) becomes (5, 5).
	Bool Global2Local(CUserArea* ua, Int32* x, Int32* y) override
	{
		UserArea* a = ToArea(ua);
		if (!a || !x || !y || !AreaShown(a))
			return false;
		int ox = 0, oy = 0;
		ContentOrigin(a->dlg, ox, oy);
		*x = ClampInt32(static_cast<Int64>(*x) - ox - a->gadget->rect.x);
		*y = ClampInt32(static_cast<Int64>(*y) - oy - a->gadget->rect.y);
		return true;
	}

	// Goes to the dialog's Message hook, not to a panel's parent handler. True means it was
	// delivered, whatever the dialog answered.
	Bool UserAreaSendParentMessage(CUserArea* ua, const BaseContainer& msg) override
	{
		UserArea* a = ToArea(ua);
		if (!a || !a->dlg || a->dlg->dead)
			return false;
		GuiCallScope scope;
		SendAction(a->dlg, msg);
		return true;
	}

	// The content size from the last arrange; this does not arrange again.
	Int32 GetDialogWidth(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		return d ? d->contentW : 0;
	}

	Int32 GetDialogHeight(CDialog* dlg) override
	{
		Dialog* d = ToDialog(dlg);
		return d ? d->contentH : 0;
	}

	void RedrawDialog(CDialog* dlg) override
	{
		if (Dialog* d = ToDialog(dlg))
			for (UserArea* a : AreasOf(d))
				a->redrawPending = true;
	}

	Int32 GetCustomGuiInfo(const BasePlugin* plugin) override
	{
		PluginInfo info;
		return GetPluginRecordInfo(plugin, &info) ? info.info : 0;
	}
};

// Returns the dialog only when it holds a number gadget with that id; `out` is null otherwise.
Dialog* FindNumberDialogGadget(CDialog* dlg, Int32 id, Gadget*& out)
{
	Dialog* d = ToDialog(dlg);
	out = d ? FindGadget(d, GadgetKind::NumberArrows, id) : nullptr;
	return out ? d : nullptr;
}

// Ends every simulated event, so the after-event hook, the layout and the redraws run once per
// event.
void FinishEvent()
{
	FlushGui();
}

// --- Snapshot --------------------------------------------------------------------------------

const Vector kScreenColor(0.19, 0.19, 0.19);
const Vector kWindowColor(0.86, 0.86, 0.86);
const Vector kFrameColor(0.31, 0.31, 0.31);
const Vector kTitleBarColor(0.24, 0.24, 0.24);
const Vector kTitleTextColor(1.0, 1.0, 1.0);
const Vector kTextColor(0.0, 0.0, 0.0);
const Vector kLineColor(0.55, 0.55, 0.55);
const Vector kFieldColor(1.0, 1.0, 1.0);
const Vector kFieldLineColor(0.45, 0.45, 0.45);
const Vector kArrowPanelColor(0.75, 0.75, 0.75);

// `ox` and `oy` are the dialog's content origin in global coordinates. A titled group's frame
// starts half the title height down, and its title box is painted over that line.
void DrawGadget(SvgDocument& doc, const Gadget& g, int ox, int oy)
{
	const int x = ox + g.rect.x, y = oy + g.rect.y, w = g.rect.w, h = g.rect.h;
	switch (g.kind)
	{
		case GadgetKind::Group:
			if (!g.text.empty())
			{
				doc.StrokeRect(x, y + kGroupTitleHeight / 2, w, h - kGroupTitleHeight / 2, kLineColor);
				doc.FillRect(x + kGroupBorder, y + 2, std::min(w - 2 * kGroupBorder, TextWidth(g.text) + 4), 14, kWindowColor);
				doc.Text(x + kGroupBorder + 2, y + 3, g.text, kTextColor);
			}
			break;
		case GadgetKind::StaticText:
			doc.Text(x + 2, y + std::max(0, (h - kSvgFontSize) / 2), g.text, kTextColor);
			break;
		case GadgetKind::NumberArrows:
		{
			Vector background = kFieldColor;
			for (const auto& c : g.colors)
				if (c.first == kGadgetBackgroundColorId)
					background = c.second;
			doc.FillRect(x, y, w, h, background);
			// The arrows take a 12-pixel strip at the right edge of the field, or the whole field
			// when it is narrower.
			const int arrowsX = x + std::max(0, w - 12);
			doc.FillRect(arrowsX, y, std::min(w, 12), h, kArrowPanelColor);
			const double mid = y + h / 2.0;
			doc.Polygon({Vec2(arrowsX + 2, mid - 2), Vec2(arrowsX + 10, mid - 2), Vec2(arrowsX + 6, mid - 7)}, kTextColor);
			doc.Polygon({Vec2(arrowsX + 2, mid + 2), Vec2(arrowsX + 10, mid + 2), Vec2(arrowsX + 6, mid + 7)}, kTextColor);
			doc.StrokeRect(x, y, w, h, kFieldLineColor);
			doc.Text(x + 3, y + std::max(0, (h - kSvgFontSize) / 2), String::FloatToString(g.value, -1, -3).GetStdString(), kTextColor);
			break;
		}
		case GadgetKind::CustomGui:
		{
			// At most 4096 knots are read, each color scaled by its brightness. The stable sort
			// keeps knots at equal positions in knot order.
			Gradient* gradient = g.gradient ? GradientGuiGradient(g.gradient) : nullptr;
			std::vector<std::pair<Float64, Vector>> stops;
			if (gradient)
			{
				GradientService& lib = GetGradientService();
				const Int32 n = std::min<Int32>(lib.GetKnotCount(gradient), 4096);
				for (Int32 i = 0; i < n; ++i)
				{
					GradientKnot k;
					if (lib.GetKnot(gradient, i, &k))
						stops.emplace_back(k.pos, k.col * k.brightness);
				}
				std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
			}
			// A gadget without a gradient, or without knots, is drawn as a plain field.
			if (stops.empty())
			{
				doc.FillRect(x, y, w, h, kArrowPanelColor);
				doc.StrokeRect(x, y, w, h, kFieldLineColor);
			}
			else
				doc.GradientRect(x, y, w, h, stops, kFieldLineColor);
			break;
		}
		case GadgetKind::UserArea:
			// Shows the last complete frame. An area that was never drawn shows nothing.
			if (g.ua && g.ua->hasFrame)
				doc.Frame(x, y, w, h, g.ua->last);
			break;
	}
}

// Gadgets are painted in creation order, so a group is painted before the children added after it.
void DrawWindow(SvgDocument& doc, const Dialog* d)
{
	const GuiRect win = WindowRect(d);
	if (d->panel)
		doc.FillRect(win.x, win.y, win.w, win.h, kWindowColor);
	else
	{
		doc.FillRect(win.x, win.y, win.w, win.h, kWindowColor);
		doc.FillRect(win.x, win.y, win.w, kTitleBarHeight, kTitleBarColor);
		doc.Text(win.x + 6, win.y + (kTitleBarHeight - kSvgFontSize) / 2, d->title, kTitleTextColor);
		doc.StrokeRect(win.x, win.y, win.w, win.h, kFrameColor);
	}
	int ox = 0, oy = 0;
	ContentOrigin(d, ox, oy);
	for (const auto& g : d->gadgets)
		DrawGadget(doc, *g, ox, oy);
}
} // namespace

GuiCallScope::GuiCallScope() { ++g_callDepth; }

// Only the outermost scope frees destroyed handles, when no host frame can still hold one of them.
GuiCallScope::~GuiCallScope()
{
	if (--g_callDepth == 0)
		Reap();
}

GuiService& GetGuiService()
{
	// One service for the process, made on first use.
	static GuiHost service;
	return service;
}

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

// Windows only, from bottom to top; panels are not listed.
std::vector<CDialog*> OpenDialogs()
{
	std::vector<CDialog*> out;
	for (Dialog* d : g_zorder)
		out.push_back(ToHandle(d));
	return out;
}

// Arranges first, which may call plug-in code; a dialog that dies meanwhile gives an empty list.
// Rects are global when the dialog is shown and relative to its content otherwise.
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
		info.userArea = g->ua ? ToHandle(g->ua) : nullptr;
		info.pluginId = g->pluginId;
		info.gradientGui = g->gradient;
		info.value = g->value;
		info.minValue = g->minValue;
		info.maxValue = g->maxValue;
		info.step = g->step;
		info.format = g->format;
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

bool CloseDialog(CDialog* dlg)
{
	Dialog* d = ToDialog(dlg);
	// Panels are refused here; HidePanel takes those down.
	return d && !d->panel && CloseWindow(d);
}

void CloseAllDialogs()
{
	GuiCallScope scope;
	// Walks a copy from top to bottom, because DestroyWindow may close or destroy other dialogs.
	// The dead check reads memory that this scope keeps from being freed.
	const std::vector<Dialog*> open = g_zorder;
	for (auto it = open.rbegin(); it != open.rend(); ++it)
		if (!(*it)->dead)
			CloseWindow(*it);
}

// Builds, arranges and initializes the dialog as a panel at (x, y), with `width` as its minimum
// width. It fails for an open, building or closing dialog.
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
		// A failed build leaves the dialog as it was before the call, unless the plug-in destroyed
		// it.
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
	// As in Open, only the outermost call draws at once.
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
	// DestroyWindow runs first, while the gadgets still exist; the take-down and clearing below
	// then run whether or not the panel was open.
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
	return a && a->hasFrame ? &a->last : nullptr;
}

ClickResult Click(int x, int y, Int32 channel, bool doubleClick)
{
	ClickResult result;
	// Points beyond kMaxCoordinate give an empty result without touching any window.
	if (std::abs(x) > kMaxCoordinate || std::abs(y) > kMaxCoordinate)
		return result;
	GuiCallScope scope;
	// Layouts are brought up to date first, so hit-testing sees current rects.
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
	// The first area in creation order whose rect holds the point takes the click.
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
	BaseContainer msg;
	msg.SetInt32(BFM_INPUT_DEVICE, BFM_INPUT_MOUSE);
	msg.SetInt32(BFM_INPUT_CHANNEL, channel);
	msg.SetInt32(BFM_INPUT_X, x);
	msg.SetInt32(BFM_INPUT_Y, y);
	msg.SetBool(BFM_INPUT_DOUBLECLICK, doubleClick);
	// `consumed` is InputEvent's answer; the flush after it runs either way.
	result.consumed = hit->owner->InputEvent(msg);
	FinishEvent();
	return result;
}

// Runs `count` rounds: each shown area with a timer gets Timer, then the round is flushed. Two
// timed areas over 3 rounds give 6 calls, unless one is closed on the way.
int64_t Tick(int64_t count)
{
	int64_t calls = 0;
	GuiCallScope scope;
	BaseContainer msg(BFM_TIMER_MESSAGE);
	for (int64_t i = 0; i < count; ++i)
	{
		for (UserArea* a : ShownAreas())
		{
			// The list was taken before the calls, and an earlier Timer may have closed or
			// detached this area.
			if (!AreaShown(a) || a->timer <= 0)
				continue;
			a->owner->Timer(msg);
			++calls;
		}
		FinishEvent();
	}
	return calls;
}

// Stands in for the user typing a value. With limits 0..10, 15 is stored and sent as 10; a
// non-finite value is refused and sends nothing.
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

// Leaves the gadget's value as it is; the message carries only BFM_ACTION_RESET.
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

// The position must lie in 0..1. The knot is added to the GUI's gradient before the action message
// reports it.
bool EditGradient(CDialog* dlg, Int32 gadgetId, Float pos, const Vector& color)
{
	Dialog* d = ToDialog(dlg);
	Gadget* g = d ? FindGadget(d, GadgetKind::CustomGui, gadgetId) : nullptr;
	if (!g || !g->gradient || !std::isfinite(pos) || pos < 0.0 || pos > 1.0)
		return false;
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

// Runs the after-event hook first, since it may refresh values or close the attribute view. Then
// it arranges every shown window and draws each area with a pending redraw.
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
			a->redrawPending = false;
			Draw(a);
		}
	}
	g_inFlush = false;
}

// Null removes the hook.
void SetAfterEventHook(void (*hook)()) { g_afterEvent = hook; }

// Flushes first so every area's frame is current. The canvas runs from the origin to the farthest
// window edge, is at least 1 x 1, and is an empty string when nothing is shown.
std::string SnapshotSvg()
{
	FlushGui();
	GuiCallScope scope;
	const std::vector<Dialog*> windows = ShownWindows();
	if (windows.empty())
		return std::string();
	int width = 1, height = 1;
	for (Dialog* d : windows)
	{
		EnsureArranged(d);
		const GuiRect r = WindowRect(d);
		width = std::max(width, r.x + r.w);
		height = std::max(height, r.y + r.h);
	}
	SvgDocument doc(width, height);
	doc.FillRect(0, 0, width, height, kScreenColor);
	for (Dialog* d : ShownWindows())
		DrawWindow(doc, d);
	return doc.Finish();
}

// Handles destroyed but not yet freed are not counted.
int64_t LiveDialogHandles() { return static_cast<int64_t>(g_dialogs.size()); }
int64_t LiveUserAreaHandles() { return static_cast<int64_t>(g_areas.size()); }
} // namespace host
