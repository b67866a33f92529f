// The tag Tarvo, in-process: its registration, the value its Init stores, the console line of every
// message and of its destruction.
#include <gtest/gtest.h>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>
#include "host/memory/allocator.h"
#include "host/console/console_log.h"
#include "host/documents/documents.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/resources/resources.h"
#include "sdk/entry.h"
#include "sdk/gradient.h"
#include "sdk/host_table.h"
#include "sdk/memory.h"
#include "splvis/splinevis.h"
#include "tarvo.h"
#include "fixtures.h"

namespace fs = std::filesystem;

namespace
{
// Turns an integer into a pointer so a message can carry a data value, such as -1, that no code is
// meant to dereference.
void* Ptr(intptr_t v) { return reinterpret_cast<void*>(v); }

bool EndsWith(const std::string& s, const std::string& tail)
{
	// The size test comes first so the subtraction cannot wrap: for s "a.cpp" and tail
	// "source/tarvo.cpp" it answers false without calling compare.
	return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> ConsoleTexts()
{
	std::vector<std::string> out;
	for (const host::ConsoleLine& l : host::GetConsoleLines())
		out.push_back(l.text);
	return out;
}

struct KnotRow
{
	Vector col;
	Float pos;
	Float bias;
};

// A null gradient gives an empty list, because the loop condition tests g before asking for the
// knot count.
std::vector<KnotRow> Knots(const Gradient* g)
{
	std::vector<KnotRow> out;
	for (Int32 i = 0; g && i < g->GetKnotCount(); ++i)
	{
		const GradientKnot k = g->GetKnot(i);
		out.push_back({k.col, k.pos, k.bias});
		// Brightness and interpolation always keep the defaults of a new knot.
		EXPECT_EQ(k.brightness, 1.0);
		EXPECT_EQ(k.interpolation, 2);
	}
	return out;
}

// ASSERT_EQ on the sizes returns from this helper alone, so a length mismatch skips the element
// checks instead of indexing past the shorter list; positions and biases compare within a few
// ulps, colours exactly.
void ExpectKnots(const std::vector<KnotRow>& actual, const std::vector<KnotRow>& expected)
{
	ASSERT_EQ(actual.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i)
	{
		EXPECT_EQ(actual[i].col, expected[i].col) << "knot " << i;
		EXPECT_DOUBLE_EQ(actual[i].pos, expected[i].pos) << "knot " << i;
		EXPECT_DOUBLE_EQ(actual[i].bias, expected[i].bias) << "knot " << i;
	}
}

// kTagKnots are the knots the tag's Init is expected to hand to the container; kValueKnots are
// those a spline visualisation value is expected to keep once it is stored.
const std::vector<KnotRow> kTagKnots{{Vector(0, 1, 0), 0.0, 0.8}, {Vector(0, 0, 1), 0.5, 0.2}, {Vector(1, 1, 0), 1.0, 0.5}};
const std::vector<KnotRow> kValueKnots{{Vector(0, 0, 1), 0.0, 0.8}, {Vector(1, 1, 1), 0.5, 0.2}, {Vector(1, 0, 0), 1.0, 0.5}};

// The spline visualisation class, watching what is copied: the knots of every source gradient.
std::vector<std::vector<KnotRow>> g_copiedGradients;

// Records the knots of the source's gradient before delegating, so a test can see what value was
// passed in even though the stored copy does not keep that gradient; src is read as an
// iSplineVisDataType.
class WatchedSplineVisDataType : public SplineVisDataType
{
public:
	Bool CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans* aliastrans) override
	{
		g_copiedGradients.push_back(Knots(reinterpret_cast<const iSplineVisDataType*>(src)->_gradient));
		return SplineVisDataType::CopyData(src, dst, aliastrans);
	}
};

// Attaches the module in-process with a resource folder; registers the tag (and, when asked, the
// spline visualisation) and makes one object to put tags on.
class TagTest : public testsupport::ModuleTest
{
protected:
	// The copy log is cleared after the base SetUp and before StartUp, so only copies made during
	// this test are counted.
	void SetUp() override
	{
		ModuleTest::SetUp();
		g_copiedGradients.clear();
		StartUp();
	}

