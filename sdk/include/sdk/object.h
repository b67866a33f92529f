// The object system of the typed interface, client side: interfaces and their method tables,
// objects and counted references to them, classes (voduv::ClassInterface, built by the host from
// components), the component base chain a module derives its components from, and the load-time
// entities through which a module publishes components, classes and registry entries.
//
// How a call reaches a component. A class has one method table per interface: an array of
// MethodTableEntry, each a function and an offset. The root interface ObjectInterface has 8 entries,
// which the host fills with its defaults; the table of any other interface is written by the
// binding hook of the component that implements it. To call method m of interface I on an object,
// take entry m of the class's table for I and call its function with a result slot, the object's
// address advanced by the entry's offset (the component the entry belongs to; the object itself for
// the host's defaults, whose offset is 0), and the method's arguments. The forwarder a component
// puts into its entries casts that address back to the component and calls its method.
//
// Objects. An object is one block from the host allocator: its ObjectInterface header (the class)
// followed by the class's components at the offsets the class gave them. Its reference count is
// the allocator's count word just before it (16 per reference); the last release hands the object
// back to its class, which ends its components and frees it. An object holds a reference to its
// class, so a class outlives its objects.
//
// Interfaces and classes are matched by id, never by address: module and host each compile their
// own copy of this SDK.
#pragma once
#include <atomic>
#include <new>
#include "sdk/datatype.h"
#include "sdk/entity.h"
#include "sdk/memory.h"
#include "sdk/voduv.h"

namespace voduv
{
class ClassInterface;
class ObjectInterface;
class ObjectRef;
struct ComponentEntity;

// Any function, as a method table stores it; cast back to the method's own type before a call.
using MethodFunction = void (*)();

struct MethodTableEntry
{
	MethodFunction function = nullptr;
	Int offset = 0;
};

// An interface: its id, its name and the number of entries of its method table.
struct InterfaceDefinition
{
	const char* id;
	const char* name;
	Int methodCount;
};

// The header of every object, and the root interface whose 8 methods every object has.
class ObjectInterface
{
public:
	// "net.voduv.interface.object", 8 methods.
	static const InterfaceDefinition& GetDefinition();

	enum METHOD : Int
	{
		TO_STRING = 0,
		INIT_OBJECT = 1,
		HANDLE_MESSAGE = 2,
		HANDLE_CONST_MESSAGE = 3,
		IS_EQUAL = 4,
		COMPARE = 5,
		GET_HASH_CODE_IMPL = 6,
		GET_HASH_VALUE_IMPL = 7,
	};
	static constexpr Int METHOD_COUNT = 8;

	// The forwarders' types: result slot, the object (advanced by the entry's offset), arguments.
	using ToStringFn = void (*)(Result<String>* result, const void* self, const FormatStatement* format);
	using InitObjectFn = void (*)(Result<void>* result, void* self, const void* argument);
	using HandleMessageFn = void (*)(Result<void>* result, void* self, Int32 id, void* data);
	using HandleConstMessageFn = void (*)(Result<void>* result, const void* self, Int32 id, const void* data);
	using IsEqualFn = void (*)(Bool* result, const void* self, const ObjectInterface* other);
	using CompareFn = void (*)(COMPARERESULT* result, const void* self, const ObjectInterface* other);
	using GetHashCodeImplFn = void (*)(UInt64* result, const void* self);
	using GetHashValueImplFn = void (*)(UniqueHash* result, const void* self);

	const ClassInterface* GetClass() const { return _class; }
	// The component at offset (as the class placed it).
	void* GetComponent(Int offset) { return reinterpret_cast<char*>(this) + offset; }
	const void* GetComponent(Int offset) const { return reinterpret_cast<const char*>(this) + offset; }

	// Set once by the host when it makes the object.
	explicit ObjectInterface(const ClassInterface* cls) : _class(cls) {}
	ObjectInterface(const ObjectInterface&) = delete;
	ObjectInterface& operator=(const ObjectInterface&) = delete;

private:
	const ClassInterface* _class;
};

// A counted reference to an object; null refers to nothing.
class ObjectRef
{
public:
	ObjectRef() = default;
	ObjectRef(const ObjectRef& o);
	ObjectRef(ObjectRef&& o) noexcept : _object(o._object) { o._object = nullptr; }
	ObjectRef& operator=(const ObjectRef& o);
	ObjectRef& operator=(ObjectRef&& o) noexcept;
	~ObjectRef() { Reset(); }

