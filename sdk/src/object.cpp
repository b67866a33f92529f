// The object system's client side: references, the null class, the load-time entities and the
// calls that reach the host's object system. The methods of an object run its components' code (a
// module's, when the host calls them), so each call through a method table runs through the SDK's
// guard: a method that throws is one console line and answers as failed.
#include "sdk/object.h"
#include "hook_guard.h"
#include "sdk/host_table.h"

namespace voduv
{
namespace
{
// One reference counts as 16 in the object's count word, as GetReferenceCount's division shows;
// relaxed order is enough for an increment made from a reference already held.
void AddObjectReference(const ObjectInterface* object)
{
	std::atomic_ref<Int64>(*RefCountWord(object)).fetch_add(16, std::memory_order_relaxed);
}

// True when this was the last reference.
Bool ReleaseObjectReference(const ObjectInterface* object)
{
	// fetch_sub answers the count before the drop, so below 32 means this was the only reference,
	// e.g. 16 becomes 0 and answers true; acq_rel makes other holders' writes visible to whoever
	// frees.
	return std::atomic_ref<Int64>(*RefCountWord(object)).fetch_sub(16, std::memory_order_acq_rel) < 32;
}

Error NoObjectError(SourceLocation where)
{
	return IllegalStateError(where, "The object or the method to call is missing.");
}

// Every operation fails; nothing is counted, so the one instance lives as long as the SDK copy.
class NullClass final : public ClassInterface
{
public:
	const Id& GetId() const override { return _id; }
	Result<void> AddComponent(const ComponentEntity&) override
	{
		return IllegalStateError(VODUV_SOURCE_LOCATION, "The null class takes no components.");
	}
	Result<void> Finalize() override { return IllegalStateError(VODUV_SOURCE_LOCATION, "The null class cannot be finalised."); }
	MethodTableEntry* GetOrCreateMTable(const InterfaceDefinition&) override { return nullptr; }
	// count is set to 0 alongside the null table, so a caller reading only the count sees no
	// methods.
	const MethodTableEntry* GetMTable(const char*, Int* count) const override
	{
		if (count)
			*count = 0;
		return nullptr;
	}
	Bool IsFinalized() const override { return false; }
	Int GetComponentCount() const override { return 0; }
	const ComponentEntity* GetComponent(Int) const override { return nullptr; }
	Int GetComponentOffset(Int) const override { return 0; }
	Result<ObjectRef> CreateObject() const override { return IllegalStateError(VODUV_SOURCE_LOCATION, "The null class makes no objects."); }
	Result<ObjectRef> CopyObject(const ObjectInterface&) const override
	{
		return IllegalStateError(VODUV_SOURCE_LOCATION, "The null class makes no objects.");
	}
	void FreeObject(ObjectInterface*) const override {}
	// Nothing is counted, so holding the shared instance through Class never frees it.
	void AddReference() const override {}
	void RemoveReference() const override {}

private:
	Id _id{"net.voduv.class.null"};
};
} // namespace

const InterfaceDefinition& ObjectInterface::GetDefinition()
{
	static constexpr InterfaceDefinition definition{"net.voduv.interface.object", "voduv.ObjectInterface", METHOD_COUNT};
	return definition;
}

// ---- ObjectRef ------------------------------------------------------------------------------

ObjectRef::ObjectRef(const ObjectRef& o) : _object(o._object)
{
	if (_object)
		AddObjectReference(_object);
}

ObjectRef& ObjectRef::operator=(const ObjectRef& o)
{
	// Assigning a reference to the same object changes no count; otherwise the new object gains a
	// reference before the old one is released.
	if (o._object != _object)
	{
		if (o._object)
			AddObjectReference(o._object);
		Reset();
		_object = o._object;
	}
	return *this;
}

ObjectRef& ObjectRef::operator=(ObjectRef&& o) noexcept
{
	// A move takes over the reference without touching the count and leaves o empty.
	if (this != &o)
	{
		Reset();
		_object = o._object;
		o._object = nullptr;
	}
	return *this;
}

// Takes over a reference the caller already holds, adding no count, so that reference must not
// also be released elsewhere.
ObjectRef ObjectRef::Adopt(ObjectInterface* object)
{
	ObjectRef r;
	r._object = object;
	return r;
}

void ObjectRef::Reset()
{
	// _object is cleared before the release, so this reads empty even while FreeObject runs; only
	// the last reference reaches the class's FreeObject.
	ObjectInterface* object = _object;
	_object = nullptr;
	if (object && ReleaseObjectReference(object))
		object->GetClass()->FreeObject(object);
}

Int64 ObjectRef::GetReferenceCount(const ObjectInterface* object)
{
	// The count word divided by 16, e.g. 48 gives 3 references; a null object gives 0.
	return object ? std::atomic_ref<Int64>(*RefCountWord(object)).load(std::memory_order_acquire) / 16 : 0;
}

Bool ObjectRef::Implements(const char* interfaceId) const
{
	return _object && _object->GetClass()->GetMTable(interfaceId) != nullptr;
}

Result<ObjectRef> ObjectRef::MakeCopy() const
{
	// An empty reference answers an IllegalStateError; otherwise the object's class makes the
	// copy.
	if (!_object)
		return NoObjectError(VODUV_SOURCE_LOCATION);
	return _object->GetClass()->CopyObject(*_object);
}

Bool ObjectRef::Lookup(const char* interfaceId, Int method, MethodFunction& function, void*& self) const
{
	if (!_object)
		return false;
	Int count = 0;
	const MethodTableEntry* table = _object->GetClass()->GetMTable(interfaceId, &count);
	// The method index must fall inside the table's count and the slot must hold a function, e.g.
	// with count 3, method 3 answers false.
	if (!table || method < 0 || method >= count || !table[method].function)
		return false;
	function = table[method].function;
	// self is the address of the component that implements the interface, found at the entry's
	// offset into the object.
	self = _object->GetComponent(table[method].offset);
	return true;
}

Result<String> ObjectRef::ToString(const FormatStatement* format) const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	// A missing object, table or method answers the shared IllegalStateError without calling
	// anything.
	if (!Lookup(ObjectInterface::GetDefinition().id, ObjectInterface::TO_STRING, fn, self))
		return NoObjectError(VODUV_SOURCE_LOCATION);
	return sdk::GuardedHookResult("ObjectInterface::ToString", [&] {
		// The method writes its answer into result, which starts as an empty string; a throw
		// becomes a ThrownCallError through GuardedHookResult.
		Result<String> result{String()};
		reinterpret_cast<ObjectInterface::ToStringFn>(fn)(&result, self, format);
		return result;
	});
}

