// Animation keys on tag parameters and their evaluation between keys.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include "host/memory/allocator.h"
#include "host/documents/animation.h"
#include "host/documents/documents.h"
#include "host/documents/values.h"
#include "host/session/session.h"
#include "host/plugins/registry.h"
#include "test_plugins.h"
#include "fixtures.h"

using namespace testplugins;

namespace
{
// Each test keys parameters on a single tag of type ID_TAG, attached to an object named Cube in
// the active document.
class Animation : public testsupport::TestPluginsTest
{
protected:
	void SetUp() override
	{
		TestPluginsTest::SetUp();
		// The name Cube is what the session commands in KeyAndEvalCommands use to find this
		// object.
		cube = host::AddObject(host::GetActiveDocumentNode(), "Cube");
		std::string err;
		tag = host::CreateTag(cube, ID_TAG, &err);
		ASSERT_NE(tag, nullptr) << err;
	}

	// Reads the value stored in the tag's container, which shows what an evaluation wrote back.
	GeData Param(Int32 id) { return host::GetTagData(tag)->GetData(id); }

	BaseObject* cube = nullptr;
	BaseTag* tag = nullptr;
};

Float64 NumberOf(const GeData& d)
{
	// -999 comes back when the value is not a number-type value, so a value of the wrong type
	// fails the comparison instead of passing.
	const NumberValue* v = d.GetCustomDataType<NumberValue>(ID_NUMBER);
	return v ? v->value : -999.0;
}
} // namespace

TEST_F(Animation, TwoKeysAndATimeBlendThroughTheTypesInterpolateKeysAndTheResultIsStored)
{
	ASSERT_EQ(host::SetKey(tag, PARAM_NUMBER, 10.0, MakeNumber(4.0)).message(), "");
	// The key at time 10 is set first, and evaluation still sees the key at 0 as the earlier one.
	ASSERT_EQ(host::SetKey(tag, PARAM_NUMBER, 0.0, MakeNumber(2.0)).message(), ""); // keys sort by time
	// The type sees every time, on the keys and beyond them too (a mix outside 0..1), and decides.
	struct Case
	{
		Float64 time, expected, mix;
	};
	// With keys 2 at time 0 and 4 at time 10, the mix is time / 10 and the result is 2 + mix × 2.
	// At time -5 the mix is -0.5 and the result 1. At time 15 the mix is 1.5 and the result 5.
	const Case cases[] = {
		{5.0, 3.0, 0.5}, {2.5, 2.5, 0.25}, {-5.0, 1.0, -0.5}, {0.0, 2.0, 0.0}, {10.0, 4.0, 1.0}, {15.0, 5.0, 1.5},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.time);
		ResetCounters();
		GeData out;
		ASSERT_EQ(host::EvaluateTrack(tag, PARAM_NUMBER, c.time, &out).message(), "");
		EXPECT_EQ(NumberOf(out), c.expected);
		EXPECT_EQ(NumberOf(Param(PARAM_NUMBER)), c.expected);
		// The type is asked exactly once per evaluation, even at a key time where the mix is 0 or
		// 1.
		EXPECT_EQ(Count().numberInterpolations, 1);
		EXPECT_EQ(Count().lastMix, c.mix);
	}
}

TEST_F(Animation, PlainNumbersAndVectorsAreBlendedByTheHost)
{
	ASSERT_EQ(host::SetKey(tag, PARAM_REAL, 0.0, GeData(1.0)).message(), "");
	ASSERT_EQ(host::SetKey(tag, PARAM_REAL, 4.0, GeData(3.0)).message(), "");
	ASSERT_EQ(host::SetKey(tag, PARAM_LONG, 0.0, GeData(Int32(0))).message(), "");
	ASSERT_EQ(host::SetKey(tag, PARAM_LONG, 10.0, GeData(Int32(10))).message(), "");
	ASSERT_EQ(host::SetKey(tag, 300, 0.0, GeData(Vector(0, 0, 0))).message(), ""); // undeclared: any animatable type
	ASSERT_EQ(host::SetKey(tag, 300, 2.0, GeData(Vector(2, 4, -2))).message(), "");
	ASSERT_EQ(host::SetKey(tag, 301, 0.0, GeData(Int64(1) << 52)).message(), "");
	ASSERT_EQ(host::SetKey(tag, 301, 2.0, GeData((Int64(1) << 52) + 2)).message(), "");
	GeData out;
	ASSERT_EQ(host::EvaluateTrack(tag, PARAM_REAL, 1.0, &out).message(), "");
	EXPECT_EQ(out, GeData(1.5));
	ASSERT_EQ(host::EvaluateTrack(tag, PARAM_LONG, 3.0, &out).message(), "");
	// The Int32 key runs from 0 to 10 over 10 time units, so time 3 gives 3.
	EXPECT_EQ(out, GeData(Int32(3)));
	ASSERT_EQ(host::EvaluateTrack(tag, 300, 1.0, &out).message(), "");
	EXPECT_EQ(out, GeData(Vector(1, 2, -1)));
	ASSERT_EQ(host::EvaluateTrack(tag, 301, 1.0, &out).message(), "");
	EXPECT_EQ(out, GeData((Int64(1) << 52) + 1)); // exact, not through a double
	// The blended value is stored in the tag even for an undeclared parameter.
	EXPECT_EQ(Param(300), GeData(Vector(1, 2, -1)));
}

