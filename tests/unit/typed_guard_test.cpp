// The guard on the seam for the typed interface and the object system, with types and components
// of the test's own whose code throws: a typed data type's operations, describe and init callback;
// a component's hooks; class and registry-entry init hooks; a UI conversion's methods. Each throw is
// one console line naming the call, the host answers as failed, and nothing leaks.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/typed/converted_descriptions.h"
#include "host/typed/describe_sink.h"
#include "host/typed/object_system.h"
#include "host/typed/registries.h"
#include "host/typed/typed_registry.h"
#include "sdk/data.h"
#include "sdk/datatype_ops.h"
#include "sdk/object.h"
#include "sdk/uiconversion.h"
#include "support/host_test.h"

namespace
{
// Where the test's code throws; at most one place at a time.
enum class Trip
{
	Nowhere,
	// operations of the data type
	CreateInSlot,
	CopySlot,
	CloneInSlot,
	FreeSlot,
	MoveConstructSlot,
	IsEqual,
	Compare,
	GetHashCode,
	GetUniqueHash,
	ToString,
	Describe,
	// component hooks
	Construct,
	Destruct,
	InitComponent,
	FreeComponent,
	CopyFrom,
	Bind,
	InitClass,
	FreeClass,
	InitObject,
	// a UI conversion's methods and its own ToString
	QuerySupportedDataTypes,
	CreateC4DDescription,
	ConvertToC4D,
	ConvertToCore,
	ObjectToString,
};

// Every throwing hook and operation reads this global, because captureless lambdas converted to
// function pointers cannot carry state. Each case arms it just before the call under test and
// disarms it right after, so set-up calls such as Init, Finalize and CreateObject run normally.
Trip g_trip = Trip::Nowhere;
bool g_outOfMemory = false; // throw std::bad_alloc instead of std::runtime_error

// Throws only when the caller's place matches the armed one. A std::bad_alloc shows up in the
// expected console line as "out of memory", for example in the copySlot case. A std::runtime_error
// shows up with its what() text after "failed: ".
void MaybeThrow(Trip here)
{
	if (g_trip != here)
		return;
	if (g_outOfMemory)
		throw std::bad_alloc();
	throw std::runtime_error("broken on purpose");
}

// Each test starts with nothing armed and an empty release log. TearDown requires that no object
// or class made during the test is still alive, even after hooks threw midway.
class TypedGuard : public testsupport::HostTest
{
protected:
	void SetUp() override
	{
		HostTest::SetUp();
		g_trip = Trip::Nowhere;
		g_outOfMemory = false;
		host::ClearObjectReleaseLog();
		ExpectNoLeak({Live::Blocks});
	}
	void TearDown() override
	{
		// Disarms first, so releases run later in teardown never meet a trip left armed by a case
		// that stopped early.
		g_trip = Trip::Nowhere;
		g_outOfMemory = false;
		EXPECT_EQ(host::LiveObjectCount(), 0);
		EXPECT_EQ(host::LiveClassCount(), 0);
		HostTest::TearDown();
	}