Result<void> ObjectRef::InitObject(const void* argument) const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	if (!Lookup(ObjectInterface::GetDefinition().id, ObjectInterface::INIT_OBJECT, fn, self))
		return NoObjectError(VODUV_SOURCE_LOCATION);
	return sdk::GuardedHookResult("ObjectInterface::InitObject", [&] {
		// result starts default-constructed and the method may overwrite it; a throw is turned
		// into an error as in ToString.
		Result<void> result;
		reinterpret_cast<ObjectInterface::InitObjectFn>(fn)(&result, self, argument);
		return result;
	});
}

Result<void> ObjectRef::HandleMessage(Int32 id, void* data) const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	// Same lookup and guard as InitObject, with the message id and data passed through.
	if (!Lookup(ObjectInterface::GetDefinition().id, ObjectInterface::HANDLE_MESSAGE, fn, self))
		return NoObjectError(VODUV_SOURCE_LOCATION);
	return sdk::GuardedHookResult("ObjectInterface::HandleMessage", [&] {
		Result<void> result;
		reinterpret_cast<ObjectInterface::HandleMessageFn>(fn)(&result, self, id, data);
		return result;
	});
}

Result<void> ObjectRef::HandleConstMessage(Int32 id, const void* data) const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	if (!Lookup(ObjectInterface::GetDefinition().id, ObjectInterface::HANDLE_CONST_MESSAGE, fn, self))
		return NoObjectError(VODUV_SOURCE_LOCATION);
	return sdk::GuardedHookResult("ObjectInterface::HandleConstMessage", [&] {
		Result<void> result;
		reinterpret_cast<ObjectInterface::HandleConstMessageFn>(fn)(&result, self, id, data);
		return result;
	});
}

Bool ObjectRef::IsEqual(const ObjectRef& other) const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	// No method, or one that throws, answers not equal.
	if (!Lookup(ObjectInterface::GetDefinition().id, ObjectInterface::IS_EQUAL, fn, self))
		return false;
	return sdk::GuardedHook("ObjectInterface::IsEqual", Bool(false), [&] {
		Bool result = false;
		reinterpret_cast<ObjectInterface::IsEqualFn>(fn)(&result, self, other.GetPointer());
		return result;
	});
}

COMPARERESULT ObjectRef::Compare(const ObjectRef& other) const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	// INCOMPARABLE answers both a missing method and a throw.
	if (!Lookup(ObjectInterface::GetDefinition().id, ObjectInterface::COMPARE, fn, self))
		return COMPARERESULT::INCOMPARABLE;
	return sdk::GuardedHook("ObjectInterface::Compare", COMPARERESULT::INCOMPARABLE, [&] {
		COMPARERESULT result = COMPARERESULT::INCOMPARABLE;
		reinterpret_cast<ObjectInterface::CompareFn>(fn)(&result, self, other.GetPointer());
		return result;
	});
}

UInt64 ObjectRef::GetHashCode() const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	// A missing or throwing method gives hash 0, the same as an object whose hash is 0.
	if (!Lookup(ObjectInterface::GetDefinition().id, ObjectInterface::GET_HASH_CODE_IMPL, fn, self))
		return 0;
	return sdk::GuardedHook("ObjectInterface::GetHashCode", UInt64(0), [&] {
		UInt64 result = 0;
		reinterpret_cast<ObjectInterface::GetHashCodeImplFn>(fn)(&result, self);
		return result;
	});
}

