// Classes of the host's object system (HostClass behind voduv::ClassInterface): components laid
// out and bound, method tables, objects made, copied and freed. The rules are in object_system.h.
#pragma once
#include "sdk/object.h"

namespace host
{
// A new, empty class named id with one reference; null when classes are refused or memory runs out.
voduv::ClassInterface* NewClass(const char* id);
} // namespace host
