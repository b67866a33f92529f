// Recorded frames written as SVG: number and colour formats, text escaping, and exact bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/gui/svg.h"

namespace
{
// Numbers are written with at most three decimals and no trailing zeros: 22.24275 becomes 22.243,
// and 0.1 + 0.2 becomes 0.3. -0.0004 rounds to zero and loses its sign. NaN and both infinities
// are written as 0. ±1e300 comes out at 1000000000000000 with its sign.
TEST(Svg, NumbersHaveOneFixedFormat)
{
	const double inf = std::numeric_limits<double>::infinity();
	const struct
	{
		double v;
		const char* text;
	} cases[] = {
		{0.0, "0"},
		{-0.0, "0"},
		{-0.0004, "0"},
		{25.0, "25"},
		{62.5, "62.5"},
		{22.24275, "22.243"},
		{0.1 + 0.2, "0.3"},
		{-3.25, "-3.25"},
		{2147483647.0, "2147483647"},
		{1e300, "1000000000000000"},
		{-1e300, "-1000000000000000"},
		{std::nan(""), "0"},
		{inf, "0"},
		{-inf, "0"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(host::svg::Number(c.v), c.text) << c.v;
}

TEST(Svg, ColoursAreClampedToBytes)
{
	EXPECT_EQ(host::svg::Color(Vector(0.0, 0.0, 0.0)), "#000000");
	EXPECT_EQ(host::svg::Color(Vector(1.0, 1.0, 1.0)), "#ffffff");
	// Each channel is scaled to 0..255 and rounded: 0.6 × 255 = 153 (0x99) and 0.08 × 255 = 20.4,
	// which rounds to 20 (0x14).
	EXPECT_EQ(host::svg::Color(Vector(0.6, 0.08, 0.08)), "#991414");
	// 0.5 × 255 = 127.5 rounds up to 128 (0x80), and 0.3 × 255 = 76.5 rounds up to 77 (0x4d).
	EXPECT_EQ(host::svg::Color(Vector(1.0, 0.5, 0.3)), "#ff804d");
	// Out-of-range channels clamp: -2 gives 0 and 7 gives 255. NaN gives 0.
	EXPECT_EQ(host::svg::Color(Vector(-2.0, 7.0, std::nan(""))), "#00ff00");
}

TEST(Svg, TextIsEscapedAndCleaned)
{
	const struct
	{
		std::string in;
		std::string out;
	} cases[] = {
		{"60", "60"},
		{"a<b>&\"c\"'", "a&lt;b&gt;&amp;&quot;c&quot;&apos;"},
		{std::string("x\0y\x01\x1f\x7fz", 7), "xyz"},
		{"tab\there", "tab here"},
		{"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80", "Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80"},
		{"\xff", "?"},
		{"\xc0\xaf", "??"},          // overlong '/'
		{"\xed\xa0\x80", "???"},      // a UTF-16 surrogate
		{"\xe2\x82", "??"},           // cut short
		{"\xf4\x90\x80\x80", "????"}, // beyond U+10FFFF
	};
	for (const auto& c : cases)
		EXPECT_EQ(host::svg::Escape(c.in), c.out) << c.in;
}

// Maps a, b, c, d onto x1, y1, x2, y2; text defaults to empty.
host::DrawOp Op(host::DrawOp::Kind kind, Vector color, double a, double b, double c, double d, std::string text = "")
{
	host::DrawOp op;
	op.kind = kind;
	op.color = color;
	op.x1 = a;
	op.y1 = b;
	op.x2 = c;
	op.y2 = d;
	op.text = std::move(text);
	return op;
}

TEST(Svg, AFrameIsWrittenByteForByte)
{
	using K = host::DrawOp::Kind;
	host::DrawFrame frame;
	frame.width = 40;
	frame.height = 20;
	// Rectangle corners count as inclusive pixels: 0..40 gives width 41. For 14,9 to 4,3 the
	// smaller corner is used, and 14 − 4 + 1 = 11 wide, 9 − 3 + 1 = 7 high. The ellipse radius −2
	// is written as 2, and 1/3 as 0.333. A text y of 12 is written as 22.
	frame.ops = {
		Op(K::Rectangle, Vector(0.6, 0.6, 0.6), 0, 0, 40, 20),
		// Corners given the other way round fill the same pixels; both corners are inside.
		Op(K::Rectangle, Vector(0.0, 0.0, 0.0), 14, 9, 4, 3),
		Op(K::Ellipse, Vector(0.0, 0.0, 1.0), 10.5, 10.0, -2.0, 1.0 / 3.0),
		Op(K::Ellipse, Vector(1.0, 0.0, 0.0), std::nan(""), 1.0, 1.0, 1.0), // not drawable: left out
		Op(K::Text, Vector(1.0, 0.5, 0.3), 36, 12, 0, 0, "6<0"),
	};
	const std::string expected =
		"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\" viewBox=\"0 0 40 20\">\n"
		"<clipPath id=\"c0\"><rect x=\"0\" y=\"0\" width=\"40\" height=\"20\"/></clipPath>\n"
		"<g clip-path=\"url(#c0)\">\n"
		"<rect x=\"0\" y=\"0\" width=\"41\" height=\"21\" fill=\"#999999\"/>\n"
		"<rect x=\"4\" y=\"3\" width=\"11\" height=\"7\" fill=\"#000000\"/>\n"
		"<ellipse cx=\"10.5\" cy=\"10\" rx=\"2\" ry=\"0.333\" fill=\"#0000ff\"/>\n"
		"<text x=\"36\" y=\"22\" fill=\"#ff804d\" font-family=\"DejaVu Sans Mono, monospace\" font-size=\"12\" "
		"xml:space=\"preserve\">6&lt;0</text>\n"
		"</g>\n"
		"</svg>\n";
	EXPECT_EQ(host::FrameToSvg(frame), expected);
	// Copying the frame gives identical bytes, so the output depends only on the frame's content.
	EXPECT_EQ(host::FrameToSvg(frame), host::FrameToSvg(host::DrawFrame(frame)));
}

TEST(Svg, DocumentsNumberTheirIdsInDrawingOrder)
{
	host::SvgDocument doc(100, 50);
	host::DrawFrame empty;
	// Clip paths and gradients share one id counter in drawing order, giving c0, g1 and c2.
	doc.Frame(10, 5, 30, 20, empty);
	doc.GradientRect(0, 0, 100, 10, {{0.0, Vector(1.0, 0.0, 0.0)}, {2.0, Vector(0.0, 0.0, 1.0)}}, Vector());
	// A frame whose right edge lies left of its left edge is written with width 0.
	doc.Frame(-5, 0, -7, 3, empty);
	const std::string svg = doc.Finish();
	const size_t c0 = svg.find("id=\"c0\"><rect x=\"10\" y=\"5\" width=\"30\" height=\"20\"/>");
	const size_t g1 = svg.find("id=\"g1\"");
	const size_t c2 = svg.find("id=\"c2\"><rect x=\"-5\" y=\"0\" width=\"0\" height=\"3\"/>");
	EXPECT_NE(c0, std::string::npos);
	EXPECT_NE(g1, std::string::npos);
	EXPECT_NE(c2, std::string::npos);
	EXPECT_LT(c0, g1);
	EXPECT_LT(g1, c2);
	// Gradient stops beyond 0..1 are clamped.
	EXPECT_NE(svg.find("<stop offset=\"1\" stop-color=\"#0000ff\"/>"), std::string::npos);
	EXPECT_NE(svg.find("fill=\"url(#g1)\""), std::string::npos);
}
} // namespace