UniqueHash ObjectRef::GetHashValue() const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	// A default UniqueHash stands for both a missing and a throwing method.
	if (!Lookup(ObjectInterface::GetDefinition().id, ObjectInterface::GET_HASH_VALUE_IMPL, fn, self))
		return UniqueHash{};
	return sdk::GuardedHook("ObjectInterface::GetHashValue", UniqueHash{}, [&] {
		UniqueHash result;
		reinterpret_cast<ObjectInterface::GetHashValueImplFn>(fn)(&result, self);
		return result;
	});
}

// ---- Class ----------------------------------------------------------------------------------

Class::Class(const Class& o) : _class(o._class)
{
	// Classes count their own references through AddReference and RemoveReference, unlike objects,
	// whose count word ObjectRef updates directly.
	if (_class)
		_class->AddReference();
}

Class& Class::operator=(const Class& o)
{
	// Same order as ObjectRef assignment: the new class gains a reference before the old one is
	// released.
	if (o._class != _class)
	{
		if (o._class)
			o._class->AddReference();
		Reset();
		_class = o._class;
	}
	return *this;
}

Class& Class::operator=(Class&& o) noexcept
{
	if (this != &o)
	{
		Reset();
		_class = o._class;
		o._class = nullptr;
	}
	return *this;
}

Class Class::Adopt(ClassInterface* cls)
{
	Class r;
	r._class = cls;
	return r;
}

void Class::Reset()
{
	ClassInterface* cls = _class;
	// _class is cleared before RemoveReference runs, so this reads empty whatever the class does
	// on its last reference.
	_class = nullptr;
	if (cls)
		cls->RemoveReference();
}

Class ClassInterface::Alloc(const EntityBase& entity, const void* context, CLASS_KIND kind)
{
	ObjectService* objects = sdk::ObjectHost();
	// Without an object service the result is an empty Class; otherwise the host's new class is
	// adopted, adding no reference.
	if (!objects)
		return Class();
	return Class::Adopt(objects->AllocClass(entity, context, static_cast<Int32>(kind)));
}

ClassInterface& ClassInterface::GetNullClass()
{
	// One shared instance for the life of the SDK copy; its reference calls do nothing, so Class
	// copies of it can come and go freely.
	static NullClass nullClass;
	return nullClass;
}

// ---- entities -------------------------------------------------------------------------------

ComponentEntity::ComponentEntity(TranslationUnitEntity& unit, const char* idText, const ComponentHooks& componentHooks,
	const InterfaceDefinition* const* interfaceList, Int interfaceListCount, Int componentSize, Int componentAlignment, MethodTableEntry* room,
	Int roomCount, const char* name)
{
	type = TYPE::COMPONENT;
	flags = FLAGS::NONE;
	id = Id(idText);
	unit.Adopt(*this);
	hooks = componentHooks;
	interfaces = interfaceList;
	interfaceCount = interfaceListCount;
	size = componentSize;
	alignment = componentAlignment;
	methodRoom = room;
	methodRoomCount = roomCount;
	className = name;
}

ComponentEntity::~ComponentEntity()
{
	NotifyTeardown(ENTITY_EVENT::ENTITY_TEARDOWN, TEARDOWN_KIND::COMPONENT, id.GetCString());
}

ClassEntity::ClassEntity(TranslationUnitEntity& unit, const char* idText, InitHook hook)
{
	type = TYPE::CLASS;
	flags = FLAGS::NONE;
	id = Id(idText);
	init = hook;
	unit.Adopt(*this);
}

ClassEntity::~ClassEntity()
{
	// value is reset before the teardown is reported, so what it held is released first.
	value.Reset();
	NotifyTeardown(ENTITY_EVENT::ENTITY_TEARDOWN, TEARDOWN_KIND::CLASS, id.GetCString());
}

RegistryEntryEntity::RegistryEntryEntity(TranslationUnitEntity& unit, const char* idText, const char* registryId, InitHook hook)
{
	type = TYPE::DECLARATION;
	flags = FLAGS::NONE;
	id = Id(idText);
	registry = Id(registryId);
	init = hook;
	unit.Adopt(*this);
}

RegistryEntryEntity::~RegistryEntryEntity()
{
	// As for ClassEntity, value is released before the teardown is reported.
	value.Reset();
	NotifyTeardown(ENTITY_EVENT::ENTITY_TEARDOWN, TEARDOWN_KIND::REGISTRY_ENTRY, id.GetCString());
}

Bool ResolveEntity(EntityBase& entity)
{
	ObjectService* objects = sdk::ObjectHost();
	// False when no object service is bound, without reaching the host.
	return objects && objects->ResolveEntity(entity);
}
} // namespace voduv
