// The module's identity: its module entity, the declarations of its two typed data type ids and the
// list of host frameworks it needs. Everything here is built during static initialisation, in the
// order of the definitions below, before the host can call c4d_main.
#define VODUV_REGISTRATION_UNIT_FILE "register"
#include "sdk/entity.h"
#include "register.h"
// The register unit records its use of MeinDataTypeRegistration, like every unit with this header.
#include "splvis/meindatatype/meindatatype.h"

// Constant-initialised storage: the declarations and the dependency block attach to it before its
// definition (further down) fills in kind, id and owner.
voduv::ModuleEntity g_tarvoModule;

// Reached by the typed data types' accessors through their headers.
voduv::DeclarationEntity g_meinDataTypeDeclaration(g_tarvoModule, voduvThisUnit, "net.kolmworks.datatype.meindatatype");
voduv::DeclarationEntity g_splineVisDeclaration(g_tarvoModule, voduvThisUnit, "net.kolmworks.datatype.splinevis");

namespace
{
voduv::Id g_frameworks[] = {
	voduv::Id("net.voduv.asset.framework"),
	voduv::Id("net.voduv.c4d.cinema.framework"),
	voduv::Id("net.voduv.c4d.cinema_hybrid.framework"),
	voduv::Id("net.voduv.command.framework"),
	voduv::Id("net.voduv.core.framework"),
	voduv::Id("net.voduv.crypt.framework"),
	voduv::Id("net.voduv.geom.framework"),
	voduv::Id("net.voduv.graph.framework"),
	voduv::Id("net.voduv.image.framework"),
	voduv::Id("net.voduv.math.framework"),
	voduv::Id("net.voduv.mesh_misc.framework"),
	voduv::Id("net.voduv.misc.framework"),
	voduv::Id("net.voduv.nodes.framework"),
	voduv::Id("net.voduv.python.framework"),
};
static_assert(sizeof(g_frameworks) / sizeof(g_frameworks[0]) == 14);

const voduv::DependencyBlock g_dependencies(g_tarvoModule, g_frameworks);
const voduv::ModuleDefinition g_moduleDefinition(voduv_this_module_record, g_tarvoModule, voduvThisUnit, "com.Kolmworks.Tarvo");
} // namespace
