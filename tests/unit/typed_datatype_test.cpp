// The typed data types of MeinDataType and the spline visualisation, in process: their records and
// member descriptions, and their operation tables called the way the host calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/memory/allocator.h"
#include "host/typed/describe_sink.h"
#include "host/typed/typed_registry.h"
#include "sdk/datatype.h"
#include "splvis/meindatatype/meindatatype.h"
#include "splvis/splinevis.h"

// The static records of the two units.
extern voduv::StaticDataType g_meinDataTypeRecord;
// Tests compare the addresses that type lookups return with the record member of these two
// statics.
extern voduv::StaticDataType g_splineVisRecord;

namespace
{
using voduv::COMPARERESULT;
using voduv::DataTypeImpl;
using voduv::EQUALITY;
using voduv::PointerSlot;
using voduv::VALUEKIND;

// Kept as UInt64 so they can be OR'ed together and compared with the value kind cast to UInt64.
constexpr UInt64 kGlobal = static_cast<UInt64>(VALUEKIND::GLOBALLY_REFERENCED);
constexpr UInt64 kOrdered = static_cast<UInt64>(VALUEKIND::ORDERED);
// The count word a record is expected to hold once its declaration has been resolved.
constexpr Int64 kPinnedWord = 0x3ffffffffffffffll * 16;

// Resolves this process's declarations through the host's typed registry.
class TypedTypes : public ::testing::Test
{
protected:
	// Points the module's initialiser at the host resolver, keeping the old one for TearDown, and
	// takes the live-block baseline last so the set-up's own allocations do not count as leaks.
	void SetUp() override
	{
		host::InitHost();
		host::ClearFaultInjection();
		host::ClearConsole();
		host::AttachModuleRecord(&g_voduv);
		_previous = g_voduv.initialiser;
		g_voduv.initialiser = &host::ResolveTypedDeclaration;
		_liveBefore = host::GetAllocatorStats().liveBlocks;
	}
	// Undoes SetUp: the initialiser is restored before the module record is detached.
	void TearDown() override
	{
		host::ClearFaultInjection();
		g_voduv.initialiser = _previous;
		host::DetachModuleRecord(&g_voduv);
	}

	// Both go through GetDataType, so the first call in the process resolves the declaration and
	// later calls read the cache.
	static const DataTypeImpl& Mein() { return *voduv::GetDataType<kmw::MeinDataType>().GetValue().GetPointer(); }
	static const DataTypeImpl& SplineVis() { return *voduv::GetDataType<iSplineVisDataType>().GetValue().GetPointer(); }
	// Zero when every block allocated since SetUp has been freed again.
	int64_t Leaked() const { return host::GetAllocatorStats().liveBlocks - _liveBefore; }

