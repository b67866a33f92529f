// A well-formed module that starts and registers nothing of its own, with a small identity of its
// own so the loader's view of a module record can be checked against known values.
#include "sdk/entity.h"
#include "sdk/entry.h"

VODUV_REGISTRATION_UNIT("good")

namespace
{
voduv::ModuleEntity g_module;
voduv::DeclarationEntity g_declaration(g_module, voduvThisUnit, "test.loader.good.declaration");
voduv::Id g_dependencies[] = {voduv::Id("test.loader.first.framework"), voduv::Id("test.loader.second.framework")};
voduv::DependencyBlock g_block(g_module, g_dependencies);
voduv::ModuleDefinition g_definition(g_voduv, g_module, voduvThisUnit, "test.loader.good");
} // namespace

Bool PluginStart() { return true; }
void PluginEnd() {}
Bool PluginMessage(Int32 id, void* data)
{
	(void)data;
	return id == ENTRY_MESSAGE_SYSTEM_INIT;
}
