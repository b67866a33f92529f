// The host console: keeps the latest lines and counts them all; headless-host echoes every line to
// standard output as it is written.
#pragma once
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace host
{
struct ConsoleLine
{
	int audience = 0;
	int meta = 0;
	std::string text;
	std::string file;
	int line = 0;
	bool critical = false; // debug stops and SDK assertions
};

// How many of the latest lines the console keeps. Older lines go, so that the console's memory stays
// the same however long a session runs; the counts below still include them.
constexpr size_t kConsoleLinesKept = 10000;

// The kept lines, oldest first: of the lines written since the last ClearConsole, the last
// kConsoleLinesKept. A copy, so that it stays as it is while lines are written.
std::vector<ConsoleLine> GetConsoleLines();
// Number of lines written since the last ClearConsole, kept or not.
size_t CountConsoleLines();
void ClearConsole();
// Where new lines are echoed as they are written (null: nowhere).
void SetConsoleEcho(std::ostream* out);
// Number of critical lines (debug stops, failed SDK assertions) since the last ClearConsole.
size_t CountCriticalLines();
} // namespace host