TEST_F(Animation, ATypeThatDoesNotInterpolateHoldsTheEarlierKey)
{
	GeData a(ID_PROBE, DEFAULTVALUE), b(ID_PROBE, DEFAULTVALUE);
	a.GetCustomDataType<ProbeValue>(ID_PROBE)->value = 1.0;
	b.GetCustomDataType<ProbeValue>(ID_PROBE)->value = 5.0;
	ASSERT_EQ(host::SetKey(tag, PARAM_PROBE, 0.0, a).message(), "");
	ASSERT_EQ(host::SetKey(tag, PARAM_PROBE, 10.0, b).message(), "");
	const struct
	{
		Float64 time;
		const GeData& expected;
	} cases[] = {{-5.0, a}, {0.0, a}, {9.0, a}, {10.0, b}, {15.0, b}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.time);
		GeData out;
		ASSERT_EQ(host::EvaluateTrack(tag, PARAM_PROBE, c.time, &out).message(), "");
		EXPECT_EQ(out, c.expected);
	}
}

TEST_F(Animation, KeysTheParameterCannotTakeAreRefused)
{
	struct Case
	{
		const char* name;
		Int32 param;
		Float64 time;
		GeData value;
		const char* error;
	};
	const Case cases[] = {
		{"a type with DESC_ANIMATE off", PARAM_POINTS, 0.0, MakePoints({}, 1), "cannot be animated"},
		{"a string", 400, 0.0, GeData("text"), "cannot be animated"},
		{"another type than declared", PARAM_NUMBER, 0.0, GeData(1.0), "holds values of type 1900002"},
		{"a time that is not finite", PARAM_REAL, std::nan(""), GeData(1.0), "finite"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string err = host::SetKey(tag, c.param, c.time, c.value).message();
		EXPECT_NE(err.find(c.error), std::string::npos) << err;
	}
	// None of the refused keys created a track.
	EXPECT_TRUE(host::GetTagTracks(tag)->tracks.empty());
	// Evaluating a parameter with no keys fails before any output is needed, so passing null for
	// the output is allowed here.
	EXPECT_NE(host::EvaluateTrack(tag, PARAM_REAL, 0.0, nullptr).message().find("has no keys"), std::string::npos);
	// A null tag is refused with a fixed message.
	EXPECT_EQ(host::SetKey(nullptr, PARAM_REAL, 0.0, GeData(1.0)).message(), "no such tag");
}

TEST_F(Animation, AKeyAtTheSameTimeReplacesTheOldOne)
{
	ASSERT_EQ(host::SetKey(tag, PARAM_REAL, 1.0, GeData(1.0)).message(), "");
	ASSERT_EQ(host::SetKey(tag, PARAM_REAL, 1.0, GeData(2.0)).message(), "");
	ASSERT_EQ(host::GetTagTracks(tag)->tracks.size(), 1u);
	ASSERT_EQ(host::GetTagTracks(tag)->tracks[0].keys.size(), 1u);
	GeData out;
	// A single key gives its value at any time, here 7.
	ASSERT_EQ(host::EvaluateTrack(tag, PARAM_REAL, 7.0, &out).message(), "");
	EXPECT_EQ(out, GeData(2.0));
}

TEST_F(Animation, OutOfMemoryBetweenKeysIsAnErrorAndLeavesTheParameter)
{
	ASSERT_EQ(host::SetKey(tag, PARAM_NUMBER, 0.0, MakeNumber(2.0)).message(), "");
	ASSERT_EQ(host::SetKey(tag, PARAM_NUMBER, 10.0, MakeNumber(4.0)).message(), "");
	// Every allocation from now on fails, so the blend cannot make its result. Injection is
	// cleared right after, before any other host call.
	host::FailFromNth(1);
	const std::string err = host::EvaluateTrack(tag, PARAM_NUMBER, 5.0, nullptr).message();
	host::ClearFaultInjection();
	EXPECT_NE(err, "");
	// The failed evaluation wrote nothing into the tag, so it still holds the default 1.5 that its
	// description gives.
	EXPECT_EQ(NumberOf(Param(PARAM_NUMBER)), 1.5); // still the description default
}

TEST_F(Animation, ACustomValueIsMadeFromANumberThroughItsReader)
{
	GeData out;
	ASSERT_EQ(host::ValueFromNumber(ID_NUMBER, 2.5, out).message(), "");
	EXPECT_EQ(NumberOf(out), 2.5);
	// The points type cannot be made from one number, and 1999999 names no registered type.
	EXPECT_NE(host::ValueFromNumber(ID_POINTS, 1.0, out).message().find("could not read its value"), std::string::npos);
	EXPECT_NE(host::ValueFromNumber(1999999, 1.0, out).message().find("no data type"), std::string::npos);
	// Int32 refuses 1.5 instead of rounding it.
	EXPECT_NE(host::ValueFromNumber(DA_LONG, 1.5, out).message().find("whole number"), std::string::npos);
	ASSERT_EQ(host::ValueFromNumber(DA_VECTOR, 2.0, out).message(), "");
	// A single number fills all three components of a vector.
	EXPECT_EQ(out, GeData(Vector(2, 2, 2)));
	EXPECT_NE(host::ValueFromNumber(DA_STRING, 2.0, out).message(), "");
}

TEST_F(Animation, KeyAndEvalCommands)
{
	host::Session session;
	host::AddDocumentCommands(session);
	std::ostringstream out, err;
	std::istringstream script(
		"key Cube 0 101 0 2\n"
		"key Cube 0 101 10 4\n"
		"eval Cube 0 101 5\n"
		"print Cube 0 101\n"
		"key Cube 0 102 0 1\n"
		"key Cube 0 102 2 2\n"
		"eval Cube 0 102 1\n");
	ASSERT_EQ(session.Run(script, "keys", out, err), 0) << err.str();
	// Evaluating at 5 gives 3 and stores it, so the print after it shows 3 as well. The Float
	// parameter 102, keyed 1 at 0 and 2 at 2, gives 1.5 at time 1.
	EXPECT_EQ(out.str(),
		"Cube 0 101 = custom 1900002: 3\n"
		"Cube 0 101 = custom 1900002: 3\n"
		"Cube 0 102 = 1.5\n");
	struct Bad
	{
		const char* line;
		const char* expected;
	};
	const Bad bad[] = {
		{"key Cube 0 100 0 1", "could not read its value"},
		{"key Cube 0 999 0 1", "neither declared nor set"},
		{"key Cube 0 103 0 1.5", "whole number"},
		{"key Cube 0 101 inf 1", "time \"inf\" is not a finite number"},
		{"key Cube 0 101 0 x", "value \"x\" is not a finite number"},
		{"key Cube 0 101 0", "usage: key OBJECT TAG PARAM_ID TIME VALUE"},
		{"eval Cube 0 103 0", "has no keys"},
		{"eval Cube 1 101 0", "has no tag 1"},
	};
	for (const Bad& b : bad)
	{
		std::ostringstream o;
		// RunLine reports the failure through its returned status, whose message is checked here.
		const std::string e = session.RunLine(b.line, o).message();
		EXPECT_NE(e.find(b.expected), std::string::npos) << b.line << " -> " << e;
	}
}

// Keys far apart, in value or in time: the blend between two finite keys stays finite and between
// them, and a mix that is no number never reaches a cast.
TEST_F(Animation, BlendsBetweenFarApartKeysStayFiniteAndBetweenTheKeys)
{
	constexpr Float64 kBig = 1e308;
	constexpr Int64 kMin = std::numeric_limits<Int64>::min();
	constexpr Int64 kMax = std::numeric_limits<Int64>::max();
	struct Case
	{
		const char* name;
		Int32 param;
		Float64 t0, t1;
		GeData a, b;
		Float64 at;
	};
	const Case cases[] = {
		{"Float keys of -1e308 and 1e308", PARAM_REAL, 0.0, 10.0, GeData(-kBig), GeData(kBig), 5.0},
		{"Float keys near the top", PARAM_REAL, 0.0, 10.0, GeData(kBig), GeData(std::numeric_limits<Float64>::max()), 3.0},
		{"Vector keys of -1e308 and 1e308", 300, 0.0, 10.0, GeData(Vector(-kBig, kBig, 1.0)), GeData(Vector(kBig, -kBig, 2.0)), 7.0},
		{"Int64 keys at both ends of the range", 301, 0.0, 10.0, GeData(kMin), GeData(kMax), 5.0},
		{"Int64 keys falling", 301, 0.0, 10.0, GeData(kMax), GeData(kMin), 2.5},
		{"Int64 keys at times -1e308 and 1e308", 301, -kBig, kBig, GeData(Int64(-10)), GeData(Int64(10)), 9e307},
		{"Int32 keys at times -1e308 and 1e308", PARAM_LONG, -kBig, kBig, GeData(Int32(-10)), GeData(Int32(10)), 1e307},
		{"Float keys at times -1e308 and 1e308", PARAM_REAL, -kBig, kBig, GeData(-kBig), GeData(kBig), -5e307},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		host::GetTagTracks(tag)->tracks.clear();
		ASSERT_EQ(host::SetKey(tag, c.param, c.t0, c.a).message(), "");
		ASSERT_EQ(host::SetKey(tag, c.param, c.t1, c.b).message(), "");
		GeData out;
		ASSERT_EQ(host::EvaluateTrack(tag, c.param, c.at, &out).message(), "");
		ASSERT_EQ(out.GetType(), c.a.GetType());
		// Besides lying between the two keys, the result must be finite, so an overflow to
		// infinity or a NaN fails too.
		auto between = [](Float64 v, Float64 a, Float64 b) { return std::isfinite(v) && v >= std::min(a, b) && v <= std::max(a, b); };
		switch (out.GetType())
		{
			case DA_REAL: EXPECT_TRUE(between(out.GetFloat(), c.a.GetFloat(), c.b.GetFloat())) << out.GetFloat(); break;
			case DA_LONG:
				EXPECT_GE(out.GetInt32(), std::min(c.a.GetInt32(), c.b.GetInt32()));
				EXPECT_LE(out.GetInt32(), std::max(c.a.GetInt32(), c.b.GetInt32()));
				break;
			case DA_LLONG:
				EXPECT_GE(out.GetInt64(), std::min(c.a.GetInt64(), c.b.GetInt64())) << out.GetInt64();
				EXPECT_LE(out.GetInt64(), std::max(c.a.GetInt64(), c.b.GetInt64())) << out.GetInt64();
				// kMax - kMin does not fit in an Int64. The result must also not jump to the far
				// end of the range.
				EXPECT_NE(out.GetInt64(), kMin == c.a.GetInt64() ? kMax : kMin) << "the far key, or a cast of NaN";
				break;
			case DA_VECTOR:
			{
				const Vector v = out.GetVector(), a = c.a.GetVector(), b = c.b.GetVector();
				EXPECT_TRUE(between(v.x, a.x, b.x) && between(v.y, a.y, b.y) && between(v.z, a.z, b.z)) << v.x << " " << v.y << " " << v.z;
				break;
			}
			default: ADD_FAILURE() << "type " << out.GetType();
		}
	}
	// Halfway between far-apart times the mix is one half, not NaN, for plain and custom types alike.
	host::GetTagTracks(tag)->tracks.clear();
	ASSERT_EQ(host::SetKey(tag, 301, -kBig, GeData(Int64(0))).message(), "");
	ASSERT_EQ(host::SetKey(tag, 301, kBig, GeData(Int64(100))).message(), "");
	GeData out;
	// The span from -1e308 to 1e308 exceeds the largest double (about 1.8e308), yet halfway gives
	// mix 0.5, so the Int64 keys 0 and 100 give 50.
	ASSERT_EQ(host::EvaluateTrack(tag, 301, 0.0, &out).message(), "");
	EXPECT_EQ(out, GeData(Int64(50)));
	ASSERT_EQ(host::SetKey(tag, PARAM_NUMBER, -kBig, MakeNumber(2.0)).message(), "");
	ASSERT_EQ(host::SetKey(tag, PARAM_NUMBER, kBig, MakeNumber(4.0)).message(), "");
	ResetCounters();
	ASSERT_EQ(host::EvaluateTrack(tag, PARAM_NUMBER, 0.0, &out).message(), "");
	// The custom type gets the same 0.5 and answers 3, halfway between 2 and 4.
	EXPECT_EQ(Count().lastMix, 0.5);
	EXPECT_EQ(NumberOf(out), 3.0);
}

// Far beyond two close keys the mix a custom type would see is no longer a number: the nearer key
// holds, as for a type that does not interpolate.
TEST_F(Animation, ACustomTypeFarBeyondItsKeysGetsTheNearerKey)
{
	ASSERT_EQ(host::SetKey(tag, PARAM_NUMBER, 0.0, MakeNumber(2.0)).message(), "");
	// The keys are 1e-300 apart, so at time ±1e308 the mix would be about ±1e608, which is beyond
	// any double.
	ASSERT_EQ(host::SetKey(tag, PARAM_NUMBER, 1e-300, MakeNumber(4.0)).message(), "");
	const struct
	{
		Float64 time, expected;
	} cases[] = {{1e308, 4.0}, {-1e308, 2.0}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.time);
		ResetCounters();
		GeData out;
		ASSERT_EQ(host::EvaluateTrack(tag, PARAM_NUMBER, c.time, &out).message(), "");
		EXPECT_EQ(NumberOf(out), c.expected);
		// In both cases the type is not asked to interpolate at all: the later key holds above the
		// keys and the earlier one below them.
		EXPECT_EQ(Count().numberInterpolations, 0);
	}
}
