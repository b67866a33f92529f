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

// How much of the latest lines the console keeps, so that its memory stays bounded however long a
// session runs and whatever a module writes; the counts below still include the lines that went.
// - A line keeps at most kConsoleLineMaxBytes of its text: a longer text keeps its first bytes,
//   never half a UTF-8 character, followed by its size, `abc… (524288000 bytes)`. Its file name is
//   kept the same way. (The echo shows the line whole.)
// - The console keeps the last kConsoleLinesKept lines, and of those no more than the latest whose
//   texts and file names, as kept, come to at most kConsoleBytesKept bytes. Older lines go first;
//   the latest line always stays.
constexpr size_t kConsoleLineMaxBytes = size_t{64} << 10;
constexpr size_t kConsoleLinesKept = 10000;
constexpr size_t kConsoleBytesKept = size_t{16} << 20;

// A warning of the host's own, to everybody, written through the console service as a module's
// line is; the line names the caller's file and line.
void WriteHostWarning(const std::string& text, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The kept lines, oldest first: the latest of the lines written since the last ClearConsole, as
// kept. A copy, so that it stays as it is while lines are written.
std::vector<ConsoleLine> GetConsoleLines();
// Number of lines written since the last ClearConsole, kept or not.
size_t CountConsoleLines();
void ClearConsole();
// Where new lines are echoed as they are written (null: nowhere).
void SetConsoleEcho(std::ostream* out);
// Number of critical lines (debug stops, failed SDK assertions) since the last ClearConsole.
size_t CountCriticalLines();
} // namespace host
