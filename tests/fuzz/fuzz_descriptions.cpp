// Fuzz target: the description reader of module resources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "host/resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string text(reinterpret_cast<const char*>(data), size);
	host::DescriptionSet set;
	set.Add(host::Description{"Existing", {}});
	const std::string error = host::ParseDescriptions(text, "fuzz.desc", set).message();
	const std::vector<host::Description>& descriptions = set.All();
	if (!error.empty())
	{
		if (descriptions.size() != 1 || error.rfind("fuzz.desc:", 0) != 0 || error.find('\n') != std::string::npos)
			std::abort();
		return 0;
	}
	// What was read is consistent: unique names, unique parameter ids, a type on every parameter.
	for (size_t i = 0; i < descriptions.size(); ++i)
	{
		for (size_t j = i + 1; j < descriptions.size(); ++j)
			if (descriptions[i].name == descriptions[j].name)
				std::abort();
		// Every one is found by its name.
		if (set.Find(descriptions[i].name) != &descriptions[i])
			std::abort();
		const auto& params = descriptions[i].params;
		for (size_t a = 0; a < params.size(); ++a)
		{
			if (params[a].type == 0 || params[a].id < 0)
				std::abort();
			for (size_t b = a + 1; b < params.size(); ++b)
				if (params[a].id == params[b].id)
					std::abort();
		}
	}
	return 0;
}
