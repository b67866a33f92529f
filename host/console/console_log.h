// The host console: keeps every line; headless-host echoes them to standard output.
#pragma once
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

const std::vector<ConsoleLine>& GetConsoleLines();
void ClearConsole();
// Where new lines are echoed as they are written (null: nowhere).
void SetConsoleEcho(std::ostream* out);
// Number of critical lines (debug stops, failed SDK assertions) since the last ClearConsole.
size_t CountCriticalLines();
} // namespace host
