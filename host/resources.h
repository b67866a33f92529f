// Module resources: string tables, descriptions and icons read from res/ beside a module file.
#pragma once
#include <string>
#include <vector>
#include "sdk/types.h"

namespace host
{
// One parameter a description declares. type is a value type (DA_LONG, DA_REAL, ...) or a custom
// data type id; customGui is the GUI that shows it (0: the type's default); defaultText is the
// default as written in the file (empty: none).
struct DescriptionParameter
{
	Int32 id = 0;
	Int32 type = 0;
	Int32 customGui = 0;
	std::string name;
	std::string defaultText;
};

struct Description
{
	std::string name;
	std::vector<DescriptionParameter> params;
};

// The description `name` of a loaded module resource (a handle from ResourceService::Load); null
// when the resource has none of that name.
const Description* FindDescription(void* resourceHandle, const std::string& name);

// The last resource error (file and line), empty when the last load succeeded.
std::string LastResourceError();
} // namespace host