	// Copies the console text into plain strings. Comparing the result with a one-element vector
	// checks both the wording and that exactly one line was written since the last ClearConsole.
	static std::vector<std::string> Lines()
	{
		std::vector<std::string> out;
		for (const host::ConsoleLine& line : host::GetConsoleLines())
			out.push_back(line.text);
		return out;
	}
};

// ---- a typed data type whose operations throw ---------------------------------------------------

struct Cell
{
	Float64 v = 0.0;
};

// Supplies the traits that DataTypeOperations<Cell, CellOps> builds its plain functions table
// from. FragileFunctions then wraps that table.
struct CellOps
{
	static constexpr Bool kBitwise = true;
	static constexpr const char* kClassName = "Cell";
	static void Construct(void* p) { ::new (p) Cell(); }
	static void CopyConstruct(void* p, const Cell& s) { ::new (p) Cell(s); }
	static voduv::Result<void> Assign(Cell& d, const Cell& s)
	{
		d = s;
		return voduv::OK();
	}
	static Bool IsEqual(const Cell& a, const Cell& b, voduv::EQUALITY) { return a.v == b.v; }
	static voduv::COMPARERESULT Compare(const Cell& a, const Cell& b)
	{
		// Compares with two less-than checks. Values where neither is less than the other,
		// including a pair of NaNs, fall through to EQUAL.
		return a.v < b.v ? voduv::COMPARERESULT::LESS : b.v < a.v ? voduv::COMPARERESULT::GREATER : voduv::COMPARERESULT::EQUAL;
	}
	// Setting the low bit keeps every real hash nonzero, even for 0.0. So the 0 that the
	// GetHashCode case expects can only come from the guard's failed answer.
	static UInt64 GetHashCode(const Cell& c) { return voduv::HashFloat64(c.v) | 1; }
	// Declares one member named "_v" of the Float64 type. ADescribeThatThrowsIsADescribeError
	// relies on exactly one member coming back when nothing is armed.
	static voduv::Result<void> Describe(voduv::DataSerializeInterface& stream)
	{
		return stream.DescribeElement("_v", voduv::FindDataType(voduv::Id(voduv::FLOAT64_DATATYPE_ID)), 0, nullptr, 0);
	}
};

using CellOperations = voduv::DataTypeOperations<Cell, CellOps>;
using Slot = voduv::PointerSlot;
using Type = const voduv::DataTypeImpl*;

// The operations of Cell, each throwing where the test says. The free throws after freeing: the
// throw is the fault, not a leak.
voduv::DataTypeFunctions FragileFunctions()
{
	// Starts from the plain table and replaces entries one by one, so any entry left alone behaves
	// as the plain type. Each replacement is a captureless lambda, which is why the trip is read
	// from globals.
	voduv::DataTypeFunctions f = CellOperations::kFunctions;
	f.createInSlot = [](Type t, Slot* s) {
		MaybeThrow(Trip::CreateInSlot);
		return CellOperations::CreateInSlot(t, s);
	};
	f.copySlot = [](Type t, Slot* d, const Slot* s) {
		MaybeThrow(Trip::CopySlot);
		return CellOperations::CopySlot(t, d, s);
	};
	f.cloneInSlot = [](Type t, Slot* d, const Slot* s) {
		MaybeThrow(Trip::CloneInSlot);
		return CellOperations::CloneInSlot(t, d, s);
	};
	f.freeSlot = [](Type t, Slot* s) {
		CellOperations::FreeSlot(t, s);
		MaybeThrow(Trip::FreeSlot);
	};
	// Throws before any move happens. The expectation that the new value ends up with the original
	// instance, and the source ends up empty, therefore rests on how the host handles the throw.
	f.moveConstructSlot = [](Type t, Slot* d, Slot* s) {
		MaybeThrow(Trip::MoveConstructSlot);
		CellOperations::MoveConstructSlot(t, d, s);
	};
	f.isEqual = [](Type t, const void* a, const void* b, voduv::EQUALITY m) {
		MaybeThrow(Trip::IsEqual);
		return CellOperations::IsEqual(t, a, b, m);
	};
	f.compare = [](Type t, const void* a, const void* b) {
		MaybeThrow(Trip::Compare);
		return CellOperations::Compare(t, a, b);
	};
	f.getHashCode = [](Type t, const void* v) {
		MaybeThrow(Trip::GetHashCode);
		return CellOperations::GetHashCode(t, v);
	};
	f.getUniqueHash = [](Type t, const void* v) {
		MaybeThrow(Trip::GetUniqueHash);
		return CellOperations::GetUniqueHash(t, v);
	};
	f.toString = [](Type t, const void* v, const voduv::FormatStatement* format) {
		MaybeThrow(Trip::ToString);
		return CellOperations::ToString(t, v, format);
	};
	f.describe = [](Type t, voduv::DataSerializeInterface& stream) {
		MaybeThrow(Trip::Describe);
		return CellOperations::Describe(t, stream);
	};
	return f;
}

// The function-local statics build the record on the first call only. Every later call returns the
// same record, whose id "test.fragile" is the one named in the FindUiConversion error.
const voduv::DataTypeImpl& FragileType()
{
	static const voduv::DataTypeFunctions functions = FragileFunctions();
	static voduv::StaticDataType record("test.fragile", sizeof(Cell), alignof(Cell), voduv::VALUEKIND::INT_SIZE_OR_LESS, functions, "Cell",
		nullptr, false);
	static const voduv::DataType pinned = voduv::MakeGlobalDataTypeReference(record.record);
	return record.record;
}

// The host holds typed values through voduv::Data (its session's values, typed attributes): an
// operation that throws answers as failed, the value stays consistent, and the throw is one line.
TEST_F(TypedGuard, ADataTypeOperationThatThrowsAnswersAsFailedWithOneLine)
{
	const voduv::DataType type(&FragileType());
	// Each case holds the trip to arm, whether to throw bad_alloc, the single console line
	// expected, and a captureless lambda (stored as a plain function pointer) that makes the call.
	struct Case
	{
		Trip trip;
		bool outOfMemory;
		const char* line;
		// a and b hold equal values of the type when it runs.
		void (*run)(const voduv::DataType& type, voduv::Data& a, voduv::Data& b);
	};
	const Case cases[] = {
		{Trip::CreateInSlot, false, "DataTypeFunctions::createInSlot failed: broken on purpose",
			[](const voduv::DataType& t, voduv::Data&, voduv::Data&) {
				voduv::Data c;
				// Init of a fresh value with createInSlot armed fails. A runtime_error maps to
				// kind UNKNOWN, and the error's message is the same text as the console line.
				const voduv::Result<void> r = c.Init(t);
				EXPECT_EQ(r.GetError().GetKind(), voduv::ERROR_TYPE::UNKNOWN);
				EXPECT_EQ(r.GetError().GetMessage(), String("DataTypeFunctions::createInSlot failed: broken on purpose"));
				EXPECT_TRUE(c.IsEmpty());
			}},
		{Trip::CloneInSlot, false, "DataTypeFunctions::cloneInSlot failed: broken on purpose",
			[](const voduv::DataType&, voduv::Data& a, voduv::Data&) {
				// c starts empty, so copying into it goes through cloneInSlot. The CopySlot case
				// instead copies into b, which already holds a value, so that path uses copySlot.
				voduv::Data c;
				EXPECT_TRUE(c.CopyFrom(a).IsError());
				EXPECT_TRUE(c.IsEmpty());
				EXPECT_TRUE(c.GetType().IsEmpty());
			}},
		{Trip::CopySlot, true, "DataTypeFunctions::copySlot failed: out of memory",
			[](const voduv::DataType&, voduv::Data& a, voduv::Data& b) {
				// Here the throw is std::bad_alloc, so the kind is OUT_OF_MEMORY rather than
				// UNKNOWN.
				EXPECT_EQ(b.CopyFrom(a).GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
				EXPECT_TRUE(b.IsEmpty()) << "a copy that failed leaves the value empty";
				EXPECT_FALSE(a.IsEmpty());
			}},
		{Trip::FreeSlot, false, "DataTypeFunctions::freeSlot failed: broken on purpose",
			[](const voduv::DataType&, voduv::Data& a, voduv::Data&) {
				// freeSlot has already freed the instance before throwing, yet the value must
				// still end empty afterwards.
				a.Reset();
				EXPECT_TRUE(a.IsEmpty());
			}},
		{Trip::MoveConstructSlot, false, "DataTypeFunctions::moveConstructSlot failed: broken on purpose",
			[](const voduv::DataType&, voduv::Data& a, voduv::Data&) {
				const void* instance = a.GetPointer();
				voduv::Data c(std::move(a));
				EXPECT_EQ(c.GetPointer(), instance) << "the instance is in exactly one of the two values";
				EXPECT_TRUE(a.IsEmpty());
			}},
		{Trip::IsEqual, false, "DataTypeFunctions::isEqual failed: broken on purpose",
			[](const voduv::DataType&, voduv::Data& a, voduv::Data& b) { EXPECT_FALSE(a.IsEqual(b, voduv::EQUALITY::DEEP)); }},
		{Trip::Compare, false, "DataTypeFunctions::compare failed: broken on purpose",
			[](const voduv::DataType&, voduv::Data& a, voduv::Data& b) { EXPECT_EQ(a.Compare(b), voduv::COMPARERESULT::INCOMPARABLE); }},
		{Trip::GetHashCode, false, "DataTypeFunctions::getHashCode failed: broken on purpose",
			[](const voduv::DataType&, voduv::Data& a, voduv::Data&) { EXPECT_EQ(a.GetHashCode(), 0u); }},
		{Trip::GetUniqueHash, false, "DataTypeFunctions::getUniqueHash failed: broken on purpose",
			[](const voduv::DataType&, voduv::Data& a, voduv::Data&) { EXPECT_EQ(a.GetUniqueHash(), voduv::UniqueHash{}); }},
		{Trip::ToString, false, "DataTypeFunctions::toString failed: broken on purpose",
			[](const voduv::DataType&, voduv::Data& a, voduv::Data&) { EXPECT_EQ(a.ToString(), String()); }},
	};
	// Fresh a and b are made for each case and initialised while nothing is armed. The console is
	// cleared only after those Inits, so only the line from the case itself is counted.
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.line);
		voduv::Data a, b;
		ASSERT_TRUE(a.Init(type).IsSuccess());
		ASSERT_TRUE(b.Init(type).IsSuccess());
		host::ClearConsole();
		g_trip = c.trip;
		g_outOfMemory = c.outOfMemory;
		c.run(type, a, b);
		// Disarms before the console check and before a and b leave scope at the end of the
		// iteration. Their destruction then calls freeSlot without a trip armed.
		g_trip = Trip::Nowhere;
		g_outOfMemory = false;
		EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
		// What is left of the two values works on once the type does.
		if (!a.IsEmpty() && !b.IsEmpty())
		{
			// Runs only when both values survived. After the FreeSlot or MoveConstructSlot case, a
			// is empty, so the check is skipped.
			EXPECT_TRUE(a.IsEqual(b, voduv::EQUALITY::DEEP));
		}
	}
}

