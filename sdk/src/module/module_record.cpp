// The exported module record. Lives only in module files, never in the host.
#include "sdk/entity.h"

extern "C"
{
// Constant-initialised and trivially destructible: units may link into it before any dynamic
// initialiser of this file has run, and the host may read it during static destruction.
__attribute__((visibility("default"))) voduv::ModuleRecord g_voduv{};
extern voduv::ModuleRecord voduv_this_module_record __attribute__((alias("g_voduv"), visibility("hidden")));
}

namespace
{
// Ids and entities of this module report their teardown to this module's record. Any point of
// static initialisation will do: teardown starts only after all of it has run.
struct BindObserver
{
	BindObserver() { voduv::BindTeardownObserver(&voduv_this_module_record); }
} g_bindObserver;
} // namespace
