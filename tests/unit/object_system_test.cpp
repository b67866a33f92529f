// The host's object system with components of the test's own: classes built from components,
// method tables, objects made, copied and released, the host's defaults of ObjectInterface, the
// null class, and a module's entities initialised and torn down in order.
#include <gtest/gtest.h>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/memory/allocator.h"
#include "host/typed/object_system.h"
#include "host/typed/registries.h"
#include "sdk/object.h"
#include "sdk/uiconversion.h"

namespace
{
using voduv::ClassInterface;
using voduv::ComponentEntity;
using voduv::InterfaceDefinition;
using voduv::MethodTableEntry;

// Tallies of constructors, destructors and each hook. SetUp resets them, and TearDown checks that
// constructions and destructions match.
struct Counts
{
	int constructed = 0, destroyed = 0, initialised = 0, freed = 0, copies = 0, classInits = 0, classFrees = 0, objectInits = 0;
	const void* lastObjectInitArgument = nullptr;
};
// Global because the hooks are captureless lambdas that become plain function pointers and cannot
// reach test state.
Counts g_counts;

// A test interface with one method: the component's number.
struct NumberInterface
{
	static const InterfaceDefinition& GetDefinition()
	{
		// The id is what GetMTable looks tables up by. The second string is the name a failed
		// Finalize puts in its message. The count of 1 equals the one-entry table that CallNumber
		// expects.
		static constexpr InterfaceDefinition definition{"test.interface.number", "test.NumberInterface", 1};
		return definition;
	}
	using GetNumberFn = void (*)(voduv::Result<Int>* result, void* self);

	// Receives the component's own address as self, casts it to C and stores GetNumber's answer in
	// result.
	template <typename C>
	static void Forward(voduv::Result<Int>* result, void* self)
	{
		*result = static_cast<C*>(self)->GetNumber();
	}
	template <typename C>
	static void Bind(MethodTableEntry* table, Int offset)
	{
		// The single entry pairs the forwarder with the component's offset in the object, so a
		// caller can find the component that implements the method.
		table[0] = {reinterpret_cast<voduv::MethodFunction>(&Forward<C>), offset};
	}
};

// Calls the number method of an object through its class's table.
voduv::Result<Int> CallNumber(const voduv::ObjectRef& object)
{
	Int count = 0;
	// Looks the table up on the object's class by interface id; count receives the number of
	// entries.
	const MethodTableEntry* t = object.GetPointer()->GetClass()->GetMTable(NumberInterface::GetDefinition().id, &count);
	if (!t || count != 1)
		return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "no table");
	// r starts as a success holding 0, which the method function overwrites.
	voduv::Result<Int> r{Int(0)};
	// The entry's offset turns the object pointer into the component's address before the call.
	reinterpret_cast<NumberInterface::GetNumberFn>(t[0].function)(&r, object.GetPointer()->GetComponent(t[0].offset));
	return r;
}

class Counter : public voduv::ComponentWithBase<Counter, voduv::ComponentRoot, NumberInterface>
{
public:
	// Construction and destruction are counted, so TearDown can prove every component was
	// destroyed.
	Counter() { ++g_counts.constructed; }
	~Counter() override { ++g_counts.destroyed; }
	// Used when an object is copied; the test counts its calls and takes the number across.
	voduv::Result<void> CopyFrom(const Counter& src)
	{
		++g_counts.copies;
		_number = src._number;
		return voduv::OK();
	}
	Int GetNumber() const { return _number; }
	// 41 marks a component that was never changed.
	Int _number = 41;
};

// Aligned on 32 bytes, so that it cannot sit right behind the object header.
class alignas(32) Wide : public voduv::ComponentWithBase<Wide, voduv::ComponentRoot, NumberInterface>
{
public:
	Int GetNumber() const { return 7; }
};