	// A reference that takes over the one reference a new object is made with.
	static ObjectRef Adopt(ObjectInterface* object);

	ObjectInterface* GetPointer() const { return _object; }
	explicit operator bool() const { return _object != nullptr; }
	bool operator==(const ObjectRef& o) const { return _object == o._object; }
	void Reset();

	// True when the object's class has a method table for the interface (by id).
	Bool Implements(const char* interfaceId) const;

	// A new object of the same class whose components copy this one's (each component's copy
	// hook). An error for a null reference, when memory runs out or a component's copy fails.
	Result<ObjectRef> MakeCopy() const;

	// The 8 methods of ObjectInterface, called through the class's table. A null reference answers
	// an illegal-state error (or false, INCOMPARABLE, 0).
	Result<String> ToString(const FormatStatement* format = nullptr) const;
	Result<void> InitObject(const void* argument) const;
	Result<void> HandleMessage(Int32 id, void* data) const;
	Result<void> HandleConstMessage(Int32 id, const void* data) const;
	Bool IsEqual(const ObjectRef& other) const;
	COMPARERESULT Compare(const ObjectRef& other) const;
	UInt64 GetHashCode() const;
	UniqueHash GetHashValue() const;

	// The reference count of an object (references held, 0 after the last release would free it).
	static Int64 GetReferenceCount(const ObjectInterface* object);

protected:
	// Entry `method` of the interface's table and the address to call it with; false when the
	// reference is null or the class lacks the table or the entry.
	Bool Lookup(const char* interfaceId, Int method, MethodFunction& function, void*& self) const;

private:
	ObjectInterface* _object = nullptr;
};

// A counted reference to a class; null refers to nothing.
class Class
{
public:
	Class() = default;
	Class(const Class& o);
	Class(Class&& o) noexcept : _class(o._class) { o._class = nullptr; }
	Class& operator=(const Class& o);
	Class& operator=(Class&& o) noexcept;
	~Class() { Reset(); }

	// A reference that takes over the one reference a new class is made with.
	static Class Adopt(ClassInterface* cls);

	ClassInterface* GetPointer() const { return _class; }
	ClassInterface* operator->() const { return _class; }
	ClassInterface& operator*() const { return *_class; }
	explicit operator bool() const { return _class != nullptr; }
	void Reset();

private:
	ClassInterface* _class = nullptr;
};

enum class CLASS_KIND : Int32
{
	NORMAL = 0,
};

// A class of the object system. The host implements it; the SDK has one of its own, the null
// class, whose every operation fails (it takes no components, makes no objects).
class ClassInterface
{
public:
	// Asks the host for a new, empty class named after entity's id (the entity and context are the
	// two values the host gave the class's init hook). Null when the host has none to give (out of
	// memory, or a host without an object system).
	static Class Alloc(const EntityBase& entity, const void* context, CLASS_KIND kind);
	// The SDK's null class.
	static ClassInterface& GetNullClass();

	virtual const Id& GetId() const = 0;

	// Adds a component (its entity) to a class that is not finalised yet.
	virtual Result<void> AddComponent(const ComponentEntity& component) = 0;
	// Lays out the components, binds their method tables and checks that every interface of every
	// component is bound in full. Objects can be made from then on.
	virtual Result<void> Finalize() = 0;
	// The class's method table for the interface, made when it is missing (the ObjectInterface table
	// with the host's defaults, any other with empty entries). Null when it cannot be had.
	virtual MethodTableEntry* GetOrCreateMTable(const InterfaceDefinition& iface) = 0;
	// The table for the interface id with its entry count, or null when the class has none.
	virtual const MethodTableEntry* GetMTable(const char* interfaceId, Int* count = nullptr) const = 0;

	virtual Bool IsFinalized() const = 0;
	virtual Int GetComponentCount() const = 0;
	virtual const ComponentEntity* GetComponent(Int index) const = 0;
	// The offset of a component inside objects of the class (after Finalize).
	virtual Int GetComponentOffset(Int index) const = 0;

