// Load-time entities of the typed interface. Everything here may run during static initialisation
// or destruction of a module, so nothing touches objects with dynamic initialisation of their own.
#include "sdk/entity.h"
#include <atomic>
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
		NotifyTeardown(static_cast<ENTITY_EVENT>(_observed), TEARDOWN_KIND::DEPENDENCY_ID, GetCString());
}

void BindTeardownObserver(const ModuleRecord* record) { g_observedRecord = record; }

void NotifyTeardown(ENTITY_EVENT event, const char* text)
{
	NotifyTeardown(event, event == ENTITY_EVENT::ID_DESTROYED ? TEARDOWN_KIND::DEPENDENCY_ID : TEARDOWN_KIND::DEFINITION, text);
}

void NotifyTeardown(ENTITY_EVENT event, TEARDOWN_KIND kind, const char* text)
{
	const ModuleRecord* record = g_observedRecord;
	if (!record)
		return;
	if (record->kindObserver)
		record->kindObserver(static_cast<Int32>(event), static_cast<Int32>(kind), text ? text : "");
	else if (record->observer)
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

DependencyDefinition::DependencyDefinition(TranslationUnitEntity& unit, DependencyEntity& entity, const char* idText, EntityBase::FLAGS flags)
{
	entity.type = EntityBase::TYPE::DEPENDENCY;
	entity.flags = flags;
	entity.id = Id(idText);
	unit.Adopt(entity);
}

UseEntity::UseEntity(TranslationUnitEntity& unit, const char* useId, const DependencyEntity& dependency)
{
	type = TYPE::USE;
	use = USE::DEPENDENCY;
	id = Id(useId);
	target = &dependency;
	unit.Adopt(*this);
	// A dependency use names no source file: it stands for the unit that defines the entity.
	file = nullptr;
}

UseEntity::UseEntity(TranslationUnitEntity& unit, const DeclarationEntity& declaration, const char* idText, const char* headerName)
{
	type = TYPE::USE;
	use = USE::DECLARATION;
	id = Id(idText);
	target = &declaration;
	header = headerName;
	unit.Adopt(*this);
}

const void* ResolveDeclaration(const ModuleRecord& record, DeclarationEntity& declaration)
{
	if (const void* cached = LoadDeclarationCache(&declaration.cache))
		return cached;
	if (record.initialiser)
		(void)record.initialiser(&declaration.cache, &declaration.id);
	return LoadDeclarationCache(&declaration.cache);
}
} // namespace voduv
