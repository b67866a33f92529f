// The host gradient library through the SDK: knots, evaluation, render set-up, copying, the gradient
// GUI gadget, and what every call does when the library is missing or memory runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "host/memory/allocator.h"
#include "host/libraries/gradient_library.h"
#include "host/core/host.h"
#include "sdk/gradient.h"
#include "support/host_test.h"

namespace
{
// Fed in as a position and as a bias to show that NaN input is brought into range.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Frees its gradient on every path out of a test.
struct OwnedGradient
{
	// Allocated on construction and may be null when allocation fails; each test asserts it before
	// use.
	Gradient* g = Gradient::Alloc();
	OwnedGradient() = default;
	// Copying is deleted so that two owners never free the same gradient.
	OwnedGradient(const OwnedGradient&) = delete;
	OwnedGradient& operator=(const OwnedGradient&) = delete;
	// Free sets the pointer to null and does nothing on null, as the allocator test below shows.
	~OwnedGradient() { Gradient::Free(g); }
	Gradient* operator->() const { return g; }
};

// Only colour, position, bias and interpolation are set; brightness and index keep their defaults
// of 1.0 and 0.
GradientKnot Knot(const Vector& col, Float pos, Float bias = 0.5, Int32 interpolation = GRADIENT_INTERPOLATION_LINEARKNOT)
{
	GradientKnot k;
	k.col = col;
	k.pos = pos;
	k.bias = bias;
	k.interpolation = interpolation;
	return k;
}

// Compares component by component within 1e-9, labelling each failure with `what`.
void ExpectColour(const Vector& actual, const Vector& expected, const std::string& what)
{
	EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
	EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
	EXPECT_NEAR(actual.z, expected.z, 1e-9) << what;
}

class GradientTest : public testsupport::HostTest
{
protected:
	// Registers gradients with HostTest's leak check, so any gradient a test leaves unfreed fails
	// it; OwnedGradient exists for that reason.
	GradientTest() { ExpectNoLeak({Live::Gradients}); }
};

TEST_F(GradientTest, KnotsReadBackUnchangedAndStartFromTheHostDefaults)
{
	const GradientKnot defaults;
	EXPECT_EQ(defaults.col, Vector(1.0, 1.0, 1.0));
	EXPECT_EQ(defaults.brightness, 1.0);
	EXPECT_EQ(defaults.pos, 0.0);
	EXPECT_EQ(defaults.bias, 0.5);
	EXPECT_EQ(defaults.index, 0);
	// 2 is the mode that the blend cases below call linear.
	EXPECT_EQ(defaults.interpolation, 2);

	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	GradientKnot k;
	k.col = Vector(0.1, 0.2, 0.3);
	k.brightness = 0.7;
	k.pos = 0.25;
	k.bias = 0.9;
	k.index = 17;
	k.interpolation = GRADIENT_INTERPOLATION_NONE;
	// InsertKnot returns the index the knot landed at; the first knot gets 0.
	EXPECT_EQ(g->InsertKnot(k), 0);
	ASSERT_EQ(g->GetKnotCount(), 1);
	const GradientKnot back = g->GetKnot(0);
	EXPECT_EQ(back.col, k.col);
	EXPECT_EQ(back.brightness, k.brightness);
	EXPECT_EQ(back.pos, k.pos);
	EXPECT_EQ(back.bias, k.bias);
	EXPECT_EQ(back.index, k.index);
	EXPECT_EQ(back.interpolation, k.interpolation);
}

TEST_F(GradientTest, KnotsAreKeptInPositionOrderAndEqualPositionsKeepInsertionOrder)
{
	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	// Insertion keeps the knots sorted by position. 0.5 goes to index 0, 0.0 goes before it to 0,
	// and 1.0 lands at 2. A second knot at 0.5 lands at 2, after the earlier 0.5 and before 1.0.
	EXPECT_EQ(g->InsertKnot(Knot(Vector(0.5), 0.5)), 0);
	EXPECT_EQ(g->InsertKnot(Knot(Vector(0.0), 0.0)), 0);
	EXPECT_EQ(g->InsertKnot(Knot(Vector(1.0), 1.0)), 2);
	EXPECT_EQ(g->InsertKnot(Knot(Vector(0.6), 0.5)), 2); // after the first knot at 0.5
	ASSERT_EQ(g->GetKnotCount(), 4);
	// Each row holds the expected (position, red) pair after sorting; red tells the two knots at
	// 0.5 apart.
	const Float expected[][2] = {{0.0, 0.0}, {0.5, 0.5}, {0.5, 0.6}, {1.0, 1.0}};
	for (Int32 i = 0; i < 4; ++i)
	{
		EXPECT_EQ(g->GetKnot(i).pos, expected[i][0]) << i;
		EXPECT_EQ(g->GetKnot(i).col.x, expected[i][1]) << i;
	}
	// Out of range: the host's default knot, not garbage.
	for (Int32 bad : {-1, 4, std::numeric_limits<Int32>::max()})
		EXPECT_EQ(g->GetKnot(bad).col, Vector(1.0, 1.0, 1.0)) << bad;
}

TEST_F(GradientTest, OutOfRangeOrNaNPositionAndBiasAreBroughtIntoRange)
{
	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	// Worked case: NaN position becomes 0 and NaN bias becomes 0.5. Position 7 and bias 3 clamp to
	// 1, and -3 and -1 clamp to 0. After sorting, the NaN knot sits at index 0, the -3 knot after
	// it at index 1, and the 7 knot at index 2.
	g->InsertKnot(Knot(Vector(0.0), kNaN, kNaN));
	g->InsertKnot(Knot(Vector(1.0), 7.0, 3.0));
	g->InsertKnot(Knot(Vector(0.5), -3.0, -1.0));
	ASSERT_EQ(g->GetKnotCount(), 3);
	EXPECT_EQ(g->GetKnot(0).pos, 0.0);
	EXPECT_EQ(g->GetKnot(0).bias, 0.5);
	EXPECT_EQ(g->GetKnot(1).pos, 0.0);
	EXPECT_EQ(g->GetKnot(1).bias, 0.0);
	EXPECT_EQ(g->GetKnot(2).pos, 1.0);
	EXPECT_EQ(g->GetKnot(2).bias, 1.0);
	for (Float t : {0.0, 0.3, 1.0})
		EXPECT_TRUE(std::isfinite(g->CalcGradientPixel(t).x)) << t;
}

TEST_F(GradientTest, FlushKnotsRemovesEveryKnot)
{
	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	g->InsertKnot(Knot(Vector(1.0, 0.0, 0.0), 0.0));
	g->InsertKnot(Knot(Vector(0.0, 0.0, 1.0), 1.0));
	// FlushKnots removes every knot; with no knots, evaluation gives the zero vector, and
	// insertion starts again at index 0.
	g->FlushKnots();
	EXPECT_EQ(g->GetKnotCount(), 0);
	EXPECT_EQ(g->CalcGradientPixel(0.5), Vector());
	EXPECT_EQ(g->InsertKnot(Knot(Vector(0.0, 1.0, 0.0), 0.3)), 0);
	EXPECT_EQ(g->GetKnotCount(), 1);
}

// A black knot at 0 (with the interpolation and bias under test) and a white knot at 1.
struct BlendCase
{
	const char* name;
	// The black knot's mode; the case names show 0 as cubic, 1 as step, 2 as linear and 3 as
	// smooth.
	Int32 interpolation;
	// The black knot's bias. The cases show it as the fraction of the segment where the blend
	// reaches half grey.
	Float bias;
	Float pos;
	Float lo, hi; // the grey level expected, within [lo, hi]
};

TEST_F(GradientTest, CalcGradientPixelHonoursInterpolationBiasAndTheEndKnots)
{
	// With bias 0.8 the half-grey point sits at 0.8, so at 0.5 the value is still below half; bias
	// 0.2 does the opposite. Positions outside the knots take the end colours, and a NaN position
	// takes the first knot's colour.
	const BlendCase cases[] = {
		{"linear start", 2, 0.5, 0.0, 0.0, 0.0},
		{"linear quarter", 2, 0.5, 0.25, 0.25, 0.25},
		{"linear middle", 2, 0.5, 0.5, 0.5, 0.5},
		{"linear end", 2, 0.5, 1.0, 1.0, 1.0},
		{"bias 0.8 midpoint at 0.8", 2, 0.8, 0.8, 0.5, 0.5},
		{"bias 0.8 holds back the blend", 2, 0.8, 0.5, 0.0, 0.49},
		{"bias 0.2 midpoint at 0.2", 2, 0.2, 0.2, 0.5, 0.5},
		{"bias 0.2 hurries the blend", 2, 0.2, 0.5, 0.51, 1.0},
		{"bias 0 does not divide by zero", 2, 0.0, 0.5, 0.0, 1.0},
		{"bias 1 does not divide by zero", 2, 1.0, 0.5, 0.0, 1.0},
		{"step keeps the left colour", 1, 0.5, 0.3, 0.0, 0.0},
		{"step keeps it up to the next knot", 1, 0.5, 0.999, 0.0, 0.0},
		{"step reaches the next knot", 1, 0.5, 1.0, 1.0, 1.0},
		{"smooth middle", 3, 0.5, 0.5, 0.5, 0.5},
		{"smooth eases in", 3, 0.5, 0.25, 0.0, 0.24},
		{"cubic eases in", 0, 0.5, 0.25, 0.0, 0.24},
		{"unknown mode blends linearly", 99, 0.5, 0.25, 0.25, 0.25},
		{"before the first knot", 2, 0.5, -1.0, 0.0, 0.0},
		{"after the last knot", 2, 0.5, 2.0, 1.0, 1.0},
		{"NaN position", 2, 0.5, kNaN, 0.0, 0.0},
	};
	for (const BlendCase& c : cases)
	{
		OwnedGradient g;
		ASSERT_NE(g.g, nullptr);
		g->InsertKnot(Knot(Vector(0.0), 0.0, c.bias, c.interpolation));
		g->InsertKnot(Knot(Vector(1.0), 1.0));
		// InitRender must succeed because two knots exist; FreeRender follows each evaluation to
		// close the set-up.
		ASSERT_EQ(g->InitRender(InitRenderStruct()), INITRENDERRESULT::OK) << c.name;
		const Vector v = g->CalcGradientPixel(c.pos);
		g->FreeRender();
		EXPECT_GE(v.x, c.lo - 1e-9) << c.name;
		EXPECT_LE(v.x, c.hi + 1e-9) << c.name;
		// Both knots are grey, so every channel must agree.
		EXPECT_EQ(v.x, v.y) << c.name;
		EXPECT_EQ(v.x, v.z) << c.name;
	}
}

TEST_F(GradientTest, BlendIsMonotonicBetweenTwoKnotsForEveryMode)
{
	for (Int32 mode : {0, 1, 2, 3})
		for (Float bias : {0.1, 0.5, 0.9})
		{
			OwnedGradient g;
			ASSERT_NE(g.g, nullptr);
			g->InsertKnot(Knot(Vector(0.0), 0.2, bias, mode));
			g->InsertKnot(Knot(Vector(1.0), 0.7));
			// Starting below any possible value lets the first sample pass, so only later samples
			// are compared.
			Float previous = -1.0;
			for (int i = 0; i <= 100; ++i)
			{
				const Float v = g->CalcGradientPixel(i / 100.0).x;
				EXPECT_GE(v, previous) << "mode " << mode << " bias " << bias << " at " << i;
				previous = v;
			}
		}
}

// A segment takes the mode of the knot at its left end. The first knot steps, so 0.25 stays red.
// The middle knot is linear, so 0.75 is half green and half blue. The last knot's step mode has no
// segment after it.
TEST_F(GradientTest, EachSegmentBlendsAsItsStartingKnotSays)
{
	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	g->InsertKnot(Knot(Vector(1.0, 0.0, 0.0), 0.0, 0.5, GRADIENT_INTERPOLATION_NONE));
	g->InsertKnot(Knot(Vector(0.0, 1.0, 0.0), 0.5));
	g->InsertKnot(Knot(Vector(0.0, 0.0, 1.0), 1.0, 0.5, GRADIENT_INTERPOLATION_NONE));
	ExpectColour(g->CalcGradientPixel(0.25), Vector(1.0, 0.0, 0.0), "step segment");
	ExpectColour(g->CalcGradientPixel(0.5), Vector(0.0, 1.0, 0.0), "on the middle knot");
	ExpectColour(g->CalcGradientPixel(0.75), Vector(0.0, 0.5, 0.5), "linear segment");
}

// Brightness 0.5 scales (1, 0.5, 0) to (0.5, 0.25, 0). A single knot gives that colour before, on
// and after its position.
TEST_F(GradientTest, BrightnessScalesTheKnotColour)
{
	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	GradientKnot k = Knot(Vector(1.0, 0.5, 0.0), 0.4);
	k.brightness = 0.5;
	g->InsertKnot(k);
	for (Float t : {0.0, 0.4, 1.0})
		ExpectColour(g->CalcGradientPixel(t), Vector(0.5, 0.25, 0.0), "single knot");
}

// Worked numbers: with bias 0.8 over 0..0.5, half blend falls at 0.4 and gives (0.5, 0.5, 1). With
// bias 0.2 over 0.5..1, it falls at 0.6 and gives (1, 0.5, 0.5).
TEST_F(GradientTest, TheValueSeedGradientBlendsBlueWhiteRed)
{
	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	g->InsertKnot(Knot(Vector(0.0, 0.0, 1.0), 0.0, 0.8));
	g->InsertKnot(Knot(Vector(1.0, 1.0, 1.0), 0.5, 0.2));
	g->InsertKnot(Knot(Vector(1.0, 0.0, 0.0), 1.0, 0.5));
	ASSERT_EQ(g->InitRender(InitRenderStruct()), INITRENDERRESULT::OK);
	ExpectColour(g->CalcGradientPixel(0.0), Vector(0.0, 0.0, 1.0), "blue end");
	ExpectColour(g->CalcGradientPixel(0.4), Vector(0.5, 0.5, 1.0), "blue-white midpoint at bias 0.8");
	ExpectColour(g->CalcGradientPixel(0.5), Vector(1.0, 1.0, 1.0), "white knot");
	ExpectColour(g->CalcGradientPixel(0.6), Vector(1.0, 0.5, 0.5), "white-red midpoint at bias 0.2");
	ExpectColour(g->CalcGradientPixel(1.0), Vector(1.0, 0.0, 0.0), "red end");
	g->FreeRender();
}

TEST_F(GradientTest, InitRenderFailsOnlyWithoutKnotsAndAcceptsNoDocument)
{
	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	InitRenderStruct irs;
	// A set-up with no document and -1. It is refused only while the gradient has no knots.
	irs.Init(nullptr, -1);
	EXPECT_NE(g->InitRender(irs), INITRENDERRESULT::OK);
	g->FreeRender(); // harmless after a failed set-up

	g->InsertKnot(Knot(Vector(0.2, 0.4, 0.6), 0.5));
	EXPECT_EQ(g->InitRender(irs), INITRENDERRESULT::OK);
	ExpectColour(g->CalcGradientPixel(0.1), Vector(0.2, 0.4, 0.6), "single knot");
	g->FreeRender();
	// Evaluation does not depend on an open render set-up.
	ExpectColour(g->CalcGradientPixel(0.9), Vector(0.2, 0.4, 0.6), "after FreeRender");
}

// CopyTo replaces the target's three knots with the source's two, including the bias. Later edits
// to the target leave the source alone. Copying onto itself keeps two knots, and a null target
// returns false.
TEST_F(GradientTest, CopyToReplacesTheTargetsKnotsAndLeavesTheTwoIndependent)
{
	OwnedGradient src, dst;
	ASSERT_NE(src.g, nullptr);
	ASSERT_NE(dst.g, nullptr);
	src->InsertKnot(Knot(Vector(0.0, 0.0, 1.0), 0.0, 0.8));
	src->InsertKnot(Knot(Vector(1.0, 0.0, 0.0), 1.0));
	for (Float p : {0.1, 0.2, 0.3})
		dst->InsertKnot(Knot(Vector(0.3), p));

	EXPECT_TRUE(src->CopyTo(dst.g));
	ASSERT_EQ(dst->GetKnotCount(), 2);
	EXPECT_EQ(dst->GetKnot(0).bias, 0.8);
	EXPECT_EQ(dst->GetKnot(1).col, Vector(1.0, 0.0, 0.0));

	dst->InsertKnot(Knot(Vector(0.0, 1.0, 0.0), 0.5));
	EXPECT_EQ(src->GetKnotCount(), 2);
	dst->FlushKnots();
	EXPECT_EQ(src->GetKnotCount(), 2);

	EXPECT_TRUE(src->CopyTo(src.g));
	EXPECT_EQ(src->GetKnotCount(), 2);
	EXPECT_FALSE(src->CopyTo(nullptr));
}

TEST_F(GradientTest, KnotCountIsBounded)
{
	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	Int32 accepted = 0;
	// The loop stops at the first negative return. Positions cycle through 0..0.99, so many knots
	// share positions; the cap is reached at 4096 knots, and one more insert returns -1.
	while (accepted < 10000 && g->InsertKnot(Knot(Vector(0.5), (accepted % 100) / 100.0)) >= 0)
		++accepted;
	EXPECT_EQ(accepted, 4096);
	EXPECT_EQ(g->GetKnotCount(), 4096);
	EXPECT_EQ(g->InsertKnot(Knot(Vector(0.5), 0.5)), -1);
}

TEST_F(GradientTest, GradientsLiveOnTheHostAllocatorAndAreCounted)
{
	// Taken as a baseline, since the count is compared only relative to it.
	const int64_t live = host::LiveGradientCount();
	Gradient* g = Gradient::Alloc();
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(host::LiveGradientCount(), live + 1);
	const auto blocks = host::GetLiveBlocks();
	// The gradient shows up among the host's live blocks under the class name "Gradient".
	EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const host::LiveBlock& b) { return b.className == "Gradient"; }));
	Gradient::Free(g);
	EXPECT_EQ(g, nullptr);
	EXPECT_EQ(host::LiveGradientCount(), live);
	Gradient::Free(g); // null does nothing
}

