// Classes and objects of the host's object system (see host/typed/object_system.h).
#include "host/typed/classes.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include "host/core/guard.h"
#include "host/core/host.h"
#include "host/typed/object_system.h"

namespace host
{
namespace
{
using voduv::ClassInterface;
using voduv::ComponentEntity;
using voduv::EntityBase;
using voduv::InterfaceDefinition;
using voduv::MethodFunction;
using voduv::MethodTableEntry;
using voduv::ObjectInterface;

// Bounds on what a component entity may claim; anything beyond comes from a broken entity.
constexpr Int kMaxAlignment = 32; // the host allocator's alignment
// A component may claim at most 16 MiB (2 to the 24th bytes); the interface and method bounds
// below are checked in AddComponent and when a table is made.
constexpr Int kMaxComponentSize = Int(1) << 24;
constexpr Int kMaxInterfaces = 64;
constexpr Int kMaxMethods = 1024;

// Process-wide bookkeeping shared by every class and object: the release log, live counts, and the
// two switches that make NewClass and new method tables fail on purpose.
struct State
{
	std::mutex mutex; // guards the log
	std::vector<std::string> releaseLog;
	// Raised when CreateObject succeeds and lowered in FreeObject; liveClasses likewise follows
	// NewClass and Destroy.
	std::atomic<int64_t> liveObjects{0};
	std::atomic<int64_t> liveClasses{0};
	std::atomic<bool> refuseClasses{false};
	std::atomic<bool> refuseTables{false};
};

State& GetState()
{
	// Never destroyed: objects and classes of a module torn down at process exit are released
	// after the host's own statics are gone.
	static State* state = new State;
	return *state;
}

// "WHAT ID". The log is the host's own record: a line it has no memory for is left out (and
// reported), and the release it records goes on.
void Log(const char* what, const std::string& id)
{
	GuardedVoid("ObjectReleaseLog", [&] {
		State& s = GetState();
		std::lock_guard<std::mutex> lock(s.mutex);
		s.releaseLog.push_back(std::string(what) + ' ' + id);
	});
}

// Rounds v up to a multiple of alignment, e.g. AlignUp(28, 16) = 43 / 16 * 16 = 32; alignment must
// be positive.
Int AlignUp(Int v, Int alignment) { return (v + alignment - 1) / alignment * alignment; }

// v & (v - 1) clears the lowest set bit, so 8 gives 0 (true) and 12 gives 8 (false); 0 and
// negatives are excluded first.
bool IsPowerOfTwo(Int v) { return v > 0 && (v & (v - 1)) == 0; }

// ---- the host's defaults of ObjectInterface ---------------------------------------------------

const ObjectInterface* AsObject(const void* self) { return static_cast<const ObjectInterface*>(self); }

void DefaultToString(voduv::Result<String>* result, const void* self, const voduv::FormatStatement*)
{
	*result = String(AsObject(self)->GetClass()->GetId().GetCString());
}

// Runs each component's initObject in component order with the same argument; the first failure is
// answered and the components after it are not run.
void DefaultInitObject(voduv::Result<void>* result, void* self, const void* argument)
{
	const ClassInterface* cls = AsObject(self)->GetClass();
	for (Int i = 0; i < cls->GetComponentCount(); ++i)
	{
		const ComponentEntity* c = cls->GetComponent(i);
		if (!c->hooks.initObject)
			continue;
		voduv::Result<void> r = GuardedResult("ComponentHooks::initObject", [&] { return c->hooks.initObject(argument); });
		if (r.IsError())
		{
			*result = r;
			return;
		}
	}
	*result = voduv::OK();
}

void DefaultHandleMessage(voduv::Result<void>* result, void*, Int32, void*) { *result = voduv::OK(); }
void DefaultHandleConstMessage(voduv::Result<void>* result, const void*, Int32, const void*) { *result = voduv::OK(); }
// The default equality is identity, matching the address order of DefaultCompare and the address
// hash below.
void DefaultIsEqual(Bool* result, const void* self, const ObjectInterface* other) { *result = self == other; }

void DefaultCompare(voduv::COMPARERESULT* result, const void* self, const ObjectInterface* other)
{
	const auto a = reinterpret_cast<uintptr_t>(self);
	const auto b = reinterpret_cast<uintptr_t>(other);
	*result = a == b ? voduv::COMPARERESULT::EQUAL : a < b ? voduv::COMPARERESULT::LESS : voduv::COMPARERESULT::GREATER;
}

// Shifts and a multiply spread the high address bits into the low ones, which alignment would
// otherwise leave zero for every object.
UInt64 AddressHash(const void* p)
{
	UInt64 h = static_cast<UInt64>(reinterpret_cast<uintptr_t>(p));
	h ^= h >> 33;
	h *= 0xff51afd7ed558ccdull;
	h ^= h >> 33;
	return h;
}

void DefaultGetHashCode(UInt64* result, const void* self) { *result = AddressHash(self); }
void DefaultGetHashValue(voduv::UniqueHash* result, const void* self) { *result = voduv::UniqueHash{AddressHash(self), 0}; }

// Fills every default slot of the ObjectInterface table; it runs when the root table is created,
// so a binding overwrites only what it implements and the rest keep these.
void FillObjectDefaults(MethodTableEntry* t)
{
	t[ObjectInterface::TO_STRING] = {reinterpret_cast<MethodFunction>(&DefaultToString), 0};
	t[ObjectInterface::INIT_OBJECT] = {reinterpret_cast<MethodFunction>(&DefaultInitObject), 0};
	t[ObjectInterface::HANDLE_MESSAGE] = {reinterpret_cast<MethodFunction>(&DefaultHandleMessage), 0};
	t[ObjectInterface::HANDLE_CONST_MESSAGE] = {reinterpret_cast<MethodFunction>(&DefaultHandleConstMessage), 0};
	t[ObjectInterface::IS_EQUAL] = {reinterpret_cast<MethodFunction>(&DefaultIsEqual), 0};
	t[ObjectInterface::COMPARE] = {reinterpret_cast<MethodFunction>(&DefaultCompare), 0};
	t[ObjectInterface::GET_HASH_CODE_IMPL] = {reinterpret_cast<MethodFunction>(&DefaultGetHashCode), 0};
	t[ObjectInterface::GET_HASH_VALUE_IMPL] = {reinterpret_cast<MethodFunction>(&DefaultGetHashValue), 0};
}

// Interfaces are matched by id text, not by definition address.
bool IsObjectInterface(const char* id) { return id && std::strcmp(id, ObjectInterface::GetDefinition().id) == 0; }

// ---- classes --------------------------------------------------------------------------------

class HostClass final : public ClassInterface
{
public:
	// _idText is declared before _id, so it is built first and _id can point at its character
	// data; a null id becomes an empty one.
	explicit HostClass(const char* id) : _idText(id ? id : ""), _id(_idText.c_str()) {}
	// Copying is deleted because a copy's _id would point into the original's text.
	HostClass(const HostClass&) = delete;
	HostClass& operator=(const HostClass&) = delete;