	voduv::DeclarationInitialiser _previous = nullptr;
	int64_t _liveBefore = 0;
};

// The record as the Part's table gives it; its kind gains GLOBALLY_REFERENCED exactly when the
// declaration is resolved (a process that resolved it in an earlier test shows the after state).
struct RecordCase
{
	voduv::StaticDataType* record;
	const char* id;
	const char* typeName;
	UInt64 ownKind;
	// Resolves the type through GetDataType, which is what brings about the resolved state checked
	// afterwards.
	std::function<const DataTypeImpl&()> resolve;
	// Expected name, type id, byte offset, flags and adapter presence of the single member that
	// describe reports.
	std::string memberName;
	std::string memberType;
	Int memberOffset;
	UInt32 memberFlags;
	bool memberAdapter;
};

TEST_F(TypedTypes, RecordsReadAsDeclaredBeforeAndAfterTheFirstResolution)
{
	// MeinDataType's one member is a float64 _value at offset 8 with no flags; the spline
	// visualisation's is the _points array at offset 0, with flags set and an array adapter.
	const RecordCase cases[] = {
		{&g_meinDataTypeRecord, "net.kolmworks.datatype.meindatatype", "kmw::MeinDataType", kOrdered, Mein, "_value", "float64", 8, 0, false},
		{&g_splineVisRecord, "net.kolmworks.datatype.splinevis", "iSplineVisDataType", 0, SplineVis, "_points", "array<vector>", 0, 0x800,
			true},
	};
	for (const RecordCase& c : cases)
	{
		SCOPED_TRACE(c.id);
		const DataTypeImpl& r = c.record->record;
		const voduv::DataTypeDefinition* definition = host::FindTypedDefinition(voduv::Id(c.id));
		ASSERT_NE(definition, nullptr);
		// Which branch applies depends on test order, since a resolution persists for the rest of
		// the process.
		const bool resolvedBefore = definition->value.GetPointer() != nullptr;
		EXPECT_EQ(static_cast<UInt64>(r.GetValueKind()), c.ownKind | (resolvedBefore ? kGlobal : 0));
		// The count is only known to be 0 while the declaration is still unresolved.
		if (!resolvedBefore)
		{
			EXPECT_EQ(c.record->count, 0);
		}

		// Resolving must hand back the very record, register it in the definition, add
		// GLOBALLY_REFERENCED and set the count word.
		const DataTypeImpl& resolved = c.resolve();
		EXPECT_EQ(&resolved, &r);
		EXPECT_EQ(definition->value.GetPointer(), &r);
		EXPECT_EQ(static_cast<UInt64>(r.GetValueKind()), c.ownKind | kGlobal);
		EXPECT_EQ(c.record->count, kPinnedWord);
		EXPECT_STREQ(r.id.GetCString(), c.id);
		EXPECT_STREQ(r.typeName, c.typeName);
		EXPECT_EQ(r.size, 48);
		EXPECT_EQ(r.alignment, 8);
		EXPECT_EQ(r.underlying.GetPointer(), nullptr);
		EXPECT_EQ(r.second.GetPointer(), nullptr);
		EXPECT_EQ(r.third.GetPointer(), nullptr);
		ASSERT_NE(r.module, nullptr);
		EXPECT_STREQ(r.module->id.GetCString(), "com.Kolmworks.Tarvo");

		std::vector<host::DescribedMember> members;
		ASSERT_TRUE(host::DescribeDataType(r, members).IsSuccess());
		ASSERT_EQ(members.size(), 1u);
		EXPECT_EQ(members[0].name, c.memberName);
		EXPECT_EQ(members[0].typeId, c.memberType);
		EXPECT_EQ(members[0].offset, c.memberOffset);
		EXPECT_EQ(members[0].flags, c.memberFlags);
		EXPECT_EQ(members[0].hasAdapter, c.memberAdapter);
	}
}

int g_initialiserCalls = 0;
// Counts each call and then resolves as usual, so lookups keep working while being counted.
Int32 CountingInitialiser(const void** cache, const voduv::Id* id)
{
	++g_initialiserCalls;
	return host::ResolveTypedDeclaration(cache, id);
}

TEST_F(TypedTypes, ASecondGetDataTypeReadsTheCacheWithoutAskingTheHost)
{
	g_voduv.initialiser = &CountingInitialiser;
	g_initialiserCalls = 0;
	const voduv::Result<voduv::DataType> first = voduv::GetDataType<kmw::MeinDataType>();
	// At most once: an earlier test of this process may have resolved it already.
	EXPECT_LE(g_initialiserCalls, 1);
	// The count after the first lookup is the baseline; the second lookup must not add to it.
	const int calls = g_initialiserCalls;
	const voduv::Result<voduv::DataType> second = voduv::GetDataType<kmw::MeinDataType>();
	EXPECT_EQ(g_initialiserCalls, calls);
	EXPECT_TRUE(first.IsSuccess());
	EXPECT_EQ(first.GetValue().GetPointer(), &g_meinDataTypeRecord.record);
	EXPECT_EQ(second.GetValue().GetPointer(), &g_meinDataTypeRecord.record);
}

// A stream that refuses every member: describe hands its error back unchanged.
class RefusingStream : public voduv::DataSerializeInterface
{
public:
	// Every member description is refused with one fixed error, which the test expects back equal,
	// neither wrapped nor replaced.
	voduv::Result<void> DescribeElement(const char*, const voduv::DataType&, Int, const voduv::ArrayAdapter*, UInt32) override
	{
		return voduv::IllegalArgumentError(SourceLocation{"stream", 7}, "refused");
	}
};

TEST_F(TypedTypes, DescribeReturnsTheStreamsErrorUnchanged)
{
	for (const DataTypeImpl* t : {&Mein(), &SplineVis()})
	{
		RefusingStream stream;
		voduv::Result<void> r = t->functions->describe(t, stream);
		ASSERT_TRUE(r.IsError());
		EXPECT_EQ(r.GetError(), voduv::IllegalArgumentError(SourceLocation{"stream", 7}, "refused"));
	}
}

// ---- MeinDataType ----------------------------------------------------------------------------------

kmw::MeinDataType Read(const void* p)
{
	// The element's bytes are copied into a local so its fields can be read with their declared
	// types.
	kmw::MeinDataType v;
	std::memcpy(static_cast<void*>(&v), p, sizeof(v));
	return v;
}

TEST_F(TypedTypes, MeinConstructFillsEveryElementWithADefaultValue)
{
	const DataTypeImpl& t = Mein();
	// Three 48-byte elements; every byte starts at 0xab, so any byte that construct leaves alone
	// would show. _value sits at offset 8, so bytes 1 to 7 lie between the first byte and it.
	alignas(8) unsigned char buffer[144];
	std::memset(buffer, 0xab, sizeof(buffer));
	t.functions->construct(&t, buffer, 48, 3);
	for (int i = 0; i < 3; ++i)
	{
		const unsigned char* e = buffer + 48 * i;
		EXPECT_EQ(e[0], 'A');
		EXPECT_EQ(e[40], 'Z');
		const kmw::MeinDataType v = Read(e);
		EXPECT_EQ(v._value, 1.23);
		EXPECT_EQ(v._gradient, nullptr);
		EXPECT_EQ(v._spline, nullptr);
		EXPECT_EQ(v._scalar, 0.0);
		// Padding is zero too: the storage is cleared before the constructor runs.
		for (int b = 1; b < 8; ++b)
			EXPECT_EQ(e[b], 0) << "byte " << b;
	}
}

TEST_F(TypedTypes, RangeEntriesWithACountOfZeroDoNothing)
{
	for (const DataTypeImpl* t : {&Mein(), &SplineVis()})
	{
		// The buffers hold only pattern bytes and no constructed values, so any entry that touched
		// an element with a count of zero would change dst's bytes.
		alignas(8) unsigned char dst[96], src[96], before[96];
		std::memset(dst, 0x5a, sizeof(dst));
		std::memset(src, 0x3c, sizeof(src));
		std::memcpy(before, dst, sizeof(dst));
		t->functions->construct(t, dst, 48, 0);
		t->functions->destruct(t, dst, 48, 0);
		t->functions->copyConstruct(t, dst, 48, src, 48, 0);
		t->functions->assign(t, dst, 48, src, 48, 0);
		EXPECT_TRUE(t->functions->copyAssign(t, dst, 48, src, 48, 0).IsSuccess());
		EXPECT_EQ(std::memcmp(dst, before, sizeof(dst)), 0) << t->typeName;
	}
	EXPECT_EQ(Leaked(), 0);
}

TEST_F(TypedTypes, MeinEqualityCompareAndHashesFollowTheValuesOperators)
{
	const DataTypeImpl& t = Mein();
	// def is the default value, whose _value is 1.23 as the construct test shows; twoAgain is made
	// the same way as two.
	const kmw::MeinDataType def, one(1.0), two(2.0), v123(1.23), twoAgain(2.0);
	struct Case
	{
		const kmw::MeinDataType* a;
		const kmw::MeinDataType* b;
		COMPARERESULT order;
		bool equal;
	};
	// Each case gives the expected compare result and the expected isEqual answer, which must be
	// the same for shallow and deep equality.
	const Case cases[] = {
		{&def, &two, COMPARERESULT::LESS, false},
		{&two, &def, COMPARERESULT::GREATER, false},
		// Same _scalar: ordered neither way, so compare says 0 while equality says they differ.
		{&one, &two, COMPARERESULT::EQUAL, false},
		{&two, &twoAgain, COMPARERESULT::EQUAL, true},
		{&def, &def, COMPARERESULT::EQUAL, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.a->_value << " vs " << c.b->_value);
		EXPECT_EQ(t.functions->compare(&t, c.a, c.b), c.order);
		EXPECT_EQ(t.functions->isEqual(&t, c.a, c.b, EQUALITY::SHALLOW), c.equal);
		EXPECT_EQ(t.functions->isEqual(&t, c.a, c.b, EQUALITY::DEEP), c.equal);
	}
	// The hash is _value's alone: a default value and one made from 1.23 hash alike, unequal as they are.
	EXPECT_FALSE(t.functions->isEqual(&t, &def, &v123, EQUALITY::SHALLOW));
	EXPECT_EQ(t.functions->getHashCode(&t, &def), t.functions->getHashCode(&t, &v123));
	EXPECT_EQ(t.functions->getHashCode(&t, &def), voduv::HashFloat64(1.23));
	// The unique hash pairs the hash of _value with 0 as its second word.
	const voduv::UniqueHash u = t.functions->getUniqueHash(&t, &v123);
	EXPECT_EQ(u, (voduv::UniqueHash{voduv::HashFloat64(1.23), 0}));
	EXPECT_NE(t.functions->getHashCode(&t, &one), t.functions->getHashCode(&t, &two));
}

TEST_F(TypedTypes, ToStringIsNullptrOrTheAddressNeverTheContents)
{
	for (const DataTypeImpl* t : {&Mein(), &SplineVis()})
	{
		EXPECT_EQ(t->functions->toString(t, nullptr, nullptr).GetStdString(), "nullptr");
		// a and b are made the same way, so their strings can only differ through their addresses.
		void* a = t->functions->create(t).GetValue();
		void* b = t->functions->create(t).GetValue();
		ASSERT_NE(a, nullptr);
		ASSERT_NE(b, nullptr);
		ASSERT_TRUE(t->functions->isEqual(t, a, a, EQUALITY::DEEP));
		const std::string ta = t->functions->toString(t, a, nullptr).GetStdString();
		EXPECT_EQ(ta, voduv::HexToString(reinterpret_cast<uintptr_t>(a), true, true, 0).GetStdString());
		EXPECT_NE(ta, t->functions->toString(t, b, nullptr).GetStdString());
		// The instances are put into slots so that freeSlot can release them.
		PointerSlot sa = a, sb = b;
		t->functions->freeSlot(t, &sa);
		t->functions->freeSlot(t, &sb);
	}
	EXPECT_EQ(Leaked(), 0);
}

// Assign within one buffer of 8 elements: the result is that of assigning destination element i
// from source element i as the source was before the call, first to last. Positions and strides
// are in bytes.
struct OverlapCase
{
	const char* name;
	Int dst;
	Int dstStride;
	Int src;
	Int srcStride;
	Int count;
};

// The copy of the source is made only where assigning in place could overwrite an element before
// it is read: other strides, or elements closer than their size, unless there is one element.
TEST_F(TypedTypes, MeinAssignOfOverlappingRangesCopiesTheSourceAsItWas)
{
	// Example, "one element up": elements 1 to 3 must end up holding 10, 11 and 12; copying front
	// to back in place would give 10, 10, 10, and the case expects no allocation, so the right
	// result must come without a temporary copy.
	const DataTypeImpl& t = Mein();
	struct Case
	{
		OverlapCase range;
		bool throughCopy;
	};
	// "stride 0 twice, 8 bytes up" writes both elements to byte 8 from byte 0, so bytes 8 to 55
	// end up as the first element was; a copy is expected there.
	const Case cases[] = {
		{{"one element up", 48, 48, 0, 48, 3}, false},
		{{"one element down", 0, 48, 48, 48, 3}, false},
		{{"one element up, both reversed", 144, -48, 96, -48, 3}, false},
		{{"one element down, both reversed", 96, -48, 144, -48, 3}, false},
		{{"same start, other strides", 0, 48, 0, 96, 3}, true},
		{{"destination stride larger, overlapping part-way", 48, 96, 0, 48, 3}, true},
		{{"reversed destination", 144, -48, 0, 48, 4}, true},
		{{"reversed source", 0, 48, 144, -48, 4}, true},
		{{"reversed source, the last element read where the second was written", 0, 48, 144, -48, 3}, true},
		{{"by part of an element", 8, 48, 0, 48, 3}, false},
		{{"same start and stride", 48, 48, 48, 48, 3}, false},
		{{"disjoint, other strides", 0, 48, 192, 96, 2}, false},
		{{"touching, other strides", 0, 48, 96, 96, 2}, false},
		{{"stride 0 twice, 8 bytes up", 8, 0, 0, 0, 2}, true},
		{{"stride 0 twice, 8 bytes down", 0, 0, 8, 0, 2}, true},
		{{"elements closer than their size", 8, 8, 0, 8, 3}, true},
		{{"one element, other strides, by part of it", 8, 48, 0, 96, 1}, false},
		{{"one element, stride 0, by part of it", 8, 0, 0, 0, 1}, false},
	};
	for (const Case& k : cases)
	{
		const OverlapCase& c = k.range;
		SCOPED_TRACE(c.name);
		alignas(8) unsigned char buffer[48 * 8];
		// Element i holds the value 10 + i, so each element's bytes differ from every other's.
		for (int i = 0; i < 8; ++i)
		{
			const kmw::MeinDataType v(10.0 + i);
			std::memcpy(buffer + 48 * i, static_cast<const void*>(&v), 48);
		}
		unsigned char before[sizeof(buffer)], wanted[sizeof(buffer)];
		std::memcpy(before, buffer, sizeof(buffer));
		std::memcpy(wanted, buffer, sizeof(buffer));
		// wanted is built from the untouched snapshot one element at a time, in order, so with a
		// destination stride of 0 the last write wins.
		for (Int i = 0; i < c.count; ++i)
			std::memcpy(wanted + c.dst + c.dstStride * i, before + c.src + c.srcStride * i, 48);

		// The allocation count tells whether assign went through a copy: one allocation if so,
		// none otherwise.
		const int64_t allocations = host::GetAllocatorStats().totalAllocations;
		t.functions->assign(&t, buffer + c.dst, c.dstStride, buffer + c.src, c.srcStride, c.count);
		EXPECT_EQ(host::GetAllocatorStats().totalAllocations - allocations, k.throughCopy ? 1 : 0);
		// ASSERT stops at the first differing byte instead of reporting all the rest.
		for (Int b = 0; b < Int(sizeof(buffer)); ++b)
			ASSERT_EQ(buffer[b], wanted[b]) << "byte " << b;
	}
	EXPECT_EQ(Leaked(), 0);
}

TEST_F(TypedTypes, SplineVisAssignOfOverlappingRangesCopiesTheSourcesPointsAsTheyWere)
{
	const DataTypeImpl& t = SplineVis();
	const OverlapCase cases[] = {
		{"one element up", 48, 48, 0, 48, 3},
		{"one element down", 0, 48, 48, 48, 3},
		{"one element up, both reversed", 144, -48, 96, -48, 3},
		{"one element down, both reversed", 96, -48, 144, -48, 3},
		{"same start, other strides", 0, 48, 0, 96, 3},
		{"reversed destination", 144, -48, 0, 48, 4},
		{"disjoint, other strides", 0, 48, 192, 96, 2},
	};
	for (const OverlapCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		alignas(8) unsigned char buffer[48 * 8];
		// All eight elements are constructed first, since assign works on constructed values, and
		// each then gets one point whose x is its own index.
		t.functions->construct(&t, buffer, 48, 8);
		auto at = [&](Int offset) { return reinterpret_cast<iSplineVisDataType*>(buffer + offset); };
		for (int i = 0; i < 8; ++i)
			ASSERT_TRUE(at(48 * i)->_points.Append(Vector(i, 0, 0)).IsSuccess());
		t.functions->assign(&t, buffer + c.dst, c.dstStride, buffer + c.src, c.srcStride, c.count);
		for (Int i = 0; i < c.count; ++i)
		{
			const iSplineVisDataType& d = *at(c.dst + c.dstStride * i);
			ASSERT_EQ(d._points.GetCount(), 1) << "element " << i;
			// The destination's point must have x equal to its source's index: for "reversed
			// destination", elements 3, 2, 1 and 0 get x of 0, 1, 2 and 3.
			EXPECT_EQ(d._points[0].x, static_cast<Float64>((c.src + c.srcStride * i) / 48)) << "element " << i;
		}
		// Destructing all eight frees every point array, so Leaked reaching 0 shows that the
		// arrays replaced by assign were released.
		t.functions->destruct(&t, buffer, 48, 8);
	}
	EXPECT_EQ(Leaked(), 0);
}

// ---- both types: reference counts and slots ----------------------------------------------------------

class TypedTables : public TypedTypes, public ::testing::WithParamInterface<bool>
{
protected:
	// true selects MeinDataType and false the spline visualisation, matching the names given at
	// instantiation.
	const DataTypeImpl& Type() { return GetParam() ? Mein() : SplineVis(); }
};

TEST_P(TypedTables, NAddReferencesThenNReleasesFreeTheInstanceAtTheNth)
{
	const DataTypeImpl& t = Type();
	// For n = 3, the three addReference calls answer true, false, false; two releases keep the
	// block and the third frees it.
	for (int n : {1, 3})
	{
		void* p = t.functions->create(&t).GetValue();
		ASSERT_NE(p, nullptr);
		ASSERT_EQ(*voduv::RefCountWord(p), 0);
		const int64_t live = host::GetAllocatorStats().liveBlocks;
		for (int i = 0; i < n; ++i)
			EXPECT_EQ(t.functions->addReference(&t, p), i == 0) << "reference " << i;
		for (int i = 0; i < n - 1; ++i)
			t.functions->releaseReference(&t, p);
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live) << "still referenced";
		t.functions->releaseReference(&t, p);
		EXPECT_LT(host::GetAllocatorStats().liveBlocks, live) << "freed at the " << n << "-th release";
	}
	EXPECT_EQ(Leaked(), 0);
}

