// Session commands for the GUI: the attribute view, mouse clicks, timer ticks, number fields, the
// gradient gadget, open dialogs and SVG snapshots.
#include <charconv>
#include <cmath>
#include <filesystem>

#include "host/core/safe_file.h"
#include "host/gui/attribute_view.h"
#include "host/documents/documents.h"
#include "host/gui/gui.h"
#include "host/gui/layout.h"
#include "host/gui/windows.h"
#include "host/gui/input.h"
#include "host/gui/snapshot.h"
#include "host/gui/inspect.h"
#include "host/session/session.h"
#include "host/session/tag_args.h"

namespace host
{
namespace
{
// A tick command delivers at most this many ticks (a bit over half an hour of 20 ms intervals).
constexpr int64_t kMaxTicks = 100000;


// Text from a plug-in made fit for one output line.
std::string OneLine(const std::string& text)
{
	// Every byte below 0x20, and DEL, becomes '?', so a title with a newline cannot split an
	// output line. Bytes from 0x80 upward pass through unchanged.
	std::string out;
	for (char c : text)
		out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
	return out;
}

std::string RectText(const GuiRect& r)
{
	return "at " + std::to_string(r.x) + "," + std::to_string(r.y) + " size " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// Prints only user areas, number fields and custom GUIs, and skips every other gadget kind.
void PrintGadgets(CDialog* dlg, std::ostream& out)
{
	for (const GadgetInfo& g : DialogGadgets(dlg))
	{
		switch (g.kind)
		{
			case GadgetKind::UserArea:
				out << "  user area " << g.id << " " << RectText(g.rect) << "\n";
				break;
			case GadgetKind::NumberArrows:
				out << "  number field " << g.id << " " << RectText(g.rect) << "\n";
				break;
			case GadgetKind::CustomGui:
				out << "  custom GUI " << g.pluginId << " (gadget " << g.id << ") " << RectText(g.rect) << "\n";
				break;
			default:
				break;
		}
	}
}

// The dialogs to search for the gadget an edit command means, in order: first the preferred
// place, then the other.
std::vector<CDialog*> Targets(bool viewFirst)
{
	// The open dialogs are searched in the reverse of the order OpenDialogs gives. The attribute
	// view, when there is one, goes before all of them or after all of them, as viewFirst says.
	std::vector<CDialog*> dialogs = OpenDialogs();
	std::vector<CDialog*> out(dialogs.rbegin(), dialogs.rend());
	if (CDialog* view = AttributeViewDialog())
		out.insert(viewFirst ? out.begin() : out.end(), view);
	return out;
}

bool FindGadgetOf(GadgetKind kind, bool viewFirst, CDialog*& dlg, Int32& id)
{
	// Takes the first matching gadget in Targets order. For custom GUIs, only one flagged as a
	// gradient GUI counts, so other custom GUIs are passed over.
	for (CDialog* d : Targets(viewFirst))
		for (const GadgetInfo& g : DialogGadgets(d))
			if (g.kind == kind && (kind != GadgetKind::CustomGui || g.gradientGui))
			{
				dlg = d;
				id = g.id;
				return true;
			}
	return false;
}
} // namespace

// Registers the GUI commands. Each handler answers an empty string on success and an error text
// otherwise.
void AddGuiCommands(Session& s)
{
	s.AddCommand("show", "show OBJECT TAG PARAM_ID", [](const std::vector<std::string>& a, std::ostream& out) -> std::string {
		if (a.size() != 3)
			return Usage("show OBJECT TAG PARAM_ID");
		BaseTag* tag = nullptr;
		std::string err = FindTagArg(a[0], a[1], tag);
		Int32 param = 0;
		if (err.empty() && !ParseInt(a[2], param))
			err = "parameter id \"" + a[2] + "\" is not a 32-bit integer";
		if (err.empty())
			err = ShowTagParameter(tag, param).message();
		if (!err.empty())
			return err;
		// The attribute view that ShowTagParameter filled is described, together with its gadgets.
		CDialog* dlg = AttributeViewDialog();
		out << "shown " << a[0] << " " << a[1] << " " << param << " in custom GUI " << AttributeViewGui() << " "
			<< RectText(DialogWindowRect(dlg)) << "\n";
		PrintGadgets(dlg, out);
		return std::string();
	});

	s.AddCommand("click", "click X Y [left|right|middle] [double]", [](const std::vector<std::string>& a, std::ostream& out) -> std::string {
		const std::string usage = "click X Y [left|right|middle] [double]";
		if (a.size() < 2 || a.size() > 4)
			return Usage(usage);
		int x = 0, y = 0;
		// Both coordinates must parse and pass IsClickCoordinate. The error text names the range
		// through kMaxCoordinate.
		if (!ParseInt(a[0], x) || !ParseInt(a[1], y) || !IsClickCoordinate(x) || !IsClickCoordinate(y))
			return "click coordinates must be integers from -" + std::to_string(kMaxCoordinate) + " to " + std::to_string(kMaxCoordinate);
		Int32 channel = BFM_INPUT_MOUSELEFT;
		bool dbl = false;
		// The button word is accepted only in third place and double only once. "click 1 2 double"
		// and "click 1 2 right double" pass, but "click 1 2 double right" is a usage error.
		// Without a button word the click uses the left button.
		for (size_t i = 2; i < a.size(); ++i)
		{
			if (a[i] == "left" && i == 2)
				channel = BFM_INPUT_MOUSELEFT;
			else if (a[i] == "right" && i == 2)
				channel = BFM_INPUT_MOUSERIGHT;
			else if (a[i] == "middle" && i == 2)
				channel = BFM_INPUT_MOUSEMIDDLE;
			else if (a[i] == "double" && !dbl)
				dbl = true;
			else
				return Usage(usage);
		}
		const ClickResult r = Click(x, y, channel, dbl);
		out << "click " << x << "," << y;
		if (!r.hit)
			out << ": nothing there\n";
		else
			out << ": user area " << r.gadgetId << " at " << r.localX << "," << r.localY << (r.consumed ? " (used)" : " (not used)") << "\n";
		return std::string();
	});

	s.AddCommand("tick", "tick [N]", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() > 1)
			return Usage("tick [N]");
		int64_t n = 1;
		// Without N one tick is delivered. An N that is not a number or lies outside 1 to
		// kMaxTicks is refused before any tick runs.
		if (a.size() == 1 && (!ParseInt(a[0], n) || n < 1 || n > kMaxTicks))
			return "tick count must be a number from 1 to " + std::to_string(kMaxTicks);
		Tick(n);
		return std::string();
	});