	const voduv::Id& GetId() const override { return _id; }

	// The entry points a module calls that can throw (the host's own containers and texts) answer a
	// failed call instead. The component hooks every entry point runs, and the release log, are
	// guarded where they are called, so the rest cannot throw.
	voduv::Result<void> AddComponent(const ComponentEntity& c) override
	{
		return GuardedResult("ClassInterface::AddComponent", [&] { return AddComponentUnguarded(c); });
	}
	voduv::Result<void> Finalize() override
	{
		return GuardedResult("ClassInterface::Finalize", [&] { return FinalizeUnguarded(); });
	}
	MethodTableEntry* GetOrCreateMTable(const InterfaceDefinition& iface) override
	{
		MethodTableEntry* table = nullptr;
		// A table the host could not make room for was refused, like one it had no memory for.
		if (!GuardedVoid("ClassInterface::GetOrCreateMTable", [&] { table = GetOrCreateMTableUnguarded(iface); }))
			_tableRefused = true;
		return table;
	}
	voduv::Result<voduv::ObjectRef> CreateObject() const override
	{
		return GuardedResult("ClassInterface::CreateObject", [&] { return CreateObjectUnguarded(); });
	}
	voduv::Result<voduv::ObjectRef> CopyObject(const ObjectInterface& src) const override
	{
		return GuardedResult("ClassInterface::CopyObject", [&] { return CopyObjectUnguarded(src); });
	}