TEST_P(TypedTables, SlotsAreCreatedMovedCopiedAndFreedThroughTheTable)
{
	const DataTypeImpl& t = Type();
	const voduv::DataTypeFunctions& f = *t.functions;

	PointerSlot empty = nullptr;
	f.freeSlot(&t, &empty);
	EXPECT_EQ(empty, nullptr);

	PointerSlot a = reinterpret_cast<PointerSlot>(0x1); // uninitialised storage: overwritten, not freed
	ASSERT_TRUE(f.createInSlot(&t, &a).IsSuccess());
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(f.slotTarget(&t, &a), a);

	PointerSlot b = reinterpret_cast<PointerSlot>(0x1);
	// b gets an instance of its own, and copySlot then copies a into it in place.
	ASSERT_TRUE(f.cloneInSlot(&t, &b, &a).IsSuccess());
	ASSERT_NE(b, nullptr);
	EXPECT_NE(b, a);
	ASSERT_TRUE(f.copySlot(&t, &b, &a).IsSuccess());
	EXPECT_TRUE(f.slotEquality(&t, &a, &a, EQUALITY::DEEP));

	// Move-construct takes the pointer and leaves the source null; onto itself it keeps the value.
	PointerSlot c = reinterpret_cast<PointerSlot>(0x1);
	f.moveConstructSlot(&t, &c, &b);
	EXPECT_EQ(b, nullptr);
	ASSERT_NE(c, nullptr);
	const PointerSlot moved = c;
	f.moveConstructSlot(&t, &c, &c);
	ASSERT_EQ(c, moved);

	// Move-assign frees what the destination held first.
	const int64_t live = host::GetAllocatorStats().liveBlocks;
	// kept remembers a's old instance; moveAssign frees it, takes c's pointer and nulls c.
	PointerSlot kept = a;
	f.moveAssignSlot(&t, &a, &c);
	EXPECT_EQ(c, nullptr);
	EXPECT_NE(a, kept);
	EXPECT_LT(host::GetAllocatorStats().liveBlocks, live);

	// Onto itself it keeps the value.
	const PointerSlot before = a;
	f.moveAssignSlot(&t, &a, &a);
	EXPECT_EQ(a, before);
	EXPECT_EQ(f.slotTarget(&t, &a), before);

	f.freeSlot(&t, &a);
	EXPECT_EQ(a, nullptr);
	EXPECT_EQ(Leaked(), 0);
}

