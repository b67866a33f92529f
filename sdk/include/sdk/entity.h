// Load-time entities of the typed interface, and the module record g_voduv that heads them.
//
// A module describes itself to the host with static objects built while the module file is being
// mapped, before c4d_main can run: one translation-unit entity per source file, the module entity
// with its declarations and its dependency block, and whatever else a unit defines (definitions,
// dependencies, components, classes, use records). The host finds all of it through the exported
// record g_voduv once dlopen has returned.
//
// Storage rules: every entity type here, and the record, can be constant-initialised (all members
// zero or null), so an entity's storage exists before any dynamic initialiser runs, whatever order
// the units of the module are initialised in. Entities that are linked into a list from another
// object's constructor (the module entity) are never re-initialised by a constructor of their own:
// their "definition" is a separate step (ModuleDefinition) that fills them in place.
//
// What the host sees after dlopen (the entity types are compiled into both sides from this header;
// the host only reads them, except for the two slots of the record noted further down and the
// declaration caches its initialiser fills):
//
//   g_voduv.modules   -> ModuleEntity -> next ModuleEntity ...   (kind MODULE, linked by `next`)
//       .record       == &g_voduv
//       .owner        -> the register unit's TranslationUnitEntity
//       .declarations -> DeclarationEntity -> ...                 (kind DECLARATION, by `next`)
//       .dependencies / .dependencyCount                          (the installed id block)
//   g_voduv.units     -> TranslationUnitEntity -> ...             (kind TRANSLATION_UNIT, by `next`)
//       .first        -> EntityBase -> ...                        (entities the unit defines, by `next`)
//
// The two slots the host stores into g_voduv:
//
//   initialiser  DeclarationInitialiser, stored by the host when it initialises the module (before
//                action 1 is the natural point). The SDK calls it to resolve a declaration on first
//                use, with the declaration's cache slot (a `const void*` member that is null at
//                load) and the declaration's id. The host is expected to store the resolved value
//                into *cache; what it returns is ignored by the module.
//
//   observer     TeardownObserver, stored by the host right after dlopen (g_voduv found with dlsym)
//                if it wants to watch static destruction. While the module's static objects are
//                torn down (dlclose, or process exit if the module is never closed), the SDK calls
//                observer(event, text):
//                  event ENTITY_EVENT::ID_DESTROYED (1): an id of an installed dependency block was
//                        destroyed; text is the id's text ("net.voduv.python.framework"). The block
//                        is an array of static ids, so they arrive last first.
//                  event ENTITY_EVENT::ENTITY_TEARDOWN (2): an entity with a teardown of its own
//                        (a definition, a component, ...) released what it holds; text is its id.
//                        Such entities report it themselves with NotifyTeardown.
//                text points into the module's own read-only data: copy it during the call, it is
//                gone once dlclose returns. The observer must not call back into the module. Set it
//                to null again if the host is torn down before the module is closed.
//
//   kindObserver TeardownKindObserver, the same reports with what was torn down (TEARDOWN_KIND: an
//                id of the dependency block, a definition, a data type record), so that a definition
//                and the record it defines, which share one id, can be told apart. When the host
//                stores it, the SDK reports to it instead of `observer`.
//
// Units that record uses of another unit's entities (see UseEntity) name themselves before their
// first include: `#define VODUV_UNIT_FILE "source/tarvo"` (or VODUV_REGISTRATION_UNIT_FILE for the
// unit that defines the module entity). This header then defines the unit's entity first of all
// the unit's statics, and headers that come with a use record (VODUV_DEPENDENCY_USE) make it in
// every such unit that includes them. Files without the define (the host, tests) make no records.
#pragma once
#include <atomic>
#include "sdk/types.h"
#include "sdk/voduv.h"

namespace voduv
{
struct ModuleRecord;
struct ModuleEntity;
struct TranslationUnitEntity;
struct DeclarationEntity;

class EntityBase
{
public:
	enum class TYPE : Int32
	{
		NONE = 0,
		MODULE = 1,
		TRANSLATION_UNIT = 2,
		DECLARATION = 3,
		DEPENDENCY = 4,
		COMPONENT = 5,
		CLASS = 6,
		USE = 7,
	};

	// Bit flags; combine with | and test with HasFlag.
	enum class FLAGS : UInt32
	{
		NONE = 0,
		DEFINITION = 1u << 0,        // the defining entity of a declaration (the SDK adds it)
		HIDDEN = 1u << 1,            // not listed to users (internal dependencies)
		REGISTRATION_UNIT = 1u << 2, // the translation unit that defines the module entity
	};

	TYPE type = TYPE::NONE;
	FLAGS flags = FLAGS::NONE;
	Id id;                         // empty for translation units (they go by `file`)
	const char* file = nullptr;    // source file name of the unit that defines the entity
	EntityBase* owner = nullptr;   // the translation-unit entity that defines it (null for units)
	EntityBase* next = nullptr;    // next entity in whichever list this one is linked into

	constexpr EntityBase() = default;
	EntityBase(const EntityBase&) = delete;
	EntityBase& operator=(const EntityBase&) = delete;

