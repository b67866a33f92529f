// Scene files that hold what the rest of the host refuses: damaged records of the spline
// visualisation (whose reader stops at a failed read and still answers true), values and tracks that
// do not fit the tag's description, object names the `object` command refuses, and files that need
// more memory than their budget. Each is refused whole, with one line, and leaves nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/documents/hyperfile_stream.h"
#include "host/documents/scene_file.h"
#include "host/documents/values.h"
#include "host/memory/allocator.h"
#include "host/plugins/registry.h"
#include "host/session/session.h"
#include "new_request_watch.h"
#include "scene_bytes.h"
#include "sdk/memory.h"
#include "splvis/splinevis.h"
#include "test_plugins.h"

using namespace testplugins;
using scenetest::Bytes;
using scenetest::EmptyContainer;
using scenetest::FileWith;

namespace
{
// An undeclared parameter of the test tag that holds a spline visualisation value.
constexpr Int32 kVisParam = 500;

// A tag plug-in whose Init stores a large value under its one declared parameter.
constexpr Int32 kHeavyTag = 1900030;
constexpr Int32 kHeavyParam = 1;
constexpr int kHeavyPoints = 20000;
int g_heavyInits = 0;

class HeavyTag : public TagData
{
public:
	static NodeData* Alloc() { return NewObjClear(HeavyTag); }
	Bool Init(GeListNode* node) override
	{
		++g_heavyInits;
		GeData value(ID_POINTS, DEFAULTVALUE);
		PointsValue* v = value.GetCustomDataType<PointsValue>(ID_POINTS);
		for (int i = 0; v && i < kHeavyPoints; ++i)
			if (v->points.Append(Vector(i, 0, 0)).IsError())
				return false;
		BaseContainer* bc = static_cast<BaseList2D*>(node)->GetDataInstance();
		return v && bc && bc->TakeData(kHeavyParam, std::move(value)).GetType() == ID_POINTS;
	}
};

Bytes Container(Int32 id, const Bytes& value) { return Bytes().I32(0).I32(1).I32(id).Add(value); }
Bytes VisValue(const Bytes& record, Int32 level = 1) { return Bytes().I32(CUSTOMDATATYPE_SPLINEVIS).I32(level).Block(record); }
Bytes Int32Value(Int32 v) { return Bytes().I32(DA_LONG).I32(v); }
Bytes FloatValue(Float64 v) { return Bytes().I32(DA_REAL).F64(v); }
Bytes PointsValueOf(Int64 count) { return Bytes().I32(ID_POINTS).I32(2).Block(Bytes().I64(count).I32(0)); }
// One track of one key at time 0.
Bytes Track(Int32 param, Int32 type, const Bytes& keyValue) { return Bytes().Block(Bytes().I32(param).I32(type).I32(1).F64(0.0).Add(keyValue)); }
// One Float64 track with a key of value 1 at each of these times.
Bytes FloatTrack(Int32 param, const std::vector<Float64>& times)
{
	Bytes track;
	track.I32(param).I32(DA_REAL).I32(static_cast<Int32>(times.size()));
	for (Float64 t : times)
		track.F64(t).Add(FloatValue(1.0));
	return Bytes().Block(track);
}

// Object "Cube" with one test tag (these parameters and tracks), then object "After".
std::vector<uint8_t> TagFile(const Bytes& params, const Bytes& tracks = Bytes(), Int32 trackCount = 0)
{
	Bytes tag;
	tag.I32(ID_TAG).Add(params).I32(trackCount).Add(tracks);
	Bytes cube;
	cube.Str("Cube").Add(EmptyContainer()).I32(1).Block(tag);
	Bytes after;
	after.Str("After").Add(EmptyContainer()).I32(0);
	return FileWith(EmptyContainer().I32(2).Block(cube).Block(after));
}

// Objects of these names, each with nothing.
std::vector<uint8_t> ObjectsFile(const std::vector<std::string>& names)
{
	Bytes doc = EmptyContainer();
	doc.I32(static_cast<Int32>(names.size()));
	for (const std::string& n : names)
		doc.Block(Bytes().Str(n).Add(EmptyContainer()).I32(0));
	return FileWith(doc);
}

bool SameBits(const std::vector<Vector>& a, const std::vector<Vector>& b)
{
	return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector)) == 0);
}

