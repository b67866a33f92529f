// GeData, BaseContainer, TriState and four-character ids.
#include <gtest/gtest.h>
#include <climits>
#include "host/memory/allocator.h"
#include "sdk/dialog.h"
#include "sdk/gedata.h"
#include "host/plugins/registry.h"
#include "test_plugins.h"
#include "fixtures.h"

using namespace testplugins;

namespace
{
class Values : public testsupport::TestPluginsTest
{
};

// Gives the PointsValue that d holds, or nullptr when d holds a value of another type, since the
// lookup is by id.
PointsValue* Points(const GeData& d) { return d.GetCustomDataType<PointsValue>(ID_POINTS); }
} // namespace

TEST_F(Values, PlainValuesKeepTheirTypeAndCompareByContent)
{
	BaseContainer inner(7);
	inner.SetInt32(1, 2);
	struct Case
	{
		const char* name;
		GeData value;
		GeData other;
		Int32 type;
	};
	// Each case pairs a value with a second one that differs by content, so the inequality check
	// shows that comparison looks at content. The empty case is the exception: its other value is
	// an int32 zero, which differs by type.
	const Case cases[] = {
		{"empty", GeData(), GeData(Int32(0)), DA_NIL},
		{"int32", GeData(Int32(-5)), GeData(Int32(5)), DA_LONG},
		{"int64", GeData(Int64(1) << 40), GeData(Int64(1)), DA_LLONG},
		{"float", GeData(2.5), GeData(2.25), DA_REAL},
		{"vector", GeData(Vector(1, 2, 3)), GeData(Vector(1, 2, 4)), DA_VECTOR},
		{"string", GeData(String("abc")), GeData("abd"), DA_STRING},
		{"container", GeData(inner), GeData(BaseContainer(7)), DA_CONTAINER},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.value.GetType(), c.type);
		EXPECT_EQ(c.value.IsEmpty(), c.type == DA_NIL);
		const GeData copy(c.value);
		EXPECT_EQ(copy, c.value);
		EXPECT_NE(c.value, c.other);
		// The move starts from a second copy so that the case's own value stays whole for the
		// later comparisons.
		GeData source(copy);
		GeData moved(std::move(source));
		EXPECT_EQ(moved, c.value);
	}
	EXPECT_EQ(GeData(Int64(1) << 40).GetInt64(), Int64(1) << 40);
	EXPECT_EQ(GeData(Vector(1, 2, 3)).GetVector(), Vector(1, 2, 3));
	EXPECT_EQ(GeData("abc").GetString(), String("abc"));
	ASSERT_NE(GeData(inner).GetContainer(), nullptr);
	EXPECT_EQ(GeData(inner).GetContainer()->GetInt32(1), 2);
}

TEST_F(Values, NumericReadsConvertAndOtherReadsGiveZero)
{
	// Floats turn into Int32 by truncation toward zero, so 2.9 gives 2 and -2.9 gives -2. A value
	// too large for Int32, such as 1e30, clamps to INT_MAX.
	EXPECT_EQ(GeData(2.9).GetInt32(), 2);
	EXPECT_EQ(GeData(-2.9).GetInt32(), -2);
	EXPECT_EQ(GeData(1e30).GetInt32(), INT_MAX);
	EXPECT_EQ(GeData(Int32(5)).GetFloat(), 5.0);
	EXPECT_EQ(GeData(Int64(-7)).GetInt32(), -7);
	EXPECT_EQ(GeData("5").GetFloat(), 0.0);
	EXPECT_EQ(GeData(Vector(1, 1, 1)).GetInt32(), 0);
	EXPECT_EQ(GeData(2.0).GetVector(), Vector());
	EXPECT_EQ(GeData(Int32(1)).GetContainer(), nullptr);
}

