/*
 * Turns drawing into SVG text. svg::Number, svg::Color and svg::Escape format coordinates, colours
 * and text, and SvgDocument appends one element per call to its body in call order, so later calls
 * paint over earlier ones. Gradients and clip paths take their ids from one counter, which keeps
 * every id in a document unique and numbered in drawing order. Finish wraps the body in the XML
 * header and the closing tag, and can be called any number of times. FrameToSvg places a single
 * frame at the origin of a document sized to that frame.
 */
#include "host/gui/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace host
{
namespace svg
{
std::string Number(Float64 v)
{
	// NaN and infinities become "0".
	if (!std::isfinite(v))
		return "0";
	// Keep clear of the range where three decimals no longer mean anything; an SVG viewer could
	// not place such a coordinate anyway.
	v = std::clamp(v, -1e15, 1e15);
	char buf[64];
	auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 3);
	std::string s(buf, res.ptr);
	// Fixed format with precision 3 always writes a point, so trailing zeros are trimmed: "2.500"
	// becomes "2.5", "3.000" becomes "3", and "-0.000" becomes "-0", which the next check turns
	// into "0".
	if (s.find('.') != std::string::npos)
	{
		while (s.back() == '0')
			s.pop_back();
		if (s.back() == '.')
			s.pop_back();
	}
	if (s == "-0")
		s = "0";
	return s;
}

std::string Color(const Vector& c)
{
	auto channel = [](Float64 v) {
		// This test also catches NaN, which fails every comparison, and sends it to 0 along with
		// negative values.
		if (!(v > 0.0))
			return 0;
		if (v >= 1.0)
			return 255;
		// For example, 0.5 gives 127.5, which rounds to 128 and is written as "80".
		return static_cast<int>(std::lround(v * 255.0));
	};
	static const char digits[] = "0123456789abcdef";
	std::string s = "#";
	for (int v : {channel(c.x), channel(c.y), channel(c.z)})
	{
		s += digits[v >> 4];
		s += digits[v & 15];
	}
	return s;
}

std::string Escape(const std::string& text)
{
	std::string out;
	out.reserve(text.size());
	const size_t n = text.size();
	for (size_t i = 0; i < n;)
	{
		const unsigned char c = static_cast<unsigned char>(text[i]);
		if (c < 0x80)
		{
			// Both quote characters are escaped, so the result can sit inside an attribute quoted
			// either way.
			switch (c)
			{
				case '&': out += "&amp;"; break;
				case '<': out += "&lt;"; break;
				case '>': out += "&gt;"; break;
				case '"': out += "&quot;"; break;
				case '\'': out += "&apos;"; break;
				default:
					// XML 1.0 allows no control characters but tab, newline and return; a text line
					// has no use for those either.
					if (c >= 0x20 && c != 0x7f)
						out += static_cast<char>(c);
					else if (c == '\t')
						out += ' ';
			}
			++i;
			continue;
		}
		// A well-formed UTF-8 sequence passes; anything else becomes one '?'.
		size_t len = 0;
		UInt32 cp = 0;
		// The lead byte sets the sequence length and supplies its payload bits. A lone
		// continuation byte, or a byte of 0xf8 or above, leaves len at 0 and is rejected.
		if ((c & 0xe0) == 0xc0) { len = 2; cp = c & 0x1f; }
		else if ((c & 0xf0) == 0xe0) { len = 3; cp = c & 0x0f; }
		else if ((c & 0xf8) == 0xf0) { len = 4; cp = c & 0x07; }
		// A sequence cut off by the end of the text fails here.
		bool ok = len != 0 && i + len <= n;
		for (size_t k = 1; ok && k < len; ++k)
		{
			const unsigned char cc = static_cast<unsigned char>(text[i + k]);
			if ((cc & 0xc0) != 0x80)
				ok = false;
			else
				cp = (cp << 6) | (cc & 0x3f);
		}
		if (ok)
		{
			static const UInt32 minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
			// Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum of 0x80),
			// values past U+10FFFF, surrogates, and U+FFFE and U+FFFF.
			ok = cp >= minimum[len] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff) && cp != 0xfffe && cp != 0xffff;
		}
		if (ok)
		{
			out.append(text, i, len);
			i += len;
		}
		else
		{
			out += '?';
			++i;
		}
	}
	return out;
}
} // namespace svg