// The points the record framed by the block at `at` encodes: an Int64 count, then that many vectors
// inside the block (a count below the vectors there takes the first ones, a count below 1 none).
// False when the block or the items the count asks for are not whole.
bool DecodeRecord(const std::vector<uint8_t>& f, size_t at, std::vector<Vector>& points)
{
	points.clear();
	if (at + 5 > f.size() || f[at] != 6)
		return false;
	uint32_t len = 0;
	std::memcpy(&len, &f[at + 1], 4);
	if (len > f.size() - at - 5)
		return false;
	const uint8_t* p = f.data() + at + 5;
	const uint8_t* end = p + len;
	if (end - p < 9 || p[0] != 2)
		return false;
	Int64 n = 0;
	std::memcpy(&n, p + 1, 8);
	p += 9;
	for (Int64 i = 0; i < n; ++i, p += 25)
	{
		if (end - p < 25 || p[0] != 4)
			return false;
		Vector v;
		std::memcpy(&v.x, p + 1, 8);
		std::memcpy(&v.y, p + 9, 8);
		std::memcpy(&v.z, p + 17, 8);
		points.push_back(v);
	}
	return true;
}

class SceneChecks : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(RegisterTestPlugins());
		ASSERT_TRUE(RegisterSplineVis());
		host::ResetDocuments();
		ResetCounters();
		g_heavyInits = 0;
	}
	void TearDown() override
	{
		host::ResetDocuments();
		host::ReleaseAllPlugins();
	}

	// Reads a file that must be refused with an error holding `expected`: on one line, starting with
	// the label, with nothing left behind.
	::testing::AssertionResult Refused(const std::vector<uint8_t>& file, const std::string& expected)
	{
		const int64_t live = host::GetAllocatorStats().liveBlocks;
		const int64_t tags = host::LiveTagCount();
		std::string err;
		if (BaseDocument* doc = host::ReadScene(file.data(), file.size(), "f", err))
		{
			host::DestroyDocument(doc);
			return ::testing::AssertionFailure() << "it opened";
		}
		if (err.find(expected) == std::string::npos || err.rfind("f: byte ", 0) != 0 || err.find('\n') != std::string::npos)
			return ::testing::AssertionFailure() << "the error: " << err;
		if (host::GetAllocatorStats().liveBlocks != live || host::LiveTagCount() != tags)
			return ::testing::AssertionFailure() << "something was left behind";
		return ::testing::AssertionSuccess() << err;
	}

	// Reads a file that must open; its document (destroy it), or null after a failed expectation.
	BaseDocument* Opened(const std::vector<uint8_t>& file)
	{
		std::string err;
		BaseDocument* doc = host::ReadScene(file.data(), file.size(), "f", err);
		EXPECT_NE(doc, nullptr) << err;
		return doc;
	}

	static BaseTag* CubeTag(BaseDocument* doc)
	{
		const auto tags = host::GetTags(host::FindObject(doc, "Cube"));
		return tags.empty() ? nullptr : tags[0];
	}

	static std::vector<Vector> PointsOf(BaseDocument* doc)
	{
		std::vector<Vector> out;
		BaseTag* tag = CubeTag(doc);
		const iSplineVisDataType* v =
			tag ? host::GetTagData(tag)->GetData(kVisParam).GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS) : nullptr;
		if (v)
			for (const Vector& p : v->_points)
				out.push_back(p);
		return out;
	}
};
} // namespace