TEST_F(Values, DefaultValuesOfPlainTypes)
{
	EXPECT_EQ(GeData(DA_LONG, DEFAULTVALUE), GeData(Int32(0)));
	EXPECT_EQ(GeData(DA_REAL, DEFAULTVALUE), GeData(0.0));
	EXPECT_EQ(GeData(DA_VECTOR, DEFAULTVALUE), GeData(Vector()));
	EXPECT_EQ(GeData(DA_STRING, DEFAULTVALUE), GeData(""));
	EXPECT_EQ(GeData(DA_CONTAINER, DEFAULTVALUE).GetType(), DA_CONTAINER);
	// A type nobody registered has no default value.
	EXPECT_TRUE(GeData(1999999, DEFAULTVALUE).IsEmpty());
	EXPECT_TRUE(GeData(77, DEFAULTVALUE).IsEmpty());
}

TEST_F(Values, CustomValuesAreMadeCopiedComparedAndFreedThroughTheirClass)
{
	{
		GeData d(ID_POINTS, DEFAULTVALUE);
		// Count() tallies calls into the points class. Making a default value allocates once and
		// copies nothing.
		EXPECT_EQ(Count().pointsAllocs, 1);
		EXPECT_EQ(Count().pointsCopies, 0);
		EXPECT_EQ(d.GetType(), ID_POINTS);
		ASSERT_NE(Points(d), nullptr);
		// Asking for any id other than the stored type gives nullptr, whether the id is a custom
		// type or a plain one.
		EXPECT_EQ(d.GetCustomDataType(ID_NUMBER), nullptr);
		EXPECT_EQ(d.GetCustomDataType(DA_LONG), nullptr);
		ASSERT_TRUE(Points(d)->points.Append(Vector(1, 0, 0)).IsSuccess());

		GeData copy(d); // AllocData, then CopyData
		EXPECT_EQ(Count().pointsAllocs, 2);
		EXPECT_EQ(Count().pointsCopies, 1);
		// Each copy owns its own PointsValue, so changing one copy leaves the other unchanged.
		ASSERT_NE(Points(copy), Points(d));
		EXPECT_EQ(copy, d);
		// Equality of two custom values is decided by the points class's compare, which these
		// counters record.
		EXPECT_GT(Count().pointsCompares, 0);

		ASSERT_TRUE(Points(copy)->points.Append(Vector(2, 0, 0)).IsSuccess());
		EXPECT_NE(copy, d);
		EXPECT_EQ(Points(d)->points.GetCount(), 1);

		// Building a GeData from a bare value allocates a fresh object and copies the value into
		// it: the third allocation.
		GeData fromValue(ID_POINTS, *d.GetCustomDataType(ID_POINTS));
		EXPECT_EQ(Count().pointsAllocs, 3);
		EXPECT_EQ(fromValue, d);

		GeData moved(std::move(copy)); // a move takes the value, nothing is made
		EXPECT_EQ(Count().pointsAllocs, 3);
		EXPECT_TRUE(copy.IsEmpty());
		EXPECT_EQ(Points(moved)->points.GetCount(), 2);

		moved = GeData(Int32(1)); // the old value is freed
		// Only the moved-in points value is freed here. The moved-from copy was left empty, so
		// nothing of it remains to free.
		EXPECT_EQ(Count().pointsFrees, 1);
		EXPECT_EQ(moved.GetInt32(), 1);
		// A copy into an existing GeData replaces its value.
		moved = d;
		EXPECT_EQ(moved, d);
	}
	// Leaving the scope frees every value that was made, including the one that `moved = d`
	// allocated, so frees equal allocations.
	EXPECT_EQ(Count().pointsFrees, Count().pointsAllocs);
	// A value of a type nobody registered cannot be made.
	PointsValue stray;
	EXPECT_TRUE(GeData(1999999, *reinterpret_cast<CustomDataType*>(&stray)).IsEmpty());
}

