// Initialising and releasing a module's entities, and the object service (see object_system.h).
#include "host/typed/object_system.h"
#include <algorithm>
#include <mutex>
#include <unordered_set>
#include "host/console/console_log.h"
#include "host/core/guarded_services.h"
#include "host/core/host.h"
#include "host/typed/classes.h"
#include "host/typed/registries.h"
#include "sdk/object.h"

namespace host
{
namespace
{
using voduv::ClassInterface;
using voduv::EntityBase;

// Shared by the object service and the entity functions below, each of which reads or changes it
// only under its mutex.
struct State
{
	// Recursive: an init hook may resolve another entity of its module on the same thread.
	std::recursive_mutex mutex;
	// A record is listed once, however often InitializeModuleEntities runs for it, and it stays
	// listed until ReleaseModuleEntities.
	std::vector<const voduv::ModuleRecord*> records;
	// An entity is inserted before its hook runs, so a hook that resolves its own entity gets
	// false instead of running again. A failed entity also stays here, so it is not retried until
	// its record is released.
	std::unordered_set<const EntityBase*> tried;
	// Each class is paired with the record it came from, so that a release drops only that
	// module's classes.
	std::vector<std::pair<const voduv::ModuleRecord*, voduv::Class>> classes; // the host's references
};

State& GetState()
{
	// Never destroyed: a module torn down at process exit may still resolve or release.
	static State* state = new State;
	return *state;
}

// ---- entities -------------------------------------------------------------------------------

bool IsRegistryEntry(const EntityBase* e)
{
	// With the DEFINITION flag, a declaration is a data type definition, and the typed registry
	// handles it instead.
	return e->type == EntityBase::TYPE::DECLARATION && !e->HasFlag(EntityBase::FLAGS::DEFINITION);
}

template <typename Fn>
void ForEachEntity(const voduv::ModuleRecord* record, Fn&& fn)
{
	// The entities are cast to non-const because the init functions store their values into them.
	for (const voduv::TranslationUnitEntity* unit = record->units; unit; unit = unit->NextUnit())
		for (const EntityBase* e = unit->first; e; e = e->next)
			fn(const_cast<EntityBase*>(e));
}

// A linear search through every entity of every listed record. It answers null for an entity of no
// listed record, and ResolveEntity then answers false.
const voduv::ModuleRecord* OwnerRecord(State& s, const EntityBase* entity)
{
	for (const voduv::ModuleRecord* record : s.records)
	{
		bool found = false;
		// ForEachEntity cannot stop early, so the walk goes on after a match, and found just stays
		// true.
		ForEachEntity(record, [&](EntityBase* e) { found = found || e == entity; });
		if (found)
			return record;
	}
	return nullptr;
}

// Under the state's lock.
void InitClassEntity(State& s, const voduv::ModuleRecord* record, voduv::ClassEntity& e)
{
	// Skips an entity that already holds a value or was already tried.
	if (e.value || !s.tried.insert(&e).second)
		return;
	const std::string id = e.id.GetCString();
	if (!e.init)
	{
		WriteHostWarning(id + ": class entity without init hook");
		return;
	}
	// A hook that throws is its guard's one line, which names the entity; the entity stays empty.
	voduv::Result<voduv::Class> built{voduv::Class()};
	if (!Guarded(("ClassEntity::init of " + id).c_str(), false, [&] {
			built = e.init(e, nullptr);
			return true;
		}))
		return;
	if (built.IsError())
	{
		WriteHostWarning(id + ": class not built: " + ModuleErrorText(built.GetError()));
		return;
	}
	if (!built.GetValue())
	{
		WriteHostWarning(id + ": class not built: its init hook answered no class");
		return;
	}
	// The entity and the host's list each hold a reference. The list's reference lives until
	// ReleaseModuleEntities.
	e.value = built.GetValue();
	s.classes.emplace_back(record, built.GetValue());
}

void InitRegistryEntry(State& s, const voduv::ModuleRecord* record, voduv::RegistryEntryEntity& e)
{
	if (e.value || !s.tried.insert(&e).second)
		return;
	const std::string id = e.id.GetCString();
	const std::string registry = e.registry.GetCString();
	if (!e.init)
	{
		WriteHostWarning(id + ": entry of " + registry + " without init hook");
		return;
	}
	voduv::Result<voduv::ObjectRef> made{voduv::ObjectRef()};
	if (!Guarded(("RegistryEntryEntity::init of " + id).c_str(), false, [&] {
			made = e.init(e, nullptr);
			return true;
		}))
		return;
	if (made.IsError())
	{
		WriteHostWarning(id + ": entry of " + registry + " not made: " + ModuleErrorText(made.GetError()));
		return;
	}
	if (!made.GetValue())
	{
		WriteHostWarning(id + ": entry of " + registry + " not made: its init hook answered no object");
		return;
	}
	e.value = made.GetValue();
	// The record is the owner, so DropRegistryValues(record) later removes exactly this module's
	// entries.
	AddRegistryValue(registry, id, made.GetValue(), record);
}

class ObjectServiceImpl final : public ObjectService
{
public:
	ClassInterface* AllocClass(const EntityBase& entity, const void*, Int32 kind) override
	{
		// Any kind other than NORMAL gets no class.
		if (kind != static_cast<Int32>(voduv::CLASS_KIND::NORMAL))
			return nullptr;
		return NewClass(entity.id.GetCString());
	}