	Bool HasFlag(FLAGS f) const;
};

constexpr EntityBase::FLAGS operator|(EntityBase::FLAGS a, EntityBase::FLAGS b)
{
	return static_cast<EntityBase::FLAGS>(static_cast<UInt32>(a) | static_cast<UInt32>(b));
}
constexpr EntityBase::FLAGS operator&(EntityBase::FLAGS a, EntityBase::FLAGS b)
{
	return static_cast<EntityBase::FLAGS>(static_cast<UInt32>(a) & static_cast<UInt32>(b));
}
inline Bool EntityBase::HasFlag(FLAGS f) const { return (flags & f) == f && f != FLAGS::NONE; }

// Events reported to the host's teardown observer (see the top of this file).
enum class ENTITY_EVENT : Int32
{
	ID_DESTROYED = 1,
	ENTITY_TEARDOWN = 2,
};

// What a teardown report is about.
enum class TEARDOWN_KIND : Int32
{
	DEPENDENCY_ID = 1,   // an id of the installed dependency block (event ID_DESTROYED)
	DEFINITION = 2,      // a definition entity released its value and ids
	DATATYPE_RECORD = 3, // a static data type record released its type references and id
	COMPONENT = 4,       // a component entity released its id
	CLASS = 5,           // a class entity released its class and id
	REGISTRY_ENTRY = 6,  // a registry-entry entity released its object and ids
};

// The cache is written by the host and read by the module's accessors, possibly on other threads:
// both sides go through atomic loads and stores (LoadDeclarationCache, StoreDeclarationCache).
using DeclarationInitialiser = Int32 (*)(const void** cache, const Id* id);
using TeardownObserver = void (*)(Int32 event, const char* text);
using TeardownKindObserver = void (*)(Int32 event, Int32 kind, const char* text);

// The exported module record. Plain data, constant-initialised, never destroyed, so it can be
// written during static initialisation and read during static destruction.
struct ModuleRecord
{
	ModuleEntity* modules = nullptr;          // module entities, in definition order
	TranslationUnitEntity* units = nullptr;   // translation units, in initialisation order
	TranslationUnitEntity* lastUnit = nullptr;
	DeclarationInitialiser initialiser = nullptr; // stored by the host
	TeardownObserver observer = nullptr;          // stored by the host
	TeardownKindObserver kindObserver = nullptr;  // stored by the host; preferred over observer
};

// One per source file of the module. Construct it first in the file (before the entities the file
// defines); its constructor links it into the record's unit list.
struct TranslationUnitEntity : EntityBase
{
	EntityBase* first = nullptr; // entities defined in this unit, in definition order
	EntityBase* last = nullptr;

	constexpr TranslationUnitEntity() = default;
	TranslationUnitEntity(ModuleRecord& record, const char* fileName, FLAGS unitFlags = FLAGS::NONE);

	// Makes `e` one of this unit's entities: sets its owner and file and appends it to the list.
	void Adopt(EntityBase& e);

	const TranslationUnitEntity* NextUnit() const { return static_cast<const TranslationUnitEntity*>(next); }
};

// The module: kind MODULE, its id, no flags. Declare its storage as a plain static (constant
// initialised); declarations and the dependency block can be attached before ModuleDefinition runs,
// and the definition keeps them.
struct ModuleEntity : EntityBase
{
	ModuleRecord* record = nullptr;              // back reference, set by the definition
	DeclarationEntity* declarations = nullptr;   // in definition order
	DeclarationEntity* lastDeclaration = nullptr;
	Id* dependencies = nullptr;                  // the installed block: first id ...
	Int dependencyCount = 0;                     // ... and count
	Bool dependenciesInstalled = false;

	constexpr ModuleEntity() = default;

	// Installs the dependency block (address of the first id and the count). A module installs its
	// block exactly once; a second install is refused with a debug assertion and changes nothing.
	// The ids of the block report their destruction to the host's teardown observer.
	Bool InstallDependencies(Id* first, Int count);

	const ModuleEntity* NextModule() const { return static_cast<const ModuleEntity*>(next); }
};

// A declaration of a typed id: kind DECLARATION, no flags, linked into the module entity's list and
// owned by the unit that makes it. `cache` is the reference to the declared value: null at load,
// filled by the host's initialiser when the declaration is first resolved.
struct DeclarationEntity : EntityBase
{
	const void* cache = nullptr;

	constexpr DeclarationEntity() = default;
	DeclarationEntity(ModuleEntity& module, TranslationUnitEntity& unit, const char* idText);

