// A snapshot of the screen as SVG: the windows with their frames and gadgets, and the last frame
// each user area drew. What it shows is described in host/README.md ("SVG").
#pragma once
#include <string>

namespace host
{
// Everything shown (the panels, then the open dialogs bottom to top) as one SVG document as large
// as the union of the windows; empty when nothing is shown.
std::string SnapshotSvg();
} // namespace host
