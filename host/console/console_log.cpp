// The host console. Like the allocator it is created on first use and never destroyed: modules
// write to it (or report through it) during their static initialisation and destruction.
#include "host/console/console_log.h"

#include <deque>
#include <mutex>
#include <string_view>

#include "host/core/guarded_services.h"
#include "host/core/host.h"
#include "host/core/utf8.h"
#include "sdk/console.h"

namespace host
{
namespace
{
struct State
{
	std::mutex mutex;
	// Oldest first; `bytes` is what the kept lines' texts and file names come to.
	std::deque<ConsoleLine> lines;
	size_t bytes = 0;
	size_t written = 0;
	std::ostream* echo = nullptr;
	size_t critical = 0;
};

State& GetState()
{
	static State* state = new State;
	return *state;
}

size_t Weight(const ConsoleLine& line) { return line.text.size() + line.file.size(); }

// What the console keeps of a module's text: only the bytes it shows are copied, so a line of any
// length costs the history no more than its limit.
std::string Kept(std::string_view text)
{
	const size_t shown = Utf8CutLength(text, kConsoleLineMaxBytes);
	std::string kept(text.substr(0, shown));
	if (shown < text.size())
		kept += "\u2026 (" + std::to_string(text.size()) + " bytes)";
	return kept;
}

void Add(int audience, int meta, const char* text, const char* file, int number, bool critical)
{
	const std::string_view whole(text ? text : "");
	const std::string_view where(file ? file : "");
	ConsoleLine line{audience, meta, Kept(whole), Kept(where), number, critical};
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	if (s.echo)
	{
		if (critical)
			*s.echo << "CRITICAL " << where << ':' << number << ": " << whole << '\n';
		else
			*s.echo << whole << '\n';
		s.echo->flush();
	}
	if (critical)
		++s.critical;
	++s.written;
	s.bytes += Weight(line);
	s.lines.push_back(std::move(line));
	// A kept line weighs far less than the whole budget, so the latest one always stays.
	while (s.lines.size() > kConsoleLinesKept || s.bytes > kConsoleBytesKept)
	{
		s.bytes -= Weight(s.lines.front());
		s.lines.pop_front();
	}
}

class ConsoleServiceImpl final : public ConsoleService
{
public:
	void Write(Int32 audience, Int32 meta, const char* text, const char* file, Int32 line) override
	{
		Add(audience, meta, text, file, line, false);
	}

	void DebugStop(const char* text, const char* file, Int32 line) override
	{
		// Audience and meta as the SDK's own critical messages: everybody, critical.
		Add(14, 4, text, file, line, true);
	}
};
} // namespace

static_assert(2 * (kConsoleLineMaxBytes + 64) < kConsoleBytesKept, "the latest line must always fit");

ConsoleService& GetConsoleService()
{
	static ConsoleService* service = new GuardedConsoleService<ConsoleServiceImpl>(*new ConsoleServiceImpl);
	return *service;
}

void WriteHostWarning(const std::string& text, const char* file, int line)
{
	GetConsoleService().Write(static_cast<Int32>(TARGETAUDIENCE::ALL), static_cast<Int32>(WRITEMETA::WARNING), text.c_str(), file, line);
}

std::vector<ConsoleLine> GetConsoleLines()
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	return std::vector<ConsoleLine>(s.lines.begin(), s.lines.end());
}

size_t CountConsoleLines()
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	return s.written;
}

void ClearConsole()
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	s.lines.clear();
	s.bytes = 0;
	s.written = 0;
	s.critical = 0;
}

void SetConsoleEcho(std::ostream* out)
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	s.echo = out;
}

size_t CountCriticalLines()
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	return s.critical;
}
} // namespace host
