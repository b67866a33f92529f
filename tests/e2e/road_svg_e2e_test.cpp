// The spline visualisation of a Tarvo tag, driven through the loaded module with session commands
// and read back from the SVG snapshots the host writes: the knob's travel over one animation cycle,
// and the settings window's gradient edits reaching the knob's colour.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/loader/loader.h"
#include "host/session/session.h"
#include "support/host_test.h"

namespace fs = std::filesystem;

namespace
{
struct Ellipse
{
	double cx = 0, cy = 0, rx = 0, ry = 0;
	std::string fill;
};

// The value of attribute name in one element, "" when it has none.
std::string Attribute(const std::string& element, const std::string& name)
{
	const std::string key = " " + name + "=\"";
	const size_t at = element.find(key);
	if (at == std::string::npos)
		return std::string();
	const size_t from = at + key.size();
	const size_t to = element.find('"', from);
	return to == std::string::npos ? std::string() : element.substr(from, to - from);
}

// The ellipses of the first user-area frame in a snapshot, in drawing order. The attribute view is
// drawn before any window, and its one user area is its only clipped group.
std::vector<Ellipse> FrameEllipses(const std::string& svg)
{
	std::vector<Ellipse> out;
	const size_t begin = svg.find("<g clip-path=");
	const size_t end = svg.find("</g>", begin);
	if (begin == std::string::npos || end == std::string::npos)
		return out;
	for (size_t at = svg.find("<ellipse", begin); at < end; at = svg.find("<ellipse", at + 1))
	{
		const std::string element = svg.substr(at, svg.find("/>", at) - at);
		Ellipse e;
		e.cx = std::atof(Attribute(element, "cx").c_str());
		e.cy = std::atof(Attribute(element, "cy").c_str());
		e.rx = std::atof(Attribute(element, "rx").c_str());
		e.ry = std::atof(Attribute(element, "ry").c_str());
		e.fill = Attribute(element, "fill");
		out.push_back(e);
	}
	return out;
}

struct Rect
{
	int x = 0, y = 0, w = 0, h = 0;
};

class RoadSvgE2E : public testsupport::HostTest
{
protected:
	void SetUp() override
	{
		HostTest::SetUp();
		_dir = NewTempDir();
		host::AddLoaderCommands(_session);
		host::AddDocumentCommands(_session);
		host::AddGuiCommands(_session);
		Run(std::string("load \"") + TARVO_MODULE_PATH + "\"");
		Run("new");
		Run("object Cube");
		Run("tag Cube 1001165");
		const std::string shown = Run("show Cube 0 1063225");
		// "  user area 3000 at X,Y size WxH": where the host laid the area out.
		const size_t at = shown.find("  user area 3000 at ");
		ASSERT_NE(at, std::string::npos) << shown;
		ASSERT_EQ(std::sscanf(shown.c_str() + at, "  user area 3000 at %d,%d size %dx%d", &_area.x, &_area.y, &_area.w, &_area.h), 4)
			<< shown;
	}

	void TearDown() override
	{
		if (host::IsModuleLoaded())
		{
			EXPECT_EQ(host::UnloadModule().message(), "");
		}
		HostTest::TearDown();
	}

	// Runs one session line; a failing line fails the test.
	std::string Run(const std::string& line)
	{
		std::ostringstream out;
		const std::string error = _session.RunLine(line, out).message();
		EXPECT_EQ(error, "") << line;
		return out.str();
	}

	std::vector<Ellipse> Snapshot()
	{
		const fs::path file = _dir / ("frame" + std::to_string(_snapshots++) + ".svg");
		Run("snapshot \"" + file.string() + "\"");
		std::ifstream in(file, std::ios::binary);
		const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		std::vector<Ellipse> e = FrameEllipses(svg);
		// The two end caps, then the knob: its rim and its coloured centre.
		EXPECT_EQ(e.size(), 4u) << svg;
		e.resize(4);
		return e;
	}