	// Answers whether the entity holds a value after the attempt. An entity that was tried and
	// failed answers false, and its hook is not run again.
	Bool ResolveEntity(EntityBase& entity) override
	{
		State& s = GetState();
		std::lock_guard<std::recursive_mutex> lock(s.mutex);
		const voduv::ModuleRecord* record = OwnerRecord(s, &entity);
		if (!record)
			return false;
		if (entity.type == EntityBase::TYPE::CLASS)
		{
			auto& e = static_cast<voduv::ClassEntity&>(entity);
			InitClassEntity(s, record, e);
			return static_cast<bool>(e.value);
		}
		if (IsRegistryEntry(&entity))
		{
			auto& e = static_cast<voduv::RegistryEntryEntity&>(entity);
			InitRegistryEntry(s, record, e);
			return static_cast<bool>(e.value);
		}
		return false;
	}
};
} // namespace

ObjectService& GetObjectService()
{
	// Never destroyed: a module torn down at process exit may still resolve its entities.
	static ObjectServiceImpl* service = new ObjectServiceImpl;
	static GuardedObjectService<ObjectServiceImpl>* guarded = new GuardedObjectService<ObjectServiceImpl>(*service);
	return *guarded;
}

void InitializeModuleEntities(const voduv::ModuleRecord* record)
{
	if (!record)
		return;
	State& s = GetState();
	std::lock_guard<std::recursive_mutex> lock(s.mutex);
	// The record is listed before any hook runs, so a hook can resolve other entities of its
	// module through ResolveEntity.
	if (std::find(s.records.begin(), s.records.end(), record) == s.records.end())
		s.records.push_back(record);
	// The loader calls this outside any guard: a warning that cannot be written (no memory for its
	// text) is the guard's line, not an exception out of the host.
	ForEachEntity(record, [&](EntityBase* e) {
		if (e->type == EntityBase::TYPE::CLASS)
			GuardedVoid("ClassEntity init", [&] { InitClassEntity(s, record, *static_cast<voduv::ClassEntity*>(e)); });
	});
	// Second pass: entries are filled only after every class entity of the record was tried, so an
	// entry's hook finds its module's classes already built.
	ForEachEntity(record, [&](EntityBase* e) {
		if (IsRegistryEntry(e))
			GuardedVoid("RegistryEntryEntity init", [&] { InitRegistryEntry(s, record, *static_cast<voduv::RegistryEntryEntity*>(e)); });
	});
}

void ReleaseModuleEntities(const voduv::ModuleRecord* record)
{
	// Uses the registries' own lock. It runs before the state's lock is taken.
	DropRegistryValues(record);
	std::vector<voduv::Class> dropped;
	{
		State& s = GetState();
		std::lock_guard<std::recursive_mutex> lock(s.mutex);
		for (auto it = s.classes.begin(); it != s.classes.end();)
		{
			if (it->first == record)
			{
				// Moved out under the lock and released only at the clear below, so code run by a
				// last release does not run under this state's lock.
				dropped.push_back(std::move(it->second));
				it = s.classes.erase(it);
			}
			else
				++it;
		}
		// Forgetting the tried entities lets the next load run their hooks again. The entities'
		// own values are left as they are.
		ForEachEntity(record, [&](EntityBase* e) { s.tried.erase(e); });
		s.records.erase(std::remove(s.records.begin(), s.records.end(), record), s.records.end());
	}
	dropped.clear();
}

// Takes no lock. Registry entries are emptied before classes, the reverse of the order in which
// they were made.
void ClearEntityValues(const voduv::ModuleRecord* record)
{
	if (!record)
		return;
	ForEachEntity(record, [&](EntityBase* e) {
		if (IsRegistryEntry(e))
			static_cast<voduv::RegistryEntryEntity*>(e)->value.Reset();
	});
	ForEachEntity(record, [&](EntityBase* e) {
		if (e->type == EntityBase::TYPE::CLASS)
			static_cast<voduv::ClassEntity*>(e)->value.Reset();
	});
}

} // namespace host