	const DeclarationEntity* NextDeclaration() const { return static_cast<const DeclarationEntity*>(next); }
};

// Fills in a module entity whose storage already exists: kind MODULE, the id, owner = unit, and
// links it into the record's module list with the back reference. Installed declarations and the
// dependency block are left in place.
class ModuleDefinition
{
public:
	ModuleDefinition(ModuleRecord& record, ModuleEntity& module, TranslationUnitEntity& unit, const char* idText);
};

// Installs an array of ids as the module's dependency block (helper for a static object, so the
// install takes its place in the unit's initialisation order).
class DependencyBlock
{
public:
	template <Int N>
	DependencyBlock(ModuleEntity& module, Id (&ids)[N]) : _installed(module.InstallDependencies(ids, N))
	{
	}
	Bool IsInstalled() const { return _installed; }

private:
	Bool _installed;
};

// A hidden dependency of other units on the unit that defines it (kind DEPENDENCY). Its storage is
// constant-initialised, so units initialised before the defining one can record uses of it;
// DependencyDefinition fills it in. It carries nothing else: no value, no callback, no teardown.
struct DependencyEntity : EntityBase
{
	constexpr DependencyEntity() = default;
};

// Fills in a dependency entity in its defining unit: kind DEPENDENCY, the id, the flags, adopted
// by the unit.
class DependencyDefinition
{
public:
	DependencyDefinition(TranslationUnitEntity& unit, DependencyEntity& entity, const char* idText, EntityBase::FLAGS flags);
};

// A use record (kind USE) in the unit that makes it:
// - a dependency use: its id is the use id (".MeinDataTypeRegistration"), `target` the dependency
//   entity; it names no source file (`file` is null);
// - a declaration use: `target` the declaration, `header` the header that declares the type; its
//   id is the declaration's id.
struct UseEntity : EntityBase
{
	enum class USE : Int32
	{
		DEPENDENCY = 1,
		DECLARATION = 2,
	};

	USE use = USE::DEPENDENCY;
	const EntityBase* target = nullptr;
	const char* header = nullptr;

	UseEntity(TranslationUnitEntity& unit, const char* useId, const DependencyEntity& dependency);
	UseEntity(TranslationUnitEntity& unit, const DeclarationEntity& declaration, const char* idText, const char* headerName);
};

// Atomic access to a declaration's cache (see DeclarationInitialiser).
inline const void* LoadDeclarationCache(const void* const* cache)
{
	return std::atomic_ref<const void*>(*const_cast<const void**>(cache)).load(std::memory_order_acquire);
}
inline void StoreDeclarationCache(const void** cache, const void* value)
{
	std::atomic_ref<const void*>(*cache).store(value, std::memory_order_release);
}

// The declaration's value: the cache when set, otherwise the host's initialiser is asked once per
// call (its return ignored) and the cache read again. Null when the host did not resolve it, or
// when no initialiser has been stored yet.
const void* ResolveDeclaration(const ModuleRecord& record, DeclarationEntity& declaration);

// Lets Id destructors and entity teardowns in this copy of the SDK reach `record`'s observer. The
// module's copy binds its own g_voduv at load; the host's copy binds nothing.
void BindTeardownObserver(const ModuleRecord* record);
// Reports one teardown event to the bound record's observer, if there is one.
void NotifyTeardown(ENTITY_EVENT event, const char* text);
void NotifyTeardown(ENTITY_EVENT event, TEARDOWN_KIND kind, const char* text);
} // namespace voduv

// The module record, exported by every module file (defined only in module files).
extern "C" voduv::ModuleRecord g_voduv;
// The same record under a hidden name. Code inside a module uses this one: a reference to the
// exported name could be bound to another module's record when modules share a symbol scope.
extern "C" __attribute__((visibility("hidden"))) voduv::ModuleRecord voduv_this_module_record;

// Defines this source file's translation-unit entity as `voduvThisUnit` (file-local). Put it before
// every other entity of the file.
#define VODUV_TRANSLATION_UNIT(fileName) \
	namespace { ::voduv::TranslationUnitEntity voduvThisUnit(voduv_this_module_record, fileName); }
#define VODUV_REGISTRATION_UNIT(fileName) \
	namespace { ::voduv::TranslationUnitEntity voduvThisUnit(voduv_this_module_record, fileName, \
		::voduv::EntityBase::FLAGS::REGISTRATION_UNIT); }

// The unit entity of a unit that names itself before its first include (see the top of the file).
#if defined(VODUV_UNIT_FILE) || defined(VODUV_REGISTRATION_UNIT_FILE)
#ifndef VODUV_UNIT_DEFINED
#define VODUV_UNIT_DEFINED 1
#if defined(VODUV_REGISTRATION_UNIT_FILE)
VODUV_REGISTRATION_UNIT(VODUV_REGISTRATION_UNIT_FILE)
#else
VODUV_TRANSLATION_UNIT(VODUV_UNIT_FILE)
#endif
#endif
#endif

// In a header: every unit that names itself and includes the header records a use of `entity`
// (a DependencyEntity declared extern in the header) under useId. Elsewhere it expands to nothing.
#if defined(VODUV_UNIT_DEFINED)
#define VODUV_DEPENDENCY_USE(entity, useId) \
	namespace { const ::voduv::UseEntity voduvUseOf_##entity(voduvThisUnit, useId, entity); }
#else
#define VODUV_DEPENDENCY_USE(entity, useId)
#endif

// In a unit's source, after the code that uses the type: records that the unit uses `declaration`
// (with the declared id text) through `headerName`.
#define VODUV_DECLARATION_USE(declaration, idText, headerName) \
	namespace { const ::voduv::UseEntity voduvUseOf_##declaration(voduvThisUnit, declaration, idText, headerName); }