// A record of the test's own whose data type definition's init callback throws.
class ThrowingDefinition : public TypedGuard
{
protected:
	// Points the record's initialiser at the host's resolver before attaching it. TearDown
	// detaches the record before the base fixture counts what is still alive.
	void SetUp() override
	{
		TypedGuard::SetUp();
		_record.initialiser = &host::ResolveTypedDeclaration;
		host::AttachModuleRecord(&_record);
	}
	void TearDown() override
	{
		host::DetachModuleRecord(&_record);
		TypedGuard::TearDown();
	}

	// Throws for any definition, so every resolve attempt fails the same way.
	static voduv::Result<voduv::DataType> Init(const voduv::DataTypeDefinition&, const void*) { throw std::runtime_error("no type today"); }

	// Members are built in declaration order, and each later member takes earlier ones by
	// reference. Moving one above the members it uses would hand it an unbuilt record, unit or
	// module.
	voduv::ModuleRecord _record;
	voduv::TranslationUnitEntity _unit{_record, "tests/throwing_definition"};
	voduv::ModuleEntity _module;
	voduv::DeclarationEntity _declaration{_module, _unit, "test.throwing.definition"};
	voduv::DataTypeDefinition _definition{_unit, "test.throwing.definition", &Init};
	voduv::ModuleDefinition _moduleDefinition{_record, _module, _unit, "test.throwing"};
};