TEST_F(SceneChecks, ASplineVisualisationRecordWhoseReadsFailRefusesTheWholeFile)
{
	const Vector a(1, 2, 0), b(3.5, -4, 0), c(5, 6, 7);
	struct Case
	{
		const char* name;
		Bytes record;
		bool opens;
		std::vector<Vector> points; // when it opens
	};
	const Case cases[] = {
		{"whole", Bytes().I64(3).Vec(1, 2, 0).Vec(3.5, -4, 0).Vec(5, 6, 7), true, {a, b, c}},
		{"no points", Bytes().I64(0), true, {}},
		{"a count below its points (the class reads less)", Bytes().I64(1).Vec(1, 2, 0).Vec(3.5, -4, 0), true, {a}},
		{"a negative count (the class reads less)", Bytes().I64(-1).Vec(1, 2, 0), true, {}},
		{"an empty record", Bytes(), false, {}},
		{"a count of another kind", Bytes().I32(3).Vec(1, 2, 0).Vec(3.5, -4, 0).Vec(5, 6, 7), false, {}},
		{"a point of another kind", Bytes().I64(3).Vec(1, 2, 0).F64(3.5).Vec(5, 6, 7), false, {}},
		{"a count past the record", Bytes().I64(4).Vec(1, 2, 0).Vec(3.5, -4, 0).Vec(5, 6, 7), false, {}},
		{"a point cut short", [] {
			 Bytes r = Bytes().I64(2).Vec(1, 2, 0).Vec(3.5, -4, 0);
			 r.b.resize(r.b.size() - 3);
			 return r;
		 }(), false, {}},
	};
	for (const Case& k : cases)
	{
		SCOPED_TRACE(k.name);
		const std::vector<uint8_t> file = TagFile(Container(kVisParam, VisValue(k.record)));
		if (!k.opens)
		{
			EXPECT_TRUE(Refused(file, "the record of a value of type 6942070 is damaged: a read inside it failed"));
			continue;
		}
		BaseDocument* doc = Opened(file);
		if (!doc)
			continue;
		EXPECT_TRUE(SameBits(PointsOf(doc), k.points));
		host::DestroyDocument(doc);
	}

	// Opened from disk, a damaged file leaves the active document as it was.
	const auto dir = std::filesystem::temp_directory_path() / ("scene_checks_" + std::to_string(::getpid()));
	std::filesystem::create_directories(dir);
	const std::string path = (dir / "damaged.scene").string();
	const std::vector<uint8_t> damaged = TagFile(Container(kVisParam, VisValue(Bytes().I64(4).Vec(1, 2, 0))));
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
	BaseDocument* active = host::GetActiveDocumentNode();
	host::AddObject(active, "Keep");
	const std::string err = host::OpenSceneFile(path).message();
	EXPECT_EQ(err.rfind(path + ": byte ", 0), 0u) << err;
	EXPECT_EQ(host::GetActiveDocumentNode(), active);
	EXPECT_EQ(host::GetObjects(active).size(), 1u);
	std::filesystem::remove_all(dir);
}

// Every one-bit change inside the record of a saved spline visualisation value (its block header
// and its items) opens to exactly the points the changed record encodes, or is refused whole.
TEST_F(SceneChecks, EveryOneBitChangeInASplineVisualisationRecordOpensToItsPointsOrIsRefused)
{
	BaseDocument* doc = host::GetActiveDocumentNode();
	std::string err;
	BaseTag* tag = host::CreateTag(host::AddObject(doc, "Cube"), ID_TAG, &err);
	ASSERT_NE(tag, nullptr) << err;
	host::AddObject(doc, "After");
	GeData value(CUSTOMDATATYPE_SPLINEVIS, DEFAULTVALUE);
	iSplineVisDataType* v = value.GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	ASSERT_NE(v, nullptr);
	for (const Vector& p : {Vector(100, 30, 0), Vector(-150.5, 1e-3, 0), Vector(2e9, 35, 7)})
		ASSERT_TRUE(v->_points.Append(p).IsSuccess());
	ASSERT_TRUE(host::StoreTagParameter(tag, kVisParam, value));
	std::vector<uint8_t> bytes, record;
	ASSERT_EQ(host::WriteScene(doc, bytes).message(), "");
	ASSERT_EQ(host::WriteCustomRecord(value, record).message(), "");

	// The record's block: kind, length, then the record itself.
	Bytes framed;
	framed.Raw(record.data(), record.size());
	const std::vector<uint8_t> block = Bytes().Block(framed).b;
	const auto found = std::search(bytes.begin(), bytes.end(), block.begin(), block.end());
	ASSERT_NE(found, bytes.end());
	const size_t at = static_cast<size_t>(found - bytes.begin());
	ASSERT_EQ(std::search(found + 1, bytes.end(), block.begin(), block.end()), bytes.end()) << "one such record";

	const int64_t live = host::GetAllocatorStats().liveBlocks;
	const int64_t tags = host::LiveTagCount();
	int opened = 0, refused = 0;
	for (size_t i = at; i < at + block.size(); ++i)
		for (int bit = 0; bit < 8; ++bit)
		{
			SCOPED_TRACE(::testing::Message() << "byte " << i << " bit " << bit);
			std::vector<uint8_t> changed = bytes;
			changed[i] ^= static_cast<uint8_t>(1u << bit);
			std::vector<Vector> encoded;
			const bool whole = DecodeRecord(changed, at, encoded);
			BaseDocument* back = host::ReadScene(changed.data(), changed.size(), "flipped", err);
			if (back)
			{
				++opened;
				EXPECT_TRUE(whole) << "a record that is not whole opened";
				EXPECT_TRUE(SameBits(PointsOf(back), encoded));
				EXPECT_EQ(host::GetObjects(back).size(), 2u);
				host::DestroyDocument(back);
			}
			else
			{
				++refused;
				EXPECT_EQ(err.find('\n'), std::string::npos) << err;
				// Past the block header the rest of the file is whole: a whole record must open.
				if (i >= at + 5)
				{
					EXPECT_FALSE(whole) << "a whole record was refused: " << err;
				}
			}
			ASSERT_EQ(host::GetAllocatorStats().liveBlocks, live);
			ASSERT_EQ(host::LiveTagCount(), tags);
		}
	EXPECT_GT(opened, 0);
	EXPECT_GT(refused, 0);
}

