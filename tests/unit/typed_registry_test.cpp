// The host's typed registry and the SDK's look-ups: resolution of declarations by id (once, also
// when threads race for it), the accessor's cache, built-in types, a host whose table is too old
// to have a typed service, and typed values.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/memory/allocator.h"
#include "host/typed/typed_registry.h"
#include "sdk/data.h"
#include "sdk/datatype.h"
#include "sdk/datatype_ops.h"
#include "splvis/meindatatype/meindatatype.h"

namespace
{
// The value type the local module's definition describes; a fresh value built through its
// operations holds v = 0.5, since Construct runs the default member initialiser.
struct Plain
{
	Float64 v = 0.5;
};

// Hooks that DataTypeOperations<Plain, PlainOps> turns into the function table handed to _record.
// Equality and hashing look only at v, and Compare answers EQUAL for any pair, so every value
// check in these tests rests on v alone.
struct PlainOps
{
	static constexpr Bool kBitwise = true;
	static constexpr const char* kClassName = "Plain";
	// Both constructors build in storage the caller owns and has already sized and aligned for
	// Plain.
	static void Construct(void* p) { ::new (p) Plain(); }
	static void CopyConstruct(void* p, const Plain& s) { ::new (p) Plain(s); }
	static voduv::Result<void> Assign(Plain& d, const Plain& s)
	{
		d = s;
		return voduv::OK();
	}
	static Bool IsEqual(const Plain& a, const Plain& b, voduv::EQUALITY) { return a.v == b.v; }
	static voduv::COMPARERESULT Compare(const Plain&, const Plain&) { return voduv::COMPARERESULT::EQUAL; }
	// A copy holding 2.0 must therefore hash to HashFloat64(2.0), which is what the value test
	// expects.
	static UInt64 GetHashCode(const Plain& p) { return voduv::HashFloat64(p.v); }
	static voduv::Result<void> Describe(voduv::DataSerializeInterface&) { return voduv::OK(); }
};

using PlainOperations = voduv::DataTypeOperations<Plain, PlainOps>;

// A small module of its own: a unit with one definition (its init callback counted, optionally
// slow, optionally failing) and a module entity with one declaration of the same id.
std::atomic<int> g_initRuns{0};
// Read by InitLocal on each run; SetUp resets it so a failing test cannot leak a refusal into the
// next one.
bool g_initFails = false;
// Points at the current fixture's _record only between SetUp and TearDown; InitLocal dereferences
// it, so the init callback must not run outside that window.
voduv::StaticDataType* g_localRecord = nullptr;

// The definition's init callback: it counts the run, sleeps, then either refuses with an
// illegal-state error or answers a global reference to the fixture's record.
voduv::Result<voduv::DataType> InitLocal(const voduv::DataTypeDefinition&, const void*)
{
	++g_initRuns;
	// Long enough for racing threads to pile up on the first resolution.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	if (g_initFails)
		return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "refused");
	// The tests expect the record to carry GLOBALLY_REFERENCED once this has been answered.
	return voduv::MakeGlobalDataTypeReference(g_localRecord->record);
}

// Counted from every thread that resolves at once.
std::atomic<int> g_initialiserCalls{0};
// Installed as the module record's initialiser, so a declaration whose cache is already filled is
// read without coming here; the tests tell a cache read from a resolution by this count.
Int32 CountingInitialiser(const void** cache, const voduv::Id* id)
{
	++g_initialiserCalls;
	return host::ResolveTypedDeclaration(cache, id);
}

// Members are built in declaration order, and later ones take earlier ones by reference: _unit and
// _moduleDefinition need _moduleRecord, _declaration needs _module and _unit, _record needs
// &_module. Reordering the fields would hand them unbuilt objects.
class LocalModule : public ::testing::Test
{
protected:
	void SetUp() override
	{
		host::InitHost();
		host::ClearConsole();
		g_initRuns = 0;
		g_initFails = false;
		g_initialiserCalls = 0;
		g_localRecord = &_record;
		// The counting initialiser is in place before the record is attached, so no resolution
		// through the attached record bypasses the counter.
		_moduleRecord.initialiser = &CountingInitialiser;
		host::AttachModuleRecord(&_moduleRecord);
	}
	void TearDown() override
	{
		// The record is detached while g_localRecord still points at _record, and only then is the
		// pointer cleared.
		host::DetachModuleRecord(&_moduleRecord);
		g_localRecord = nullptr;
	}

