// Session arguments that name a tag of the active document: OBJECT and TAG (an index from 0).
#pragma once
#include <string>
#include "sdk/document.h"

namespace host
{
// The tag, or an error line that names what is not there (names and indices quoted on one line).
std::string FindTagArg(const std::string& object, const std::string& index, BaseTag*& tag);
} // namespace host