// Every allocation of create, create in slot and clone in slot fails in turn, once and from then
// on: the answer is the out-of-memory error, the slot is null and nothing stays allocated.
TEST_P(TypedTables, OutOfMemoryAtEveryAllocationLeavesTheSlotNullAndNothingBehind)
{
	const DataTypeImpl& t = Type();
	const voduv::DataTypeFunctions& f = *t.functions;
	PointerSlot source = nullptr;
	ASSERT_TRUE(f.createInSlot(&t, &source).IsSuccess());
	const int64_t live = host::GetAllocatorStats().liveBlocks;

	// A spline visualisation value whose gradient or curve cannot be made is still a value (the
	// constructor leaves them null), so a create may succeed with a later allocation failing; a
	// clone of a value that has both may not.
	const bool createMayComplete = &t == &SplineVis();
	struct Entry
	{
		const char* name;
		std::function<voduv::Result<void>(PointerSlot&)> run;
		bool mayComplete;
	};
	const Entry entries[] = {
		{"create",
			[&](PointerSlot& slot) {
				voduv::Result<void*> r = f.create(&t);
				slot = r.IsSuccess() ? r.GetValue() : nullptr;
				return r.IsSuccess() ? voduv::OK() : voduv::Result<void>(r.GetError());
			},
			createMayComplete},
		{"create in slot", [&](PointerSlot& slot) { return f.createInSlot(&t, &slot); }, createMayComplete},
		{"clone in slot", [&](PointerSlot& slot) { return f.cloneInSlot(&t, &slot, &source); }, false},
	};
	for (const Entry& e : entries)
		for (bool persistent : {false, true})
			for (int64_t n = 1;; ++n)
			{
				SCOPED_TRACE(testing::Message() << e.name << (persistent ? ", from the n-th on" : ", the n-th once") << ", n = " << n);
				PointerSlot slot = reinterpret_cast<PointerSlot>(0x1);
				persistent ? host::FailFromNth(n) : host::FailNthOnce(n);
				voduv::Result<void> r = e.run(slot);
				host::ClearFaultInjection();
				// Whether the injected failure was reached during the run decides which branch
				// applies.
				const bool failed = host::InjectedFailures() > 0;
				// A run the failure never reached, or a spline visualisation create that absorbed
				// a failure after its first allocation, must succeed and free back to the
				// baseline; only the first case ends the loop.
				if (!failed || (e.mayComplete && n > 1 && r.IsSuccess()))
				{
					ASSERT_TRUE(r.IsSuccess());
					ASSERT_NE(slot, nullptr);
					f.freeSlot(&t, &slot);
					EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
					if (!failed)
						break;
					continue;
				}
				ASSERT_TRUE(r.IsError());
				EXPECT_EQ(r.GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
				EXPECT_STREQ(r.GetError().GetClassId(), "net.voduv.error.outofmemory");
				EXPECT_EQ(slot, nullptr);
				EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
				ASSERT_LT(n, 100);
			}
	f.freeSlot(&t, &source);
	EXPECT_EQ(Leaked(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothTypes, TypedTables, ::testing::Values(true, false),
	[](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("MeinDataType") : std::string("SplineVis"); });

// ---- spline visualisation -----------------------------------------------------------------------------

iSplineVisDataType* AsSplineVis(PointerSlot p) { return static_cast<iSplineVisDataType*>(p); }

TEST_F(TypedTypes, SplineVisCopyConstructMakesAWholeCopyThatNeverEqualsItsSource)
{
	const DataTypeImpl& t = SplineVis();
	// A value built by its constructor, with a gradient and a curve, as the asserts require.
	iSplineVisDataType src;
	ASSERT_TRUE(src._points.Append(Vector(1, 2, 0)).IsSuccess());
	src._scalar = 4.5;
	ASSERT_NE(src._gradient, nullptr);
	ASSERT_NE(src._spline, nullptr);
	alignas(8) unsigned char storage[48];
	// One element is copy-constructed into raw storage of the element size, 48 bytes.
	t.functions->copyConstruct(&t, storage, 48, &src, 48, 1);
	const iSplineVisDataType& copy = *reinterpret_cast<iSplineVisDataType*>(storage);
	EXPECT_TRUE(copy._points == src._points);
	EXPECT_EQ(copy._scalar, 4.5);
	ASSERT_NE(copy._gradient, nullptr);
	ASSERT_NE(copy._spline, nullptr);
	EXPECT_NE(copy._gradient, src._gradient) << "a gradient of its own";
	EXPECT_NE(copy._spline, src._spline) << "a curve of its own";
	EXPECT_EQ(copy._gradient->GetKnotCount(), src._gradient->GetKnotCount());
	EXPECT_EQ(copy._spline->GetKnotCount(), src._spline->GetKnotCount());
	// Gradient and curve compare by identity.
	EXPECT_FALSE(t.functions->isEqual(&t, &copy, &src, EQUALITY::SHALLOW));
	EXPECT_FALSE(t.functions->isEqual(&t, &copy, &src, EQUALITY::DEEP));
	EXPECT_TRUE(t.functions->isEqual(&t, &src, &src, EQUALITY::SHALLOW));
	EXPECT_TRUE(t.functions->isEqual(&t, &src, &src, EQUALITY::DEEP));
	// Only the copy in storage is destructed by hand; src's destructor runs at scope end.
	t.functions->destruct(&t, storage, 48, 1);
}

TEST_F(TypedTypes, SplineVisCompareAndHashesIssueOneStopEachAndAnswerTheirFixedResults)
{
	const DataTypeImpl& t = SplineVis();
	iSplineVisDataType a, b;
	struct Case
	{
		const char* text;
		std::function<void()> run;
	};
	// compare of a value with itself is still incomparable, and both hash entries report the same
	// missing GetHashCode.
	const Case cases[] = {
		{"Stop: Compare not defined.", [&] { EXPECT_EQ(t.functions->compare(&t, &a, &b), COMPARERESULT::INCOMPARABLE); }},
		{"Stop: Compare not defined.", [&] { EXPECT_EQ(t.functions->compare(&t, &a, &a), COMPARERESULT::INCOMPARABLE); }},
		{"Stop: GetHashCode not defined.", [&] { EXPECT_EQ(t.functions->getHashCode(&t, &a), 0u); }},
		{"Stop: GetHashCode not defined.", [&] { EXPECT_EQ(t.functions->getUniqueHash(&t, &a), (voduv::UniqueHash{0, 0})); }},
	};
	for (const Case& c : cases)
	{
		// Each call is made on a cleared console, so the one critical line must be the one it
		// wrote.
		host::ClearConsole();
		c.run();
		ASSERT_EQ(host::CountCriticalLines(), 1u) << c.text;
		const host::ConsoleLine line = host::GetConsoleLines().back();
		EXPECT_EQ(line.text, c.text);
		EXPECT_TRUE(line.critical);
		EXPECT_NE(line.file.find("splinevis.cpp"), std::string::npos) << line.file;
		EXPECT_GT(line.line, 0);
	}
}

// Copy-assign goes first to last and stops at the first element that cannot be copied whole: the
// middle destination has no gradient to take its source's, so the last is never touched.
TEST_F(TypedTypes, SplineVisCopyAssignStopsAtTheFirstElementThatFails)
{
	const DataTypeImpl& t = SplineVis();
	alignas(8) unsigned char src[48 * 3], dst[48 * 3];
	t.functions->construct(&t, src, 48, 3);
	t.functions->construct(&t, dst, 48, 3);
	auto at = [](unsigned char* buffer, int i) { return reinterpret_cast<iSplineVisDataType*>(buffer + 48 * i); };
	for (int i = 0; i < 3; ++i)
	{
		ASSERT_TRUE(at(src, i)->_points.Append(Vector(i, 0, 0)).IsSuccess());
		at(src, i)->_scalar = 1.0 + i;
		// The destinations' scalars start at -1, so an element that copy-assign touched shows its
		// source's 1, 2 or 3 instead.
		at(dst, i)->_scalar = -1.0;
	}
	Gradient::Free(at(dst, 1)->_gradient);

	// The error kind is out of memory even though the failure comes from the missing destination
	// gradient.
	const voduv::Result<void> r = t.functions->copyAssign(&t, dst, 48, src, 48, 3);
	ASSERT_TRUE(r.IsError());
	EXPECT_EQ(r.GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
	EXPECT_TRUE(at(dst, 0)->_points == at(src, 0)->_points);
	EXPECT_EQ(at(dst, 0)->_scalar, 1.0);
	EXPECT_EQ(at(dst, 2)->_points.GetCount(), 0) << "copied after the failure";
	EXPECT_EQ(at(dst, 2)->_scalar, -1.0) << "copied after the failure";
	t.functions->destruct(&t, src, 48, 3);
	t.functions->destruct(&t, dst, 48, 3);
	EXPECT_EQ(Leaked(), 0);
}

// The copies of entries 5, 17 and 18 answer out of memory when the value's copy could not be made
// whole; the classic copy goes on ignoring it.
TEST_F(TypedTypes, SplineVisCopiesReportOutOfMemoryAtEveryAllocation)
{
	const DataTypeImpl& t = SplineVis();
	const voduv::DataTypeFunctions& f = *t.functions;
	PointerSlot src = nullptr;
	ASSERT_TRUE(f.createInSlot(&t, &src).IsSuccess());
	// The source gets 40 points so that a successful copy can be told apart from the emptied
	// destination.
	for (int i = 0; i < 40; ++i)
		ASSERT_TRUE(AsSplineVis(src)->_points.Append(Vector(i, i, 0)).IsSuccess());
	PointerSlot dst = nullptr;
	ASSERT_TRUE(f.createInSlot(&t, &dst).IsSuccess());
	const int64_t live = host::GetAllocatorStats().liveBlocks;

	struct Entry
	{
		const char* name;
		std::function<voduv::Result<void>()> run;
		bool freshSlot;
	};
	PointerSlot clone = nullptr;
	const Entry entries[] = {
		{"copy-assign", [&] { return f.copyAssign(&t, dst, 48, src, 48, 1); }, false},
		{"copy slot", [&] { return f.copySlot(&t, &dst, &src); }, false},
		{"clone in slot", [&] { return f.cloneInSlot(&t, &clone, &src); }, true},
	};
	for (const Entry& e : entries)
		for (bool persistent : {false, true})
			for (int64_t n = 1;; ++n)
			{
				SCOPED_TRACE(testing::Message() << e.name << (persistent ? ", from the n-th on" : ", the n-th once") << ", n = " << n);
				// Each pass starts from an empty dst and a clone slot holding 0x1, so success
				// shows as points and a failed clone must null the slot.
				AsSplineVis(dst)->_points.Reset();
				clone = reinterpret_cast<PointerSlot>(0x1);
				const int64_t liveBefore = host::GetAllocatorStats().liveBlocks;
				persistent ? host::FailFromNth(n) : host::FailNthOnce(n);
				voduv::Result<void> r = e.run();
				host::ClearFaultInjection();
				// No failure was reached: the copy must have succeeded with the source's points,
				// and the clone is freed before leaving the loop.
				if (host::InjectedFailures() == 0)
				{
					ASSERT_TRUE(r.IsSuccess());
					const iSplineVisDataType& copy = *AsSplineVis(e.freshSlot ? clone : dst);
					EXPECT_TRUE(copy._points == AsSplineVis(src)->_points);
					if (e.freshSlot)
						f.freeSlot(&t, &clone);
					break;
				}
				ASSERT_TRUE(r.IsError());
				EXPECT_EQ(r.GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
				if (e.freshSlot)
				{
					EXPECT_EQ(clone, nullptr);
					EXPECT_EQ(host::GetAllocatorStats().liveBlocks, liveBefore) << "the new instance is freed again";
				}
				else
					EXPECT_EQ(AsSplineVis(dst)->_points.GetCount(), 0) << "a failed copy leaves no points";
				ASSERT_LT(n, 100);
			}
	// dst is emptied again so the live-block count can be compared with the baseline taken when it
	// held no points.
	AsSplineVis(dst)->_points.Reset();
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
	f.freeSlot(&t, &dst);
	f.freeSlot(&t, &src);
	EXPECT_EQ(Leaked(), 0);

	// The classic copy keeps its answer: a copy that ran out of memory leaves the points empty.
	iSplineVisDataType a, b;
	ASSERT_TRUE(a._points.Append(Vector(1, 1, 1)).IsSuccess());
	// Every allocation from the first on fails during CopyFrom, whose result is not checked; only
	// the emptied points show the failure.
	host::FailFromNth(1);
	b.CopyFrom(a);
	host::ClearFaultInjection();
	EXPECT_EQ(b._points.GetCount(), 0);
}
} // namespace