TEST_F(ThrowingDefinition, AnInitCallbackThatThrowsLeavesTheTypeUnresolvedOnOneLine)
{
	// Taking the count before and expecting one more after shows that, across the three look-ups
	// below, the callback ran exactly once.
	const int64_t runs = host::TypedInitCallbackRuns();
	// The module's accessor, through the initialiser in its record: the shared empty type.
	const voduv::Result<voduv::DataType> declared = voduv::ResolveDataType(_record, _declaration);
	ASSERT_TRUE(declared.IsSuccess());
	EXPECT_TRUE(declared.GetValue().IsEmpty());
	// Nothing is cached for the declaration after the failed init.
	EXPECT_EQ(voduv::LoadDeclarationCache(&_declaration.cache), nullptr);
	// The host's look-up, directly and through the typed service a module reaches: nothing, and the
	// callback is not run again.
	EXPECT_EQ(host::FindTypedDataType(voduv::Id("test.throwing.definition")), nullptr);
	EXPECT_EQ(host::GetTypedService().FindDataType(voduv::Id("test.throwing.definition")), nullptr);
	EXPECT_EQ(host::TypedInitCallbackRuns(), runs + 1);
	EXPECT_EQ(Lines(), std::vector<std::string>{"DataTypeDefinition::init of test.throwing.definition failed: no type today"});
}

TEST_F(TypedGuard, ADescribeThatThrowsIsADescribeError)
{
	std::vector<host::DescribedMember> members;
	ASSERT_TRUE(host::DescribeDataType(FragileType(), members).IsSuccess());
	ASSERT_EQ(members.size(), 1u);
	g_trip = Trip::Describe;
	// members still holds the one entry from the first call here. The empty check below therefore
	// shows that a failed describe also clears what was there before.
	const voduv::Result<void> r = host::DescribeDataType(FragileType(), members);
	EXPECT_EQ(r.GetError().GetMessage(), String("DataTypeFunctions::describe failed: broken on purpose"));
	EXPECT_TRUE(members.empty());
	EXPECT_EQ(Lines(), std::vector<std::string>{"DataTypeFunctions::describe failed: broken on purpose"});
}

// ---- a component whose hooks throw --------------------------------------------------------------

int g_parts = 0; // parts alive

// Defines a one-method interface. Bind writes its only slot with Forward, which always answers OK.
struct OneMethodInterface
{
	static const voduv::InterfaceDefinition& GetDefinition()
	{
		static constexpr voduv::InterfaceDefinition definition{"test.interface.one", "test.OneMethodInterface", 1};
		return definition;
	}
	template <typename C>
	static void Forward(voduv::Result<void>* result, void*)
	{
		*result = voduv::OK();
	}
	template <typename C>
	static void Bind(voduv::MethodTableEntry* table, Int offset)
	{
		// This is the single entry that the Bind case later expects to find null again after the
		// throw.
		table[0] = {reinterpret_cast<voduv::MethodFunction>(&Forward<C>), offset};
	}
};