TEST_F(SceneChecks, ValuesAndTracksMustFitTheTagsDescription)
{
	struct Case
	{
		const char* name;
		std::vector<uint8_t> file;
		const char* error; // null: it opens
	};
	const Case cases[] = {
		{"a Float64 under a declared Int32", TagFile(Container(PARAM_LONG, FloatValue(7.5))),
			"parameter 103 is declared of type 15 but holds a value of type 19"},
		{"an empty value under a declared parameter", TagFile(Container(PARAM_NUMBER, Bytes().I32(DA_NIL))),
			"parameter 101 is declared of type 1900002 but holds an empty value"},
		{"an Int32 under a declared custom type", TagFile(Container(PARAM_POINTS, Int32Value(1))),
			"parameter 100 is declared of type 1900001 but holds a value of type 15"},
		{"a Float64 track on a declared Int32", TagFile(EmptyContainer(), Track(PARAM_LONG, DA_REAL, FloatValue(1.0)), 1),
			"parameter 103 holds values of type 15, not 19"},
		{"a track on a type that cannot be animated", TagFile(EmptyContainer(), Track(PARAM_POINTS, ID_POINTS, PointsValueOf(0)), 1),
			"parameter 100 cannot be animated (its type 1900001 does not allow it)"},
		{"a track of empty keys", TagFile(EmptyContainer(), Track(600, DA_NIL, Bytes().I32(DA_NIL)), 1), "parameter 600 cannot be animated (its type 0"},
		{"a track of strings", TagFile(EmptyContainer(), Track(601, DA_STRING, Bytes().I32(DA_STRING).Str("x")), 1),
			"parameter 601 cannot be animated (its type 130"},
		{"a track of another type than the undeclared value it animates",
			TagFile(Container(602, Int32Value(1)), Track(602, DA_REAL, FloatValue(1.0)), 1), "parameter 602 holds values of type 15, not 19"},
		{"an empty value under an undeclared id", TagFile(Container(700, Bytes().I32(DA_NIL))), nullptr},
		{"a Float64 track on the declared Float64", TagFile(EmptyContainer(), Track(PARAM_REAL, DA_REAL, FloatValue(1.0)), 1), nullptr},
		{"a Float64 track on an undeclared parameter it does not hold", TagFile(EmptyContainer(), Track(603, DA_REAL, FloatValue(1.0)), 1),
			nullptr},
		{"two keys at one time", TagFile(EmptyContainer(), FloatTrack(PARAM_REAL, {0.0, 1.0, 1.0}), 1), "key times must be finite and increasing"},
		{"a key before the one it follows", TagFile(EmptyContainer(), FloatTrack(PARAM_REAL, {1.0, 0.5}), 1), "key times must be finite and increasing"},
		{"a key at an infinite time", TagFile(EmptyContainer(), FloatTrack(PARAM_REAL, {0.0, HUGE_VAL}), 1), "key times must be finite and increasing"},
		{"keys at increasing times", TagFile(EmptyContainer(), FloatTrack(PARAM_REAL, {-1.0, 0.0, 0.5}), 1), nullptr},
		{"a declared custom value of its type", TagFile(Container(PARAM_POINTS, PointsValueOf(0))), nullptr},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		if (c.error)
			EXPECT_TRUE(Refused(c.file, c.error));
		else if (BaseDocument* doc = Opened(c.file))
			host::DestroyDocument(doc);
	}
}