// Starts from Counter's own hooks and replaces five of them with counting versions, keeping
// Counter's binding and the rest.
voduv::ComponentHooks CountingHooks()
{
	voduv::ComponentHooks h = Counter::GetHooks();
	h.initComponent = [](void*) -> voduv::Result<void> {
		++g_counts.initialised;
		return voduv::OK();
	};
	h.freeComponent = [](void*) { ++g_counts.freed; };
	h.initClass = []() -> voduv::Result<void> {
		++g_counts.classInits;
		return voduv::OK();
	};
	h.freeClass = [] { ++g_counts.classFrees; };
	h.initObject = [](const void* argument) -> voduv::Result<void> {
		++g_counts.objectInits;
		g_counts.lastObjectInitArgument = argument;
		return voduv::OK();
	};
	return h;
}

// The interface list that each component entity here declares: NumberInterface alone.
const InterfaceDefinition* g_numberInterfaces[1] = {&NumberInterface::GetDefinition()};

// Entities in a record of the test's own, like the ones a module file defines at load.
class ObjectSystem : public ::testing::Test
{
protected:
	// A fresh host, empty console and release logs, zeroed counts, and the allocator baseline for
	// TearDown.
	void SetUp() override
	{
		host::InitHost();
		host::ClearConsole();
		host::ClearObjectReleaseLog();
		g_counts = Counts();
		_blocks = host::GetAllocatorStats().liveBlocks;
	}

	void TearDown() override
	{
		// Fault switches are cleared first, so releasing the entities below runs without refusals.
		host::ClearFaultInjection();
		host::SetClassAllocationRefused(false);
		host::SetMethodTablesRefused(false);
		// Releases the host's references to the record's entities, then clears their values.
		// Objects, classes and blocks can only then return to zero.
		host::ReleaseModuleEntities(&_record);
		host::ClearEntityValues(&_record);
		EXPECT_EQ(g_counts.constructed, g_counts.destroyed);
		EXPECT_EQ(host::LiveObjectCount(), 0);
		EXPECT_EQ(host::LiveClassCount(), 0);
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _blocks);
	}

	// A new class with the given components, finalised.
	voduv::Class Build(std::initializer_list<const ComponentEntity*> components)
	{
		// Allocated against the fixture's class entity with no context. Each step is checked, and
		// the class is returned even on failure so the test can inspect it.
		voduv::Class cls = ClassInterface::Alloc(_classAnchor, nullptr, voduv::CLASS_KIND::NORMAL);
		EXPECT_TRUE(cls);
		for (const ComponentEntity* c : components)
			EXPECT_TRUE(cls->AddComponent(*c).IsSuccess());
		const voduv::Result<void> done = cls->Finalize();
		EXPECT_TRUE(done.IsSuccess()) << done.GetError().GetMessage().GetStdString();
		return cls;
	}

	voduv::ModuleRecord _record{};
	voduv::TranslationUnitEntity _unit{_record, "tests/object_system"};
	MethodTableEntry _room[9];
	// Members are built in declaration order: the record, then the unit that joins it, then the
	// components that join the unit. Each component gets a nine-entry room.
	ComponentEntity _counter{_unit, "test.counter", CountingHooks(), g_numberInterfaces, 1, sizeof(Counter), alignof(Counter), _room, 9, "Counter"};
	MethodTableEntry _wideRoom[9];
	ComponentEntity _wide{_unit, "test.wide", Wide::GetHooks(), g_numberInterfaces, 1, sizeof(Wide), alignof(Wide), _wideRoom, 9, "Wide"};
	// A class entity with no builder, used only as the anchor that ClassInterface::Alloc names the
	// class after.
	voduv::ClassEntity _classAnchor{_unit, "test.class", nullptr};
	int64_t _blocks = 0;
};