	// Reuses an existing Cube, so repeated calls put several tags on one object; on failure the
	// host's error text goes into the expectation message and null is returned for the caller to
	// assert on.
	BaseTag* NewTag()
	{
		BaseObject* op = host::FindObject(host::GetActiveDocumentNode(), "Cube");
		if (!op)
			op = host::AddObject(host::GetActiveDocumentNode(), "Cube");
		std::string error;
		BaseTag* tag = host::CreateTag(op, ID_TARVO, &error);
		EXPECT_NE(tag, nullptr) << error;
		return tag;
	}

	// The tests expect null here when the container holds no spline visualisation value, as when
	// that type was never registered.
	const iSplineVisDataType* Parameter(BaseTag* tag)
	{
		return host::GetTagData(tag)->GetData(TARVO_SPLINEVIS).GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	}
};

TEST_F(TagTest, RegistersWithItsNameFlagsDescriptionAndIcon)
{
	// Both the count and the list are taken before registering, so the one bitmap the registration
	// leaves behind can be picked out afterwards as the last entry of the list.
	const int64_t bitmapsBefore = host::LiveBitmapCount();
	const std::vector<const BaseBitmap*> before = host::LiveBitmaps();
	ASSERT_TRUE(RegisterTarvo());
	const host::TagPlugin* plugin = host::FindTagPlugin(ID_TARVO);
	ASSERT_NE(plugin, nullptr);
	EXPECT_EQ(plugin->name, "Tarvo");
	EXPECT_EQ(plugin->info, 9);
	EXPECT_EQ(plugin->disklevel, 0);
	EXPECT_EQ(plugin->alloc, &Tarvo::Alloc);
	ASSERT_NE(plugin->description, nullptr);
	EXPECT_EQ(plugin->description->name, "Ttarvo");
	EXPECT_TRUE(plugin->hasIcon);
	// Only the host's copy of the icon is left: the camera picture at pixel ratio 1.
	EXPECT_EQ(host::LiveBitmapCount(), bitmapsBefore + 1);
	const std::vector<const BaseBitmap*> after = host::LiveBitmaps();
	ASSERT_EQ(after.size(), before.size() + 1);
	const BaseBitmap* icon = after.back();
	EXPECT_EQ(icon->file, "lookatcamera.tif");
	EXPECT_EQ(icon->pixelRatio, 1.0);
	EXPECT_EQ(icon->width, 32);
	EXPECT_EQ(icon->height, 32);
}

TEST_F(TagTest, ARefusedRegistrationAnswersFalseAndFreesTheIcon)
{
	const int64_t bitmapsBefore = host::LiveBitmapCount();
	// The host is told to refuse this id; the bitmap count returning to its earlier value shows
	// that the icon loaded during registration was freed again.
	host::RefuseRegistration(ID_TARVO);
	EXPECT_FALSE(RegisterTarvo());
	EXPECT_EQ(host::FindTagPlugin(ID_TARVO), nullptr);
	EXPECT_EQ(host::LiveBitmapCount(), bitmapsBefore);
}

TEST_F(TagTest, WithoutItsIconFileTheTagRegistersWithoutIcon)
{
	// Builds a resource folder with strings and a description but no icon, and restarts the module
	// with a path inside the same temporary folder, so its resources are the ones copied here.
	const fs::path tmp = NewTempDir();
	fs::create_directories(tmp / "res");
	for (const char* dir : {"strings", "description"})
		fs::copy(fs::path(TARVO_SOURCE_DIR) / "res" / dir, tmp / "res" / dir, fs::copy_options::recursive);
	EndStartUps();
	StartUp((tmp / "tarvo.xdl64").string());

	ASSERT_TRUE(RegisterTarvo());
	ASSERT_NE(host::FindTagPlugin(ID_TARVO), nullptr);
	EXPECT_FALSE(host::FindTagPlugin(ID_TARVO)->hasIcon);
}

TEST_F(TagTest, WithoutItsDescriptionTheTagIsNotRegistered)
{
	const fs::path tmp = NewTempDir();
	fs::create_directories(tmp / "res");
	// Only the strings are copied: with no description folder, registration must fail and leave no
	// plug-in behind.
	fs::copy(fs::path(TARVO_SOURCE_DIR) / "res" / "strings", tmp / "res" / "strings", fs::copy_options::recursive);
	EndStartUps();
	StartUp((tmp / "tarvo.xdl64").string());

	EXPECT_FALSE(RegisterTarvo());
	EXPECT_EQ(host::FindTagPlugin(ID_TARVO), nullptr);
}

TEST_F(TagTest, InitReseedsTheGradientOfTheValueItStores)
{
	ASSERT_TRUE(RegisterTarvo());
	// Registers the watching subclass as the spline visualisation type, so every copy of a value
	// the container takes goes through its CopyData and is logged.
	ASSERT_TRUE(RegisterCustomDataTypePlugin("Spline Visualisation", 133, NewObjClear(WatchedSplineVisDataType), 1));

	BaseTag* tag = NewTag();
	ASSERT_NE(tag, nullptr);
	// The value handed to the container had exactly the tag's three knots, none of the default's.
	ASSERT_EQ(g_copiedGradients.size(), 1u);
	ExpectKnots(g_copiedGradients[0], kTagKnots);

	// Copies carry the points only, so the stored value keeps the gradient of a new value.
	const iSplineVisDataType* stored = Parameter(tag);
	ASSERT_NE(stored, nullptr);
	EXPECT_EQ(stored->_points.GetCount(), 0);
	ExpectKnots(Knots(stored->_gradient), kValueKnots);
}

TEST_F(TagTest, InitStoresTheValueEvenWhenItCannotSeedIt)
{
	ASSERT_TRUE(RegisterTarvo());
	// No spline visualisation type: the parameter gets an empty value and the tag reports -1.
	BaseTag* untyped = NewTag();
	ASSERT_NE(untyped, nullptr);
	EXPECT_EQ(Parameter(untyped), nullptr);
	// The console is cleared after the tag is made, so the comparison sees only the line written
	// for this one message.
	host::ClearConsole();
	EXPECT_TRUE(host::SendTagMessage(untyped, 0, nullptr));
	EXPECT_EQ(ConsoleTexts(), std::vector<std::string>{"Dots GetParameter() size = -1"});

	// No gradient library: the value has no gradient, nothing is seeded, the value is still stored.
	ASSERT_TRUE(RegisterSplineVis());
	// The missing library is set before NewTag, so the value created during the tag's Init is the
	// one that gets no gradient.
	host::SetGradientLibraryMissing(true);
	BaseTag* plain = NewTag();
	ASSERT_NE(plain, nullptr);
	ASSERT_NE(Parameter(plain), nullptr);
	EXPECT_EQ(Parameter(plain)->_gradient, nullptr);
	host::ClearConsole();
	EXPECT_TRUE(host::SendTagMessage(plain, 0, nullptr));
	EXPECT_EQ(ConsoleTexts(), std::vector<std::string>{"Dots GetParameter() size = 0"});
}

TEST_F(TagTest, EveryMessageWritesThePointCountOnceAndAnswersTrue)
{
	ASSERT_TRUE(PluginStart());
	BaseTag* tag = NewTag();
	ASSERT_NE(tag, nullptr);
	host::ClearConsole();

	// The messages cover type 0, an ordinary type, -1 with a pointer no one may follow, the host's
	// parameter-set message and the largest Int32, with null and non-null data alike; each must
	// answer true and write exactly one line.
	int junk = 7;
	const struct
	{
		Int32 type;
		void* data;
	} messages[] = {{0, nullptr}, {1, &junk}, {-1, Ptr(-1)}, {host::MSG_HOST_PARAMETER_SET, nullptr}, {0x7fffffff, &junk}};
	for (const auto& m : messages)
		EXPECT_TRUE(host::SendTagMessage(tag, m.type, m.data)) << m.type;
	ASSERT_EQ(host::GetConsoleLines().size(), std::size(messages));
	for (const host::ConsoleLine& line : host::GetConsoleLines())
	{
		EXPECT_EQ(line.text, "Dots GetParameter() size = 0");
		EXPECT_EQ(line.audience, 14);
		EXPECT_EQ(line.meta, 1);
		EXPECT_TRUE(EndsWith(line.file, "source/tarvo.cpp")) << line.file;
		EXPECT_GT(line.line, 0);
	}
}

TEST_F(TagTest, TheCountFollowsWhatTheParameterHolds)
{
	ASSERT_TRUE(PluginStart());
	BaseTag* tag = NewTag();
	ASSERT_NE(tag, nullptr);

	// An edit stores three points; the message that follows the edit reports them.
	GeData withPoints(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
	iSplineVisDataType* v = withPoints.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	ASSERT_NE(v, nullptr);
	for (int i = 0; i < 3; ++i)
		ASSERT_TRUE(v->_points.Append(Vector(i, 2.0, 0.0)).IsSuccess());
	host::ClearConsole();
	ASSERT_TRUE(host::StoreTagParameter(tag, TARVO_SPLINEVIS, withPoints));
	EXPECT_EQ(ConsoleTexts(), std::vector<std::string>{"Dots GetParameter() size = 3"});

	// A value of another type, or none at all, counts as -1.
	host::ClearConsole();
	// The Int32 3 is a value of another type, so the count is -1 rather than 3; removing the entry
	// then gives -1 again.
	host::GetTagData(tag)->SetData(TARVO_SPLINEVIS, GeData(Int32(3)));
	EXPECT_TRUE(host::SendTagMessage(tag, 0, nullptr));
	host::GetTagData(tag)->RemoveData(TARVO_SPLINEVIS);
	EXPECT_TRUE(host::SendTagMessage(tag, 0, nullptr));
	EXPECT_EQ(ConsoleTexts(), (std::vector<std::string>{"Dots GetParameter() size = -1", "Dots GetParameter() size = -1"}));
}

TEST_F(TagTest, DestroyingATagSaysSoOnce)
{
	ASSERT_TRUE(PluginStart());
	ASSERT_NE(NewTag(), nullptr);
	ASSERT_NE(NewTag(), nullptr);
	host::ClearConsole();
	// Resetting the documents destroys both tags; each destruction must print its line once, and
	// no tag may remain alive.
	host::ResetDocuments();
	const std::vector<std::string> expected{"Deleted dat tag", "Deleted dat tag"};
	EXPECT_EQ(ConsoleTexts(), expected);
	for (const host::ConsoleLine& line : host::GetConsoleLines())
	{
		EXPECT_EQ(line.audience, 14);
		EXPECT_EQ(line.meta, 1);
		EXPECT_TRUE(EndsWith(line.file, "source/tarvo.cpp")) << line.file;
	}
	EXPECT_EQ(host::LiveTagCount(), 0);
}

TEST_F(TagTest, AllocGivesNullWhenMemoryIsShort)
{
	const int64_t liveBefore = host::GetAllocatorStats().liveBlocks;
	// The first allocation after this call fails, so Alloc must return null and leave no block
	// behind.
	host::FailNthOnce(1);
	EXPECT_EQ(Tarvo::Alloc(), nullptr);
	host::ClearFaultInjection();
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, liveBefore);
	EXPECT_TRUE(host::GetConsoleLines().empty()) << "nothing was constructed, so nothing was destroyed";

	// With injection cleared the allocation succeeds; the newest live block must carry Tarvo's
	// class name and source file, and DeleteObj must run the destructor, print its line once and
	// free the block.
	NodeData* data = Tarvo::Alloc();
	ASSERT_NE(data, nullptr);
	const std::vector<host::LiveBlock> blocks = host::GetLiveBlocks();
	ASSERT_FALSE(blocks.empty());
	EXPECT_EQ(blocks.back().className, "Tarvo");
	EXPECT_TRUE(EndsWith(blocks.back().file, "source/tarvo.cpp")) << blocks.back().file;
	DeleteObj(data);
	EXPECT_EQ(ConsoleTexts(), std::vector<std::string>{"Deleted dat tag"});
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, liveBefore);
}
} // namespace