// A tag read from a file is made as a new tag is; a declared parameter the file does not hold keeps
// what the new tag has, so files saved before the parameter was declared still open.
TEST_F(SceneChecks, ADeclaredParameterTheFileDoesNotHoldKeepsItsDefault)
{
	std::string err;
	BaseTag* fresh = host::CreateTag(host::AddObject(host::GetActiveDocumentNode(), "New"), ID_TAG, &err);
	ASSERT_NE(fresh, nullptr) << err;
	const BaseContainer& defaults = *host::GetTagData(fresh);
	ASSERT_EQ(defaults.GetFloat(PARAM_REAL), 0.25);

	BaseDocument* doc = Opened(TagFile(EmptyContainer()));
	ASSERT_NE(doc, nullptr);
	EXPECT_EQ(*host::GetTagData(CubeTag(doc)), defaults);
	host::DestroyDocument(doc);

	doc = Opened(TagFile(Bytes().I32(0).I32(2).I32(PARAM_REAL).Add(FloatValue(2.0)).I32(800).Add(Int32Value(5))));
	ASSERT_NE(doc, nullptr);
	const BaseContainer& bc = *host::GetTagData(CubeTag(doc));
	EXPECT_EQ(bc.GetFloat(PARAM_REAL), 2.0);
	EXPECT_EQ(bc.GetInt32(800), 5);
	EXPECT_EQ(bc.GetInt32(PARAM_LONG), 7);
	EXPECT_EQ(bc.GetData(PARAM_NUMBER), defaults.GetData(PARAM_NUMBER));
	EXPECT_EQ(bc.GetData(PARAM_POINTS), defaults.GetData(PARAM_POINTS)); // what Init stored
	EXPECT_EQ(bc.GetCount(), defaults.GetCount() + 1);
	host::DestroyDocument(doc);
}

TEST_F(SceneChecks, ObjectNamesFollowTheObjectCommandsRules)
{
	struct Case
	{
		const char* name;
		std::vector<std::string> names;
		const char* error; // null: it opens
	};
	const Case cases[] = {
		{"an empty name", {"Cube", ""}, "object 1: an object needs a name"},
		{"a line feed", {"a\nb"}, "object 0: an object name cannot hold a line break: \"a\\nb\""},
		{"a carriage return", {"a\rb"}, "object 0: an object name cannot hold a line break: \"a\\x0db\""},
		{"twice the same", {"Cube", "Sphere", "Cube"}, "object 2: an object named \"Cube\" exists already"},
		{"names that differ", {"Cube", "cube", "Cube 2", "\"quoted\""}, nullptr},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::vector<uint8_t> file = ObjectsFile(c.names);
		if (c.error)
			EXPECT_TRUE(Refused(file, c.error));
		else if (BaseDocument* doc = Opened(file))
		{
			EXPECT_EQ(host::GetObjects(doc).size(), c.names.size());
			host::DestroyDocument(doc);
		}
	}

	// The command keeps to the same rules (a quoted word may hold a carriage return).
	host::Session session;
	host::AddDocumentCommands(session);
	std::ostringstream out;
	EXPECT_EQ(session.RunLine("object Cube", out).message(), "");
	EXPECT_EQ(session.RunLine("object Cube", out).message(), "an object named \"Cube\" exists already");
	EXPECT_EQ(session.RunLine("object \"\"", out).message(), "an object needs a name");
	EXPECT_EQ(session.RunLine("object \"a\rb\"", out).message(), "an object name cannot hold a line break: \"a\\x0db\"");
	EXPECT_EQ(host::GetObjects(host::GetActiveDocumentNode()).size(), 1u);
}

TEST_F(SceneChecks, AFileThatNeedsMoreMemoryThanItsBudgetIsRefusedBeforeItIsSpent)
{
	EXPECT_EQ(host::SceneMemoryBudget(0), host::SCENE_MEMORY_FLOOR);
	EXPECT_EQ(host::SceneMemoryBudget(1 << 20), host::SCENE_MEMORY_PER_FILE_BYTE << 20);
	EXPECT_EQ(host::SceneMemoryBudget(size_t(host::SCENE_FILE_MAX_BYTES)), host::SCENE_MEMORY_CAP);

	// Values that are small in the file and large in memory: a spline visualisation value read at
	// level 0 reads nothing and is a new value with its gradient and curve, 20 bytes for over 1 KB.
	auto values = [](int n) {
		Bytes doc;
		doc.I32(0).I32(n);
		for (int i = 0; i < n; ++i)
			doc.I32(i).Add(VisValue(Bytes(), 0));
		return FileWith(doc.I32(0));
	};
	if (BaseDocument* doc = Opened(values(2000)))
		host::DestroyDocument(doc);
	const std::vector<uint8_t> many = values(60000);
	EXPECT_TRUE(Refused(many, "the scene needs more than " + std::to_string(host::SceneMemoryBudget(many.size()) >> 20) +
		" MiB of memory, the most a file of " + std::to_string(many.size()) + " bytes may take"));
	std::string err;
	ASSERT_EQ(host::ReadScene(many.data(), many.size(), "f", err), nullptr);
	const size_t refusedAt = std::stoul(err.substr(std::strlen("f: byte ")));
	EXPECT_LT(refusedAt, many.size() * 9 / 10) << "refused before the last values were made";

	// Tags that are small in the file and large in memory: each keeps its plug-in's large default.
	host::Description d;
	d.name = "Theavy";
	d.params = {{kHeavyParam, ID_POINTS, 0, "Heavy", ""}};
	host::AddHostDescription(d);
	ASSERT_TRUE(RegisterTagPlugin(kHeavyTag, "Heavy tag", TAG_VISIBLE, &HeavyTag::Alloc, "Theavy", nullptr, 0));
	auto tags = [](int n) {
		Bytes doc = EmptyContainer();
		doc.I32(n);
		for (int i = 0; i < n; ++i)
			doc.Block(Bytes().Str("o" + std::to_string(i)).Add(EmptyContainer()).I32(1).Block(Bytes().I32(kHeavyTag).Add(EmptyContainer()).I32(0)));
		return FileWith(doc);
	};
	if (BaseDocument* doc = Opened(tags(3)))
	{
		EXPECT_EQ(host::GetTagData(host::GetTags(host::FindObject(doc, "o2"))[0])->GetData(kHeavyParam).GetCustomDataType<PointsValue>(ID_POINTS)->points.GetCount(),
			kHeavyPoints);
		host::DestroyDocument(doc);
	}
	g_heavyInits = 0;
	EXPECT_TRUE(Refused(tags(200), "tag 0: the scene needs more than 16 MiB of memory"));
	EXPECT_LT(g_heavyInits, 100) << "refused before the last tags were made";
}