	voduv::ModuleRecord _moduleRecord;
	// The unit belongs to this test's module record under the name "local".
	voduv::TranslationUnitEntity _unit{_moduleRecord, "local"};
	voduv::ModuleEntity _module;
	// The declaration uses the same id as _definition, which is how a look-up of the declaration
	// finds InitLocal.
	voduv::DeclarationEntity _declaration{_module, _unit, "test.local.plain"};
	// Size and alignment come from Plain, and the function table from PlainOperations; the record
	// names _module as its owner.
	voduv::StaticDataType _record{"test.local.plain", sizeof(Plain), alignof(Plain), voduv::VALUEKIND::INT_SIZE_OR_LESS,
		PlainOperations::kFunctions, "Plain", &_module, false};
	voduv::DataTypeDefinition _definition{_unit, "test.local.plain", &InitLocal};
	voduv::ModuleDefinition _moduleDefinition{_moduleRecord, _module, _unit, "test.local"};
};

// The first look-up calls the initialiser and the init callback once each. The second answers the
// same record with both counters unchanged, and no critical line is left counted.
TEST_F(LocalModule, TheAccessorResolvesOnceAndThenReadsItsCache)
{
	voduv::Result<voduv::DataType> first = voduv::ResolveDataType(_moduleRecord, _declaration);
	ASSERT_TRUE(first.IsSuccess());
	EXPECT_EQ(first.GetValue().GetPointer(), &_record.record);
	EXPECT_EQ(g_initialiserCalls, 1);
	EXPECT_EQ(g_initRuns, 1);
	EXPECT_TRUE(_record.record.HasKind(voduv::VALUEKIND::GLOBALLY_REFERENCED));

	voduv::Result<voduv::DataType> second = voduv::ResolveDataType(_moduleRecord, _declaration);
	EXPECT_EQ(second.GetValue().GetPointer(), &_record.record);
	EXPECT_EQ(g_initialiserCalls, 1) << "a second use reads the cache";
	EXPECT_EQ(g_initRuns, 1);
	EXPECT_EQ(host::CountCriticalLines(), 0u) << "no second pinning of the record";
}

// Each thread counts itself ready and spins until all eight are, so their look-ups start together;
// with the callback's 20 ms sleep the others arrive while the first is still resolving. Only the
// init runs are required to be one, not the initialiser calls.
TEST_F(LocalModule, ThreadsResolvingAtOnceRunTheInitCallbackOnce)
{
	constexpr int kThreads = 8;
	std::atomic<int> ready{0};
	std::vector<const void*> seen(kThreads, nullptr);
	std::vector<std::thread> threads;
	for (int i = 0; i < kThreads; ++i)
		threads.emplace_back([&, i] {
			++ready;
			while (ready.load() < kThreads)
				std::this_thread::yield();
			// Each thread writes only its own slot of seen, so the vector needs no lock.
			seen[static_cast<size_t>(i)] = voduv::ResolveDataType(_moduleRecord, _declaration).GetValue().GetPointer();
		});
	for (auto& t : threads)
		t.join();
	EXPECT_EQ(g_initRuns, 1);
	for (const void* p : seen)
		EXPECT_EQ(p, &_record.record);
	EXPECT_EQ(host::CountCriticalLines(), 0u) << "the record is pinned once";
}

// A refusal still yields success, holding the empty type whose id is "none". The cache stays null,
// so the next look-up calls the initialiser again (2 calls), yet the refused callback is not run
// again (1 run).
TEST_F(LocalModule, ADefinitionWhoseInitFailsStaysUnresolvedAndIsNotRunAgain)
{
	g_initFails = true;
	voduv::Result<voduv::DataType> r = voduv::ResolveDataType(_moduleRecord, _declaration);
	ASSERT_TRUE(r.IsSuccess()) << "never an error";
	EXPECT_TRUE(r.GetValue().IsEmpty());
	EXPECT_STREQ(r.GetValue().GetId().GetCString(), "none");
	(void)voduv::ResolveDataType(_moduleRecord, _declaration);
	EXPECT_EQ(g_initRuns, 1);
	EXPECT_EQ(g_initialiserCalls, 2) << "an unresolved declaration asks again";
	EXPECT_EQ(voduv::LoadDeclarationCache(&_declaration.cache), nullptr);
}

