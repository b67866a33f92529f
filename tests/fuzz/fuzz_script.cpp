// Fuzz target: session scripts of headless-host (line reading, word splitting, dispatch, errors).
// The commands only record what they receive: the point is the script reader, not the host.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>
#include "host/session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string script(reinterpret_cast<const char*>(data), size);
	host::Session session;
	size_t calls = 0;
	auto record = [&calls](const std::vector<std::string>& args, std::ostream& out) -> std::string {
		++calls;
		for (const auto& a : args)
			out << a << ' ';
		return args.size() > 3 ? "too many words" : "";
	};
	for (const char* name : {"load", "unload", "plugins", "module", "tag", "click"})
		session.AddCommand(name, name, record);

	std::istringstream in(script);
	std::ostringstream out, err;
	const int rc = session.Run(in, "fuzz.txt", out, err);
	const std::string e = err.str();
	if (rc == 0 ? !e.empty() : (e.rfind("fuzz.txt:", 0) != 0 || e.find('\n') != e.size() - 1))
		std::abort();

	// Splitting is stable: a line of the words it gave, quoted again, splits into the same words.
	const std::string firstLine = script.substr(0, std::min<size_t>(script.find('\n'), 4096));
	std::vector<std::string> words, again;
	std::string error;
	if (host::SplitWords(firstLine, words, error))
	{
		std::string joined;
		for (const auto& w : words)
		{
			joined += " \"";
			for (char c : w)
			{
				if (c == '"' || c == '\\')
					joined += '\\';
				joined += c;
			}
			joined += '"';
		}
		if (!host::SplitWords(joined, again, error) || again != words)
			std::abort();
	}
	return 0;
}