// The reader holds an object's name as a view into the file until it has charged both copies, so a
// name that does not fit what is left of the budget is refused before it is ever copied: the host
// never holds what the budget had no room for. The budget is spent by a value whose class holds a
// block of host memory for it (what a class allocates for a value is the document's), all of it but
// 64 KiB, a quarter of the name alone.
TEST_F(SceneChecks, ANameThatDoesNotFitWhatIsLeftOfTheBudgetIsRefusedBeforeItIsCopied)
{
	constexpr size_t kName = size_t(256) << 10;
	constexpr int64_t kLeft = int64_t(64) << 10;
	// One probe value, then one object of a name of `nameBytes`.
	auto file = [](size_t nameBytes) {
		Bytes doc;
		doc.I32(0).I32(1).I32(0).I32(ID_PROBE).I32(3).Block(Bytes());
		doc.I32(1).Block(Bytes().Str(std::string(nameBytes, 'n')).Add(EmptyContainer()).I32(0));
		return FileWith(doc);
	};
	void* held = nullptr;
	int64_t holdBytes = 0;
	ProbeRead = [&](ProbeValue*, HyperFile*, Int32) {
		held = voduv::System::Alloc(holdBytes, false, __FILE__, __LINE__, "budget spender");
		return held != nullptr;
	};
	struct Release
	{
		void*& block;
		~Release()
		{
			ProbeRead = nullptr;
			voduv::System::FreeWithDestructor(block);
		}
	} release{held};

	// A name that fits what is left opens (so that is what the budget had left), and is copied where
	// the watch sees it.
	constexpr size_t kShortName = size_t(16) << 10;
	const std::vector<uint8_t> fits = file(kShortName);
	holdBytes = host::SceneMemoryBudget(fits.size()) - kLeft;
	{
		testsupport::NewRequestWatch watch(kShortName, 2 * kShortName);
		if (BaseDocument* doc = Opened(fits))
			host::DestroyDocument(doc);
		if (testsupport::NewRequestWatch::Available())
		{
			EXPECT_GE(watch.Count(), 1) << "the watch sees a copy of the name";
		}
	}
	voduv::System::FreeWithDestructor(held);
	held = nullptr;

	const std::vector<uint8_t> tooLong = file(kName);
	ASSERT_EQ(host::SceneMemoryBudget(tooLong.size()), host::SceneMemoryBudget(fits.size())) << "both files have the same budget";
	const size_t nameAt = tooLong.size() - (5 + kName) - EmptyContainer().b.size() - 5;
	std::string err;
	int64_t copies = 0;
	{
		// The name with its terminator, however a string rounds up its storage.
		testsupport::NewRequestWatch watch(kName, 2 * kName);
		ASSERT_EQ(host::ReadScene(tooLong.data(), tooLong.size(), "f", err), nullptr);
		copies = watch.Count();
	}
	EXPECT_EQ(err, "f: byte " + std::to_string(nameAt) + ": the scene needs more than 16 MiB of memory, the most a file of " +
		std::to_string(tooLong.size()) + " bytes may take");
	if (!testsupport::NewRequestWatch::Available())
		GTEST_SKIP() << "operator new cannot be watched in this build";
	EXPECT_EQ(copies, 0) << "the name was copied before it was charged";
}