// A look-up by id runs the definition's init once and also fills the matching declaration's cache.
// An unknown id answers null, and resolving it returns 0 with the cache left null.
TEST_F(LocalModule, FindingATypeByIdResolvesItsDefinitionAndItsDeclarations)
{
	const voduv::DataTypeImpl* found = host::FindTypedDataType(voduv::Id("test.local.plain"));
	EXPECT_EQ(found, &_record.record);
	EXPECT_EQ(voduv::LoadDeclarationCache(&_declaration.cache), &_record.record);
	EXPECT_EQ(host::FindTypedDataType(voduv::Id("test.local.nothing")), nullptr);
	const void* cache = nullptr;
	const voduv::Id unknown("test.local.nothing");
	EXPECT_EQ(host::ResolveTypedDeclaration(&cache, &unknown), 0);
	EXPECT_EQ(cache, nullptr);
	EXPECT_EQ(g_initRuns, 1);
}

// Each case gives the id, the size in bytes and the expected kind bits. Every built-in is also
// expected to carry one further bit shared by all three and to have no owning module; an unknown
// id answers the empty type.
TEST(TypedBuiltins, TheHostKnowsFloat64AnArrayOfVectorAndTheEmptyType)
{
	host::InitHost();
	struct Case
	{
		const char* id;
		Int size;
		UInt64 kind;
	};
	const Case cases[] = {
		{"float64", 8, 0x1000000000ull | 0x1ull},
		{"array<vector>", 24, 0x4ull},
		{"none", 0, 0x1ull},
	};
	for (const Case& c : cases)
	{
		const voduv::DataType t = voduv::FindDataType(voduv::Id(c.id));
		ASSERT_NE(t.GetPointer(), nullptr) << c.id;
		EXPECT_STREQ(t.GetId().GetCString(), c.id);
		EXPECT_EQ(t->size, c.size) << c.id;
		EXPECT_EQ(static_cast<UInt64>(t->GetValueKind()), c.kind | 0x800000000000ull) << c.id;
		EXPECT_EQ(t->module, nullptr);
	}
	EXPECT_TRUE(voduv::FindDataType(voduv::Id("no.such.type")).IsEmpty());
}

// The host's own types print their values, as print shows a parameter of the same kind; a null
// value is "nullptr" for them too.
TEST(TypedBuiltins, ToStringOfTheHostsTypesIsTheValue)
{
	host::InitHost();
	// Taken before any value is made, so that after the loop every element, array and string the
	// cases allocated must have been freed again.
	const int64_t live = host::GetAllocatorStats().liveBlocks;
	struct Case
	{
		const char* id;
		std::function<void(void*)> set;
		std::string text;
	};
	const Case cases[] = {
		{"float64", [](void*) {}, "0"},
		{"float64", [](void* p) { *static_cast<Float64*>(p) = -2.5; }, "-2.5"},
		{"array<vector>", [](void*) {}, "[]"},
		{"array<vector>",
			[](void* p) {
				// The value's storage is cast to the array the type holds. A failing ASSERT
				// returns from this lambda only, and the text comparison then shows the
				// difference.
				auto& a = *static_cast<voduv::BaseArray<Vector>*>(p);
				ASSERT_TRUE(a.Append(Vector(1, 2, 3)).IsSuccess());
				ASSERT_TRUE(a.Append(Vector(0, 0.5, -4)).IsSuccess());
			},
			"[(1, 2, 3), (0, 0.5, -4)]"},
		{"string", [](void*) {}, "\"\""},
		{"string", [](void* p) { *static_cast<String*>(p) = String("say \"hi\"\n"); }, "\"say \\\"hi\\\"\\n\""},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.text);
		voduv::Data v;
		ASSERT_TRUE(v.Init(voduv::FindDataType(voduv::Id(c.id))).IsSuccess());
		c.set(v.GetPointer());
		EXPECT_EQ(v.ToString().GetStdString(), c.text);
		const voduv::DataTypeImpl* t = v.GetType().GetPointer();
		// Calling the type's toString with a null value answers "nullptr", for every case.
		EXPECT_EQ(t->functions->toString(t, nullptr, nullptr).GetStdString(), "nullptr");
	}
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
}