	s.AddCommand("snapshot", "snapshot FILE.svg", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() != 1 || a[0].empty())
			return Usage("snapshot FILE.svg");
		// An empty SVG means nothing is shown, and this is reported before any file is written.
		const std::string svg = SnapshotSvg();
		if (svg.empty())
			return "nothing is shown: no attribute view and no open dialog";
		const Status written = WriteFileSafely(a[0], svg.data(), svg.size());
		if (written)
			return std::string();
		// A folder that is not there keeps the short message scripts have always seen.
		std::error_code ec;
		const std::filesystem::path folder = std::filesystem::path(a[0]).parent_path();
		if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
			return a[0] + ": cannot write the snapshot";
		// Any other failure, including one in a folder that exists, adds the write's own message.
		return a[0] + ": cannot write the snapshot: " + written.message();
	});

	s.AddCommand("dialogs", "dialogs", [](const std::vector<std::string>& a, std::ostream& out) -> std::string {
		if (!a.empty())
			return Usage("dialogs");
		const std::vector<CDialog*> open = OpenDialogs();
		out << open.size() << (open.size() == 1 ? " dialog\n" : " dialogs\n");
		// Dialogs are listed in the reverse of OpenDialogs order, the same order Targets searches.
		// Titles pass through OneLine.
		for (auto it = open.rbegin(); it != open.rend(); ++it)
			out << "  \"" << OneLine(DialogTitle(*it)) << "\" plugin " << DialogPluginId(*it) << " " << RectText(DialogWindowRect(*it)) << "\n";
		return std::string();
	});

	s.AddCommand("close-dialog", "close-dialog TITLE", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() != 1)
			return Usage("close-dialog TITLE");
		const std::vector<CDialog*> open = OpenDialogs();
		// When several dialogs share the title, only the first one in reverse order is closed, and
		// the GUI is then flushed.
		for (auto it = open.rbegin(); it != open.rend(); ++it)
			if (DialogTitle(*it) == a[0])
			{
				CloseDialog(*it);
				FlushGui();
				return std::string();
			}
		return "no open dialog titled \"" + OneLine(a[0]) + "\"";
	});

	s.AddCommand("gradient-knot", "gradient-knot POS R G B", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() != 4)
			return Usage("gradient-knot POS R G B");
		Float64 v[4] = {};
		// All four numbers must lie in 0 to 1, and the first bad one ends the command.
		for (size_t i = 0; i < 4; ++i)
			if (!ParseFloat(a[i], v[i]) || v[i] < 0.0 || v[i] > 1.0)
				return "gradient-knot takes a position and three colour components, each a number from 0 to 1";
		CDialog* dlg = nullptr;
		Int32 id = 0;
		// The gradient search puts open dialogs before the attribute view, while number and reset
		// look in the attribute view first.
		if (!FindGadgetOf(GadgetKind::CustomGui, false, dlg, id))
			return "no gradient gadget is shown";
		if (!EditGradient(dlg, id, v[0], Vector(v[1], v[2], v[3])))
			return "the gradient gadget took no knot";
		return std::string();
	});

	s.AddCommand("number", "number VALUE", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() != 1)
			return Usage("number VALUE");
		Float64 v = 0.0;
		if (!ParseFloat(a[0], v))
			return "number \"" + a[0] + "\" is not a finite number";
		CDialog* dlg = nullptr;
		Int32 id = 0;
		if (!FindGadgetOf(GadgetKind::NumberArrows, true, dlg, id))
			return "no number field is shown";
		// number and reset act on the same field, the one FindGadgetOf picks first.
		EditNumber(dlg, id, v);
		return std::string();
	});

	s.AddCommand("reset", "reset", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (!a.empty())
			return Usage("reset");
		CDialog* dlg = nullptr;
		Int32 id = 0;
		if (!FindGadgetOf(GadgetKind::NumberArrows, true, dlg, id))
			return "no number field is shown";
		ResetNumber(dlg, id);
		return std::string();
	});
}
} // namespace host