TEST_F(ObjectSystem, ObjectsAreMadeCopiedAndReleasedThroughTheirClass)
{
	voduv::Class cls = Build({&_counter});
	EXPECT_EQ(cls->GetComponentCount(), 1);
	EXPECT_EQ(g_counts.classInits, 1);
	{
		voduv::Result<voduv::ObjectRef> made = cls->CreateObject();
		ASSERT_TRUE(made.IsSuccess());
		const voduv::ObjectRef a = made.GetValue();
		// Two references: one in made and one in a.
		EXPECT_EQ(voduv::ObjectRef::GetReferenceCount(a.GetPointer()), 2);
		EXPECT_EQ(g_counts.constructed, 1);
		EXPECT_EQ(g_counts.initialised, 1);
		// Reaches the component at its offset and changes its number, so the copy can be seen to
		// take it over.
		static_cast<Counter*>(a.GetPointer()->GetComponent(cls->GetComponentOffset(0)))->_number = 5;

		voduv::Result<voduv::ObjectRef> copy = a.MakeCopy();
		ASSERT_TRUE(copy.IsSuccess());
		EXPECT_EQ(g_counts.copies, 1);
		EXPECT_EQ(host::LiveObjectCount(), 2);
		EXPECT_EQ(CallNumber(copy.GetValue()).GetValue(), 5);
		EXPECT_EQ(CallNumber(a).GetValue(), 5);
		// The copy is a distinct object that carries the same number, not a second reference.
		EXPECT_FALSE(copy.GetValue() == a);
	}
	// Both objects went out of scope. Each was destroyed and freed through the hooks, while cls
	// still holds the class.
	EXPECT_EQ(g_counts.destroyed, 2);
	EXPECT_EQ(g_counts.freed, 2);
	EXPECT_EQ(host::LiveObjectCount(), 0);
	EXPECT_EQ(host::ObjectReleaseLog(), (std::vector<std::string>{"object test.class", "object test.class"}));
	// Dropping the last class reference frees the class once; its release is logged after both
	// objects.
	cls.Reset();
	EXPECT_EQ(g_counts.classFrees, 1);
	EXPECT_EQ(host::ObjectReleaseLog().back(), "class test.class");
}

TEST_F(ObjectSystem, ComponentsSitOnTheirAlignmentAndMethodsReachTheirOwnComponent)
{
	// Both components implement the same interface: the table belongs to the one bound last.
	voduv::Class cls = Build({&_counter, &_wide});
	ASSERT_EQ(cls->GetComponentCount(), 2);
	// The first component sits right after the object header.
	EXPECT_EQ(cls->GetComponentOffset(0), Int(sizeof(voduv::ObjectInterface)));
	// Wide's 32-byte alignment pushes it to the next multiple of 32 past Counter, both in the
	// layout and in the object's real address.
	EXPECT_EQ(cls->GetComponentOffset(1) % 32, 0);
	EXPECT_GE(cls->GetComponentOffset(1), cls->GetComponentOffset(0) + Int(sizeof(Counter)));
	voduv::Result<voduv::ObjectRef> made = cls->CreateObject();
	ASSERT_TRUE(made.IsSuccess());
	EXPECT_EQ(reinterpret_cast<uintptr_t>(made.GetValue().GetPointer()->GetComponent(cls->GetComponentOffset(1))) % 32, 0u);
	// Wide was bound last, so the number comes from Wide: 7, not Counter's 41.
	EXPECT_EQ(CallNumber(made.GetValue()).GetValue(), 7);
}

TEST_F(ObjectSystem, ObjectsKeepTheHostsDefaultsOfObjectInterface)
{
	voduv::Class cls = Build({&_counter});
	voduv::Result<voduv::ObjectRef> a = cls->CreateObject();
	voduv::Result<voduv::ObjectRef> b = cls->CreateObject();
	ASSERT_TRUE(a.IsSuccess() && b.IsSuccess());
	// Defaults: ToString gives the class name, IsEqual is identity, and Compare is equal only for
	// the same object and antisymmetric otherwise.
	EXPECT_EQ(a.GetValue().ToString().GetValue(), String("test.class"));
	EXPECT_TRUE(a.GetValue().IsEqual(a.GetValue()));
	EXPECT_FALSE(a.GetValue().IsEqual(b.GetValue()));
	EXPECT_EQ(a.GetValue().Compare(a.GetValue()), voduv::COMPARERESULT::EQUAL);
	EXPECT_EQ(static_cast<int>(a.GetValue().Compare(b.GetValue())), -static_cast<int>(b.GetValue().Compare(a.GetValue())));
	// A second reference to the same object hashes alike.
	EXPECT_EQ(a.GetValue().GetHashCode(), voduv::ObjectRef(a.GetValue()).GetHashCode());
	EXPECT_TRUE(a.GetValue().HandleMessage(1, nullptr).IsSuccess());
	int argument = 0;
	// InitObject hands its argument to the component's initObject hook unchanged.
	EXPECT_TRUE(a.GetValue().InitObject(&argument).IsSuccess());
	EXPECT_EQ(g_counts.objectInits, 1);
	EXPECT_EQ(g_counts.lastObjectInitArgument, &argument);
	EXPECT_FALSE(voduv::UiConversion::From(a.GetValue())) << "the class implements no UI conversion";
	// The class has no UI conversion table, so a typed Create is refused as an illegal argument.
	const voduv::Result<voduv::UiConversion> typed = cls->Create<voduv::UiConversion>();
	EXPECT_EQ(typed.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_ARGUMENT);
}