// A host built before the typed service: its table ends before the service's entry.
TEST(TypedBuiltins, AnOlderTableMeansNoTypedHostAndEveryLookUpGivesTheEmptyType)
{
	host::InitHost();
	// Copy of the live table with size cut to end where typed begins, so a reader that honours
	// size treats typed as absent.
	HostTable older = *host::GetHostTable();
	older.size = static_cast<Int32>(offsetof(HostTable, typed));
	older.typed = reinterpret_cast<TypedService*>(0x10); // beyond the table: never read
	sdk::InitOS(&older);
	// With no typed host, FindDataType answers the SDK's empty type even for a built-in id.
	EXPECT_EQ(sdk::TypedHost(), nullptr);
	const voduv::DataType t = voduv::FindDataType(voduv::Id("float64"));
	EXPECT_TRUE(t.IsEmpty());
	EXPECT_EQ(t, voduv::GetEmptyDataType());

	// A type that describes a float64 member describes it as the empty type.
	class Sink : public voduv::DataSerializeInterface
	{
	public:
		voduv::Result<void> DescribeElement(const char*, const voduv::DataType& type, Int, const voduv::ArrayAdapter*, UInt32) override
		{
			id = type.GetId().GetCString();
			return voduv::OK();
		}
		// Keeps only the id of the last element described.
		std::string id;
	} sink;
	EXPECT_TRUE(kmw::MeinDataType::Describe(sink).IsSuccess());
	EXPECT_EQ(sink.id, "none");

	// The host's own empty type and this SDK's are the same type: types are matched by id.
	host::InitHost();
	// After the host is initialised again, the empty type it provides compares equal to the one
	// obtained without it.
	EXPECT_EQ(voduv::GetEmptyDataType(), t);
	EXPECT_NE(voduv::GetEmptyDataType().GetPointer(), nullptr);
}

// The values live in an inner scope so they are all destroyed before the live-block count is
// compared.
TEST_F(LocalModule, TypedValuesCopyCompareAndFreeThroughTheirTypes)
{
	const int64_t live = host::GetAllocatorStats().liveBlocks;
	{
		const voduv::DataType plain = voduv::FindDataType(voduv::Id("test.local.plain"));
		const voduv::DataType float64 = voduv::FindDataType(voduv::Id("float64"));
		voduv::Data a, b, c;
		ASSERT_TRUE(a.Init(plain).IsSuccess());
		static_cast<Plain*>(a.GetPointer())->v = 2.0;
		ASSERT_TRUE(b.CopyFrom(a).IsSuccess());
		EXPECT_NE(b.GetPointer(), a.GetPointer());
		EXPECT_TRUE(b.IsEqual(a, voduv::EQUALITY::DEEP));
		// Equal to the hash of the copied v, because PlainOps hashes v alone.
		EXPECT_EQ(b.GetHashCode(), voduv::HashFloat64(2.0));

		ASSERT_TRUE(c.Init(float64).IsSuccess());
		// A float64 value and a Plain value are unequal and incomparable.
		EXPECT_FALSE(c.IsEqual(a, voduv::EQUALITY::SHALLOW)) << "values of different types differ";
		EXPECT_EQ(c.Compare(a), voduv::COMPARERESULT::INCOMPARABLE);
		ASSERT_TRUE(c.CopyFrom(a).IsSuccess()) << "a copy takes the source's type";
		EXPECT_EQ(c.GetType(), plain);

		// After the move, b holds nothing and prints "nullptr", while the moved-to value still
		// equals a.
		voduv::Data moved(std::move(b));
		EXPECT_TRUE(b.IsEmpty());
		EXPECT_EQ(b.ToString().GetStdString(), "nullptr");
		EXPECT_TRUE(moved.IsEqual(a, voduv::EQUALITY::SHALLOW));

		// Every allocation from the first on fails, so the copy fails and d is left empty rather
		// than half-built.
		host::FailFromNth(1);
		voduv::Data d;
		voduv::Result<void> r = d.CopyFrom(a);
		host::ClearFaultInjection();
		EXPECT_TRUE(r.IsError());
		EXPECT_TRUE(d.IsEmpty());

		voduv::Data empty;
		EXPECT_TRUE(empty.Init(voduv::GetEmptyDataType()).IsError()) << "the empty type has no values";
		EXPECT_TRUE(empty.IsEmpty());
	}
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
}
} // namespace