// Counts live instances in g_parts. Each case, and the fixture's TearDown, require zero, so any
// part that was constructed but never destructed shows up.
class Part : public voduv::ComponentWithBase<Part, voduv::ComponentRoot, OneMethodInterface>
{
public:
	Part() { ++g_parts; }
	~Part() override { --g_parts; }
};

// Part's hooks, each throwing where the test says; the ending hooks throw after they did their work.
voduv::ComponentHooks FragileHooks()
{
	// The original hooks are kept in a static so the captureless replacements can reach them
	// without a capture. They are fetched on the first call only.
	static const voduv::ComponentHooks base = Part::GetHooks();
	voduv::ComponentHooks h = base;
	// construct throws before anything is built, so no part exists and g_parts stays unchanged.
	h.construct = [](void* storage) -> void* {
		MaybeThrow(Trip::Construct);
		return base.construct(storage);
	};
	h.destruct = [](void* component) {
		base.destruct(component);
		MaybeThrow(Trip::Destruct);
	};
	h.initComponent = [](void* component) {
		MaybeThrow(Trip::InitComponent);
		return base.initComponent(component);
	};
	h.freeComponent = [](void* component) {
		base.freeComponent(component);
		MaybeThrow(Trip::FreeComponent);
	};
	h.copyFrom = [](void* dst, const void* src) {
		MaybeThrow(Trip::CopyFrom);
		return base.copyFrom(dst, src);
	};
	h.bind = [](voduv::ClassInterface& cls, Int offset, voduv::MethodTableEntry* previous) -> Bool {
		const Bool bound = base.bind(cls, offset, previous);
		MaybeThrow(Trip::Bind); // after writing its table
		return bound;
	};
	h.initClass = [] {
		MaybeThrow(Trip::InitClass);
		return base.initClass();
	};
	h.freeClass = [] {
		base.freeClass();
		MaybeThrow(Trip::FreeClass);
	};
	h.initObject = [](const void* argument) {
		MaybeThrow(Trip::InitObject);
		return base.initObject(argument);
	};
	return h;
}

// A one-element array, passed together with the count 1 to the component entity below.
const voduv::InterfaceDefinition* g_oneInterface[1] = {&OneMethodInterface::GetDefinition()};

class ThrowingComponent : public TypedGuard
{
protected:
	void TearDown() override
	{
		EXPECT_EQ(g_parts, 0) << "every part made was ended";
		TypedGuard::TearDown();
	}

	// Gives each case its own unfinalised class with the part added, so a failed Finalize in one
	// case does not carry into the next.
	voduv::Class NewClass()
	{
		voduv::Class cls = voduv::ClassInterface::Alloc(_anchor, nullptr, voduv::CLASS_KIND::NORMAL);
		EXPECT_TRUE(cls);
		EXPECT_TRUE(cls->AddComponent(_part).IsSuccess());
		return cls;
	}

	voduv::ModuleRecord _record{};
	voduv::TranslationUnitEntity _unit{_record, "tests/throwing_component"};
	voduv::MethodTableEntry _room[9];
	// The room array and the count 9 that follows it are passed side by side and must agree.
	voduv::ComponentEntity _part{_unit, "test.part", FragileHooks(), g_oneInterface, 1, sizeof(Part), alignof(Part), _room, 9, "Part"};
	voduv::ClassEntity _anchor{_unit, "test.fragile.class", nullptr};
};