TEST_F(ObjectSystem, ClassesRefuseWhatTheyCannotDo)
{
	voduv::Class cls = ClassInterface::Alloc(_classAnchor, nullptr, voduv::CLASS_KIND::NORMAL);
	ASSERT_TRUE(cls);
	// A class that has not been finalised makes no objects.
	EXPECT_TRUE(cls->CreateObject().IsError()) << "not finalised";
	voduv::ModuleRecord scratchRecord{};
	voduv::TranslationUnitEntity scratch(scratchRecord, "tests/scratch");
	// A component with 64-byte size and alignment, and one with empty hooks: both are refused with
	// ILLEGAL_ARGUMENT.
	ComponentEntity misaligned{scratch, "test.misaligned", Counter::GetHooks(), g_numberInterfaces, 1, 64, 64, nullptr, 0, "Counter"};
	ComponentEntity noHooks{scratch, "test.nohooks", voduv::ComponentHooks(), g_numberInterfaces, 1, 8, 8, nullptr, 0, "Counter"};
	EXPECT_EQ(cls->AddComponent(misaligned).GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_ARGUMENT);
	EXPECT_EQ(cls->AddComponent(noHooks).GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_ARGUMENT);
	ASSERT_TRUE(cls->AddComponent(_counter).IsSuccess());
	// The same component cannot be added twice.
	EXPECT_EQ(cls->AddComponent(_counter).GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_ARGUMENT);
	ASSERT_TRUE(cls->Finalize().IsSuccess());
	// After Finalize a class is closed: a second Finalize, another component and new tables are
	// all refused.
	EXPECT_TRUE(cls->Finalize().IsError());
	EXPECT_TRUE(cls->AddComponent(_wide).IsError());
	EXPECT_EQ(cls->GetOrCreateMTable(voduv::UiConversionInterface::GetDefinition()), nullptr) << "a finalised class makes no tables";

	// With class allocation refused, Alloc answers an empty class.
	host::SetClassAllocationRefused(true);
	EXPECT_FALSE(ClassInterface::Alloc(_classAnchor, nullptr, voduv::CLASS_KIND::NORMAL));
}

// A component whose binding writes its table and then gives up.
Bool BindAndGiveUp(ClassInterface& cls, Int offset, MethodTableEntry* previous)
{
	// Binds as Counter does, then overwrites the first entry of the ObjectInterface table with a
	// null function and offset 77, and reports failure.
	if (!Counter::Bind(cls, offset, previous))
		return false;
	MethodTableEntry* root = cls.GetOrCreateMTable(voduv::ObjectInterface::GetDefinition());
	root[0] = MethodTableEntry{nullptr, 77};
	return false;
}