namespace
{
std::string Attr(const char* name, Float64 v)
{
	return std::string(" ") + name + "=\"" + svg::Number(v) + "\"";
}

std::string TextElement(Float64 x, Float64 y, const std::string& text, const Vector& color)
{
	// An SVG text y is the baseline, while the callers pass the top, so the ascent is added.
	return "<text" + Attr("x", x) + Attr("y", y + kSvgTextAscent) + " fill=\"" + svg::Color(color) +
		"\" font-family=\"DejaVu Sans Mono, monospace\" font-size=\"" + std::to_string(kSvgFontSize) +
		"\" xml:space=\"preserve\">" + svg::Escape(text) + "</text>\n";
}

void AppendOp(std::string& out, const DrawOp& op, Float64 dx, Float64 dy)
{
	switch (op.kind)
	{
		case DrawOp::Kind::Rectangle:
		{
			// Both corners are inside the filled area, so (0, 0, 9, 9) is ten pixels wide.
			const Float64 x = std::min(op.x1, op.x2), y = std::min(op.y1, op.y2);
			const Float64 w = std::max(op.x1, op.x2) - x + 1.0, h = std::max(op.y1, op.y2) - y + 1.0;
			out += "<rect" + Attr("x", x + dx) + Attr("y", y + dy) + Attr("width", w) + Attr("height", h) +
				" fill=\"" + svg::Color(op.color) + "\"/>\n";
			break;
		}
		case DrawOp::Kind::Ellipse:
		{
			// A negative radius draws the same ellipse as its absolute value; NaN draws nothing.
			const Float64 rx = std::fabs(op.x2), ry = std::fabs(op.y2);
			// A non-finite centre or radius drops the operation instead of writing it with a 0
			// coordinate.
			if (!std::isfinite(op.x1) || !std::isfinite(op.y1) || !std::isfinite(rx) || !std::isfinite(ry))
				break;
			out += "<ellipse" + Attr("cx", op.x1 + dx) + Attr("cy", op.y1 + dy) + Attr("rx", rx) + Attr("ry", ry) +
				" fill=\"" + svg::Color(op.color) + "\"/>\n";
			break;
		}
		case DrawOp::Kind::Text:
			out += TextElement(op.x1 + dx, op.y1 + dy, op.text, op.color);
			break;
	}
}

std::string Header(int width, int height)
{
	// A negative size is written as 0, because SVG does not allow negative dimensions.
	const std::string w = std::to_string(std::max(width, 0)), h = std::to_string(std::max(height, 0));
	return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
}
} // namespace

SvgDocument::SvgDocument(int width, int height) : _width(width), _height(height) {}

void SvgDocument::FillRect(Float64 x, Float64 y, Float64 w, Float64 h, const Vector& fill)
{
	// A negative width or height is clamped to 0, giving an empty rectangle.
	_body += "<rect" + Attr("x", x) + Attr("y", y) + Attr("width", std::max(w, 0.0)) + Attr("height", std::max(h, 0.0)) +
		" fill=\"" + svg::Color(fill) + "\"/>\n";
}

void SvgDocument::StrokeRect(Float64 x, Float64 y, Float64 w, Float64 h, const Vector& stroke)
{
	// Half a pixel inwards, so a one-pixel line covers whole pixels.
	_body += "<rect" + Attr("x", x + 0.5) + Attr("y", y + 0.5) + Attr("width", std::max(w - 1.0, 0.0)) +
		Attr("height", std::max(h - 1.0, 0.0)) + " fill=\"none\" stroke=\"" + svg::Color(stroke) + "\"/>\n";
}

void SvgDocument::Polygon(const std::vector<Vec2>& points, const Vector& fill)
{
	_body += "<polygon points=\"";
	for (size_t i = 0; i < points.size(); ++i)
	{
		if (i)
			_body += ' ';
		_body += svg::Number(points[i].x) + "," + svg::Number(points[i].y);
	}
	_body += "\" fill=\"" + svg::Color(fill) + "\"/>\n";
}

void SvgDocument::Text(Float64 x, Float64 y, const std::string& text, const Vector& color)
{
	_body += TextElement(x, y, text, color);
}

void SvgDocument::GradientRect(Float64 x, Float64 y, Float64 w, Float64 h, const std::vector<std::pair<Float64, Vector>>& stops, const Vector& stroke)
{
	// Shares its counter with Frame's clip ids, so ids such as "g0" and "c1" never collide.
	const std::string id = "g" + std::to_string(_nextId++);
	_body += "<linearGradient id=\"" + id + "\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">\n";
	for (const auto& [offset, color] : stops)
		_body += "<stop offset=\"" + svg::Number(std::clamp(offset, 0.0, 1.0)) + "\" stop-color=\"" + svg::Color(color) + "\"/>\n";
	_body += "</linearGradient>\n";
	_body += "<rect" + Attr("x", x) + Attr("y", y) + Attr("width", std::max(w, 0.0)) + Attr("height", std::max(h, 0.0)) +
		" fill=\"url(#" + id + ")\"/>\n";
	// The outline is written after the fill, so it lies on top.
	StrokeRect(x, y, w, h, stroke);
}

void SvgDocument::Frame(int x, int y, int clipW, int clipH, const DrawFrame& frame)
{
	const std::string id = "c" + std::to_string(_nextId++);
	// The clip rectangle sits at the area's corner, and each operation is shifted by (x, y), so
	// the frame's (0, 0) lands there.
	_body += "<clipPath id=\"" + id + "\"><rect" + Attr("x", x) + Attr("y", y) + Attr("width", std::max(clipW, 0)) +
		Attr("height", std::max(clipH, 0)) + "/></clipPath>\n";
	_body += "<g clip-path=\"url(#" + id + ")\">\n";
	for (const DrawOp& op : frame.ops)
		AppendOp(_body, op, x, y);
	_body += "</g>\n";
}

std::string SvgDocument::Finish() const
{
	return Header(_width, _height) + _body + "</svg>\n";
}

std::string FrameToSvg(const DrawFrame& frame)
{
	SvgDocument doc(frame.width, frame.height);
	// The frame is clipped to its own recorded size.
	doc.Frame(0, 0, frame.width, frame.height, frame);
	return doc.Finish();
}
} // namespace host
