// Fuzz target: the real module (tarvo.xdl64, loaded in-process once) driven through session
// commands: objects and tags, messages, the attribute view, clicks, ticks, the settings dialog and
// its gadgets, keys, snapshots, and saving and opening scenes.
//
// The input is a program, not text, so that most inputs reach deep: each command takes one byte
// (its number modulo the table below) and the bytes after it as its arguments; an input that runs
// out ends the program. Commands may fail (a tag that is not there, a file that does not open); a
// failure must be one line. After every input the documents and windows are reset, and the host
// must be back where it started: no tag, no host block, no critical console line left over.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include "loaded_module.h"
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/gui/attribute_view.h"
#include "host/gui/windows.h"
#include "host/loader/loader.h"
#include "host/memory/allocator.h"
#include "host/session/session.h"

namespace
{
// The input's bytes, taken one argument at a time; zeros once they run out.
class Program
{
public:
	Program(const uint8_t* data, size_t size) : _data(data), _size(size) {}
	bool More() const { return _pos < _size; }
	uint8_t Byte() { return _pos < _size ? _data[_pos++] : 0; }
	int Small(int n) { return Byte() % n; }
	int Wide(int n) { return ((Byte() << 8) | Byte()) % n; }

private:
	const uint8_t* _data;
	size_t _size;
	size_t _pos = 0;
};

const char* const kObjects[] = {"Cube", "Sphere", "a b", "Cube"};
const char* const kFiles[] = {"a.scn", "b.scn", "not-there.scn", "."};
constexpr int kTarvo = 1001165;
constexpr int kSplineVis = 1063225;

std::string Object(Program& p) { return std::string("\"") + kObjects[p.Small(4)] + "\""; }

// A command line of words, each taken from the program in turn (the operands of + have no order).
class Line
{
public:
	Line& operator<<(const std::string& word)
	{
		_text += (_text.empty() ? "" : " ") + word;
		return *this;
	}
	Line& operator<<(int number) { return *this << std::to_string(number); }
	const std::string& Text() const { return _text; }

private:
	std::string _text;
};

// The point of a click: mostly on the shown GUI (500 x 50 at the top left) or in the settings
// dialog (centred on the screen), sometimes anywhere, rarely beyond the screen.
void Point(Program& p, Line& line)
{
	switch (p.Small(8))
	{
		case 0: line << p.Wide(1300) - 10; line << p.Wide(820) - 10; return;
		case 1: line << p.Wide(4000000) - 2000000; line << p.Wide(100); return;
		case 2:
		case 3: line << 465 + p.Wide(350); line << 289 + p.Wide(222); return;
		default: line << p.Wide(520); line << p.Small(60); return;
	}
}

std::string Number(Program& p)
{
	static const char* const special[] = {"0", "-1", "0.5", "1e308", "-1e308", "2147483648", "nan", "inf"};
	if (p.Small(4) == 0)
		return special[p.Small(8)];
	const int whole = p.Wide(4000) - 2000;
	return std::to_string(whole) + "." + std::to_string(p.Small(100));
}

// One command line from the program.
std::string NextCommand(Program& p, const std::string& dir)
{
	Line line;
	switch (p.Small(20))
	{
		case 0: line << "object" << Object(p); break;
		case 1: line << "tag" << Object(p) << (p.Small(8) == 0 ? 1053872 : kTarvo); break;
		case 2: line << "message" << Object(p) << p.Small(3) << p.Small(3); break;
		case 3:
		case 4: line << "show" << Object(p) << p.Small(2) << (p.Small(8) == 0 ? 5 : kSplineVis); break;
		case 5:
		case 6:
		case 7:
		{
			static const char* const buttons[] = {"left", "right", "middle", "left"};
			line << "click";
			Point(p, line);
			line << buttons[p.Small(4)];
			if (p.Small(3) == 0)
				line << "double";
			break;
		}
		case 8: line << "tick" << 1 + p.Small(30); break;
		case 9: line << "dialogs"; break;
		case 10: line << "close-dialog" << "\"Spline-Vis Settings\""; break;
		case 11: line << "gradient-knot" << std::to_string(p.Small(11) / 10.0) << p.Small(2) << p.Small(2) << p.Small(2); break;
		case 12:
			if (p.Small(2))
				line << "number" << Number(p);
			else
				line << "reset";
			break;
		case 13: line << "save" << "\"" + dir + "/" + kFiles[p.Small(4)] + "\""; break;
		case 14: line << "open" << "\"" + dir + "/" + kFiles[p.Small(4)] + "\""; break;
		case 15: line << "new"; break;
		case 16: line << "key" << Object(p) << p.Small(2) << (p.Small(4) == 0 ? kSplineVis : 7) << Number(p) << Number(p); break;
		case 17: line << "eval" << Object(p) << 0 << (p.Small(4) == 0 ? kSplineVis : 7) << Number(p); break;
		case 18: line << "print" << Object(p) << p.Small(2) << kSplineVis; break;
		default: line << "snapshot" << "\"" + dir + "/snapshot.svg\""; break;
	}
	return line.Text();
}

struct Host : LoadedModule
{
	Host()
	{
		host::AddLoaderCommands(session);
		host::AddDocumentCommands(session);
		host::AddGuiCommands(session);
		dir = (std::filesystem::temp_directory_path() / ("fuzz_module_session_" + std::to_string(::getpid()))).string();
		std::filesystem::create_directories(dir);
		Reset();
		blocks = host::GetAllocatorStats().liveBlocks;
	}

	~Host() { Reset(); }

	void Reset()
	{
		ResetHostState();
		std::error_code ec;
		for (const char* f : kFiles)
			std::filesystem::remove(dir + "/" + f, ec);
	}

	host::Session session;
	std::string dir;
};

Host& State()
{
	static Host state; // for the whole process: the module stays loaded until exit
	return state;
}
} // namespace

// The module is loaded once, before the first input: a load (with its trial child) costs
// milliseconds, which would be the most of every input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	State();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	Host* h = &State();
	Program program(data, size);
	for (int n = 0; program.More() && n < 200; ++n)
	{
		const std::string line = NextCommand(program, h->dir);
		std::ostringstream out;
		const std::string error = h->session.RunLine(line, out).message();
		if (error.find('\n') != std::string::npos)
			std::abort(); // every refusal is one line
	}
	if (host::CountCriticalLines() != 0)
	{
		for (const host::ConsoleLine& l : host::GetConsoleLines())
			if (l.critical)
				std::fprintf(stderr, "critical: %s\n", l.text.c_str());
		std::abort();
	}
	h->Reset();
	if (host::LiveTagCount() != 0 || host::GetAllocatorStats().liveBlocks != h->blocks)
	{
		for (const host::LiveBlock& b : host::GetLiveBlocks())
			std::fprintf(stderr, "live: %s (%s:%d, %lld bytes)\n", b.className.c_str(), b.file.c_str(), b.line, static_cast<long long>(b.size));
		std::abort(); // what the session made went with the documents and windows
	}
	return 0;
}