TEST_F(Values, OutOfMemoryWhileCopyingACustomValueGivesAnEmptyValueOrAnEqualOne)
{
	const GeData original = MakePoints({Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9)}, 5);
	ASSERT_FALSE(original.IsEmpty());
	for (bool persistent : {false, true})
	{
		// Fails the nth allocation, either only once or from the nth onward, and raises n until a
		// copy succeeds untouched. That success means n has passed the number of allocations a
		// copy makes.
		for (int64_t n = 1;; ++n)
		{
			SCOPED_TRACE(::testing::Message() << (persistent ? "from " : "only ") << n);
			// The count of live blocks is taken before injection and checked afterward, so that
			// every failure path is shown to release what it took.
			const int64_t live = host::GetAllocatorStats().liveBlocks;
			persistent ? host::FailFromNth(n) : host::FailNthOnce(n);
			bool failed = false;
			{
				GeData copy(original);
				// Only the constructor's copy decides `failed`. CopyData below runs under the same
				// injection, and its result is checked on its own.
				failed = host::InjectedFailures() > 0;
				if (failed)
				{
					EXPECT_TRUE(copy.IsEmpty());
				}
				else
				{
					EXPECT_EQ(copy, original);
				}
				GeData target(Int32(3));
				// The target starts as an Int32 3. CopyData reports success exactly when the
				// target is left non-empty, so a failure does not leave the old 3 in place.
				const bool ok = target.CopyData(original);
				EXPECT_EQ(ok, !target.IsEmpty());
				if (ok)
				{
					EXPECT_EQ(target, original);
				}
			}
			host::ClearFaultInjection();
			EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
			if (!failed)
			{
				// If n were 1 with no failure, the copy would allocate nothing and the loop would
				// have tested no failure at all.
				EXPECT_GT(n, 1) << "the copy allocates, so some request must have failed";
				break;
			}
		}
	}
}

TEST_F(Values, ContainerReadsGiveTheDefaultWhenMissingOrOfAnotherKind)
{
	BaseContainer bc(1);
	bc.SetInt32(1, 7);
	bc.SetFloat(2, 2.5);
	bc.SetBool(3, true);
	bc.SetString(4, "text");
	bc.SetVector(5, Vector(1, 2, 3));
	bc.SetInt64(6, Int64(1) << 35);
	bc.SetData(7, MakeNumber(3.0));

	EXPECT_EQ(bc.GetInt32(1, -1), 7);
	// A stored 2.5 reads back as 2 through the same truncation. Strings, vectors and custom values
	// instead give the caller's default.
	EXPECT_EQ(bc.GetInt32(2, -1), 2); // numbers convert
	EXPECT_EQ(bc.GetInt32(4, -1), -1);
	EXPECT_EQ(bc.GetInt32(7, -1), -1);
	EXPECT_EQ(bc.GetInt32(99, -1), -1);
	EXPECT_EQ(bc.GetFloat(2, -1.0), 2.5);
	EXPECT_EQ(bc.GetFloat(1, -1.0), 7.0);
	EXPECT_EQ(bc.GetFloat(5, -1.0), -1.0);
	EXPECT_EQ(bc.GetFloat(99, 0.5), 0.5);
	EXPECT_TRUE(bc.GetBool(3, false));
	EXPECT_TRUE(bc.GetBool(99, true));
	EXPECT_FALSE(bc.GetBool(4, false));
	EXPECT_EQ(bc.GetString(4, "x"), String("text"));
	EXPECT_EQ(bc.GetString(1, "x"), String("x"));
	EXPECT_EQ(bc.GetVector(5), Vector(1, 2, 3));
	EXPECT_EQ(bc.GetVector(1, Vector(9, 9, 9)), Vector(9, 9, 9));
	EXPECT_EQ(bc.GetInt64(6), Int64(1) << 35);
	EXPECT_TRUE(bc.GetData(99).IsEmpty());
	EXPECT_EQ(bc.GetDataPointer(99), nullptr);
	EXPECT_EQ(bc.GetData(7).GetType(), ID_NUMBER);
}