	// A new object with one reference, or an error.
	virtual Result<ObjectRef> CreateObject() const = 0;
	// A new object whose components copy src's.
	virtual Result<ObjectRef> CopyObject(const ObjectInterface& src) const = 0;
	// Called when the last reference to an object of the class goes: ends and frees it.
	virtual void FreeObject(ObjectInterface* object) const = 0;

	virtual void AddReference() const = 0;
	virtual void RemoveReference() const = 0;

	// A new object typed as REF (an ObjectRef with an interface, such as UiConversion): the error of
	// CreateObject unchanged, or an illegal-argument error when the class does not implement REF's
	// interface.
	template <typename REF>
	Result<REF> Create() const
	{
		Result<ObjectRef> made = CreateObject();
		if (made.IsError())
			return made.GetError();
		REF typed = REF::From(made.GetValue());
		if (!typed)
			return IllegalArgumentError(VODUV_SOURCE_LOCATION, "The class does not implement the interface asked for.");
		return typed;
	}

protected:
	ClassInterface() = default;
	~ClassInterface() = default;
};

// ---------------------------------------------------------------------------------------------
// Components.

// The bottom of every component's chain of bases: a class whose only virtual is its destructor.
class EmptyVirtualClass
{
public:
	virtual ~EmptyVirtualClass() = default;
};

// The host's root component.
class ComponentRoot : public EmptyVirtualClass
{
public:
	~ComponentRoot() override = default;
};

// What the SDK supplies for a component that does not declare the optional hooks: a copy that
// copies nothing and succeeds.
template <typename BASE>
class ComponentHelper : public BASE
{
public:
	~ComponentHelper() override = default;
	Result<void> CopyFrom(const ComponentHelper&) { return OK(); }
};

template <typename INTERFACE, typename BASE>
class PrivateComponentBase : public BASE
{
public:
	~PrivateComponentBase() override = default;
};

// The nine hooks of a component entity, in the order the entity holds them.
struct ComponentHooks
{
	void* (*construct)(void* storage) = nullptr;                         // 1: the component in storage
	void (*destruct)(void* component) = nullptr;                         // 2: ends it in place
	Result<void> (*initComponent)(void* component) = nullptr;            // 3: after construction
	void (*freeComponent)(void* component) = nullptr;                    // 4: before destruction
	Result<void> (*copyFrom)(void* dst, const void* src) = nullptr;      // 5: the component's CopyFrom
	Bool (*bind)(ClassInterface& cls, Int offset, MethodTableEntry* previous) = nullptr; // 6
	Result<void> (*initClass)() = nullptr;                               // 7: when a class with it is finalised
	void (*freeClass)() = nullptr;                                       // 8: when that class is freed
	Result<void> (*initObject)(const void* argument) = nullptr;          // 9: with ObjectInterface::InitObject's argument
};

namespace detail
{
inline Result<void> DefaultInitComponent(void*) { return OK(); }
inline void DefaultFreeComponent(void*) {}
inline Result<void> DefaultInitClass() { return OK(); }
inline void DefaultFreeClass() {}
inline Result<void> DefaultInitObject(const void*) { return OK(); }
} // namespace detail

// The base of a component C that implements INTERFACE on top of BASE. INTERFACE provides
// GetDefinition() and Bind<C>(table, offset), which writes C's forwarders into its table.
template <typename C, typename BASE, typename INTERFACE>
class ComponentWithBase : public PrivateComponentBase<INTERFACE, ComponentHelper<BASE>>
{
public:
	~ComponentWithBase() override = default;

	// The binding hook. With a buffer, first copies the class's current ObjectInterface table and
	// INTERFACE table into it (8 entries, then INTERFACE's); then gets both tables, changes none of
	// the ObjectInterface entries and writes INTERFACE's entries, each with offset. False when a
	// table cannot be had.
	static Bool Bind(ClassInterface& cls, Int offset, MethodTableEntry* previous)
	{
		const InterfaceDefinition& root = ObjectInterface::GetDefinition();
		const InterfaceDefinition& own = INTERFACE::GetDefinition();
		if (previous)
		{
			const MethodTableEntry* rootTable = cls.GetOrCreateMTable(root);
			const MethodTableEntry* ownTable = rootTable ? cls.GetOrCreateMTable(own) : nullptr;
			if (!rootTable || !ownTable)
				return false;
			for (Int i = 0; i < root.methodCount; ++i)
				previous[i] = rootTable[i];
			for (Int i = 0; i < own.methodCount; ++i)
				previous[root.methodCount + i] = ownTable[i];
		}
		if (!cls.GetOrCreateMTable(root))
			return false;
		MethodTableEntry* table = cls.GetOrCreateMTable(own);
		if (!table)
			return false;
		INTERFACE::template Bind<C>(table, offset);
		return true;
	}

