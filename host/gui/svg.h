// Recorded drawing and its SVG form.
//
// What a user area draws during one DrawMsg call is kept as a display list (a DrawFrame). The host
// writes frames, and the windows around them, as SVG that a browser shows as the user would see
// it. The output depends only on what was drawn: numbers have one fixed format, ids are numbered
// in drawing order, and nothing carries a time or an address, so the same frame always gives the
// same bytes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "sdk/types.h"

namespace host
{
// One drawing operation, with the pen that was current when it was recorded.
struct DrawOp
{
	enum class Kind
	{
		Rectangle, // filled, corners (x1, y1) and (x2, y2) both inside
		Ellipse,   // filled, centre (x1, y1), radii (x2, y2)
		Text,      // top-left corner (x1, y1)
	};
	Kind kind = Kind::Rectangle;
	Vector color;
	Float64 x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
	std::string text;
};

// One frame of a user area: its size at drawing time and what it drew, in order.
struct DrawFrame
{
	Int32 width = 0;
	Int32 height = 0;
	bool offscreen = false;  // drawn double-buffered (no visible difference here)
	std::vector<DrawOp> ops;
	size_t dropped = 0;      // operations beyond kMaxDrawOpsPerFrame, not kept
};

// A frame keeps at most this many operations; a runaway DrawMsg cannot exhaust memory.
constexpr size_t kMaxDrawOpsPerFrame = 1000000;

// Text is drawn in one monospace font; a character is this wide for layout purposes.
constexpr int kSvgFontSize = 12;
constexpr int kSvgCharWidth = 7;
// The baseline lies this far below the top of a text line.
constexpr int kSvgTextAscent = 10;

namespace svg
{
// Fixed decimal text of a coordinate: at most three decimals, no trailing zeros, no "-0",
// independent of the locale. Non-finite numbers become "0".
std::string Number(Float64 v);
// "#rrggbb" of a colour with components 0..1 (clamped; NaN counts as 0).
std::string Color(const Vector& c);
// Text made safe for XML character data and attributes: markup characters escaped, control
// characters dropped, invalid UTF-8 replaced with '?'.
std::string Escape(const std::string& text);
} // namespace svg

// Builds one SVG document. Coordinates are in pixels of the document.
class SvgDocument
{
public:
	SvgDocument(int width, int height);

	void FillRect(Float64 x, Float64 y, Float64 w, Float64 h, const Vector& fill);
	void StrokeRect(Float64 x, Float64 y, Float64 w, Float64 h, const Vector& stroke);
	void Polygon(const std::vector<Vec2>& points, const Vector& fill);
	// Text whose top-left corner is (x, y).
	void Text(Float64 x, Float64 y, const std::string& text, const Vector& color);
	// A rectangle filled left to right with a gradient: stops are (offset 0..1, colour).
	void GradientRect(Float64 x, Float64 y, Float64 w, Float64 h, const std::vector<std::pair<Float64, Vector>>& stops, const Vector& stroke);
	// A user-area frame placed with its top-left corner at (x, y), clipped to the area's size
	// (clipW x clipH, the area's current size).
	void Frame(int x, int y, int clipW, int clipH, const DrawFrame& frame);

	std::string Finish() const;

private:
	int _width;
	int _height;
	int _nextId = 0;
	std::string _body;
};

// A frame on its own, as a document of the frame's size.
std::string FrameToSvg(const DrawFrame& frame);
} // namespace host
