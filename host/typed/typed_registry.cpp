#include "host/typed/typed_registry.h"
#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>
#include "host/core/guard.h"
#include "host/typed/builtin_types.h"
#include "sdk/console.h"

namespace host
{
namespace
{
struct State
{
	// Recursive: an init callback may resolve another declaration on the same thread.
	std::recursive_mutex mutex;
	std::vector<const voduv::ModuleRecord*> records;
	std::unordered_set<const voduv::DataTypeDefinition*> failed;   // init answered no type: not run again
	std::unordered_set<const voduv::DataTypeDefinition*> resolving; // init running (a cycle answers nothing)
	int64_t initRuns = 0;
};

State& GetState()
{
	// Never destroyed: modules may resolve during the host's own teardown.
	static State* state = new State;
	return *state;
}

bool IsDataTypeDefinition(const voduv::EntityBase* e)
{
	return e->type == voduv::EntityBase::TYPE::DECLARATION && e->HasFlag(voduv::EntityBase::FLAGS::DEFINITION);
}

template <typename Fn>
void ForEachDefinition(const voduv::ModuleRecord* record, Fn&& fn)
{
	for (const voduv::TranslationUnitEntity* unit = record->units; unit; unit = unit->NextUnit())
		for (const voduv::EntityBase* e = unit->first; e; e = e->next)
			if (IsDataTypeDefinition(e))
				fn(static_cast<const voduv::DataTypeDefinition*>(e));
}

voduv::DataTypeDefinition* FindLocked(State& s, const voduv::Id& id)
{
	for (const voduv::ModuleRecord* record : s.records)
	{
		const voduv::DataTypeDefinition* found = nullptr;
		ForEachDefinition(record, [&](const voduv::DataTypeDefinition* d) {
			if (!found && d->id == id)
				found = d;
		});
		if (found)
			return const_cast<voduv::DataTypeDefinition*>(found);
	}
	return nullptr;
}

// Runs the init callback of a definition that has not answered yet, and keeps its data type in the
// definition. Under the state's lock.
const voduv::DataTypeImpl* ResolveLocked(State& s, voduv::DataTypeDefinition& d)
{
	if (const voduv::DataTypeImpl* done = d.value.GetPointer())
		return done;
	if (s.failed.count(&d) || s.resolving.count(&d) || !d.init)
		return nullptr;
	const std::string what = std::string("DataTypeDefinition::init of ") + d.id.GetCString();
	s.resolving.insert(&d);
	++s.initRuns;
	// An init callback that throws has failed, like one that answers an error.
	voduv::Result<voduv::DataType> r = GuardedResult(what.c_str(), [&] { return d.init(d, nullptr); });
	s.resolving.erase(&d);
	if (r.IsError() || !r.GetValue().GetPointer())
	{
		s.failed.insert(&d);
		return nullptr;
	}
	d.value = r.GetValue();
	// Declarations of the id are resolved from now on, also those no accessor has asked yet.
	for (const voduv::ModuleRecord* record : s.records)
		for (voduv::ModuleEntity* m = record->modules; m; m = static_cast<voduv::ModuleEntity*>(m->next))
			for (voduv::DeclarationEntity* decl = m->declarations; decl; decl = static_cast<voduv::DeclarationEntity*>(decl->next))
				if (decl->id == d.id)
					voduv::StoreDeclarationCache(&decl->cache, d.value.GetPointer());
	return d.value.GetPointer();
}
} // namespace

void AttachModuleRecord(const voduv::ModuleRecord* record)
{
	State& s = GetState();
	std::lock_guard<std::recursive_mutex> lock(s.mutex);
	if (record && std::find(s.records.begin(), s.records.end(), record) == s.records.end())
		s.records.push_back(record);
}

void DetachModuleRecord(const voduv::ModuleRecord* record)
{
	State& s = GetState();
	std::lock_guard<std::recursive_mutex> lock(s.mutex);
	auto it = std::find(s.records.begin(), s.records.end(), record);
	if (it == s.records.end())
		return;
	// The next module may be mapped at the same addresses: forget its definitions.
	ForEachDefinition(record, [&](const voduv::DataTypeDefinition* d) {
		s.failed.erase(d);
		s.resolving.erase(d);
	});
	s.records.erase(it);
}

Int32 ResolveTypedDeclaration(const void** cache, const voduv::Id* id)
{
	if (!cache || !id)
		return 0;
	// Called by modules through their record: nothing thrown here reaches them.
	return Guarded("DeclarationInitialiser", Int32(0), [&]() -> Int32 {
		State& s = GetState();
		std::lock_guard<std::recursive_mutex> lock(s.mutex);
		voduv::DataTypeDefinition* d = FindLocked(s, *id);
		const voduv::DataTypeImpl* type = d ? ResolveLocked(s, *d) : nullptr;
		if (!type)
			return 0;
		voduv::StoreDeclarationCache(cache, type);
		return 1;
	});
}

const voduv::DataTypeImpl* FindTypedDataType(const voduv::Id& id)
{
	if (const voduv::DataTypeImpl* builtin = FindBuiltinDataType(id))
		return builtin;
	State& s = GetState();
	std::lock_guard<std::recursive_mutex> lock(s.mutex);
	voduv::DataTypeDefinition* d = FindLocked(s, id);
	return d ? ResolveLocked(s, *d) : nullptr;
}

const voduv::DataTypeDefinition* FindTypedDefinition(const voduv::Id& id)
{
	State& s = GetState();
	std::lock_guard<std::recursive_mutex> lock(s.mutex);
	return FindLocked(s, id);
}

int64_t TypedInitCallbackRuns()
{
	State& s = GetState();
	std::lock_guard<std::recursive_mutex> lock(s.mutex);
	return s.initRuns;
}
} // namespace host
