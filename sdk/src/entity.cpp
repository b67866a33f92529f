// Load-time entities of the typed interface. Everything here may run during static initialisation
// or destruction of a module, so nothing touches objects with dynamic initialisation of their own.
#include "sdk/entity.h"
#include "sdk/console.h"

namespace voduv
{
namespace
{
// The record whose observer this copy of the SDK reports to. Constant-initialised, never destroyed.
const ModuleRecord* g_observedRecord = nullptr;
} // namespace

Id::~Id()
{
	if (_observed != 0)
		NotifyTeardown(static_cast<ENTITY_EVENT>(_observed), GetCString());
}

void BindTeardownObserver(const ModuleRecord* record) { g_observedRecord = record; }

void NotifyTeardown(ENTITY_EVENT event, const char* text)
{
	const ModuleRecord* record = g_observedRecord;
	if (record && record->observer)
		record->observer(static_cast<Int32>(event), text ? text : "");
}

TranslationUnitEntity::TranslationUnitEntity(ModuleRecord& record, const char* fileName, FLAGS unitFlags)
{
	type = TYPE::TRANSLATION_UNIT;
	flags = unitFlags;
	file = fileName;
	if (record.lastUnit)
		record.lastUnit->next = this;
	else
		record.units = this;
	record.lastUnit = this;
}

void TranslationUnitEntity::Adopt(EntityBase& e)
{
	e.owner = this;
	e.file = file;
	e.next = nullptr;
	if (last)
		last->next = &e;
	else
		first = &e;
	last = &e;
}

Bool ModuleEntity::InstallDependencies(Id* firstId, Int count)
{
	if (dependenciesInstalled)
	{
		DebugAssert(false, "A module installs its dependency list only once.", VODUV_SOURCE_LOCATION);
		return false;
	}
	if (count < 0 || (count > 0 && !firstId))
	{
		DebugAssert(false, "Dependency list without ids.", VODUV_SOURCE_LOCATION);
		return false;
	}
	dependencies = firstId;
	dependencyCount = count;
	dependenciesInstalled = true;
	for (Int i = 0; i < count; ++i)
		firstId[i].MarkObserved(static_cast<Int32>(ENTITY_EVENT::ID_DESTROYED));
	return true;
}

DeclarationEntity::DeclarationEntity(ModuleEntity& module, TranslationUnitEntity& unit, const char* idText)
{
	type = TYPE::DECLARATION;
	flags = FLAGS::NONE;
	id = Id(idText);
	owner = &unit;
	file = unit.file;
	next = nullptr;
	cache = nullptr;
	if (module.lastDeclaration)
		module.lastDeclaration->next = this;
	else
		module.declarations = this;
	module.lastDeclaration = this;
}

ModuleDefinition::ModuleDefinition(ModuleRecord& record, ModuleEntity& module, TranslationUnitEntity& unit, const char* idText)
{
	// Only the identity is written: declarations and the dependency block may already hang off the
	// entity and stay as they are.
	module.type = EntityBase::TYPE::MODULE;
	module.flags = EntityBase::FLAGS::NONE;
	module.id = Id(idText);
	module.owner = &unit;
	module.file = unit.file;
	module.record = &record;
	if (!record.modules)
	{
		module.next = nullptr;
		record.modules = &module;
		return;
	}
	EntityBase* m = record.modules;
	for (;;)
	{
		if (m == &module)
			return; // defined twice: already linked, keep the list as it is
		if (!m->next)
			break;
		m = m->next;
	}
	module.next = nullptr;
	m->next = &module;
}

const void* ResolveDeclaration(const ModuleRecord& record, DeclarationEntity& declaration)
{
	if (declaration.cache)
		return declaration.cache;
	if (record.initialiser)
		(void)record.initialiser(&declaration.cache, &declaration.id);
	return declaration.cache;
}
} // namespace voduv