TEST_F(GradientTest, AllocationFailureGivesNull)
{
	// Armed before each call, so that call's allocation fails and the call returns null.
	host::FailNthOnce(1);
	EXPECT_EQ(Gradient::Alloc(), nullptr);
	host::FailNthOnce(1);
	EXPECT_EQ(host::CreateGradientGui(), nullptr);

	// The gadget cannot make its copy: it shows nothing rather than something stale.
	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	g->InsertKnot(Knot(Vector(1.0), 0.5));
	GradientCustomGui* gui = host::CreateGradientGui();
	ASSERT_NE(gui, nullptr);
	host::FailNthOnce(1);
	// A failed SetGradient leaves the gadget empty rather than showing the old content; once
	// injection is cleared, the same call succeeds.
	EXPECT_FALSE(gui->SetGradient(g.g));
	EXPECT_EQ(gui->GetGradient(), nullptr);
	host::ClearFaultInjection();
	EXPECT_TRUE(gui->SetGradient(g.g));
	host::DestroyGradientGui(gui);
}

TEST_F(GradientTest, MissingLibraryAnswersNothingThereEverywhere)
{
	// These objects are made while the library is present, so the calls below reach real objects.
	OwnedGradient g; // made while the library is present
	ASSERT_NE(g.g, nullptr);
	g->InsertKnot(Knot(Vector(1.0, 0.0, 0.0), 0.5));
	GradientCustomGui* gui = host::CreateGradientGui();
	ASSERT_NE(gui, nullptr);
	ASSERT_TRUE(gui->SetGradient(g.g));
	OwnedGradient other;
	ASSERT_NE(other.g, nullptr);

	// With the library missing, every call gives an empty answer: null, -1, a count of 0, the
	// default knot, false, a failed set-up or the zero vector. FreeRender and FlushKnots do
	// nothing.
	host::SetGradientLibraryMissing(true);
	EXPECT_EQ(Gradient::Alloc(), nullptr);
	EXPECT_EQ(host::CreateGradientGui(), nullptr);
	EXPECT_EQ(g->InsertKnot(GradientKnot()), -1);
	EXPECT_EQ(g->GetKnotCount(), 0);
	EXPECT_EQ(g->GetKnot(0).col, Vector(1.0, 1.0, 1.0));
	EXPECT_FALSE(g->CopyTo(other.g));
	EXPECT_NE(g->InitRender(InitRenderStruct()), INITRENDERRESULT::OK);
	EXPECT_EQ(g->CalcGradientPixel(0.5), Vector());
	g->FreeRender();
	g->FlushKnots();
	EXPECT_FALSE(gui->SetGradient(g.g));
	EXPECT_EQ(gui->GetGradient(), nullptr);

	host::SetGradientLibraryMissing(false);
	// The flush while missing did not reach the gradient, so its knot is still there.
	EXPECT_EQ(g->GetKnotCount(), 1) << "nothing reached the gradient while the library was missing";
	host::DestroyGradientGui(gui);
}