TEST_F(ThrowingComponent, AHookThatThrowsFailsItsStepOnOneLineAndEndsWhatWasMade)
{
	struct Case
	{
		Trip trip;
		const char* line;
		void (*run)(voduv::Class& cls); // cls has the part and is not finalised
	};
	const Case cases[] = {
		{Trip::InitClass, "ComponentHooks::initClass failed: broken on purpose",
			[](voduv::Class& cls) {
				const voduv::Result<void> r = cls->Finalize();
				EXPECT_EQ(r.GetError().GetMessage(), String("ComponentHooks::initClass failed: broken on purpose"));
				EXPECT_FALSE(cls->IsFinalized());
			}},
		{Trip::Bind, "ComponentHooks::bind failed: broken on purpose",
			[](voduv::Class& cls) {
				// This case checks the error kind ILLEGAL_STATE, while the initClass case checks
				// the message text.
				EXPECT_EQ(cls->Finalize().GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
				EXPECT_FALSE(cls->IsFinalized());
				Int count = 0;
				const voduv::MethodTableEntry* own = cls->GetMTable(OneMethodInterface::GetDefinition().id, &count);
				ASSERT_NE(own, nullptr);
				EXPECT_EQ(own[0].function, nullptr) << "what the binding wrote before its throw is put back";
			}},
		{Trip::Construct, "ComponentHooks::construct failed: broken on purpose",
			[](voduv::Class& cls) {
				ASSERT_TRUE(cls->Finalize().IsSuccess());
				EXPECT_TRUE(cls->CreateObject().IsError());
			}},
		{Trip::InitComponent, "ComponentHooks::initComponent failed: broken on purpose",
			[](voduv::Class& cls) {
				ASSERT_TRUE(cls->Finalize().IsSuccess());
				EXPECT_TRUE(cls->CreateObject().IsError());
			}},
		{Trip::CopyFrom, "ComponentHooks::copyFrom failed: broken on purpose",
			[](voduv::Class& cls) {
				ASSERT_TRUE(cls->Finalize().IsSuccess());
				voduv::Result<voduv::ObjectRef> made = cls->CreateObject();
				ASSERT_TRUE(made.IsSuccess());
				EXPECT_TRUE(made.GetValue().MakeCopy().IsError());
				// The original object is still alive here. It is released when made leaves scope
				// at the end of the lambda, before the loop checks for zero.
				EXPECT_EQ(host::LiveObjectCount(), 1) << "the copy under way is gone again";
			}},
		{Trip::InitObject, "ComponentHooks::initObject failed: broken on purpose",
			[](voduv::Class& cls) {
				ASSERT_TRUE(cls->Finalize().IsSuccess());
				voduv::Result<voduv::ObjectRef> made = cls->CreateObject();
				ASSERT_TRUE(made.IsSuccess());
				EXPECT_TRUE(made.GetValue().InitObject(nullptr).IsError()) << "through the host's default InitObject";
			}},
		{Trip::FreeComponent, "ComponentHooks::freeComponent failed: broken on purpose",
			[](voduv::Class& cls) {
				ASSERT_TRUE(cls->Finalize().IsSuccess());
				// The Result is a temporary, so the object is released at the end of this
				// expression, while the freeComponent trip is still armed.
				EXPECT_TRUE(cls->CreateObject().IsSuccess()); // released at once
			}},
		{Trip::Destruct, "ComponentHooks::destruct failed: broken on purpose",
			[](voduv::Class& cls) {
				ASSERT_TRUE(cls->Finalize().IsSuccess());
				EXPECT_TRUE(cls->CreateObject().IsSuccess());
			}},
		{Trip::FreeClass, "ComponentHooks::freeClass failed: broken on purpose",
			[](voduv::Class& cls) {
				ASSERT_TRUE(cls->Finalize().IsSuccess());
				// Dropping the last reference with freeClass armed makes the hook throw during the
				// release. The class must still be gone afterwards.
				cls.Reset();
				EXPECT_EQ(host::LiveClassCount(), 0);
			}},
	};
	// The inner braces end cls only after g_trip is disarmed, so releasing the class at the
	// closing brace runs its hooks normally. In the FreeClass case, cls was already reset. The
	// class count is checked outside the braces.
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.line);
		{
			voduv::Class cls = NewClass();
			host::ClearConsole();
			g_trip = c.trip;
			c.run(cls);
			EXPECT_EQ(host::LiveObjectCount(), 0);
			EXPECT_EQ(g_parts, 0);
			g_trip = Trip::Nowhere;
		}
		EXPECT_EQ(host::LiveClassCount(), 0);
		// Still exactly one line, so the later normal release of the class wrote nothing more.
		EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
	}
}

voduv::Result<voduv::Class> ThrowingClassInit(const voduv::EntityBase&, const void*) { throw std::runtime_error("no class today"); }
// bad_alloc here is why the expected line for the entry ends in "out of memory".
voduv::Result<voduv::ObjectRef> ThrowingEntryInit(const voduv::EntityBase&, const void*) { throw std::bad_alloc(); }

TEST_F(ThrowingComponent, EntityInitHooksThatThrowAreOneLineEachNamingTheEntity)
{
	voduv::ModuleRecord record{};
	voduv::TranslationUnitEntity unit(record, "tests/throwing_entities");
	voduv::ClassEntity cls(unit, "test.throwing.class", &ThrowingClassInit);
	voduv::RegistryEntryEntity entry(unit, "test.throwing.entry", "test.registry", &ThrowingEntryInit);
	// Runs both init hooks once. Each throw leaves its entity without a value and writes one line
	// naming the entity.
	host::InitializeModuleEntities(&record);
	EXPECT_FALSE(cls.value);
	EXPECT_FALSE(entry.value);
	EXPECT_TRUE(host::GetRegistryValues("test.registry").empty());
	// Not tried again while the module stays loaded, and nothing more is said.
	EXPECT_FALSE(voduv::ResolveEntity(cls));
	EXPECT_FALSE(voduv::ResolveEntity(entry));
	EXPECT_EQ(Lines(), (std::vector<std::string>{"ClassEntity::init of test.throwing.class failed: no class today",
						   "RegistryEntryEntity::init of test.throwing.entry failed: out of memory"}));
	// Releases the record's entities before the local entities go out of scope.
	host::ReleaseModuleEntities(&record);
}

