// The host console. Like the allocator it is created on first use and never destroyed: modules
// write to it (or report through it) during their static initialisation and destruction.
#include "host/console/console_log.h"

#include <mutex>

#include "host/core/guarded_services.h"
#include "host/core/host.h"

namespace host
{
namespace
{
struct State
{
	std::mutex mutex;
	// A ring: it grows to kConsoleLinesKept lines, then line number n (counted from 0 since the last
	// clear) takes the place of line n - kConsoleLinesKept, at n % kConsoleLinesKept.
	std::vector<ConsoleLine> lines;
	size_t written = 0;
	std::ostream* echo = nullptr;
	size_t critical = 0;
};

State& GetState()
{
	static State* state = new State;
	return *state;
}

void Add(ConsoleLine line)
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	if (s.echo)
	{
		if (line.critical)
			*s.echo << "CRITICAL " << line.file << ':' << line.line << ": " << line.text << '\n';
		else
			*s.echo << line.text << '\n';
		s.echo->flush();
	}
	if (line.critical)
		++s.critical;
	if (s.lines.size() < kConsoleLinesKept)
		s.lines.push_back(std::move(line));
	else
		s.lines[s.written % kConsoleLinesKept] = std::move(line);
	++s.written;
}

class ConsoleServiceImpl final : public ConsoleService
{
public:
	void Write(Int32 audience, Int32 meta, const char* text, const char* file, Int32 line) override
	{
		Add(ConsoleLine{audience, meta, text ? text : "", file ? file : "", line, false});
	}

	void DebugStop(const char* text, const char* file, Int32 line) override
	{
		// Audience and meta as the SDK's own critical messages: everybody, critical.
		Add(ConsoleLine{14, 4, text ? text : "", file ? file : "", line, true});
	}
};
} // namespace

ConsoleService& GetConsoleService()
{
	static ConsoleService* service = new GuardedConsoleService<ConsoleServiceImpl>(*new ConsoleServiceImpl);
	return *service;
}

std::vector<ConsoleLine> GetConsoleLines()
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	if (s.lines.size() < kConsoleLinesKept)
		return s.lines;
	// Full: the oldest kept line is where the next one goes.
	const auto oldest = s.lines.begin() + static_cast<std::ptrdiff_t>(s.written % kConsoleLinesKept);
	std::vector<ConsoleLine> out;
	out.reserve(s.lines.size());
	out.insert(out.end(), oldest, s.lines.end());
	out.insert(out.end(), s.lines.begin(), oldest);
	return out;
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