	// The count is zeroed first, so an unknown or null interface gives nullptr with a count of 0.
	const MethodTableEntry* GetMTable(const char* interfaceId, Int* count) const override
	{
		if (count)
			*count = 0;
		if (!interfaceId)
			return nullptr;
		for (const Table& t : _tables)
			if (t.interfaceId == interfaceId)
			{
				if (count)
					*count = t.count;
				return t.entries;
			}
		return nullptr;
	}

	Bool IsFinalized() const override { return _finalized; }
	Int GetComponentCount() const override { return Int(_components.size()); }
	const ComponentEntity* GetComponent(Int i) const override
	{
		return i >= 0 && i < GetComponentCount() ? _components[size_t(i)].entity : nullptr;
	}
	// An index out of range gives offset 0, the header, rather than a component.
	Int GetComponentOffset(Int i) const override { return i >= 0 && i < GetComponentCount() ? _components[size_t(i)].offset : 0; }

	// Objects of another class are ignored; all components are ended with their free hooks, then
	// the memory goes back and the class reference the object took in CreateObject is dropped.
	void FreeObject(ObjectInterface* object) const override
	{
		if (!object || object->GetClass() != this)
			return;
		EndComponents(object, _components.size(), _components.size());
		Log("object", _idText);
		--GetState().liveObjects;
		object->~ObjectInterface();
		GetMemoryService().Free(object);
		// Last: this may free the class.
		RemoveReference();
	}

	// Relaxed order is enough for a raise, since the caller already holds a reference.
	void AddReference() const override { _references.fetch_add(1, std::memory_order_relaxed); }

	// The call that takes the count from 1 to 0 destroys the class; acq_rel makes the other
	// holders' earlier writes visible to Destroy.
	void RemoveReference() const override
	{
		if (_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
			const_cast<HostClass*>(this)->Destroy();
	}

private:
	voduv::Result<void> AddComponentUnguarded(const ComponentEntity& c)
	{
		if (_finalized)
			return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "The class is finalised and takes no more components.");
		// A component needs construct, destruct and bind hooks, a size up to 16 MiB, a
		// power-of-two alignment up to 32, and an interface list when it claims interfaces.
		if (c.type != EntityBase::TYPE::COMPONENT || !c.hooks.construct || !c.hooks.destruct || !c.hooks.bind || c.size <= 0 ||
			c.size > kMaxComponentSize || !IsPowerOfTwo(c.alignment) || c.alignment > kMaxAlignment || c.interfaceCount < 0 ||
			c.interfaceCount > kMaxInterfaces || (c.interfaceCount > 0 && !c.interfaces))
			return voduv::IllegalArgumentError(VODUV_SOURCE_LOCATION, "The component entity is incomplete or out of bounds.");
		for (Int i = 0; i < c.interfaceCount; ++i)
		{
			const InterfaceDefinition* d = c.interfaces[i];
			if (!d || !d->id || d->methodCount <= 0 || d->methodCount > kMaxMethods)
				return voduv::IllegalArgumentError(VODUV_SOURCE_LOCATION, "The component names an interface without id or methods.");
		}
		// Duplicates are found by entity address, so two distinct entities with the same content
		// are both accepted.
		for (const Component& existing : _components)
			if (existing.entity == &c)
				return voduv::IllegalArgumentError(VODUV_SOURCE_LOCATION, "The class has this component already.");
		// The offset stays 0 until Finalize lays the object out.
		_components.push_back(Component{&c, 0});
		return voduv::OK();
	}

