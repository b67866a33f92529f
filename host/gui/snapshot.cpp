// The snapshot: the shown windows drawn into one SVG document, each with its frame, its gadgets
// and the last frame of each of its user areas.
#include "host/gui/snapshot.h"

#include <algorithm>

#include "host/core/host.h"
#include "host/gui/gui_internal.h"
#include "host/gui/input.h"
#include "host/libraries/gradient_library.h"

namespace host
{
using namespace gui_detail;

namespace
{
// Screen, window and gadget colours as RGB components from 0 to 1, each turned into "#rrggbb" by
// svg::Color.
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

// The gadget's rect is relative to the dialog's content, so ox and oy (the content origin on the
// screen) are added to reach document coordinates.
void DrawGadget(SvgDocument& doc, const Gadget& g, int ox, int oy)
{
	const int x = ox + g.rect.x, y = oy + g.rect.y, w = g.rect.w, h = g.rect.h;
	switch (g.kind)
	{
		case GadgetKind::Group:
			if (!g.text.empty())
			{
				// The frame starts half a title height down, so the title sits across its top
				// line; the title's strip is filled with the window colour to hide the line behind
				// the text, and is capped at the group's inner width.
				doc.StrokeRect(x, y + kGroupTitleHeight / 2, w, h - kGroupTitleHeight / 2, kLineColor);
				doc.FillRect(x + kGroupBorder, y + 2, std::min(w - 2 * kGroupBorder, TextWidth(g.text) + 4), 14, kWindowColor);
				doc.Text(x + kGroupBorder + 2, y + 3, g.text, kTextColor);
			}
			break;
		case GadgetKind::StaticText:
			// Centred vertically; the max keeps the text from rising above the gadget when the
			// gadget is shorter than the font.
			doc.Text(x + 2, y + std::max(0, (h - kSvgFontSize) / 2), g.text, kTextColor);
			break;
		case GadgetKind::NumberArrows:
		{
			Vector background = kFieldColor;
			// With several entries for the background id, the last one wins.
			for (const auto& c : g.colors)
				if (c.first == kGadgetBackgroundColorId)
					background = c.second;
			doc.FillRect(x, y, w, h, background);
			// A 12-pixel arrow panel at the right edge; in a field narrower than that, the panel
			// starts at x and spans the whole width.
			const int arrowsX = x + std::max(0, w - 12);
			doc.FillRect(arrowsX, y, std::min(w, 12), h, kArrowPanelColor);
			const double mid = y + h / 2.0;
			// Up arrow: base 2 pixels above the middle, tip 7 above; the down arrow mirrors it
			// below.
			doc.Polygon({Vec2(arrowsX + 2, mid - 2), Vec2(arrowsX + 10, mid - 2), Vec2(arrowsX + 6, mid - 7)}, kTextColor);
			doc.Polygon({Vec2(arrowsX + 2, mid + 2), Vec2(arrowsX + 10, mid + 2), Vec2(arrowsX + 6, mid + 7)}, kTextColor);
			doc.StrokeRect(x, y, w, h, kFieldLineColor);
			doc.Text(x + 3, y + std::max(0, (h - kSvgFontSize) / 2), String::FloatToString(g.value, -1, -3).GetStdString(), kTextColor);
			break;
		}
		case GadgetKind::CustomGui:
		{
			Gradient* gradient = g.gradient ? GradientGuiGradient(g.gradient) : nullptr;
			std::vector<std::pair<Float64, Vector>> stops;
			if (gradient)
			{
				GradientService& lib = GetGradientService();
				// Capped so an oversized knot count cannot make the stop list grow without bound.
				const Int32 n = std::min<Int32>(lib.GetKnotCount(gradient), 4096);
				for (Int32 i = 0; i < n; ++i)
				{
					GradientKnot k;
					if (lib.GetKnot(gradient, i, &k))
						stops.emplace_back(k.pos, k.col * k.brightness);
				}
				// SVG stops should not decrease in offset; the stable sort keeps knots at the same
				// position in their original order.
				std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
			}
			// No gradient, or no knot could be read: a plain grey box is drawn.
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
			// An area that has not drawn yet shows nothing; otherwise its last frame is drawn,
			// clipped to the gadget's current size.
			if (g.ua && g.ua->hasFrame)
				doc.Frame(x, y, w, h, g.ua->last);
			break;
	}
}

void DrawWindow(SvgDocument& doc, const Dialog* d)
{
	const GuiRect win = WindowRect(d);
	// Panels get only the background, with no title bar or outline.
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

std::string SnapshotSvg()
{
	FlushGui();
	GuiCallScope scope;
	const std::vector<Dialog*> windows = ShownWindows();
	if (windows.empty())
		return std::string();
	// Starting at 1 keeps the document at least 1x1. Only the right and bottom edges are taken, so
	// the area always starts at (0, 0): windows at (10, 20) size 300x200 and (400, 50) size
	// 100x100 give 500x220.
	int width = 1, height = 1;
	for (Dialog* d : windows)
	{
		// Arranged first, so WindowRect measures the laid-out window.
		EnsureArranged(d);
		const GuiRect r = WindowRect(d);
		width = std::max(width, r.x + r.w);
		height = std::max(height, r.y + r.h);
	}
	SvgDocument doc(width, height);
	doc.FillRect(0, 0, width, height, kScreenColor);
	// Drawn in list order, so each later window covers the earlier ones.
	for (Dialog* d : ShownWindows())
		DrawWindow(doc, d);
	return doc.Finish();
}
} // namespace host