TEST_F(ObjectSystem, AFalseBindingFailsTheClassAndItsTablesGoBackToWhatTheyWere)
{
	voduv::ComponentHooks hooks = Counter::GetHooks();
	hooks.bind = &BindAndGiveUp;
	voduv::ModuleRecord scratchRecord{};
	voduv::TranslationUnitEntity scratch(scratchRecord, "tests/scratch");
	ComponentEntity quitter{scratch, "test.quitter", hooks, g_numberInterfaces, 1, sizeof(Counter), alignof(Counter), _room, 9, "Counter"};
	voduv::Class cls = ClassInterface::Alloc(_classAnchor, nullptr, voduv::CLASS_KIND::NORMAL);
	ASSERT_TRUE(cls->AddComponent(quitter).IsSuccess());
	// The ObjectInterface table is made and its first entry saved before Finalize, to compare
	// after the failed binding.
	const MethodTableEntry* root = cls->GetOrCreateMTable(voduv::ObjectInterface::GetDefinition());
	ASSERT_NE(root, nullptr);
	const MethodTableEntry before = root[0];
	const voduv::Result<void> r = cls->Finalize();
	ASSERT_TRUE(r.IsError());
	EXPECT_NE(r.GetError().GetMessage().GetStdString().find("test.quitter"), std::string::npos);
	// The overwritten entry is back to its earlier function and offset.
	EXPECT_EQ(root[0].function, before.function);
	EXPECT_EQ(root[0].offset, before.offset);
	Int count = 0;
	const MethodTableEntry* own = cls->GetMTable(NumberInterface::GetDefinition().id, &count);
	ASSERT_NE(own, nullptr);
	// NumberInterface's table exists but is back to an empty first entry.
	EXPECT_EQ(own[0].function, nullptr) << "restored to the empty entry it had before the binding";
	EXPECT_FALSE(cls->IsFinalized());

	// Without room for the previous tables there is nothing to restore, but the class fails alike.
	ComponentEntity cramped{scratch, "test.cramped", hooks, g_numberInterfaces, 1, sizeof(Counter), alignof(Counter), _room, 8, "Counter"};
	// An eight-entry room for the same binding still fails Finalize.
	voduv::Class other = ClassInterface::Alloc(_classAnchor, nullptr, voduv::CLASS_KIND::NORMAL);
	ASSERT_TRUE(other->AddComponent(cramped).IsSuccess());
	EXPECT_TRUE(other->Finalize().IsError());
}

TEST_F(ObjectSystem, ABindingThatLeavesAnEntryEmptyFailsTheClass)
{
	voduv::ComponentHooks hooks = Counter::GetHooks();
	// Creates NumberInterface's table but writes no entry into it.
	hooks.bind = [](ClassInterface& cls, Int, MethodTableEntry*) -> Bool { return cls.GetOrCreateMTable(NumberInterface::GetDefinition()) != nullptr; };
	voduv::ModuleRecord scratchRecord{};
	voduv::TranslationUnitEntity scratch(scratchRecord, "tests/scratch");
	ComponentEntity lazy{scratch, "test.lazy", hooks, g_numberInterfaces, 1, sizeof(Counter), alignof(Counter), _room, 9, "Counter"};
	voduv::Class cls = ClassInterface::Alloc(_classAnchor, nullptr, voduv::CLASS_KIND::NORMAL);
	ASSERT_TRUE(cls->AddComponent(lazy).IsSuccess());
	const voduv::Result<void> r = cls->Finalize();
	ASSERT_TRUE(r.IsError());
	// The error names the interface whose entry stayed empty.
	EXPECT_NE(r.GetError().GetMessage().GetStdString().find("test.NumberInterface"), std::string::npos);
}