TEST_F(Values, ContainersStoreCopiesKeepOrderAndCompareByIdAndContent)
{
	BaseContainer bc(5);
	EXPECT_EQ(bc.GetId(), 5);
	GeData points = MakePoints({Vector(1, 1, 1)}, 1);
	const int copiesBefore = Count().pointsCopies;
	// SetData stores a copy made through the class, adding one to the copy count, and returns the
	// stored entry.
	GeData* stored = bc.SetData(10, points);
	ASSERT_NE(stored, nullptr);
	EXPECT_EQ(Count().pointsCopies, copiesBefore + 1);
	ASSERT_TRUE(Points(points)->points.Append(Vector(2, 2, 2)).IsSuccess());
	EXPECT_EQ(Points(bc.GetData(10))->points.GetCount(), 1); // a copy, not the caller's value

	bc.SetInt32(20, 1);
	// Replacing id 10 keeps its first slot, so the index order stays 10 and then 20. An index past
	// the end gives -1.
	bc.SetInt32(10, 2); // replaces in place
	EXPECT_EQ(bc.GetCount(), 2);
	EXPECT_EQ(bc.GetIndexId(0), 10);
	EXPECT_EQ(bc.GetIndexId(1), 20);
	EXPECT_EQ(bc.GetIndexId(2), -1);
	EXPECT_EQ(bc.GetInt32(10), 2);

	BaseContainer copy(bc);
	EXPECT_EQ(copy, bc);
	BaseContainer reordered(5);
	reordered.SetInt32(20, 1);
	reordered.SetInt32(10, 2);
	// Equality ignores the order of entries: 20-then-10 equals 10-then-20. It does depend on the
	// container id and on each entry's content.
	EXPECT_EQ(reordered, bc);
	reordered.SetId(6);
	EXPECT_NE(reordered, bc);
	copy.SetInt32(20, 3);
	EXPECT_NE(copy, bc);
	EXPECT_TRUE(copy.RemoveData(20));
	// A second removal of the same id finds nothing and returns false.
	EXPECT_FALSE(copy.RemoveData(20));
	EXPECT_EQ(copy.GetCount(), 1);

	// Copies of containers are deep: custom values are copied through their class.
	BaseContainer withValue;
	withValue.SetData(1, MakePoints({Vector(3, 3, 3)}, 2));
	BaseContainer deep(withValue);
	EXPECT_NE(Points(deep.GetData(1)), Points(withValue.GetData(1)));
	EXPECT_EQ(deep, withValue);
}

TEST_F(Values, AFailedSetDataLeavesTheOldEntry)
{
	BaseContainer bc;
	bc.SetData(1, MakePoints({Vector(1, 1, 1)}, 1));
	const GeData bigger = MakePoints({Vector(1, 1, 1), Vector(2, 2, 2)}, 1);
	// Every allocation from the first onward fails, so the copy of `bigger` cannot be made.
	// SetData returns nullptr, and the one-point entry already stored stays in place.
	host::FailFromNth(1);
	EXPECT_EQ(bc.SetData(1, bigger), nullptr);
	host::ClearFaultInjection();
	ASSERT_NE(Points(bc.GetData(1)), nullptr);
	EXPECT_EQ(Points(bc.GetData(1))->points.GetCount(), 1);
}

TEST_F(Values, TriStateHoldsNothingOneValueOrSeveral)
{
	TriState<GeData> t;
	EXPECT_TRUE(t.IsEmpty());
	EXPECT_FALSE(t.IsTristate());
	const GeData a = MakeNumber(1.0);
	// The first Add stores a copy, and GetValue keeps returning that copy. Later equal values
	// change nothing, while the first differing value marks the state as several values.
	t.Add(a);
	EXPECT_FALSE(t.IsEmpty());
	EXPECT_FALSE(t.IsTristate());
	EXPECT_EQ(t.GetValue(), a);
	EXPECT_NE(t.GetValue().GetCustomDataType(ID_NUMBER), a.GetCustomDataType(ID_NUMBER)); // its own copy
	t.Add(MakeNumber(1.0));
	EXPECT_FALSE(t.IsTristate());
	t.Add(MakeNumber(2.0));
	EXPECT_TRUE(t.IsTristate());
	EXPECT_EQ(t.GetValue(), a);
}

TEST_F(Values, FourCharacterIdsPackBigEndian)
{
	// The first character lands in the highest byte: 'b' 0x62, 'A' 0x41, 'C' 0x43, 'T' 0x54.
	// Reversing the characters therefore gives a different id.
	EXPECT_EQ(FourCC("bACT"), 0x62414354);
	EXPECT_EQ(BFM_ACTION_ID, FourCC("meid"));
	EXPECT_NE(FourCC("meid"), FourCC("diem"));
	// Four bytes of 0xff set every bit, so the signed result is -1.
	EXPECT_EQ(FourCC("\xff\xff\xff\xff"), -1);
}