	static ComponentHooks GetHooks()
	{
		ComponentHooks h;
		h.construct = [](void* storage) -> void* { return ::new (storage) C(); };
		h.destruct = [](void* component) { static_cast<C*>(component)->~C(); };
		h.initComponent = &detail::DefaultInitComponent;
		h.freeComponent = &detail::DefaultFreeComponent;
		h.copyFrom = [](void* dst, const void* src) -> Result<void> { return static_cast<C*>(dst)->CopyFrom(*static_cast<const C*>(src)); };
		h.bind = &Bind;
		h.initClass = &detail::DefaultInitClass;
		h.freeClass = &detail::DefaultFreeClass;
		h.initObject = &detail::DefaultInitObject;
		return h;
	}
};

// ---------------------------------------------------------------------------------------------
// Load-time entities. All three kinds are adopted by the unit that defines them; a module defines
// them in that order (component, class, registry entry), so static destruction releases the
// registry entry's object first, then the class, then the component.
//
// How the host tells them apart in a unit's list: kind COMPONENT, kind CLASS, and kind DECLARATION
// without the DEFINITION flag (data type definitions carry it).

// A component: its hooks, the interfaces it implements, its size and alignment, and room for the
// method tables a binding may overwrite (ObjectInterface's 8 entries, then each interface's).
struct ComponentEntity : EntityBase
{
	ComponentHooks hooks;
	const InterfaceDefinition* const* interfaces = nullptr; // the list is filled in after the entity is defined
	Int interfaceCount = 0;
	Int size = 0;
	Int alignment = 0;
	MethodTableEntry* methodRoom = nullptr;
	Int methodRoomCount = 0;
	const char* className = nullptr; // the component's C++ name, for the host's allocation records

	ComponentEntity(TranslationUnitEntity& unit, const char* idText, const ComponentHooks& componentHooks,
		const InterfaceDefinition* const* interfaceList, Int interfaceListCount, Int componentSize, Int componentAlignment,
		MethodTableEntry* room, Int roomCount, const char* name);
	// Reports its teardown (it holds no value, only its id).
	~ComponentEntity();
};

// A class: its init hook builds it; the host keeps the class in `value`.
struct ClassEntity : EntityBase
{
	using InitHook = Result<Class> (*)(const EntityBase& entity, const void* context);

	InitHook init = nullptr;
	Class value; // stored by the host after init

	ClassEntity(TranslationUnitEntity& unit, const char* idText, InitHook hook);
	// Releases the class reference, then reports its teardown.
	~ClassEntity();
};

// An entry of a registry of the host: its init hook makes the value, which the host keeps in
// `value` and lists in the registry `registry`.
struct RegistryEntryEntity : EntityBase
{
	using InitHook = Result<ObjectRef> (*)(const EntityBase& entity, const void* context);

	InitHook init = nullptr;
	Id registry;
	ObjectRef value; // stored by the host after init

	RegistryEntryEntity(TranslationUnitEntity& unit, const char* idText, const char* registryId, InitHook hook);
	// Releases the object, then reports its teardown.
	~RegistryEntryEntity();
};

// Asks the host to initialise a class or registry-entry entity of this module that holds no value
// yet (the host runs an entity's init hook at most once per load). True when it holds one after.
Bool ResolveEntity(EntityBase& entity);

// Sets one element of an interface list during static initialisation (a component entity keeps
// only the list's address).
class InterfaceListElement
{
public:
	InterfaceListElement(const InterfaceDefinition** list, Int index, const InterfaceDefinition& definition) { list[index] = &definition; }
};
} // namespace voduv
