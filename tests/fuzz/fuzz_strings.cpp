// Fuzz target: the string-table reader of module resources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include "host/resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string text(reinterpret_cast<const char*>(data), size);
	std::map<Int32, std::string> strings{{-5, "kept"}};
	const std::string error = host::ParseStringTable(text, "fuzz.str", strings).message();
	// A failed read adds nothing; every error is one line that names the file and line.
	if (!error.empty())
	{
		if (strings.size() != 1 || error.rfind("fuzz.str:", 0) != 0 || error.find('\n') != std::string::npos)
			std::abort();
	}
	else if (strings.count(-5) != 1)
		std::abort();
	return 0;
}