// ---- a UI conversion whose methods throw ---------------------------------------------------------

class TouchyConversion : public voduv::ComponentWithBase<TouchyConversion, voduv::ComponentRoot, voduv::UiConversionInterface>
{
public:
	// When nothing is armed, reports the fragile type, so FindUiConversion matches this conversion
	// for it. An Append error is passed on as the result.
	voduv::Result<void> QuerySupportedDataTypes(voduv::BaseArray<voduv::DataType>& dataTypes) const
	{
		MaybeThrow(Trip::QuerySupportedDataTypes);
		voduv::Result<voduv::DataType*> added = dataTypes.Append(voduv::DataType(&FragileType()));
		return added.IsError() ? voduv::Result<void>(added.GetError()) : voduv::OK();
	}
	voduv::Result<void> CreateC4DDescription(const voduv::DataType&, Description&, const voduv::Id&, const voduv::DataDictionary&,
		const voduv::DataDictionary&, const voduv::DataDictionary&, const voduv::Id&, const DescID&, const DescID&, const voduv::SettingsDelegate&,
		voduv::DescTranslation&, const voduv::IdentifierPath&, const voduv::DataDictionary&, Int32, const void*) const
	{
		MaybeThrow(Trip::CreateC4DDescription);
		return voduv::OK();
	}
	voduv::Result<void> ConvertToC4D(GeData&, const voduv::DataType&, const voduv::Data&, const DescID&, const voduv::DataDictionary&,
		const voduv::DataDictionary&, const voduv::SettingsDelegate&) const
	{
		MaybeThrow(Trip::ConvertToC4D);
		return voduv::OK();
	}
	voduv::Result<voduv::Data> ConvertToCore(const voduv::DataType&, const GeData&, const DescID&, const voduv::DataDictionary&,
		const voduv::DataDictionary&, const voduv::Data&, const voduv::SettingsDelegate&) const
	{
		MaybeThrow(Trip::ConvertToCore);
		// Returns an empty Data. The ConvertToCore case also expects the value carried by the
		// failed result to be empty.
		return voduv::Data();
	}

	// Binds the conversion, and its own ToString in place of the host's.
	static Bool BindWithToString(voduv::ClassInterface& cls, Int offset, voduv::MethodTableEntry* previous)
	{
		if (!Bind(cls, offset, previous))
			return false;
		voduv::MethodTableEntry* root = cls.GetOrCreateMTable(voduv::ObjectInterface::GetDefinition());
		root[voduv::ObjectInterface::TO_STRING] = {reinterpret_cast<voduv::MethodFunction>(&ToStringMethod), offset};
		return true;
	}

private:
	// Writes its result only when nothing is armed. An armed throw leaves the result for the guard
	// to fill with the error.
	static void ToStringMethod(voduv::Result<String>* result, const void*, const voduv::FormatStatement*)
	{
		MaybeThrow(Trip::ObjectToString);
		*result = String("touchy");
	}
};

// Takes the generated hooks and replaces only bind, which adds the ToString override.
voduv::ComponentHooks TouchyHooks()
{
	voduv::ComponentHooks h = TouchyConversion::GetHooks();
	h.bind = &TouchyConversion::BindWithToString;
	return h;
}

const voduv::InterfaceDefinition* g_conversionInterface[1] = {&voduv::UiConversionInterface::GetDefinition()};

class ThrowingConversion : public TypedGuard
{
protected:
	// Builds, finalises and creates one conversion during set-up, and keeps it for every case in
	// the test. A failed ASSERT here stops the test before its body runs.
	void SetUp() override
	{
		TypedGuard::SetUp();
		voduv::Class cls = voduv::ClassInterface::Alloc(_anchor, nullptr, voduv::CLASS_KIND::NORMAL);
		ASSERT_TRUE(cls);
		ASSERT_TRUE(cls->AddComponent(_component).IsSuccess());
		ASSERT_TRUE(cls->Finalize().IsSuccess());
		voduv::Result<voduv::UiConversion> made = cls->Create<voduv::UiConversion>();
		ASSERT_TRUE(made.IsSuccess());
		_conversion = made.GetValue();
	}
	void TearDown() override
	{
		// Drops the registry values added under this fixture as owner, then empties the handle.
		// Both happen before the base teardown requires zero live objects.
		host::DropRegistryValues(this);
		_conversion = voduv::UiConversion();
		TypedGuard::TearDown();
	}

