// The host spline-curve library through the SDK: range, preset and sort (the table entries at bytes
// 312 and 368), knot access, evaluation from positions and tangents, copying, and what every call
// does when the library is missing or memory runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/memory/allocator.h"
#include "host/libraries/gradient_library.h"
#include "host/core/host.h"
#include "sdk/host_table.h"
#include "sdk/spline.h"
#include "support/host_test.h"

namespace
{
// Quiet NaN and infinity are fed in as positions, parameters and range bounds to check how each
// call treats non-finite input.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Owns one curve for the length of a scope. The member initializer allocates it, so s is null when
// allocation fails, and every test asserts it before use. Copying is deleted so the destructor
// frees each allocation exactly once.
struct OwnedSpline
{
	SplineData* s = SplineData::Alloc();
	OwnedSpline() = default;
	OwnedSpline(const OwnedSpline&) = delete;
	OwnedSpline& operator=(const OwnedSpline&) = delete;
	~OwnedSpline() { SplineData::Free(s); }
	SplineData* operator->() const { return s; }
};

// Gives only the height of the curve at t; the value-seed test also expects GetPoint to hand back
// t itself as x.
Float Y(const SplineData* s, Float t) { return s->GetPoint(t).y; }

// The curve a new spline visualisation value builds: range, a two-knot preset, the whole-curve
// operation, then both knots moved and given horizontal tangents.
void ShapeLikeTheValueSeed(SplineData* s)
{
	// The arguments run x minimum, x maximum and x step, then the same for y, as the Range struct
	// of the range test spells out; here x spans 0 to 1 and y spans -1 to 1.
	s->SetRange(0.0, 1.0, 0.1, -1.0, 1.0, 0.1);
	// An assertion that fails inside this void helper only returns from the helper, so the calling
	// test goes on with whatever curve it has.
	ASSERT_TRUE(s->SetKnotPreset(2));
	s->SortKnots();
	ASSERT_EQ(s->GetKnotCount(), 2);
	// The preset knots sit at (0, -1) and (1, 1); these positions turn the line into a curve that
	// falls from 1 at x = 0 to 0 at x = 1.
	const Vector positions[] = {Vector(0.0, 1.0, 0.0), Vector(1.0, 0.0, 0.0)};
	for (Int32 i = 0; i < 2; ++i)
	{
		CustomSplineKnot* k = s->GetKnot(i);
		ASSERT_NE(k, nullptr);
		k->vPos = positions[i];
		// Horizontal tangents of equal length on both knots make the curve flat at each end and
		// symmetric, which is why the seed test expects 0.5 at the midpoint.
		k->vTangentLeft = Vector(-0.3, 0.0, 0.0);
		k->vTangentRight = Vector(0.3, 0.0, 0.0);
	}
}

class SplineTest : public testsupport::HostTest
{
protected:
	// Hands the live-curve count to the fixture's leak check, so every test must free each curve
	// it allocates; OwnedSpline does that on scope exit.
	SplineTest() { ExpectNoLeak({Live::Curves}); }
};

TEST_F(SplineTest, NewCurveHasNoKnotsAndEvaluatesToZero)
{
	OwnedSpline s;
	ASSERT_NE(s.s, nullptr);
	EXPECT_EQ(s->GetKnotCount(), 0);
	EXPECT_EQ(s->GetKnot(0), nullptr);
	// Even with no knots, evaluation returns the parameter as x and zero for y and z.
	EXPECT_EQ(s->GetPoint(0.3), Vector(0.3, 0.0, 0.0));
}

TEST_F(SplineTest, PresetBuildsEvenlySpacedKnotsOnTheStraightLineAcrossTheRange)
{
	for (Int32 n : {2, 3, 5, 11})
	{
		OwnedSpline s;
		ASSERT_NE(s.s, nullptr);
		ASSERT_TRUE(s->SetRange(0.0, 1.0, 0.1, -1.0, 1.0, 0.1));
		ASSERT_TRUE(s->SetKnotPreset(n));
		ASSERT_EQ(s->GetKnotCount(), n);
		for (Int32 i = 0; i < n; ++i)
		{
			// Knot i sits at fraction i / (n - 1) of the range. For n = 5 and i = 1 that gives x =
			// 0.25 and y = -1 + 0.5 = -0.5.
			const Float f = static_cast<Float>(i) / (n - 1);
			const CustomSplineKnot* k = s->GetKnot(i);
			ASSERT_NE(k, nullptr);
			EXPECT_NEAR(k->vPos.x, f, 1e-12) << n << " knot " << i;
			EXPECT_NEAR(k->vPos.y, -1.0 + 2.0 * f, 1e-12) << n << " knot " << i;
		}
		EXPECT_EQ(s->GetKnot(n - 1)->vPos, Vector(1.0, 1.0, 0.0)) << "the last knot sits on the corner";
		// Repeated addition of 0.05 drifts, so the loop may stop a hair short of 1.0; every sample
		// it reaches must lie on the line from (0, -1) to (1, 1).
		for (Float t = 0.0; t <= 1.0; t += 0.05)
			EXPECT_NEAR(Y(s.s, t), -1.0 + 2.0 * t, 1e-9) << n << " at " << t;
	}
}

TEST_F(SplineTest, PresetRejectsCountsOutsideItsBoundsWithoutTouchingTheCurve)
{
	OwnedSpline s;
	ASSERT_NE(s.s, nullptr);
	ASSERT_TRUE(s->SetKnotPreset(3));
	// Both ends of Int32, zero, one and counts above 4096 are all refused, and each refusal must
	// leave the three existing knots in place.
	for (Int32 bad : {std::numeric_limits<Int32>::min(), -1, 0, 1, 4097, 2000000000, std::numeric_limits<Int32>::max()})
	{
		EXPECT_FALSE(s->SetKnotPreset(bad)) << bad;
		EXPECT_EQ(s->GetKnotCount(), 3) << bad;
	}
	// 4096 is the largest count accepted, the same cap InsertKnot reaches further down.
	EXPECT_TRUE(s->SetKnotPreset(4096));
	EXPECT_EQ(s->GetKnotCount(), 4096);
}

TEST_F(SplineTest, TheValueSeedCurveRunsFromOneDownToZero)
{
	OwnedSpline s;
	ASSERT_NE(s.s, nullptr);
	ShapeLikeTheValueSeed(s.s);
	EXPECT_NEAR(Y(s.s, 0.0), 1.0, 1e-12);
	EXPECT_NEAR(Y(s.s, 0.5), 0.5, 1e-9);
	EXPECT_NEAR(Y(s.s, 1.0), 0.0, 1e-12);
	// Starts above any height the curve can reach, so the first sample always passes the
	// non-increasing check.
	Float previous = 2.0;
	for (int i = 0; i <= 60; ++i)
	{
		const Float t = i / 60.0;
		const Vector p = s->GetPoint(t);
		// Exact equality: x is passed through unchanged, not recomputed from the curve.
		EXPECT_EQ(p.x, t);
		EXPECT_LE(p.y, previous) << "at " << t;
		EXPECT_GE(p.y, 0.0);
		EXPECT_LE(p.y, 1.0);
		previous = p.y;
	}
	// Outside the knots the curve holds the end values.
	EXPECT_EQ(Y(s.s, -0.5), 1.0);
	EXPECT_EQ(Y(s.s, 3.0), 0.0);
	// A NaN parameter evaluates like one left of the first knot and gives that knot's height.
	EXPECT_EQ(Y(s.s, kNaN), 1.0);
}

TEST_F(SplineTest, TangentsShapeTheSegment)
{
	// Each case is one segment between knots at (0, 0) and (1, 1), with chosen inner tangents and
	// the band [lo, hi] that the height at t must fall in, widened by 1e-9. Cases with lo equal to
	// hi demand the straight line.
	struct Case
	{
		const char* name;
		Vector right0, left1;
		Float t, lo, hi;
	};
	// Knots at (0, 0) and (1, 1).
	const Case cases[] = {
		{"tangents along the line give the line", Vector(0.3, 0.3, 0), Vector(-0.3, -0.3, 0), 0.25, 0.25, 0.25},
		{"zero tangents give the line", Vector(), Vector(), 0.3, 0.3, 0.3},
		{"flat tangents ease in", Vector(0.3, 0, 0), Vector(-0.3, 0, 0), 0.25, 0.0, 0.2},
		{"flat tangents ease out", Vector(0.3, 0, 0), Vector(-0.3, 0, 0), 0.75, 0.8, 1.0},
		{"flat tangents meet in the middle", Vector(0.3, 0, 0), Vector(-0.3, 0, 0), 0.5, 0.5, 0.5},
		{"steep start", Vector(0.0, 0.5, 0), Vector(), 0.1, 0.2, 1.0},
		// A tangent reaching past the neighbour knot is held within the segment: still a function of x.
		{"overlong tangents", Vector(5.0, 0, 0), Vector(-5.0, 0, 0), 0.5, 0.49, 0.51},
	};
	for (const Case& c : cases)
	{
		OwnedSpline s;
		ASSERT_NE(s.s, nullptr);
		// InsertKnot returns the index the new knot lands at in x order.
		ASSERT_EQ(s->InsertKnot(0.0, 0.0), 0);
		ASSERT_EQ(s->InsertKnot(1.0, 1.0), 1);
		// Only the tangents facing into the segment are set; the outer ones keep the zero that
		// InsertKnot gives.
		s->GetKnot(0)->vTangentRight = c.right0;
		s->GetKnot(1)->vTangentLeft = c.left1;
		const Float y = Y(s.s, c.t);
		EXPECT_GE(y, c.lo - 1e-9) << c.name;
		EXPECT_LE(y, c.hi + 1e-9) << c.name;
	}
}

TEST_F(SplineTest, EvaluationFollowsXOrderWhateverTheStoredOrderAndSortFixesTheOrder)
{
	OwnedSpline s;
	ASSERT_NE(s.s, nullptr);
	ASSERT_TRUE(s->SetKnotPreset(4));
	// Move the knots out of x order, the way an owner edits them in place.
	const Float xs[] = {0.9, 0.1, 0.6, 0.3};
	const Float ys[] = {0.0, 1.0, 0.2, 0.7};
	for (Int32 i = 0; i < 4; ++i)
		s->GetKnot(i)->vPos = Vector(xs[i], ys[i], 0.0);
	// Takes twenty-one samples at t = i / 20, so index 2 is t = 0.1.
	Float before[21];
	for (int i = 0; i <= 20; ++i)
		before[i] = Y(s.s, i / 20.0);
	EXPECT_EQ(before[2], 1.0) << "x = 0.1 is the leftmost knot";

	// Sorting only rearranges storage: afterwards x must rise strictly along the knots, and every
	// sample must match its earlier value exactly.
	s->SortKnots();
	for (Int32 i = 0; i < 3; ++i)
		EXPECT_LT(s->GetKnot(i)->vPos.x, s->GetKnot(i + 1)->vPos.x);
	for (int i = 0; i <= 20; ++i)
		EXPECT_EQ(Y(s.s, i / 20.0), before[i]) << i;
}

TEST_F(SplineTest, KnotsWithNonFinitePositionsAreSortedLastAndIgnored)
{
	OwnedSpline s;
	ASSERT_NE(s.s, nullptr);
	ASSERT_TRUE(s->SetKnotPreset(5));
	// Knot 1 gets a NaN x and knot 3 an infinite y. After the sort the NaN knot must sit in the
	// last slot, and neither knot may make a sampled height non-finite.
	s->GetKnot(1)->vPos.x = kNaN;
	s->GetKnot(3)->vPos.y = kInf;
	s->SortKnots();
	EXPECT_TRUE(std::isnan(s->GetKnot(4)->vPos.x));
	for (Float t : {0.0, 0.3, 0.5, 0.8, 1.0})
		EXPECT_TRUE(std::isfinite(Y(s.s, t))) << t;
}

TEST_F(SplineTest, CopyToTakesRangeKnotsAndTangentsAndLeavesTheTwoIndependent)
{
	OwnedSpline src, dst;
	ASSERT_NE(src.s, nullptr);
	ASSERT_NE(dst.s, nullptr);
	ShapeLikeTheValueSeed(src.s);
	// With seven knots already in the destination, the copy must replace its knot list, not merge
	// into it.
	ASSERT_TRUE(dst->SetKnotPreset(7));

	EXPECT_TRUE(src->CopyTo(dst.s));
	ASSERT_EQ(dst->GetKnotCount(), 2);
	for (Int32 i = 0; i < 2; ++i)
	{
		EXPECT_EQ(dst->GetKnot(i)->vPos, src->GetKnot(i)->vPos);
		EXPECT_EQ(dst->GetKnot(i)->vTangentLeft, src->GetKnot(i)->vTangentLeft);
		EXPECT_EQ(dst->GetKnot(i)->vTangentRight, src->GetKnot(i)->vTangentRight);
	}
	for (Float t : {0.0, 0.2, 0.5, 0.9})
		EXPECT_EQ(Y(dst.s, t), Y(src.s, t)) << t;

	// Editing the copy must leave the source alone, because the knots are copied, not shared.
	dst->GetKnot(0)->vPos.y = 0.25;
	EXPECT_EQ(src->GetKnot(0)->vPos.y, 1.0);

	// The range came along: a preset on the copy spans y from -1 to 1.
	ASSERT_TRUE(dst->SetKnotPreset(2));
	EXPECT_EQ(dst->GetKnot(0)->vPos.y, -1.0);

	// Copying a curve onto itself succeeds and keeps its two knots; a null target is refused.
	EXPECT_TRUE(src->CopyTo(src.s));
	EXPECT_EQ(src->GetKnotCount(), 2);
	EXPECT_FALSE(src->CopyTo(nullptr));
}

TEST_F(SplineTest, SetRangeRejectsAnEmptyOrNonFiniteRange)
{
	struct Range
	{
		Float xmin, xmax, xsteps, ymin, ymax, ysteps;
	};
	// Each row breaks one rule: equal or inverted bounds on x or y, a zero or negative step, or a
	// NaN or infinite bound or step.
	const Range bad[] = {
		{1.0, 1.0, 0.1, 0.0, 1.0, 0.1},
		{1.0, 0.0, 0.1, 0.0, 1.0, 0.1},
		{0.0, 1.0, 0.1, 2.0, -2.0, 0.1},
		{0.0, 1.0, 0.0, 0.0, 1.0, 0.1},
		{0.0, 1.0, 0.1, 0.0, 1.0, -0.1},
		{kNaN, 1.0, 0.1, 0.0, 1.0, 0.1},
		{0.0, kInf, 0.1, 0.0, 1.0, 0.1},
		{0.0, 1.0, 0.1, -kInf, 1.0, 0.1},
		{0.0, 1.0, kNaN, 0.0, 1.0, 0.1},
	};
	OwnedSpline s;
	ASSERT_NE(s.s, nullptr);
	// A known valid range goes in first, so the preset after the loop can show that no refused
	// call replaced it: the two preset knots land on its corners (-2, 10) and (2, 20).
	ASSERT_TRUE(s->SetRange(-2.0, 2.0, 0.5, 10.0, 20.0, 1.0));
	for (const Range& r : bad)
		EXPECT_FALSE(s->SetRange(r.xmin, r.xmax, r.xsteps, r.ymin, r.ymax, r.ysteps)) << r.xmin << " " << r.xmax;
	ASSERT_TRUE(s->SetKnotPreset(2));
	EXPECT_EQ(s->GetKnot(0)->vPos, Vector(-2.0, 10.0, 0.0));
	EXPECT_EQ(s->GetKnot(1)->vPos, Vector(2.0, 20.0, 0.0));
}

TEST_F(SplineTest, InsertKnotKeepsXOrderAndIsBounded)
{
	OwnedSpline s;
	ASSERT_NE(s.s, nullptr);
	// Each insertion returns the new index in x order: 0.5 goes to 0, 0.2 goes before it to 0, and
	// 0.8 goes after both to 2.
	EXPECT_EQ(s->InsertKnot(0.5, 0.5), 0);
	EXPECT_EQ(s->InsertKnot(0.2, 0.1), 0);
	EXPECT_EQ(s->InsertKnot(0.8, 0.9), 2);
	// A non-finite x or y is refused with -1 and adds nothing, so three knots remain.
	EXPECT_EQ(s->InsertKnot(kNaN, 0.0), -1);
	EXPECT_EQ(s->InsertKnot(0.1, kInf), -1);
	ASSERT_EQ(s->GetKnotCount(), 3);
	EXPECT_EQ(s->GetKnot(1)->vPos, Vector(0.5, 0.5, 0.0));
	EXPECT_EQ(s->GetKnot(1)->vTangentLeft, Vector());
	// An index below zero or at the count gives null.
	EXPECT_EQ(s->GetKnot(-1), nullptr);
	EXPECT_EQ(s->GetKnot(3), nullptr);

	// Keeps inserting at x = accepted / 10000, starting from 0.0003, until InsertKnot first
	// returns -1; the 10000 bound only ends the loop should it never refuse.
	Int32 accepted = 3;
	while (accepted < 10000 && s->InsertKnot(accepted / 10000.0, 0.0) >= 0)
		++accepted;
	EXPECT_EQ(accepted, 4096);
}

// The module reaches the preset and the whole-curve operation by their byte offsets in the table.
TEST_F(SplineTest, TableEntriesAtBytes312And368AreThePresetAndTheSort)
{
	const HostTable* host = sdk::Host();
	ASSERT_NE(host, nullptr);
	ASSERT_NE(host->spline, nullptr);
	// The table is viewed as raw bytes, and memcpy lifts each function pointer out whatever the
	// offset's alignment.
	const auto* bytes = reinterpret_cast<const unsigned char*>(host->spline);
	Bool (*preset)(SplineData*, Int32) = nullptr;
	void (*whole)(SplineData*) = nullptr;
	std::memcpy(&preset, bytes + 312, sizeof(preset));
	std::memcpy(&whole, bytes + 368, sizeof(whole));
	ASSERT_NE(preset, nullptr);
	ASSERT_NE(whole, nullptr);

	OwnedSpline s;
	ASSERT_NE(s.s, nullptr);
	// Called straight through the entry, the preset builds three knots, the middle one at x = 0.5.
	EXPECT_TRUE(preset(s.s, 3));
	EXPECT_EQ(s->GetKnotCount(), 3);
	EXPECT_FALSE(preset(s.s, 2000000000));
	// Moving the first knot to x = 2 puts the knots out of order. The whole-curve entry must then
	// sort them, so knot 0 becomes the former middle knot at 0.5 and the moved knot ends last.
	s->GetKnot(0)->vPos.x = 2.0;
	whole(s.s);
	EXPECT_EQ(s->GetKnot(2)->vPos.x, 2.0);
	EXPECT_EQ(s->GetKnot(0)->vPos.x, 0.5);
}

TEST_F(SplineTest, CurvesLiveOnTheHostAllocatorAndAllocationFailureGivesNull)
{
	const int64_t live = host::LiveSplineCount();
	SplineData* s = SplineData::Alloc();
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(host::LiveSplineCount(), live + 1);
	// The curve must appear among the allocator's live blocks under the class name SplineData.
	const auto blocks = host::GetLiveBlocks();
	EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const host::LiveBlock& b) { return b.className == "SplineData"; }));
	// Free nulls the pointer it is given, as the next check shows, and the second Free on that
	// null pointer must then do nothing.
	SplineData::Free(s);
	EXPECT_EQ(s, nullptr);
	EXPECT_EQ(host::LiveSplineCount(), live);
	SplineData::Free(s);

	// The next allocation fails, and Alloc must report that as null without leaving a live curve
	// behind.
	host::FailNthOnce(1);
	EXPECT_EQ(SplineData::Alloc(), nullptr);
	EXPECT_EQ(host::LiveSplineCount(), live);
}

