// The layout engine: the gadget tree a dialog's CreateLayout builds, measured and arranged on the
// grids of its groups. The rules are in host/README.md ("Layout").
#include "host/gui/layout.h"

#include <algorithm>

#include "host/core/guard.h"
#include "host/gui/gui_internal.h"
#include "host/libraries/gradient_library.h"

namespace host::gui_detail
{
// Width is the character count times kSvgCharWidth, clamped by ClampSize. "né" is three bytes but
// counts as two characters.
int TextWidth(const std::string& text)
{
	// Counts characters, not bytes: continuation bytes of UTF-8 add no width.
	Int64 n = 0;
	for (unsigned char c : text)
		if ((c & 0xc0) != 0x80)
			++n;
	return ClampSize(n * kSvgCharWidth);
}

// --- Layout tree -------------------------------------------------------------------------------

void DetachArea(UserArea* a)
{
	// Both links are cut, so neither side points at the other. A pending redraw is dropped, since
	// AreasOf no longer finds the area.
	if (a->gadget)
		a->gadget->ua = nullptr;
	a->gadget = nullptr;
	a->dlg = nullptr;
	a->redrawPending = false;
}

// User areas are detached but not freed, and gradient GUIs are destroyed. The group stack is
// emptied so no parent pointer into freed gadgets remains, and with nothing left to arrange
// layoutDirty is cleared.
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

// Creates the root group on demand as the first gadget, one column wide and scaling both ways.
// After this, gadgets.front() is always the root, which EnsureArranged relies on.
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

// The gadget joins the innermost open group, or the root. At kMaxGadgetsPerDialog gadgets it
// returns null and adds nothing. d->gadgets owns the record, and the parent's children list holds
// a raw pointer that also fixes layout order.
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

// A gadget handle is the address of its Gadget record, so the lookup compares addresses.
Gadget* FindGadget(Dialog* d, const C4DGadget* handle)
{
	for (auto& g : d->gadgets)
		if (reinterpret_cast<const C4DGadget*>(g.get()) == handle)
			return g.get();
	return nullptr;
}

// When ids repeat, the first match in creation order is returned.
Gadget* FindGadget(Dialog* d, GadgetKind kind, Int32 id)
{
	for (auto& g : d->gadgets)
		if (g->kind == kind && g->id == id)
			return g.get();
	return nullptr;
}

std::vector<UserArea*> AreasOf(Dialog* d)
{
	std::vector<UserArea*> out;
	for (auto& g : d->gadgets)
		if (g->kind == GadgetKind::UserArea && g->ua)
			out.push_back(g->ua);
	return out;
}

// --- Measuring and arranging -----------------------------------------------------------------

namespace
{
struct Insets
{
	int left = 0, top = 0, right = 0, bottom = 0;
};

// The root gets kWindowBorder on every side except in panels. Titled groups leave room for the
// title on top, and others have no inset.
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

// With cols set, 5 children in 2 columns give 2 columns by 3 rows. With only rows set, 5 children
// in 2 rows give 3 columns by 2 rows. With neither, there is one column. A setting above the child
// count is reduced to it.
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

// Children fill row by row, except in a rows-only grid, where they fill column by column: child 3
// of a 2-row grid sits at column 1, row 1.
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

// Each column takes its widest child's minimum and each row its tallest child's minimum.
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

// Spacing goes between entries only: {40, 60} with spacing 5 sums to 105. Int64 keeps large sums
// from overflowing.
Int64 Sum(const std::vector<int>& v, int spacing)
{
	Int64 s = 0;
	for (int x : v)
		s += x;
	if (!v.empty())
		s += static_cast<Int64>(spacing) * static_cast<Int64>(v.size() - 1);
	return s;
}

// Children are measured before their group. A group's minimum is its grid sums plus insets,
// widened to fit its title. Other kinds have floors, such as 70x20 for number fields.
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
	// Nothing is shrunk: when the minima exceed the cell, the negative extra leaves sizes at their
	// minima.
	if (extra <= 0)
		return;
	int count = 0;
	for (bool m : marked)
		count += m ? 1 : 0;
	if (count == 0)
		return;
	const int share = extra / count;
	int rest = extra - share * count;
	// Walking backwards hands the remainder to the last marked slot: 10 over 3 slots gives 3, 3
	// and 4.
	for (size_t i = sizes.size(); i-- > 0;)
		if (marked[i])
		{
			sizes[i] += share + rest;
			rest = 0;
		}
}

void Arrange(const Dialog* d, Gadget& g, const GuiRect& cell)
{
	GuiRect r = cell;
	// A non-root gadget that does not fill its cell is sized to its minimum, capped by the cell,
	// and placed by the masked flag bits at the start, the end or the centre. The root always
	// fills its cell.
	if (!g.isRoot)
	{
		const int hAlign = g.flags & 24;
		if (hAlign != 24)
		{
			r.w = std::min(g.minW, cell.w);
			r.x = hAlign == BFH_LEFT ? cell.x : hAlign == 16 ? cell.x + cell.w - r.w : cell.x + (cell.w - r.w) / 2;
		}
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
	// Root columns always scale. Elsewhere, a column or row scales when any child in it asks, and
	// only those get spare space.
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
	// Spare space is the inner size minus the minima and spacing: an inner width of 300 with
	// columns 100 and 80 and spacing 10 leaves 110.
	Distribute(colW, scaleCol, static_cast<int>(innerW - Sum(colW, g.spaceX)));
	Distribute(rowH, scaleRow, static_cast<int>(innerH - Sum(rowH, g.spaceY)));

	std::vector<int> colX(colW.size()), rowY(rowH.size());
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
} // namespace

// Areas' minimum sizes come from the plug-in first. Then the tree is measured, and content takes
// the larger of the default and the minimum (a panel's height follows content only). The tree is
// arranged from (0,0), and each resized area gets Sized and a redraw. Any plug-in call may kill
// the dialog or the area, so both are rechecked after it.
bool EnsureArranged(Dialog* d)
{
	if (d->dead)
		return false;
	if (!d->layoutDirty)
		return true;
	// Cleared before the callbacks, so one that marks the layout dirty again forces another pass
	// later.
	d->layoutDirty = false;
	Root(d);
	for (UserArea* a : AreasOf(d))
	{
		if (a->dead || a->dlg != d)
			continue;
		Int32 w = 0, h = 0;
		const bool has = Guarded("GeUserArea::GetMinSize", false, [&] { return a->owner->GetMinSize(w, h); });
		if (d->dead)
			return false;
		if (a->dead)
			continue;
		// A false GetMinSize answer leaves a minimum of 0.
		a->minW = has ? ClampSize(w) : 0;
		a->minH = has ? ClampSize(h) : 0;
	}
	Gadget& root = *d->gadgets.front();
	Measure(d, root);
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
		if (w == a->w && h == a->h)
			continue;
		a->w = w;
		a->h = h;
		a->redrawPending = true;
		GuardedVoid("GeUserArea::Sized", [&] { a->owner->Sized(w, h); });
		if (d->dead)
			return false;
	}
	return true;
}

// --- Building --------------------------------------------------------------------------------

bool BuildLayout(Dialog* d)
{
	// The rebuild starts from scratch: the old tree is torn down and a fresh root exists before
	// CreateLayout adds to it while building is set.
	Teardown(d);
	Root(d);
	d->building = true;
	const bool ok = Guarded("GeDialog::CreateLayout", false, [&] { return d->owner->CreateLayout(); });
	// If CreateLayout killed the dialog, nothing further is touched.
	if (d->dead)
		return false;
	d->building = false;
	d->groupStack.clear();
	// A failed CreateLayout leaves no gadgets.
	if (!ok)
	{
		Teardown(d);
		return false;
	}
	// Areas new to this layout get Init once, after the whole tree exists. The dirty mark then
	// makes the next EnsureArranged measure it.
	for (UserArea* a : AreasOf(d))
	{
		if (a->dead || a->dlg != d || !a->needsInit)
			continue;
		a->needsInit = false;
		GuardedVoid("GeUserArea::Init", [&] { a->owner->Init(); });
		if (d->dead)
			return false;
	}
	d->layoutDirty = true;
	return true;
}
} // namespace host::gui_detail