	// Makes the root table, lays out the components, then for each component in order runs
	// initClass, its binding and a check that its interfaces are fully bound; any failure undoes
	// the class hooks run so far.
	voduv::Result<void> FinalizeUnguarded()
	{
		if (_finalized)
			return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "The class is finalised already.");
		// The root table exists before any binding, so its defaults are in place for the
		// components to overwrite.
		if (!GetOrCreateMTable(ObjectInterface::GetDefinition()))
			return voduv::OutOfMemoryError(VODUV_SOURCE_LOCATION);
		// Components follow the header in order, e.g. with a 24-byte header, a 4-byte/align-4
		// component sits at 24, then an 8-byte/align-16 one at AlignUp(28, 16) = 32, and the
		// object is AlignUp(40, 16) = 48 bytes.
		Int offset = Int(sizeof(ObjectInterface));
		Int alignment = Int(alignof(ObjectInterface));
		for (Component& c : _components)
		{
			offset = AlignUp(offset, c.entity->alignment);
			c.offset = offset;
			offset += c.entity->size;
			alignment = std::max(alignment, c.entity->alignment);
		}
		_objectSize = AlignUp(offset, alignment);

		for (const Component& c : _components)
		{
			const ComponentEntity& e = *c.entity;
			if (e.hooks.initClass)
			{
				voduv::Result<void> r = GuardedResult("ComponentHooks::initClass", [&] { return e.hooks.initClass(); });
				if (r.IsError())
				{
					EndClassHooks();
					return r;
				}
			}
			// Counts components whose initClass ran or was absent, so EndClassHooks frees only
			// those.
			++_classHooksRun;
			// The binding gets room only when it can hold the root entries plus every interface's;
			// otherwise it gets nullptr and nothing can be restored.
			MethodTableEntry* room = e.methodRoomCount >= RoomNeeded(e) ? e.methodRoom : nullptr;
			// Reset per component, so a refusal during an earlier binding does not colour this
			// one's error.
			_tableRefused = false;
			// A binding that throws has failed; what it wrote before the throw is put back like a
			// binding's that answered false.
			if (!Guarded("ComponentHooks::bind", false, [&] { return e.hooks.bind(*this, c.offset, room); }))
			{
				if (room)
					RestoreTables(e, room);
				EndClassHooks();
				const String message = String("The component ") + String(e.id.GetCString()) + String(" could not bind its methods.");
				// A table the host could not give is the likely reason; say so when it was.
				return _tableRefused ? voduv::Error(voduv::ERROR_TYPE::OUT_OF_MEMORY, message, VODUV_SOURCE_LOCATION)
									 : voduv::IllegalStateError(VODUV_SOURCE_LOCATION, message);
			}
			// A table that was never made counts as incomplete, as does any entry left without a
			// function.
			for (Int i = 0; i < e.interfaceCount; ++i)
			{
				Int count = 0;
				const MethodTableEntry* t = GetMTable(e.interfaces[i]->id, &count);
				const bool complete = t && std::all_of(t, t + count, [](const MethodTableEntry& m) { return m.function != nullptr; });
				if (!complete)
				{
					EndClassHooks();
					return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, String("The component ") + String(e.id.GetCString()) +
						String(" left methods of ") + String(e.interfaces[i]->name ? e.interfaces[i]->name : e.interfaces[i]->id) +
						String(" unbound."));
				}
			}
		}
		_finalized = true;
		return voduv::OK();
	}

	// An existing table is answered even after finalising; a new one is refused then, for a method
	// count outside 1..kMaxMethods, or for a root table whose count differs from METHOD_COUNT.
	MethodTableEntry* GetOrCreateMTableUnguarded(const InterfaceDefinition& iface)
	{
		if (!iface.id)
			return nullptr;
		for (Table& t : _tables)
			if (t.interfaceId == iface.id)
				return t.entries;
		const bool root = IsObjectInterface(iface.id);
		if (_finalized || iface.methodCount <= 0 || iface.methodCount > kMaxMethods || (root && iface.methodCount != ObjectInterface::METHOD_COUNT))
			return nullptr;
		// The table's record and its place in the list first: once its entries are allocated,
		// nothing can fail and leave them unowned.
		Table table{iface.id, iface.methodCount, nullptr};
		_tables.reserve(_tables.size() + 1);
		table.entries = GetState().refuseTables ? nullptr
												: static_cast<MethodTableEntry*>(GetMemoryService().Alloc(iface.methodCount * Int(sizeof(MethodTableEntry)),
													  true, __FILE__, __LINE__, "voduv::MethodTableEntry"));
		if (!table.entries)
		{
			_tableRefused = true;
			return nullptr;
		}
		// Only the root table gets defaults; other interface tables start as the allocator gives
		// them.
		if (root)
			FillObjectDefaults(table.entries);
		_tables.push_back(std::move(table));
		return _tables.back().entries;
	}