TEST_F(SplineTest, MissingLibraryAnswersNothingThereEverywhere)
{
	// Both curves are allocated before the library goes missing, since Alloc returns null once it
	// is.
	OwnedSpline s, other; // made while the library is present
	ASSERT_NE(s.s, nullptr);
	ASSERT_NE(other.s, nullptr);
	ShapeLikeTheValueSeed(s.s);

	// From here each call answers as if there were no curve: refusals, zero counts, null knots, an
	// identity evaluation like an empty curve's, and -1 from InsertKnot.
	host::SetSplineLibraryMissing(true);
	EXPECT_EQ(SplineData::Alloc(), nullptr);
	EXPECT_FALSE(s->SetRange(0.0, 2.0, 0.1, 0.0, 1.0, 0.1));
	EXPECT_FALSE(s->SetKnotPreset(5));
	s->SortKnots();
	EXPECT_EQ(s->GetKnotCount(), 0);
	EXPECT_EQ(s->GetKnot(0), nullptr);
	EXPECT_EQ(s->GetPoint(0.25), Vector(0.25, 0.0, 0.0));
	EXPECT_EQ(s->InsertKnot(0.5, 0.5), -1);
	EXPECT_FALSE(s->CopyTo(other.s));

	// The library is switched back on before these checks, since while it was missing the count
	// read as 0 whatever the curve held.
	host::SetSplineLibraryMissing(false);
	EXPECT_EQ(s->GetKnotCount(), 2) << "nothing reached the curve while the library was missing";
	EXPECT_EQ(other->GetKnotCount(), 0);
}
} // namespace
