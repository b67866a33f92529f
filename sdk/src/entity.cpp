// Load-time entities of the typed interface. (Filled in with the module record machinery.)
#include "sdk/voduv.h"

namespace voduv
{
Id::~Id() {}
} // namespace voduv