// An object name from a file may be as long as the file. Messages quote it cut to its first bytes
// with its size, so a broken tag on such an object gives one short line; an object with a huge name
// and good tags opens.
TEST_F(SceneChecks, MessagesAboutAnObjectWithAHugeNameQuoteItCutWithItsSize)
{
	const std::string huge(1000000, '\x01');
	std::string quoted = "\"";
	for (size_t i = 0; i < host::QUOTED_TEXT_MAX_BYTES; ++i)
		quoted += "\\x01";
	quoted += "\"\u2026 (1000000 bytes)";
	auto object = [&](const Bytes& tag) { return Bytes().Str(huge).Add(EmptyContainer()).I32(1).Block(tag); };
	auto file = [&](const Bytes& tag) { return FileWith(EmptyContainer().I32(1).Block(object(tag))); };
	const Bytes goodTag = Bytes().I32(ID_TAG).Add(EmptyContainer()).I32(0);
	struct Case
	{
		const char* name;
		std::vector<uint8_t> file;
		std::string error; // empty: it opens
	};
	const Case cases[] = {
		{"a tag of a plug-in that is not registered", file(Bytes().I32(77).Add(EmptyContainer()).I32(0)),
			"tag 0 of object " + quoted + " needs tag plug-in 77, which is not registered"},
		{"a parameter of another type than declared", file(Bytes().I32(ID_TAG).Add(Container(PARAM_LONG, FloatValue(7.5))).I32(0)),
			"the parameters of tag 0 of object " + quoted + ": parameter 103 is declared"},
		{"two tracks for one parameter",
			file(Bytes().I32(ID_TAG).Add(EmptyContainer()).I32(2).Add(Track(603, DA_REAL, FloatValue(1.0))).Add(Track(603, DA_REAL, FloatValue(2.0)))),
			"tag 0 of object " + quoted + " has two tracks for parameter 603"},
		{"a track that is not a record", file(Bytes().I32(ID_TAG).Add(EmptyContainer()).I32(1).I32(5)),
			"expected the track of tag 0 of object " + quoted + " record"},
		{"two objects of the name", FileWith(EmptyContainer().I32(2).Block(object(goodTag)).Block(object(goodTag))),
			"object 1: an object named " + quoted + " exists already"},
		{"a good tag", file(goodTag), ""},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		if (c.error.empty())
		{
			if (BaseDocument* doc = Opened(c.file))
			{
				EXPECT_EQ(host::GetTags(host::FindObject(doc, huge)).size(), 1u);
				host::DestroyDocument(doc);
			}
			continue;
		}
		EXPECT_TRUE(Refused(c.file, c.error));
		std::string err;
		EXPECT_EQ(host::ReadScene(c.file.data(), c.file.size(), "f", err), nullptr);
		EXPECT_LT(err.size(), 512u) << "the name is cut";
	}
}