TEST_F(ObjectSystem, TheNullClassFailsEveryOperationWithoutACrash)
{
	// A shared class object that stands for no class.
	ClassInterface& null = ClassInterface::GetNullClass();
	const voduv::Result<voduv::UiConversion> created = null.Create<voduv::UiConversion>();
	EXPECT_EQ(created.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
	// The failed Create holds no object.
	EXPECT_FALSE(created.GetValue());
	EXPECT_TRUE(null.AddComponent(_counter).IsError());
	EXPECT_TRUE(null.Finalize().IsError());
	EXPECT_EQ(null.GetOrCreateMTable(NumberInterface::GetDefinition()), nullptr);
	EXPECT_EQ(null.GetComponentCount(), 0);
	// A null reference answers errors too.
	const voduv::UiConversion none;
	// A default-constructed UiConversion holds no object; its calls answer errors rather than
	// dereferencing null.
	voduv::BaseArray<voduv::DataType> types;
	EXPECT_EQ(none.QuerySupportedDataTypes(types).GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
	EXPECT_TRUE(none.MakeCopy().IsError());
}

// A host built after the typed service but before the object system: its table ends before the
// object service's entry, so the SDK builds no classes and resolves no entities.
TEST(ObjectHost, AnOlderTableMeansNoObjectSystem)
{
	host::InitHost();
	HostTable older = *host::GetHostTable();
	// The table's size stops where the objects entry begins, so that entry counts as outside the
	// table.
	older.size = static_cast<Int32>(offsetof(HostTable, objects));
	older.objects = reinterpret_cast<ObjectService*>(0x10); // beyond the table: never read
	sdk::InitOS(&older);
	// The typed service lies within the shorter table and is still found.
	EXPECT_NE(sdk::TypedHost(), nullptr);
	EXPECT_EQ(sdk::ObjectHost(), nullptr);
	voduv::ModuleRecord record{};
	voduv::TranslationUnitEntity unit(record, "tests/older");
	voduv::ClassEntity entity(unit, "test.older", nullptr);
	// With no object service, neither Alloc nor ResolveEntity gets a class.
	EXPECT_FALSE(ClassInterface::Alloc(entity, nullptr, voduv::CLASS_KIND::NORMAL));
	EXPECT_FALSE(voduv::ResolveEntity(entity));
	// Re-initialising the host restores the full table, so later tests see the object service
	// again.
	host::InitHost();
	EXPECT_EQ(sdk::ObjectHost(), &host::GetObjectService());
}

// ---- entities -----------------------------------------------------------------------------------

voduv::ClassEntity* g_counterClass = nullptr;
// Globals, because BuildCounterClass and CreateCounter are plain functions the entities call.
const ComponentEntity* g_counterComponent = nullptr;
voduv::Error g_classError;

// A class builder: it answers g_classError when one is set. Otherwise it allocates a class for the
// entity, adds g_counterComponent and finalises. The first failure is answered as the error.
voduv::Result<voduv::Class> BuildCounterClass(const voduv::EntityBase& entity, const void* context)
{
	if (g_classError)
		return g_classError;
	voduv::Class cls = ClassInterface::Alloc(entity, context, voduv::CLASS_KIND::NORMAL);
	if (!cls)
		return voduv::OutOfMemoryError(VODUV_SOURCE_LOCATION);
	voduv::Result<void> status = cls->AddComponent(*g_counterComponent);
	if (status.IsSuccess())
		status = cls->Finalize();
	if (status.IsError())
		return status.GetError();
	return cls;
}

// Looks at the class entity without asking the host, so it only finds a class when classes were
// built before registry entries.
voduv::Result<voduv::ObjectRef> CreateCounter(const voduv::EntityBase&, const void*)
{
	// Falls back to the null class when the entity has no value, so CreateObject answers the null
	// class's error.
	const ClassInterface& cls = g_counterClass->value ? *g_counterClass->value : ClassInterface::GetNullClass();
	return cls.CreateObject();
}

// One pair per teardown: the kind, and how many releases the log held when it was observed.
std::vector<std::pair<Int32, size_t>> g_teardown;

void ObserveTeardown(Int32, Int32 kind, const char*)
{
	// Records the log size when notified, so the expected pairs show which releases had already
	// happened.
	g_teardown.emplace_back(kind, host::ObjectReleaseLog().size());
}

TEST_F(ObjectSystem, ClassesAreBuiltBeforeEntriesAndStaticDestructionReleasesInstanceClassComponent)
{
	g_teardown.clear();
	g_classError = voduv::Error();
	voduv::ModuleRecord record{};
	// The record reports each entity kind torn down to ObserveTeardown.
	record.kindObserver = &ObserveTeardown;
	{
		voduv::TranslationUnitEntity unit(record, "tests/module");
		MethodTableEntry room[9];
		ComponentEntity component(unit, "test.module.counter", CountingHooks(), g_numberInterfaces, 1, sizeof(Counter), alignof(Counter), room, 9,
			"Counter");
		// The entry comes first in the unit: only the host's order makes its class available to it.
		voduv::RegistryEntryEntity* entry = nullptr;
		voduv::TranslationUnitEntity later(record, "tests/module-later");
		// The class entity sits in a second unit, defined after the unit that holds the entry.
		voduv::ClassEntity cls(later, "test.module.counter", &BuildCounterClass);
		{
			voduv::RegistryEntryEntity early(unit, "test.module.counter", "test.registry", &CreateCounter);
			entry = &early;
			g_counterClass = &cls;
			g_counterComponent = &component;
			// Builds classes first, then registry entries, so CreateCounter finds cls.value.
			host::InitializeModuleEntities(&record);
			EXPECT_TRUE(cls.value);
			EXPECT_TRUE(entry->value);
			const std::vector<host::RegistryValue> values = host::GetRegistryValues("test.registry");
			ASSERT_EQ(values.size(), 1u);
			EXPECT_EQ(values[0].entryId, "test.module.counter");
			EXPECT_TRUE(values[0].value == entry->value);

			// The host's references go first ...
			host::ReleaseModuleEntities(&record);
			// The host's references are gone, but the entry's own value still holds one object.
			EXPECT_TRUE(host::GetRegistryValues("test.registry").empty());
			EXPECT_EQ(host::LiveObjectCount(), 1);
			// Routes the destruction that follows to the record's observer.
			voduv::BindTeardownObserver(&record);
			// ... then static destruction, in the reverse order of definition.
		}
	}
	// Binds the global record's observer again once the local entities are gone.
	voduv::BindTeardownObserver(&g_voduv);
	const std::vector<std::pair<Int32, size_t>> expected = {
		{static_cast<Int32>(voduv::TEARDOWN_KIND::REGISTRY_ENTRY), 1},
		{static_cast<Int32>(voduv::TEARDOWN_KIND::CLASS), 2},
		{static_cast<Int32>(voduv::TEARDOWN_KIND::COMPONENT), 2},
	};
	// The entry dies first, releasing the object (log size 1). Then the class (size 2), then the
	// component, which releases nothing.
	EXPECT_EQ(g_teardown, expected);
	EXPECT_EQ(host::ObjectReleaseLog(), (std::vector<std::string>{"object test.module.counter", "class test.module.counter"}));
}

TEST_F(ObjectSystem, FailedInitHooksAreWarningsNamingTheEntity)
{
	g_classError = voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "no class today");
	voduv::ModuleRecord record{};
	voduv::TranslationUnitEntity unit(record, "tests/failing");
	voduv::ClassEntity cls(unit, "test.failing", &BuildCounterClass);
	voduv::RegistryEntryEntity entry(unit, "test.failing", "test.registry", &CreateCounter);
	g_counterClass = &cls;
	g_counterComponent = &_counter;
	// The class builder fails, and the entry finds no class. Each failure becomes a console
	// warning rather than an error out of initialisation.
	host::InitializeModuleEntities(&record);
	// Cleared at once, so later builds in this test are not refused.
	g_classError = voduv::Error();
	EXPECT_FALSE(cls.value);
	EXPECT_FALSE(entry.value);
	std::vector<std::string> warnings;
	for (const host::ConsoleLine& line : host::GetConsoleLines())
		warnings.push_back(line.text);
	// The entry's warning carries the null class's error, since CreateCounter fell back to it.
	EXPECT_EQ(warnings, (std::vector<std::string>{"test.failing: class not built: no class today",
							"test.failing: entry of test.registry not made: The null class makes no objects."}));
	// Not tried again while the module stays loaded.
	EXPECT_FALSE(voduv::ResolveEntity(cls));
	// The entities were never built, but releasing them must still leave the record clean for
	// destruction.
	host::ReleaseModuleEntities(&record);
}

voduv::Error g_entryError;

// An entry creator that always answers g_entryError.
voduv::Result<voduv::ObjectRef> FailEntry(const voduv::EntityBase&, const void*)
{
	return g_entryError;
}

// A damaged module answers an error whose text claims a length no allocation can hold: the host
// copies a bounded part of it into one warning line instead of throwing out of the load.
TEST_F(ObjectSystem, AnErrorTextOfGarbageLengthIsOneBoundedLine)
{
	std::string text;
	text.reserve(2000); // so that the capacity word differs from the length word
	text.assign(1000, 'x');
	// A newline inside the text, to show how the warning line treats it.
	text[10] = '\n';
	g_entryError = voduv::IllegalStateError(VODUV_SOURCE_LOCATION, String(std::move(text)));
	// The string's length word, found by its value, set to garbage.
	const std::string& held = g_entryError.GetMessage().GetStdString();
	size_t* length = nullptr;
	// Scans the string object word by word for the one that holds 1000. The assertion below makes
	// sure only one word matches.
	for (size_t at = 0; at + sizeof(size_t) <= sizeof(std::string); at += sizeof(size_t))
	{
		auto* word = reinterpret_cast<size_t*>(reinterpret_cast<char*>(const_cast<std::string*>(&held)) + at);
		if (*word == 1000)
		{
			ASSERT_EQ(length, nullptr) << "two words hold the length";
			length = word;
		}
	}
	ASSERT_NE(length, nullptr);
	*length = size_t(1) << 60;

	voduv::ModuleRecord record{};
	voduv::TranslationUnitEntity unit(record, "tests/garbage");
	voduv::RegistryEntryEntity entry(unit, "test.garbage", "test.registry", &FailEntry);
	EXPECT_NO_THROW(host::InitializeModuleEntities(&record));
	*length = 1000;
	g_entryError = voduv::Error();
	EXPECT_FALSE(entry.value);
	std::vector<std::string> warnings;
	for (const host::ConsoleLine& line : host::GetConsoleLines())
		warnings.push_back(line.text);
	// The warning keeps 256 characters of the text: 10 x's, the newline shown as a space, and 245
	// more x's. "..." follows to show the cut.
	const std::string expected =
		"test.garbage: entry of test.registry not made: " + std::string(10, 'x') + " " + std::string(245, 'x') + "...";
	EXPECT_EQ(warnings, std::vector<std::string>{expected});
	host::ReleaseModuleEntities(&record);
}

TEST_F(ObjectSystem, EveryAllocationOfBuildingAndCreatingCanRunOutOfMemory)
{
	g_classError = voduv::Error();
	g_counterComponent = &_counter;
	// Two modes: fail only allocation n, or fail every allocation from n on.
	for (bool persistent : {false, true})
		for (int64_t n = 1;; ++n)
		{
			SCOPED_TRACE((persistent ? "failing from allocation " : "failing allocation ") + std::to_string(n));
			persistent ? host::FailFromNth(n) : host::FailNthOnce(n);
			// Builds and then creates; a failed build passes its error on as the creation's
			// result.
			voduv::Result<voduv::Class> built = BuildCounterClass(_classAnchor, nullptr);
			voduv::Result<voduv::ObjectRef> made =
				built.IsSuccess() ? built.GetValue()->CreateObject() : voduv::Result<voduv::ObjectRef>(built.GetError());
			const int64_t injected = host::InjectedFailures();
			host::ClearFaultInjection();
			const bool ok = made.IsSuccess();
			if (!ok)
			{
				// Every failure, wherever it happened, must come out as OUT_OF_MEMORY.
				EXPECT_EQ(made.GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
			}
			// Both references are dropped before the block count is checked, so any leak in a
			// failed path shows.
			made = voduv::Result<voduv::ObjectRef>(voduv::ObjectRef());
			built = voduv::Result<voduv::Class>(voduv::Class());
			EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _blocks);
			// No failure was injected, so n passed the last allocation: the run must succeed and
			// the loop ends.
			if (injected == 0)
			{
				EXPECT_TRUE(ok);
				break;
			}
			// Bounds the number of allocations one build and creation may make.
			ASSERT_LT(n, 20);
		}
}
} // namespace
