#include "session.h"

namespace host
{
void AddDocumentCommands(Session& s) { (void)s; }
} // namespace host