	voduv::ModuleRecord _record{};
	voduv::TranslationUnitEntity _unit{_record, "tests/throwing_conversion"};
	// The room array and the count 12 passed below must agree.
	voduv::MethodTableEntry _room[12];
	voduv::ComponentEntity _component{_unit, "test.touchy", TouchyHooks(), g_conversionInterface, 1, sizeof(TouchyConversion),
		alignof(TouchyConversion), _room, 12, "TouchyConversion"};
	voduv::ClassEntity _anchor{_unit, "test.touchy.class", nullptr};
	voduv::UiConversion _conversion;
};

TEST_F(ThrowingConversion, AMethodThatThrowsAnswersItsErrorOnOneLine)
{
	struct Case
	{
		Trip trip;
		const char* line;
		voduv::Error (*run)(const voduv::UiConversion& conversion);
	};
	const Case cases[] = {
		{Trip::QuerySupportedDataTypes, "UiConversionInterface::QuerySupportedDataTypes failed: broken on purpose",
			[](const voduv::UiConversion& conversion) {
				voduv::BaseArray<voduv::DataType> types;
				return conversion.QuerySupportedDataTypes(types).GetError();
			}},
		{Trip::CreateC4DDescription, "UiConversionInterface::CreateC4DDescription failed: broken on purpose",
			[](const voduv::UiConversion& conversion) {
				Description description;
				voduv::DescTranslation translation;
				const voduv::DataDictionary none;
				return conversion
					.CreateC4DDescription(voduv::DataType(&FragileType()), description, voduv::Id("1"), none, none, none, voduv::Id("en-US"), DescID(),
						DescID(), voduv::SettingsDelegate(), translation, String("path"), none, 0, nullptr)
					.GetError();
			}},
		{Trip::ConvertToC4D, "UiConversionInterface::ConvertToC4D failed: broken on purpose",
			[](const voduv::UiConversion& conversion) {
				GeData classic;
				const voduv::DataDictionary none;
				return conversion.ConvertToC4D(classic, voduv::DataType(&FragileType()), voduv::Data(), DescID(), none, none, {}).GetError();
			}},
		{Trip::ConvertToCore, "UiConversionInterface::ConvertToCore failed: broken on purpose",
			[](const voduv::UiConversion& conversion) {
				const voduv::DataDictionary none;
				const voduv::Result<voduv::Data> r = conversion.ConvertToCore(voduv::DataType(&FragileType()), GeData(), DescID(), none, none, voduv::Data(), {});
				EXPECT_TRUE(r.GetValue().IsEmpty());
				return r.GetError();
			}},
		{Trip::ObjectToString, "ObjectInterface::ToString failed: broken on purpose",
			[](const voduv::UiConversion& conversion) { return conversion.ToString().GetError(); }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.line);
		host::ClearConsole();
		g_trip = c.trip;
		// Disarms straight after the call, before the checks and before the next case's set-up.
		const voduv::Error error = c.run(_conversion);
		g_trip = Trip::Nowhere;
		// Every method here throws std::runtime_error, so each error has kind UNKNOWN, and its
		// message matches the console line word for word.
		EXPECT_EQ(error.GetKind(), voduv::ERROR_TYPE::UNKNOWN);
		EXPECT_EQ(error.GetMessage(), String(c.line));
		EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
	}
	// Runs after the loop with nothing armed. Getting "touchy" back shows that the override bound
	// by BindWithToString is still in place and the object still works.
	EXPECT_EQ(_conversion.ToString().GetValue(), String("touchy")) << "the object works on once its code does";
}

// The host looks for the conversion that serves a type through each entry's QuerySupportedDataTypes:
// one that throws serves nothing.
TEST_F(ThrowingConversion, TheHostPassesOverAConversionWhoseQueryThrows)
{
	// Registered with this fixture as owner, so the fixture's TearDown removes it again.
	host::AddRegistryValue(voduv::UICONVERSIONS_REGISTRY_ID, "test.touchy", _conversion, this);
	const voduv::DataType type(&FragileType());
	std::string entry, error;
	// With nothing armed, the query reports test.fragile, so this entry is found.
	EXPECT_TRUE(host::FindUiConversion(type, &entry, &error));
	EXPECT_EQ(entry, "test.touchy");
	g_trip = Trip::QuerySupportedDataTypes;
	// With the query armed, the host skips the entry whose query threw. Its error names the type
	// id passed to StaticDataType in FragileType, and the throw itself is the only console line.
	EXPECT_FALSE(host::FindUiConversion(type, &entry, &error));
	EXPECT_EQ(error, "no UI conversion serves test.fragile");
	EXPECT_EQ(Lines(), std::vector<std::string>{"UiConversionInterface::QuerySupportedDataTypes failed: broken on purpose"});
}
} // namespace
