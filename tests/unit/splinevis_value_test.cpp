// The spline visualisation value: seeding, copies, equality, point access, heap values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/memory/allocator.h"
#include "host/libraries/gradient_library.h"
#include "host/core/host.h"
#include "sdk/memory.h"
#include "splvis/splinevis.h"
#include "support/host_test.h"

namespace
{
class SplineVisValue : public testsupport::HostTest
{
protected:
	// Every value frees exactly what it holds.
	SplineVisValue() { ExpectNoLeak({Live::Blocks, Live::Gradients, Live::Curves}); }

	// Replaces the value's points with pts, in order, by flushing first and then appending each
	// one; a failed append is a fatal failure inside this helper.
	static void SetPointList(iSplineVisDataType& v, std::initializer_list<Vector> pts)
	{
		v._points.Flush();
		for (const Vector& p : pts)
			ASSERT_TRUE(v._points.Append(p).IsSuccess());
	}

	// Copies the array into a std::vector so tests can compare two point lists with == and gtest
	// can print them when they differ.
	static std::vector<Vector> Points(const voduv::BaseArray<Vector>& a)
	{
		return std::vector<Vector>(a.begin(), a.end());
	}

	// Snapshots the knots by index from 0 up to the knot count; g must not be null, so callers use
	// it only on values that have a gradient.
	static std::vector<GradientKnot> Knots(const Gradient* g)
	{
		std::vector<GradientKnot> out;
		for (Int32 i = 0; i < g->GetKnotCount(); ++i)
			out.push_back(g->GetKnot(i));
		return out;
	}
};

// Compares only colour, position and bias of each knot. The sizes are asserted first, so the
// indexing below stays in range for both lists.
void ExpectSameKnots(const std::vector<GradientKnot>& a, const std::vector<GradientKnot>& b)
{
	ASSERT_EQ(a.size(), b.size());
	for (size_t i = 0; i < a.size(); ++i)
	{
		EXPECT_EQ(a[i].col, b[i].col) << "knot " << i;
		EXPECT_EQ(a[i].pos, b[i].pos) << "knot " << i;
		EXPECT_EQ(a[i].bias, b[i].bias) << "knot " << i;
	}
}

TEST_F(SplineVisValue, NewValueHasSeededGradientAndCurve)
{
	iSplineVisDataType v;
	// A fresh value starts with no points and a zero scalar, and the constructor itself creates
	// the gradient and the curve.
	EXPECT_EQ(v._points.GetCount(), 0);
	EXPECT_EQ(v._scalar, 0.0);

	ASSERT_NE(v._gradient, nullptr);
	ASSERT_EQ(v._gradient->GetKnotCount(), 3);
	// Expected colour, position and bias for each of the three seeded gradient knots, indexed like
	// the gradient.
	struct Seed
	{
		Vector col;
		Float pos;
		Float bias;
	};
	const Seed seeds[] = {
		{Vector(0, 0, 1), 0.0, 0.8},
		{Vector(1, 1, 1), 0.5, 0.2},
		{Vector(1, 0, 0), 1.0, 0.5},
	};
	for (Int32 i = 0; i < 3; ++i)
	{
		const GradientKnot k = v._gradient->GetKnot(i);
		EXPECT_EQ(k.col, seeds[i].col) << "knot " << i;
		EXPECT_DOUBLE_EQ(k.pos, seeds[i].pos) << "knot " << i;
		EXPECT_DOUBLE_EQ(k.bias, seeds[i].bias) << "knot " << i;
		// Everything else keeps the knot defaults.
		EXPECT_DOUBLE_EQ(k.brightness, 1.0) << "knot " << i;
		EXPECT_EQ(k.interpolation, 2) << "knot " << i;
	}

	ASSERT_NE(v._spline, nullptr);
	ASSERT_EQ(v._spline->GetKnotCount(), 2);
	const CustomSplineKnot* k0 = v._spline->GetKnot(0);
	const CustomSplineKnot* k1 = v._spline->GetKnot(1);
	ASSERT_NE(k0, nullptr);
	ASSERT_NE(k1, nullptr);
	EXPECT_EQ(k0->vPos, Vector(0, 1, 0));
	EXPECT_EQ(k1->vPos, Vector(1, 0, 0));
	// Both seeded curve knots carry the same flat tangents, 0.3 long on each side.
	for (const CustomSplineKnot* k : {k0, k1})
	{
		EXPECT_EQ(k->vTangentLeft, Vector(-0.3, 0, 0));
		EXPECT_EQ(k->vTangentRight, Vector(0.3, 0, 0));
	}
	// The curve falls from 1 at the start to 0 at the end.
	EXPECT_NEAR(v._spline->GetPoint(0.0).y, 1.0, 1e-9);
	EXPECT_NEAR(v._spline->GetPoint(1.0).y, 0.0, 1e-9);
}

TEST_F(SplineVisValue, MissingLibrariesOrMemoryLeaveNullMembers)
{
	struct Case
	{
		const char* name;
		bool gradientMissing;
		bool splineMissing;
		// A positive n fails only the n-th allocation, once. A negative value fails every
		// allocation from the first onwards.
		int64_t failFirstNth; // 0: no injected failure
		bool expectGradient;
		bool expectSpline;
	};
	// Each missing library or failed allocation nulls only its own member. With n = 1 only the
	// gradient is lost, so the curve is still built.
	const Case cases[] = {
		{"gradient library missing", true, false, 0, false, true},
		{"spline library missing", false, true, 0, true, false},
		{"both libraries missing", true, true, 0, false, false},
		// The gradient is the first thing a value allocates.
		{"gradient allocation fails", false, false, 1, false, true},
		{"all memory gone", false, false, -1, false, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		host::SetGradientLibraryMissing(c.gradientMissing);
		host::SetSplineLibraryMissing(c.splineMissing);
		if (c.failFirstNth > 0)
			host::FailNthOnce(c.failFirstNth);
		else if (c.failFirstNth < 0)
			host::FailFromNth(1);
		{
			iSplineVisDataType v;
			// Cleared right after construction so the append and the checks below allocate
			// normally.
			host::ClearFaultInjection();
			EXPECT_EQ(v._gradient != nullptr, c.expectGradient);
			EXPECT_EQ(v._spline != nullptr, c.expectSpline);
			EXPECT_EQ(v._scalar, 0.0);
			// Still usable with its point array.
			EXPECT_TRUE(v._points.Append(Vector(1, 2, 0)).IsSuccess());
			EXPECT_EQ(v.GetPoints().GetCount(), 1);
		}
		// Restores both libraries so the next case, and later tests, start from a fully seeded
		// value.
		host::SetGradientLibraryMissing(false);
		host::SetSplineLibraryMissing(false);
	}
}

TEST_F(SplineVisValue, EqualityComparesPointsObjectsAndScalar)
{
	const Float64 nan = std::numeric_limits<Float64>::quiet_NaN();

	// A value equals itself, whatever its scalar.
	{
		iSplineVisDataType v;
		SetPointList(v, {Vector(1, 2, 0)});
		v._scalar = nan;
		// True even though NaN never equals itself, so comparing a value with itself must succeed
		// before the scalars are compared. Compare the "both scalars NaN" case below, which is
		// false for two distinct values.
		EXPECT_TRUE(v == v);
	}

	// Seeded values never share objects: equal content is not enough.
	{
		iSplineVisDataType a, b;
		EXPECT_FALSE(a == b);
		b.CopyFrom(a);
		// CopyFrom keeps b's own gradient and curve objects, so their pointers still differ from
		// a's and the values stay unequal.
		EXPECT_FALSE(a == b);
	}

	// Values without gradient and curve compare by points and scalar.
	host::SetGradientLibraryMissing(true);
	host::SetSplineLibraryMissing(true);
	struct Case
	{
		const char* name;
		std::initializer_list<Vector> a;
		std::initializer_list<Vector> b;
		Float64 sa;
		Float64 sb;
		bool equal;
	};
	const Case cases[] = {
		{"no points", {}, {}, 0.0, 0.0, true},
		{"same points", {Vector(1, 2, 0), Vector(3, 4, 0)}, {Vector(1, 2, 0), Vector(3, 4, 0)}, 1.5, 1.5, true},
		{"other order", {Vector(1, 2, 0), Vector(3, 4, 0)}, {Vector(3, 4, 0), Vector(1, 2, 0)}, 0.0, 0.0, false},
		{"other count", {Vector(1, 2, 0)}, {Vector(1, 2, 0), Vector(1, 2, 0)}, 0.0, 0.0, false},
		{"z differs", {Vector(1, 2, 0)}, {Vector(1, 2, 1)}, 0.0, 0.0, false},
		{"scalar differs", {}, {}, 0.0, 1.0, false},
		{"both scalars NaN", {}, {}, nan, nan, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		iSplineVisDataType a, b;
		// Confirms the two flags took effect, so only the points and the scalar decide equality in
		// these cases.
		ASSERT_EQ(a._gradient, nullptr);
		ASSERT_EQ(a._spline, nullptr);
		SetPointList(a, c.a);
		SetPointList(b, c.b);
		a._scalar = c.sa;
		b._scalar = c.sb;
		EXPECT_EQ(a == b, c.equal);
		// Checked both ways, so equality is symmetric in every case.
		EXPECT_EQ(b == a, c.equal);
	}
}

TEST_F(SplineVisValue, CopyFromTakesContentButKeepsOwnObjects)
{
	iSplineVisDataType src;
	SetPointList(src, {Vector(1, 2, 0), Vector(3, 4, 0), Vector(5, 6, 0)});
	src._scalar = 2.5;
	GradientKnot extra;
	extra.col = Vector(0, 1, 0);
	extra.pos = 0.25;
	// InsertKnot returns the new knot's index, or a negative number on failure. The source now has
	// four knots: three seeded plus this one, which is checked at the end.
	ASSERT_GE(src._gradient->InsertKnot(extra), 0);
	src._spline->GetKnot(0)->vPos = Vector(0, 0.75, 0);

	iSplineVisDataType dst;
	SetPointList(dst, {Vector(9, 9, 9)});
	// Remembered so the test can prove CopyFrom writes into the existing objects instead of
	// replacing them.
	Gradient* const ownGradient = dst._gradient;
	SplineData* const ownSpline = dst._spline;

	// CopyFrom returns a reference to the destination itself.
	EXPECT_EQ(&dst.CopyFrom(src), &dst);

	EXPECT_EQ(Points(dst._points), Points(src._points)); // replaced, not appended
	EXPECT_EQ(dst._scalar, 2.5);
	EXPECT_EQ(dst._gradient, ownGradient);
	EXPECT_EQ(dst._spline, ownSpline);
	ExpectSameKnots(Knots(dst._gradient), Knots(src._gradient));
	ASSERT_EQ(dst._spline->GetKnotCount(), 2);
	EXPECT_EQ(dst._spline->GetKnot(0)->vPos, Vector(0, 0.75, 0));
	// Same content, but the gradient and curve are different objects, so the values are unequal.
	EXPECT_FALSE(dst == src);

	// Independent from here on.
	dst._gradient->FlushKnots();
	// Flushing the destination's knots leaves the source with all four, so the knots were copied
	// and not shared.
	EXPECT_EQ(src._gradient->GetKnotCount(), 4);
}

TEST_F(SplineVisValue, CopyFromAValueWithoutObjectsKeepsOwnContent)
{
	// Both flags are on only while bare is built, so dst below gets its own seeded objects.
	host::SetGradientLibraryMissing(true);
	host::SetSplineLibraryMissing(true);
	iSplineVisDataType bare;
	host::SetGradientLibraryMissing(false);
	host::SetSplineLibraryMissing(false);
	SetPointList(bare, {Vector(7, 8, 0)});

	iSplineVisDataType dst;
	const auto knots = Knots(dst._gradient);
	dst.CopyFrom(bare);
	EXPECT_EQ(Points(dst._points), Points(bare._points));
	// The source has no gradient or curve, so dst keeps its own seeded knots and curve; only its
	// points are replaced.
	ExpectSameKnots(Knots(dst._gradient), knots);
	EXPECT_EQ(dst._spline->GetKnotCount(), 2);

	// And the other way: the bare value stays bare.
	bare.CopyFrom(dst);
	EXPECT_EQ(bare._gradient, nullptr);
	EXPECT_EQ(bare._spline, nullptr);
}

TEST_F(SplineVisValue, CopyingAValueOntoItselfKeepsIt)
{
	iSplineVisDataType v;
	SetPointList(v, {Vector(1, 2, 0), Vector(3, 4, 0)});
	v._scalar = 4.0;
	const auto knots = Knots(v._gradient);

	// Copying onto itself must not flush the points before reading them; both points and the
	// scalar survive.
	v.CopyFrom(v);
	EXPECT_EQ(Points(v._points), (std::vector<Vector>{Vector(1, 2, 0), Vector(3, 4, 0)}));
	EXPECT_EQ(v._scalar, 4.0);
	ExpectSameKnots(Knots(v._gradient), knots);

	// Same rule for SetPoints when it is given the value's own array.
	v.SetPoints(v._points);
	EXPECT_EQ(Points(v._points), (std::vector<Vector>{Vector(1, 2, 0), Vector(3, 4, 0)}));
}

TEST_F(SplineVisValue, CopyConstructorMakesAWholeIndependentCopy)
{
	// Built on the heap so it can be destroyed while the stack copy is still checked.
	auto* src = NewObjClear(iSplineVisDataType);
	ASSERT_NE(src, nullptr);
	SetPointList(*src, {Vector(1, 2, 0), Vector(3, 4, 0)});
	src->_scalar = -1.25;
	src->_spline->GetKnot(1)->vPos = Vector(1, 0.5, 0);

	iSplineVisDataType copy(*src);
	EXPECT_EQ(Points(copy._points), Points(src->_points));
	EXPECT_EQ(copy._scalar, -1.25);
	ASSERT_NE(copy._gradient, nullptr);
	ASSERT_NE(copy._spline, nullptr);
	// Unlike CopyFrom, the copy constructor creates a new gradient and a new curve of its own and
	// fills them from the source.
	EXPECT_NE(copy._gradient, src->_gradient);
	EXPECT_NE(copy._spline, src->_spline);
	ExpectSameKnots(Knots(copy._gradient), Knots(src->_gradient));
	ASSERT_EQ(copy._spline->GetKnotCount(), 2);
	EXPECT_EQ(copy._spline->GetKnot(1)->vPos, Vector(1, 0.5, 0));

	// Destroying the source leaves the copy's objects alive.
	DeleteObj(src);
	// Three knots, not four as in the CopyFrom test, because this source's gradient kept its three
	// seeded knots.
	EXPECT_EQ(copy._gradient->GetKnotCount(), 3);
	EXPECT_EQ(copy._spline->GetKnotCount(), 2);
	EXPECT_EQ(copy._points.GetCount(), 2);
}

TEST_F(SplineVisValue, CopyConstructorOfABareValueIsBare)
{
	host::SetGradientLibraryMissing(true);
	host::SetSplineLibraryMissing(true);
	iSplineVisDataType bare;
	host::SetGradientLibraryMissing(false);
	host::SetSplineLibraryMissing(false);
	SetPointList(bare, {Vector(1, 1, 0)});
	bare._scalar = 3.0;

	iSplineVisDataType copy(bare);
	EXPECT_EQ(copy._gradient, nullptr);
	EXPECT_EQ(copy._spline, nullptr);
	EXPECT_EQ(Points(copy._points), Points(bare._points));
	// Both values lack a gradient and a curve, so they compare equal by points and scalar alone.
	EXPECT_TRUE(copy == bare); // no objects: equal by content
}

TEST_F(SplineVisValue, PointAccessorsCopy)
{
	iSplineVisDataType v;
	EXPECT_TRUE(v.GetPoints().IsEmpty());

	SetPointList(v, {Vector(1, 2, 0), Vector(3, 4, 0)});
	voduv::BaseArray<Vector> got = v.GetPoints();
	EXPECT_EQ(Points(got), Points(v._points));
	ASSERT_TRUE(got.Append(Vector(5, 6, 0)).IsSuccess());
	// GetPoints hands back a copy: appending a third point to it leaves the value at two.
	EXPECT_EQ(v._points.GetCount(), 2);

	v.SetPoints(got);
	EXPECT_EQ(Points(v._points), Points(got));
	got.Flush();
	// SetPoints copies too: flushing the argument afterwards leaves the value with three points.
	EXPECT_EQ(v._points.GetCount(), 3);
}

TEST_F(SplineVisValue, OutOfMemoryWhileCopyingPointsLeavesThemEmpty)
{
	// More points than a destination holding one point has room for.
	iSplineVisDataType src;
	SetPointList(src, {Vector(1, 2, 0), Vector(3, 4, 0), Vector(5, 6, 0), Vector(7, 8, 0), Vector(9, 10, 0)});
	src._scalar = 8.0;

	{
		iSplineVisDataType dst;
		SetPointList(dst, {Vector(9, 9, 0)});
		// Every allocation fails from here on, so copying five points cannot succeed. The points
		// end up empty, not partly copied and not left at the old single point.
		host::FailFromNth(1);
		dst.CopyFrom(src);
		host::ClearFaultInjection();
		EXPECT_TRUE(dst._points.IsEmpty());
		EXPECT_EQ(dst._scalar, 8.0); // the rest of the copy goes on
	}
	{
		iSplineVisDataType dst;
		SetPointList(dst, {Vector(9, 9, 0)});
		host::FailFromNth(1);
		dst.SetPoints(src._points);
		host::ClearFaultInjection();
		EXPECT_TRUE(dst._points.IsEmpty());
	}
	{
		host::FailFromNth(1);
		// Under the same failure GetPoints returns an empty array and leaves the source's five
		// points alone.
		voduv::BaseArray<Vector> got = src.GetPoints();
		host::ClearFaultInjection();
		EXPECT_TRUE(got.IsEmpty());
		EXPECT_EQ(src._points.GetCount(), 5);
	}
}

TEST_F(SplineVisValue, HeapValuesLiveOnTheHostAllocator)
{
	// Baseline of live blocks, so the check below does not depend on what the fixture has already
	// allocated.
	const int64_t before = host::GetAllocatorStats().liveBlocks;
	auto* v = NewObjClear(iSplineVisDataType);
	ASSERT_NE(v, nullptr);
	bool tagged = false;
	// Scans every live block for one tagged with this class name.
	for (const host::LiveBlock& b : host::GetLiveBlocks())
		tagged = tagged || b.className == "iSplineVisDataType";
	EXPECT_TRUE(tagged);
	EXPECT_GT(host::GetAllocatorStats().liveBlocks, before);
	DeleteObj(v);
	// DeleteObj also sets the pointer to null.
	EXPECT_EQ(v, nullptr);
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, before);

	// No memory: no value, and no constructor ran (nothing else was allocated).
	const int64_t gradients = host::LiveGradientCount();
	// Failing only the first allocation, the block for the value itself, means no constructor ran:
	// the gradient count below does not change.
	host::FailNthOnce(1);
	auto* none = NewObjClear(iSplineVisDataType);
	host::ClearFaultInjection();
	EXPECT_EQ(none, nullptr);
	EXPECT_EQ(host::LiveGradientCount(), gradients);
	DeleteObj(none); // null does nothing
}
} // namespace