	// A click in the user area, at local coordinates.
	std::string ClickArea(int x, int y, const std::string& how)
	{
		return Run("click " + std::to_string(_area.x + x) + " " + std::to_string(_area.y + y) + " " + how);
	}

	host::Session _session;
	fs::path _dir;
	Rect _area;
	int _snapshots = 0;
};

// The attribute view is 500 pixels wide and the area's minimum height is 50; the knob starts at the
// left end cap, reaches the right one on the 60th tick, and the 61st brings it back.
TEST_F(RoadSvgE2E, TheKnobTravelsTheBarInSixtyTicksAndStartsAgain)
{
	ASSERT_EQ(_area.w, 500);
	ASSERT_EQ(_area.h, 50);
	const int hh = _area.h / 2;
	const double w = _area.w, h = _area.h;

	struct Step
	{
		const char* command;
		double knobX;   // local
		double radius;  // of the rim: the curve gives full size at the start, half at the end
		const char* fill;
	};
	const Step steps[] = {
		{nullptr, 1.0 * hh, hh * 0.9, "#0000ff"},
		{"tick 60", w - h + hh, hh * 0.9 * 0.5, "#ff0000"},
		{"tick 1", 1.0 * hh, hh * 0.9, "#0000ff"},
	};
	for (const Step& s : steps)
	{
		SCOPED_TRACE(s.command ? s.command : "shown");
		if (s.command)
			Run(s.command);
		const std::vector<Ellipse> e = Snapshot();
		// End caps at both ends of the bar, centred on the area's middle.
		EXPECT_EQ(e[0].cx, _area.x + hh);
		EXPECT_EQ(e[1].cx, _area.x + w - hh);
		EXPECT_EQ(e[0].cy, _area.y + h * 0.5);
		// The knob: the rim, then the coloured centre at 80 % of its size.
		for (int i : {2, 3})
		{
			EXPECT_EQ(e[i].cx, _area.x + s.knobX) << i;
			EXPECT_EQ(e[i].cy, _area.y + hh) << i;
		}
		EXPECT_DOUBLE_EQ(e[2].rx, s.radius);
		EXPECT_DOUBLE_EQ(e[3].rx, s.radius * 0.8);
		EXPECT_EQ(e[2].fill, "#999999");
		EXPECT_EQ(e[3].fill, s.fill);
	}
}

// A double click opens the settings window on the knob's gradient. Closing it unedited leaves the
// knob's colour alone; an edit counts only once the window closes, and then the knob takes it.
TEST_F(RoadSvgE2E, TheSettingsWindowRecoloursTheKnobWhenItClosesAfterAnEdit)
{
	// A quarter of the way: between the blue and the white knot. A full cycle of 61 ticks later the
	// knob is at the same place again, so colours compare at the same point of the gradient.
	Run("tick 15");
	const std::string before = Snapshot()[3].fill;
	EXPECT_NE(before, "#0000ff");
	EXPECT_NE(before, "#ffffff");

	auto openSettings = [&] {
		EXPECT_NE(ClickArea(100, 30, "left double").find("(used)"), std::string::npos);
		EXPECT_NE(Run("dialogs").find("\"Spline-Vis Settings\" plugin 10269420"), std::string::npos);
	};

	openSettings();
	Run("close-dialog \"Spline-Vis Settings\"");
	Run("tick 61");
	EXPECT_EQ(Snapshot()[3].fill, before) << "closing unedited changed the knob";

	openSettings();
	Run("gradient-knot 0.25 0 1 0");
	Run("tick 61");
	EXPECT_EQ(Snapshot()[3].fill, before) << "an edit reached the knob before the window closed";
	Run("close-dialog \"Spline-Vis Settings\"");
	Run("tick 61");
	const std::vector<Ellipse> after = Snapshot();
	EXPECT_EQ(after[3].fill, "#00ff00") << "the new knot sits where the knob is";
	EXPECT_EQ(after[3].cx, _area.x + (_area.w - _area.h) * 0.25 + _area.h / 2);
	EXPECT_EQ(after[2].fill, "#999999");
}
} // namespace