	// Builds the header, takes a class reference, then constructs and initialises each component
	// in order; the two counters record how far it got so a failure ends exactly those components.
	voduv::Result<voduv::ObjectRef> CreateObjectUnguarded() const
	{
		if (!_finalized)
			return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "The class is not finalised.");
		void* block = GetMemoryService().Alloc(_objectSize, true, __FILE__, __LINE__, _idText.c_str());
		if (!block)
			return voduv::OutOfMemoryError(VODUV_SOURCE_LOCATION);
		auto* object = ::new (block) ObjectInterface(this);
		AddReference();
		size_t constructed = 0;
		size_t initialised = 0;
		voduv::Error error;
		for (const Component& c : _components)
		{
			// A construction that throws made no component: only those before it are ended.
			voduv::Result<void*> made = GuardedResult(
				"ComponentHooks::construct", [&]() -> voduv::Result<void*> { return c.entity->hooks.construct(object->GetComponent(c.offset)); });
			if (made.IsError())
			{
				error = made.GetError();
				break;
			}
			void* component = made.GetValue();
			++constructed;
			voduv::Result<void> r = c.entity->hooks.initComponent
				? GuardedResult("ComponentHooks::initComponent", [&] { return c.entity->hooks.initComponent(component); })
				: voduv::OK();
			if (r.IsError())
			{
				error = r.GetError();
				break;
			}
			++initialised;
		}
		if (error)
		{
			EndComponents(object, constructed, initialised);
			object->~ObjectInterface();
			GetMemoryService().Free(block);
			RemoveReference();
			return error;
		}
		std::atomic_ref<Int64>(*voduv::RefCountWord(object)).store(16, std::memory_order_release);
		// Counted only on success; a failed creation is fully rolled back above.
		++GetState().liveObjects;
		return voduv::ObjectRef::Adopt(object);
	}

	// The copy starts as a freshly created object, then each component with a copyFrom hook takes
	// its state from the source's component at the same offset; components without one keep their
	// new state.
	voduv::Result<voduv::ObjectRef> CopyObjectUnguarded(const ObjectInterface& src) const
	{
		if (src.GetClass() != this)
			return voduv::IllegalArgumentError(VODUV_SOURCE_LOCATION, "The object to copy is of another class.");
		voduv::Result<voduv::ObjectRef> made = CreateObject();
		if (made.IsError())
			return made;
		ObjectInterface* dst = made.GetValue().GetPointer();
		for (const Component& c : _components)
		{
			if (!c.entity->hooks.copyFrom)
				continue;
			voduv::Result<void> r = GuardedResult(
				"ComponentHooks::copyFrom", [&] { return c.entity->hooks.copyFrom(dst->GetComponent(c.offset), src.GetComponent(c.offset)); });
			if (r.IsError())
				return r.GetError(); // the new object goes with `made`
		}
		return made;
	}

	struct Component
	{
		const ComponentEntity* entity;
		Int offset;
	};
	struct Table
	{
		std::string interfaceId;
		Int count;
		MethodTableEntry* entries;
	};

	// Root entries plus each interface's, e.g. interfaces of 3 and 5 methods need METHOD_COUNT + 8
	// entries.
	static Int RoomNeeded(const ComponentEntity& e)
	{
		Int n = ObjectInterface::METHOD_COUNT;
		for (Int i = 0; i < e.interfaceCount; ++i)
			n += e.interfaces[i]->methodCount;
		return n;
	}

	// Puts back what a binding saw before it wrote: ObjectInterface's entries, then each interface's.
	void RestoreTables(const ComponentEntity& e, const MethodTableEntry* room)
	{
		// The room holds the root entries first, then each interface's in order; a table that is
		// absent is skipped but its span is still passed over.
		if (MethodTableEntry* t = Find(ObjectInterface::GetDefinition().id))
			std::copy(room, room + ObjectInterface::METHOD_COUNT, t);
		Int at = ObjectInterface::METHOD_COUNT;
		for (Int i = 0; i < e.interfaceCount; ++i)
		{
			if (MethodTableEntry* t = Find(e.interfaces[i]->id))
				std::copy(room + at, room + at + e.interfaces[i]->methodCount, t);
			at += e.interfaces[i]->methodCount;
		}
	}

	MethodTableEntry* Find(const char* id)
	{
		for (Table& t : _tables)
			if (t.interfaceId == id)
				return t.entries;
		return nullptr;
	}

	// freeClass runs in reverse order over the components counted in _classHooksRun; the count is
	// reset so a second call does nothing.
	void EndClassHooks()
	{
		for (size_t i = _classHooksRun; i-- > 0;)
			if (_components[i].entity->hooks.freeClass)
				GuardedVoid("ComponentHooks::freeClass", [&] { _components[i].entity->hooks.freeClass(); });
		_classHooksRun = 0;
	}

	// Ends the first `constructed` components, last first; those of the first `initialised` get
	// their free hook before they are destroyed.
	void EndComponents(ObjectInterface* object, size_t constructed, size_t initialised) const
	{
		// FreeObject passes the full component count for both; a failed CreateObject passes how
		// far construction and initialisation got.
		for (size_t i = constructed; i-- > 0;)
		{
			const Component& c = _components[i];
			void* component = object->GetComponent(c.offset);
			// A hook that throws is reported; the component is ended all the same.
			if (i < initialised && c.entity->hooks.freeComponent)
				GuardedVoid("ComponentHooks::freeComponent", [&] { c.entity->hooks.freeComponent(component); });
			GuardedVoid("ComponentHooks::destruct", [&] { c.entity->hooks.destruct(component); });
		}
	}

	// Runs the class hooks' ends, frees every method table, then destroys and frees the block
	// NewClass allocated; nothing may touch the class afterwards.
	void Destroy()
	{
		EndClassHooks();
		for (Table& t : _tables)
			GetMemoryService().Free(t.entries);
		_tables.clear();
		Log("class", _idText);
		--GetState().liveClasses;
		this->~HostClass();
		GetMemoryService().Free(this);
	}

	std::string _idText;
	voduv::Id _id;
	std::vector<Component> _components;
	std::vector<Table> _tables;
	size_t _classHooksRun = 0;
	bool _finalized = false;
	bool _tableRefused = false; // a table could not be had during the binding under way
	Int _objectSize = Int(sizeof(ObjectInterface));
	// Starts at 1, the reference of whoever called NewClass; each object adds one.
	mutable std::atomic<int64_t> _references{1};
};

} // namespace