// What the reader keeps of an object's name (the name as read, and the object's own copy), of a
// string value, of an entry and of an object is charged before it is made. Values that are small in the file and large in memory spend nearly all
// of the budget; a name that fits what is left once but not twice is refused at the name's byte.
TEST_F(SceneChecks, NamesStringsEntriesAndObjectsAreChargedBeforeTheyAreMade)
{
	// `values` level-0 spline visualisation values (20 bytes each in the file, over 1 KB in memory),
	// then one object named `nameBytes` times 'n'.
	constexpr size_t kValueBytes = 20;
	auto file = [](int values, size_t nameBytes) {
		Bytes doc;
		doc.I32(0).I32(values);
		for (int i = 0; i < values; ++i)
			doc.I32(i).Add(VisValue(Bytes(), 0));
		doc.I32(1).Block(Bytes().Str(std::string(nameBytes, 'n')).Add(EmptyContainer()).I32(0));
		return FileWith(doc);
	};
	// How many values the floor budget holds: a file of more is refused at the first that does not fit
	// (the entries start after the header, the document's block header and the container's id and count).
	const std::vector<uint8_t> full = file(17000, 1);
	ASSERT_LE(int64_t(full.size()) * host::SCENE_MEMORY_PER_FILE_BYTE, host::SCENE_MEMORY_FLOOR) << "every file here has the floor budget";
	std::string err;
	ASSERT_EQ(host::ReadScene(full.data(), full.size(), "f", err), nullptr);
	const size_t firstEntry = Bytes().Header().b.size() + 5 + EmptyContainer().b.size();
	const int fit = static_cast<int>((std::stoul(err.substr(std::strlen("f: byte "))) - firstEntry) / kValueBytes);
	ASSERT_GT(fit, 1000) << err;
	const int64_t perValue = host::SCENE_MEMORY_FLOOR / fit;

	// 50 values fewer leave about 50 values' worth: a name of 37 fits that once, not twice.
	const size_t nameBytes = static_cast<size_t>(37 * perValue);
	const std::vector<uint8_t> f = file(fit - 50, nameBytes);
	const size_t nameAt = f.size() - (5 + nameBytes) - EmptyContainer().b.size() - 5; // the object's last items: name, container, tag count
	EXPECT_TRUE(Refused(f, "f: byte " + std::to_string(nameAt) + ": the scene needs more than 16 MiB of memory"));
	const std::vector<uint8_t> fits = file(fit - 50, static_cast<size_t>(20 * perValue));
	if (BaseDocument* doc = Opened(fits))
		host::DestroyDocument(doc);

	// So is a string value, once: 10 values fewer leave about 10 values' worth, which a string of 5
	// takes and one of 15 does not; it is refused at its own byte, before the object that follows.
	auto withString = [&](int values, size_t stringBytes) {
		Bytes doc;
		doc.I32(0).I32(values + 1);
		for (int i = 0; i < values; ++i)
			doc.I32(i).Add(VisValue(Bytes(), 0));
		doc.I32(values).I32(DA_STRING).Str(std::string(stringBytes, 's'));
		doc.I32(1).Block(Bytes().Str("n").Add(EmptyContainer()).I32(0));
		return FileWith(doc);
	};
	const std::vector<uint8_t> tooLong = withString(fit - 10, static_cast<size_t>(15 * perValue));
	ASSERT_LE(int64_t(tooLong.size()) * host::SCENE_MEMORY_PER_FILE_BYTE, host::SCENE_MEMORY_FLOOR);
	const size_t stringAt = firstEntry + size_t(fit - 10) * kValueBytes + 5;
	EXPECT_TRUE(Refused(tooLong, "f: byte " + std::to_string(stringAt) + ": the scene needs more than 16 MiB of memory"));
	if (BaseDocument* doc = Opened(withString(fit - 10, static_cast<size_t>(5 * perValue))))
		host::DestroyDocument(doc);

	// And so is each entry and each object, small as they are in the file: 10 values fewer leave no
	// room for a thousand empty entries or a hundred objects.
	auto after = [&](int entries, int objects) {
		Bytes doc;
		doc.I32(0).I32(fit - 10 + entries);
		for (int i = 0; i < fit - 10 + entries; ++i)
			if (i < fit - 10)
				doc.I32(i).Add(VisValue(Bytes(), 0));
			else
				doc.I32(i).I32(DA_NIL);
		doc.I32(objects);
		for (int i = 0; i < objects; ++i)
			doc.Block(Bytes().Str("o" + std::to_string(i)).Add(EmptyContainer()).I32(0));
		return FileWith(doc);
	};
	// Tracks and keys too: the values, then one tag with `tracks` tracks of `keys` keys each. The tag
	// with one key fits what is left; 20 values' worth of empty tracks, or of keys, does not.
	auto withTracks = [&](int tracks, int keys) {
		std::vector<Float64> times;
		for (int k = 0; k < keys; ++k)
			times.push_back(k);
		Bytes all;
		for (int i = 0; i < tracks; ++i)
			all.Add(FloatTrack(1000 + i, times));
		Bytes tag;
		tag.I32(ID_TAG).Add(EmptyContainer()).I32(tracks).Add(all);
		Bytes doc;
		doc.I32(0).I32(fit - 10);
		for (int i = 0; i < fit - 10; ++i)
			doc.I32(i).Add(VisValue(Bytes(), 0));
		doc.I32(1).Block(Bytes().Str("k").Add(EmptyContainer()).I32(1).Block(tag));
		return FileWith(doc);
	};
	if (BaseDocument* doc = Opened(withTracks(1, 1)))
		host::DestroyDocument(doc);
	const int manyTracks = static_cast<int>(20 * perValue / int64_t(sizeof(host::AnimationTrack)));
	const int manyKeys = static_cast<int>(20 * perValue / int64_t(sizeof(host::AnimationKey)));
	for (const std::vector<uint8_t>& many : {after(1000, 0), after(0, 100), withTracks(manyTracks, 0), withTracks(1, manyKeys)})
	{
		ASSERT_LE(int64_t(many.size()) * host::SCENE_MEMORY_PER_FILE_BYTE, host::SCENE_MEMORY_FLOOR);
		EXPECT_TRUE(Refused(many, "the scene needs more than 16 MiB of memory"));
	}
}