TEST_F(GradientTest, TheGadgetWorksOnItsOwnCopy)
{
	OwnedGradient g;
	ASSERT_NE(g.g, nullptr);
	g->InsertKnot(Knot(Vector(0.0, 0.0, 1.0), 0.0));
	g->InsertKnot(Knot(Vector(1.0, 0.0, 0.0), 1.0));

	GradientCustomGui* gui = host::CreateGradientGui();
	ASSERT_NE(gui, nullptr);
	EXPECT_EQ(gui->GetGradient(), nullptr);
	// With no gradient set, the gadget refuses to add a knot.
	EXPECT_FALSE(host::GradientGuiAddKnot(gui, 0.5, Vector(1.0)));

	ASSERT_TRUE(gui->SetGradient(g.g));
	Gradient* shown = gui->GetGradient();
	ASSERT_NE(shown, nullptr);
	// The gadget shows a copy: a different gradient with the same two knots.
	EXPECT_NE(shown, g.g);
	EXPECT_EQ(host::GradientGuiGradient(gui), shown);
	EXPECT_EQ(shown->GetKnotCount(), 2);

	// Edits through the gadget change only its copy; the given gradient keeps two knots.
	EXPECT_TRUE(host::GradientGuiAddKnot(gui, 0.5, Vector(0.0, 1.0, 0.0)));
	EXPECT_EQ(shown->GetKnotCount(), 3);
	EXPECT_EQ(g->GetKnotCount(), 2) << "the edit reached the given gradient";
	ExpectColour(shown->CalcGradientPixel(0.5), Vector(0.0, 1.0, 0.0), "the added knot");

	// Giving the gadget its own gradient changes nothing; giving another one replaces the content.
	EXPECT_TRUE(gui->SetGradient(shown));
	// Passing the gadget its own gradient keeps the added knot. Passing another gradient replaces
	// the content, which goes back to two knots.
	EXPECT_EQ(shown->GetKnotCount(), 3);
	EXPECT_TRUE(gui->SetGradient(g.g));
	EXPECT_EQ(gui->GetGradient()->GetKnotCount(), 2);

	// The way the settings dialog writes an edit back when it closes.
	EXPECT_TRUE(host::GradientGuiAddKnot(gui, 0.25, Vector(1.0)));
	// Copying the edited gadget gradient back gives the original 2 + 1 = 3 knots.
	EXPECT_TRUE(gui->GetGradient()->CopyTo(g.g));
	EXPECT_EQ(g->GetKnotCount(), 3);

	// A null gradient is refused and empties the gadget; destroying a null gadget does nothing.
	EXPECT_FALSE(gui->SetGradient(nullptr));
	EXPECT_EQ(gui->GetGradient(), nullptr);
	host::DestroyGradientGui(gui);
	host::DestroyGradientGui(nullptr);
}
} // namespace
