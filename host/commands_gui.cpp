#include "session.h"

namespace host
{
void AddGuiCommands(Session& s) { (void)s; }
} // namespace host