// Answers nullptr when refused or out of memory; the block is freed again if constructing the
// class throws.
voduv::ClassInterface* NewClass(const char* id)
{
	if (GetState().refuseClasses)
		return nullptr;
	void* block = GetMemoryService().Alloc(Int(sizeof(HostClass)), false, __FILE__, __LINE__, "voduv::Class");
	if (!block)
		return nullptr;
	// Its id text is the host's own copy: without memory for it there is no class.
	HostClass* cls = Guarded("voduv::Class", static_cast<HostClass*>(nullptr), [&] { return ::new (block) HostClass(id); });
	if (!cls)
	{
		GetMemoryService().Free(block);
		return nullptr;
	}
	++GetState().liveClasses;
	return cls;
}

void SetClassAllocationRefused(bool refused) { GetState().refuseClasses = refused; }
void SetMethodTablesRefused(bool refused) { GetState().refuseTables = refused; }

int64_t LiveObjectCount() { return GetState().liveObjects.load(); }
int64_t LiveClassCount() { return GetState().liveClasses.load(); }

const std::vector<std::string>& ObjectReleaseLog() { return GetState().releaseLog; }

// Cleared under the same mutex Log takes when it appends.
void ClearObjectReleaseLog()
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	s.releaseLog.clear();
}
} // namespace host
