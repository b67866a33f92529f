// Scene files: the typed stream behind HyperFile, round trips of whole documents, the format
// version, and files that are cut short, damaged or hostile.
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include "host/memory/allocator.h"
#include "host/documents/animation.h"
#include "host/documents/documents.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/documents/hyperfile_stream.h"
#include "host/documents/scene_file.h"
#include "sdk/hyperfile.h"
#include "scene_bytes.h"
#include "test_plugins.h"
#include "fixtures.h"

using namespace testplugins;

namespace
{
using scenetest::Bytes;
using scenetest::EmptyContainer;
using scenetest::FileWith;

// Fixture over the test plug-ins. BuildScene fills the host's active document and Save turns any
// document into bytes; those bytes are the reference that most tests below read back, cut short or
// damage.
class SceneFiles : public testsupport::TestPluginsTest
{
protected:
	// The active document: two objects, three tags with changed parameters, keys, nested values.
	BaseDocument* BuildScene()
	{
		// BuildScene edits the active document in place rather than making a new one. Tests
		// therefore compare loaded scenes against GetActiveDocumentNode, and each document
		// returned by ReadScene must be destroyed by the caller.
		BaseDocument* doc = host::GetActiveDocumentNode();
		host::GetNodeContainer(doc)->SetString(1, "scene");
		BaseObject* cube = host::AddObject(doc, "Cube");
		// The quotes in this name, and the quotes and newline in string 201, check that names and
		// strings pass through the format byte for byte.
		BaseObject* sphere = host::AddObject(doc, "Sphere \"two\"");
		host::GetNodeContainer(cube)->SetVector(3, Vector(1, -2, 3.5));
		std::string err;
		BaseTag* t0 = host::CreateTag(cube, ID_TAG, &err);
		BaseTag* t1 = host::CreateTag(cube, ID_TAG, &err);
		BaseTag* t2 = host::CreateTag(sphere, ID_TAG, &err);
		EXPECT_TRUE(t0 && t1 && t2) << err;
		// If a tag is missing, the rest would dereference null, so the scene is returned half
		// built and the EXPECT above reports the error.
		if (!(t0 && t1 && t2))
			return doc;
		EXPECT_TRUE(host::StoreTagParameter(t0, PARAM_POINTS, MakePoints({Vector(1, 2, 3), Vector(4, 5, 6), Vector(-7, 8e10, 0.125)}, 7)));
		EXPECT_TRUE(host::StoreTagParameter(t1, PARAM_NUMBER, MakeNumber(-2.75)));
		BaseContainer* p2 = host::GetTagData(t2);
		// 1 << 50 does not fit in 32 bits, so this value only survives if the Int64 path keeps all
		// its bits.
		p2->SetInt64(200, Int64(1) << 50);
		p2->SetString(201, "text with \"quotes\" and \n newline");
		GeData skewed(ID_SKEWED, DEFAULTVALUE);
		for (Float64 f : {1.0, 2.0, 3.0})
			EXPECT_TRUE(skewed.GetCustomDataType<SkewedValue>(ID_SKEWED)->items.Append(f).IsSuccess());
		// Id 202 holds three items, which the skew modes of the test plug-in later read too few or
		// too many of; entries 203 and 204 after it show whether a bad reader moves later values.
		p2->SetData(202, skewed);
		p2->SetInt32(203, 99); // after the skewed value: must not shift
		// Two levels of container inside the tag data: the round trip must keep container ids 77
		// and 78 and a custom value stored inside a container.
		BaseContainer nested(77);
		nested.SetData(1, MakeNumber(4.0));
		BaseContainer deeper(78);
		deeper.SetFloat(1, 0.5);
		nested.SetContainer(2, deeper);
		p2->SetContainer(204, nested);
		// Two keys on PARAM_NUMBER and one on PARAM_REAL give tag t0 two tracks, one of them with
		// more than one key; an empty message means the key was set.
		EXPECT_EQ(host::SetKey(t0, PARAM_NUMBER, 0.0, MakeNumber(2.0)).message(), "");
		EXPECT_EQ(host::SetKey(t0, PARAM_NUMBER, 10.0, MakeNumber(4.0)).message(), "");
		EXPECT_EQ(host::SetKey(t0, PARAM_REAL, 5.0, GeData(1.0)).message(), "");
		return doc;
	}

	std::vector<uint8_t> Save(BaseDocument* doc)
	{
		std::vector<uint8_t> bytes;
		// WriteScene reports through a status whose message is empty on success; a failure only
		// flags the EXPECT, and the bytes are still returned.
		const std::string err = host::WriteScene(doc, bytes).message();
		EXPECT_EQ(err, "");
		return bytes;
	}
};

::testing::AssertionResult SameScene(BaseDocument* a, BaseDocument* b)
{
	// SameScene walks both documents in step: the document container, then each object in order
	// with its name and container, its tags with plug-in id and data, and each tag's tracks key by
	// key. The first difference returns a failure that says where it is.
	auto fail = [] { return ::testing::AssertionFailure(); };
	if (*host::GetNodeContainer(a) != *host::GetNodeContainer(b))
		return fail() << "document containers differ";
	const auto oa = host::GetObjects(a), ob = host::GetObjects(b);
	// Sizes are compared before each indexed loop, so indexing ob, tb and kb with the other
	// document's index stays in range.
	if (oa.size() != ob.size())
		return fail() << "object counts " << oa.size() << " and " << ob.size();
	for (size_t i = 0; i < oa.size(); ++i)
	{
		if (host::GetObjectName(oa[i]) != host::GetObjectName(ob[i]) || *host::GetNodeContainer(oa[i]) != *host::GetNodeContainer(ob[i]))
			return fail() << "object " << i << " differs";
		const auto ta = host::GetTags(oa[i]), tb = host::GetTags(ob[i]);
		if (ta.size() != tb.size())
			return fail() << "tag counts of object " << i;
		for (size_t j = 0; j < ta.size(); ++j)
		{
			if (host::GetTagPluginId(ta[j]) != host::GetTagPluginId(tb[j]) || *host::GetTagData(ta[j]) != *host::GetTagData(tb[j]))
				return fail() << "tag " << j << " of object " << i << " differs";
			const auto& ka = host::GetTagTracks(ta[j])->tracks;
			const auto& kb = host::GetTagTracks(tb[j])->tracks;
			if (ka.size() != kb.size())
				return fail() << "track counts of tag " << j;
			for (size_t k = 0; k < ka.size(); ++k)
			{
				if (ka[k].paramId != kb[k].paramId || ka[k].type != kb[k].type || ka[k].keys.size() != kb[k].keys.size())
					return fail() << "track " << k << " differs";
				for (size_t m = 0; m < ka[k].keys.size(); ++m)
					if (ka[k].keys[m].time != kb[k].keys[m].time || ka[k].keys[m].value != kb[k].keys[m].value)
						return fail() << "key " << m << " of track " << k << " differs";
			}
		}
	}
	return ::testing::AssertionSuccess();
}
} // namespace

TEST_F(SceneFiles, HyperFileReadsGiveBackTypedValuesAndFailForAnotherTypeOrPastTheEnd)
{
	// The probe type's writer puts four values of different types into its record; each case below
	// reads that same record back with its own sequence of reads.
	ProbeWrite = [](const ProbeValue*, HyperFile* hf) {
		return hf->WriteInt32(-3) && hf->WriteInt64(Int64(1) << 40) && hf->WriteFloat64(2.5) && hf->WriteVector(Vector(1, 2, 3));
	};
	std::vector<uint8_t> record;
	// The record is written once and reused, so every case starts from identical bytes.
	ASSERT_EQ(host::WriteCustomRecord(GeData(ID_PROBE, DEFAULTVALUE), record).message(), "");

	struct Case
	{
		const char* name;
		std::function<bool(HyperFile*)> reads;
	};
	const Case cases[] = {
		{"in order", [](HyperFile* hf) {
			 Int32 i = 0;
			 Int64 l = 0;
			 Float64 f = 0;
			 Vector v;
			 return hf->ReadInt32(&i) && i == -3 && hf->ReadInt64(&l) && l == (Int64(1) << 40) && hf->ReadFloat64(&f) && f == 2.5 &&
				 hf->ReadVector(&v) && v == Vector(1, 2, 3);
		 }},
		{"another type, then the right one", [](HyperFile* hf) {
			 // The first read asks for an Int64 where an Int32 was written, so it must fail; the
			 // second read has the right type and shows there is no recovery.
			 Int64 l = 0;
			 Int32 i = 0;
			 return !hf->ReadInt64(&l) && !hf->ReadInt32(&i); // the stream stays failed
		 }},
		{"past the end", [](HyperFile* hf) {
			 Int32 i = 0;
			 Int64 l = 0;
			 Float64 f = 0;
			 Vector v;
			 // All four values are consumed first, so the two final reads are the first ones past
			 // the end of the record.
			 return hf->ReadInt32(&i) && hf->ReadInt64(&l) && hf->ReadFloat64(&f) && hf->ReadVector(&v) && !hf->ReadInt32(&i) &&
				 !hf->ReadFloat64(&f);
		 }},
		{"writes to a read stream, a null target", [](HyperFile* hf) { return !hf->WriteInt32(1) && !hf->ReadInt32(nullptr); }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		bool result = false;
		// ProbeRead keeps references to this pass's result and case, so it is reassigned on every
		// pass before the read that calls it. It returns true so the host read succeeds and only
		// result carries the outcome.
		ProbeRead = [&](ProbeValue*, HyperFile* hf, Int32) {
			result = c.reads(hf);
			return true;
		};
		GeData out;
		ASSERT_EQ(host::ReadCustomRecord(ID_PROBE, record.data(), record.size(), 1, out).message(), "");
		EXPECT_TRUE(result);
	}
	// 1099511627776 is 1 << 40. With room for 10 values all four appear; with room for 2, the rest
	// is replaced by "...".
	EXPECT_EQ(host::DescribeRecord(record, 10), "-3 1099511627776 2.5 (1, 2, 3)");
	EXPECT_EQ(host::DescribeRecord(record, 2), "-3 1099511627776 ...");
}

TEST_F(SceneFiles, ASceneReadsBackEqualInANewDocumentAndEachTagIsDestroyedOnce)
{
	BaseDocument* original = BuildScene();
	// Sent to each Cube tag before saving and again after loading, so message handling is checked
	// on original and loaded tags alike.
	for (BaseTag* t : host::GetTags(host::FindObject(original, "Cube")))
		EXPECT_TRUE(host::SendTagMessage(t, 1, nullptr));
	const std::vector<uint8_t> bytes = Save(original);
	// Taken after the save, so the +3 below counts only the tags made while loading.
	const int initsBefore = Count().tagsInited;

	std::string err;
	BaseDocument* loaded = host::ReadScene(bytes.data(), bytes.size(), "scene", err);
	ASSERT_NE(loaded, nullptr) << err;
	EXPECT_TRUE(SameScene(original, loaded));
	EXPECT_EQ(Count().tagsInited, initsBefore + 3); // loaded tags are made by their plug-in
	EXPECT_EQ(Count().lastReadLevel, 2);             // the registered disk level of the points type
	// ReadScene returns a separate document and leaves the active one as it was.
	EXPECT_NE(host::GetActiveDocumentNode(), loaded);
	for (BaseTag* t : host::GetTags(host::FindObject(loaded, "Cube")))
		EXPECT_TRUE(host::SendTagMessage(t, 1, nullptr));

	// Written again, the loaded scene gives the same bytes.
	EXPECT_EQ(Save(loaded), bytes);

	const int destroyed = Count().tagsDestroyed;
	// Making the loaded document active frees the original, whose three tags are destroyed.
	// Destroying the loaded one then takes three more: 3 + 3 = 6.
	host::SetActiveDocument(loaded); // the original goes
	EXPECT_EQ(Count().tagsDestroyed, destroyed + 3);
	host::DestroyDocument(loaded);
	EXPECT_EQ(Count().tagsDestroyed, destroyed + 6);
	EXPECT_EQ(Count().tagsAlive, 0);
	// By now every points allocation made for the tag parameters has been freed.
	EXPECT_EQ(Count().pointsFrees, Count().pointsAllocs);
}

TEST_F(SceneFiles, SaveAndOpenGoThroughFilesAndAFailedOpenKeepsTheActiveDocument)
{
	const auto dir = NewTempDir();
	const std::string path = (dir / "a.scene").string();
	BaseDocument* original = BuildScene();
	ASSERT_EQ(host::SaveSceneFile(original, path).message(), "");
	size_t entries = 0;
	// Only the saved file may remain in the fresh directory; any temporary file left over from
	// saving would count as a second entry.
	for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
		++entries;
	EXPECT_EQ(entries, 1u) << "the temporary file is gone";
	std::vector<uint8_t> bytes = Save(original);

	ASSERT_EQ(host::OpenSceneFile(path).message(), "");
	BaseDocument* loaded = host::GetActiveDocumentNode();
	// Opening makes the loaded document active, and the previous one is no longer a live node.
	EXPECT_FALSE(host::IsLiveNode(original));
	EXPECT_EQ(Save(loaded), bytes);

	// Half the bytes of a valid scene: a file that exists and starts correctly but ends early.
	bytes.resize(bytes.size() / 2);
	const std::string broken = (dir / "broken.scene").string();
	std::ofstream(broken, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	const int64_t tags = host::LiveTagCount();
	struct Case
	{
		std::string path, expected;
	};
	const Case cases[] = {
		{broken, "broken.scene: byte "},
		{(dir / "missing.scene").string(), "no such file"},
		{dir.string(), "not a regular file"},
	};
	// Each failed open must name the file first and leave the active document and the live tag
	// count as they were.
	for (const Case& c : cases)
	{
		const std::string err = host::OpenSceneFile(c.path).message();
		EXPECT_NE(err.find(c.expected), std::string::npos) << err;
		EXPECT_EQ(err.rfind(c.path, 0), 0u) << err; // the message starts with the file
		EXPECT_EQ(host::GetActiveDocumentNode(), loaded);
		EXPECT_EQ(host::LiveTagCount(), tags);
	}
	// A save into a directory that does not exist reports an error.
	EXPECT_NE(host::SaveSceneFile(loaded, (dir / "no" / "such" / "dir.scene").string()).message(), "");
}

TEST_F(SceneFiles, ASaveNeitherWritesThroughNorRemovesWhatLiesAtAnOldTemporaryName)
{
	namespace fs = std::filesystem;
	// The directory is named after the process id and cleared first, so parallel runs or leftovers
	// from earlier runs do not interfere.
	const fs::path dir = fs::temp_directory_path() / ("values_scene_links_" + std::to_string(::getpid()));
	fs::remove_all(dir);
	fs::create_directories(dir);
	const std::string path = (dir / "a.scene").string();
	// The temporary name is the save path with ".saving" appended; each case leaves something
	// there before saving.
	const std::string tmp = path + ".saving";
	const fs::path victim = dir / "victim.txt";
	BaseDocument* doc = BuildScene();
	const std::vector<uint8_t> bytes = Save(doc);
	auto fileText = [](const fs::path& p) {
		std::ifstream in(p, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	};

	struct Case
	{
		const char* name;
		void (*leave)(const fs::path& tmp, const fs::path& victim);
	};
	// A hard link shares the victim's contents, so any write into the old temporary name would
	// show in victim.txt. A symbolic link, dangling or not, would lead a write elsewhere.
	const Case cases[] = {
		{"symbolic link", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v, t); }},
		{"dangling symbolic link", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v.string() + ".none", t); }},
		{"hard link", [](const fs::path& t, const fs::path& v) { fs::create_hard_link(v, t); }},
		{"a user's own file", [](const fs::path& t, const fs::path&) { std::ofstream(t) << "the user's"; }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The previous case's save is removed, so the comparison below only passes on a file this
		// save wrote.
		fs::remove(path);
		// The victim is rewritten each pass, so a case only fails on its own damage.
		std::ofstream(victim) << "keep me";
		c.leave(tmp, victim);
		const std::string err = host::SaveSceneFile(doc, path).message();
		EXPECT_EQ(fileText(victim), "keep me");
		EXPECT_EQ(err, "");
		const std::string saved = fileText(path);
		EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end()), bytes);
		// Whatever lay at the old temporary name is neither followed nor removed.
		EXPECT_TRUE(fs::exists(fs::symlink_status(tmp)));
		EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".none")));
		// Removed here so the next case can place its own entry at the temporary name.
		fs::remove(tmp);
	}
	fs::remove_all(dir);
}

TEST_F(SceneFiles, TheHeaderCarriesTheFormatVersion)
{
	std::vector<uint8_t> bytes = Save(BuildScene());
	// The fields patched below end at byte 23 (the length at offset 19 takes four bytes), so the
	// file must be longer than that.
	ASSERT_GT(bytes.size(), 23u);
	// withVersion takes its bytes by value and returns a patched copy. It writes the major at
	// offset 9 and the minor at offset 14, four bytes each, in the host's byte order.
	auto withVersion = [&](Int32 major, Int32 minor, std::vector<uint8_t> b) {
		std::memcpy(&b[9], &major, 4);
		std::memcpy(&b[14], &minor, 4);
		return b;
	};
	// The document record with three more bytes at its end, as a later minor version might write.
	std::vector<uint8_t> longer = bytes;
	uint32_t len = 0;
	// The four bytes at offset 19 are read as the document record's length. Adding 3 and appending
	// three bytes at the end keeps that length true, so the record is only longer, not broken.
	std::memcpy(&len, &longer[19], 4);
	len += 3;
	std::memcpy(&longer[19], &len, 4);
	longer.insert(longer.end(), {1, 2, 3});

	struct Case
	{
		const char* name;
		std::vector<uint8_t> file;
		const char* error; // null: it loads
	};
	// The same longer record loads when marked 1.1 but is refused in the version this host writes.
	// Extra fields at the end of the record are accepted only from a newer minor.
	const Case cases[] = {
		{"as written", bytes, nullptr},
		{"a newer minor", withVersion(1, 4, bytes), nullptr},
		{"a newer minor with fields this host does not know", withVersion(1, 1, longer), nullptr},
		{"unknown fields in this host's own version", longer, "3 unexpected bytes at the end of the document record"},
		{"a newer major", withVersion(2, 0, bytes), "newer than this host reads"},
		{"major 0", withVersion(0, 0, bytes), "unknown scene format version 0.0"},
		{"not a scene file", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, "not a scene file"},
		{"bytes after the document", [&] { auto b = bytes; b.push_back(0); return b; }(), "unexpected bytes after the document"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string err;
		BaseDocument* doc = host::ReadScene(c.file.data(), c.file.size(), "f", err);
		if (c.error)
		{
			EXPECT_EQ(doc, nullptr);
			EXPECT_NE(err.find(c.error), std::string::npos) << err;
		}
		else
		{
			ASSERT_NE(doc, nullptr) << err;
			// BuildScene filled the active document, so a file that loads must equal it; ReadScene
			// does not make its result active, hence the destroy.
			EXPECT_TRUE(SameScene(doc, host::GetActiveDocumentNode()));
			host::DestroyDocument(doc);
		}
	}
}

TEST_F(SceneFiles, AFileCutShortAnywhereIsRefusedAndLeavesNothing)
{
	const std::vector<uint8_t> bytes = Save(BuildScene());
	const int64_t live = host::GetAllocatorStats().liveBlocks;
	const int64_t tags = host::LiveTagCount();
	// Every prefix length from 0 to one byte short of the whole file must be refused.
	for (size_t n = 0; n < bytes.size(); ++n)
	{
		std::string err;
		BaseDocument* doc = host::ReadScene(bytes.data(), n, "cut", err);
		EXPECT_EQ(doc, nullptr) << "length " << n;
		// The error starts with the name given to ReadScene, followed by ": ".
		EXPECT_EQ(err.rfind("cut: ", 0), 0u) << err;
		// A refused read frees everything it allocated: the live block and tag counts are back to
		// their values from before the loop.
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live) << "length " << n;
		EXPECT_EQ(host::LiveTagCount(), tags);
	}
}

TEST_F(SceneFiles, DamagedWindowsGiveAnErrorOrAValidSceneAndLeaveNoBlockBehind)
{
	const std::vector<uint8_t> bytes = Save(BuildScene());
	const int64_t live = host::GetAllocatorStats().liveBlocks;
	const int64_t tags = host::LiveTagCount();
	// A fixed seed and a linear congruential step give the same 1000 windows on every run, so a
	// failure can be repeated.
	uint64_t seed = 12345;
	auto next = [&] {
		seed = seed * 6364136223846793005ull + 1442695040888963407ull;
		// Returns the top 31 bits of the state.
		return static_cast<uint32_t>(seed >> 33);
	};
	int loaded = 0;
	for (int w = 0; w < 1000; ++w)
	{
		std::vector<uint8_t> damaged = bytes;
		// Windows are 1 to 8 bytes wide. Since at is below size - width, a window ends at index
		// size - 2 at the latest, and the last byte is never touched.
		const size_t width = 1 + next() % 8;
		const size_t at = next() % (damaged.size() - width);
		for (size_t i = 0; i < width; ++i)
			damaged[at + i] = (w % 4 == 0) ? 0xff : static_cast<uint8_t>(next());
		std::string err;
		BaseDocument* doc = host::ReadScene(damaged.data(), damaged.size(), "damaged", err);
		if (doc)
		{
			// A scene that loads is whole: it saves, and reads back the same. (Compared as bytes:
			// damage may have made a float NaN, which is never equal to itself.)
			++loaded;
			std::vector<uint8_t> again, thrice;
			ASSERT_EQ(host::WriteScene(doc, again).message(), "") << "window " << w;
			BaseDocument* twice = host::ReadScene(again.data(), again.size(), "again", err);
			ASSERT_NE(twice, nullptr) << "window " << w << ": " << err;
			ASSERT_EQ(host::WriteScene(twice, thrice).message(), "");
			// again is the first save of the damaged scene; saving it again after another read
			// must give the same bytes.
			EXPECT_EQ(thrice, again) << "window " << w;
			host::DestroyDocument(twice);
			host::DestroyDocument(doc);
		}
		else
		{
			EXPECT_EQ(err.rfind("damaged: ", 0), 0u) << err;
			// Refusals are single-line messages prefixed by the name given to ReadScene.
			EXPECT_EQ(err.find('\n'), std::string::npos) << err;
		}
		// ASSERT stops at the first leaking window, since every later count would be off from this
		// baseline.
		ASSERT_EQ(host::GetAllocatorStats().liveBlocks, live) << "window " << w << " at " << at;
		ASSERT_EQ(host::LiveTagCount(), tags);
	}
	EXPECT_GT(loaded, 0); // damage inside numbers still loads
}

TEST_F(SceneFiles, AValueReaderThatTakesTooFewItemsDoesNotShiftTheRest)
{
	BaseDocument* original = BuildScene();
	const std::vector<uint8_t> bytes = Save(original);
	// From here the test plug-in's skewed type reads fewer items than its record holds.
	Count().skew = SkewMode::TooFew;
	std::string err;
	BaseDocument* doc = host::ReadScene(bytes.data(), bytes.size(), "skewed", err);
	ASSERT_NE(doc, nullptr) << err;
	BaseTag* tag = host::GetTags(host::FindObject(doc, "Sphere \"two\""))[0];
	const BaseContainer* bc = host::GetTagData(tag);
	const SkewedValue* v = bc->GetData(202).GetCustomDataType<SkewedValue>(ID_SKEWED);
	ASSERT_NE(v, nullptr);
	// The reader kept none of the three items, yet 203 and 204, written after it, read back as
	// saved: a reader that takes too little does not shift later values.
	EXPECT_EQ(v->items.GetCount(), 0);
	EXPECT_EQ(bc->GetInt32(203), 99);
	EXPECT_EQ(bc->GetData(204), host::GetTagData(host::GetTags(host::FindObject(original, "Sphere \"two\""))[0])->GetData(204));
	host::DestroyDocument(doc);
}

// A reader that asks for more items than its record holds reads past the record's end: to the host
// that is a record whose reads fail, as when its count runs past its end, and the file is refused.
// It still cannot shift what follows.
TEST_F(SceneFiles, AValueReaderThatTakesTooManyItemsIsARecordWhoseReadsFail)
{
	const std::vector<uint8_t> bytes = Save(BuildScene());
	const int64_t live = host::GetAllocatorStats().liveBlocks;
	// Now the reader asks for more items than were written.
	Count().skew = SkewMode::TooMany;
	std::string err;
	// The whole read fails, and whatever was allocated before the failure is freed.
	EXPECT_EQ(host::ReadScene(bytes.data(), bytes.size(), "skewed", err), nullptr);
	EXPECT_NE(err.find("the record of a value of type 1900003 is damaged: a read inside it failed"), std::string::npos) << err;
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
}

TEST_F(SceneFiles, HostileAndInconsistentFilesAreRefusedWithAClearError)
{
	// tagFile wraps a parameter container into a whole file. It holds the document's empty
	// container, an object count of 1, and one object block named Cube. That block holds an empty
	// container, a count of 1, and a tag block with ID_TAG, the given params and a trailing 0.
	auto tagFile = [](const Bytes& params) {
		Bytes tag;
		tag.I32(ID_TAG).Add(params).I32(0);
		Bytes object;
		object.Str("Cube", 4).Add(EmptyContainer()).I32(1).Block(tag);
		Bytes doc = EmptyContainer();
		doc.I32(1).Block(object);
		return FileWith(doc);
	};
	// Containers nested n deep, in the document's container.
	auto nested = [](int n) {
		// Each pass adds a container with one entry, id 1, of type DA_CONTAINER, whose value is
		// the next container. The innermost container has no entries, and the final 0 is the
		// object count.
		Bytes deep;
		for (int i = 0; i < n; ++i)
			deep.I32(0).I32(1).I32(1).I32(DA_CONTAINER);
		deep.I32(0).I32(0);
		return FileWith(deep.I32(0));
	};

	struct Case
	{
		const char* name;
		std::vector<uint8_t> file;
		const char* error;
	};
	// Each file is built by hand around one count, length, id, type or depth that the reader must
	// check before trusting it; the error must name it.
	const Case cases[] = {
		{"a huge object count", FileWith(EmptyContainer().I32(0x7fffffff)), "object count 2147483647 does not fit"},
		{"a negative entry count", FileWith(Bytes().I32(0).I32(-1)), "entry count"},
		{"a block longer than the file", Bytes().Header().BlockHeader(0xfffffff0).b, "expected the document record"},
		{"a string longer than the file", FileWith(EmptyContainer().I32(1).BlockHeader(7).Str("ab", 0x7ffffff0)), "expected the name of object 0"},
		{"an unknown tag plug-in", [] {
			 Bytes tag;
			 tag.I32(1999998);
			 Bytes object;
			 object.Str("Cube", 4).I32(0).I32(0).I32(1).Block(tag);
			 return FileWith(EmptyContainer().I32(1).Block(object));
		 }(), "needs tag plug-in 1999998, which is not registered"},
		{"an unknown data type", tagFile(Bytes().I32(0).I32(1).I32(5).I32(1999997).I32(1).Block(Bytes())), "no data type 1999997 is registered"},
		{"an unknown plain type", tagFile(Bytes().I32(0).I32(1).I32(5).I32(77)), "unknown value type 77"},
		{"an id twice", tagFile(Bytes().I32(0).I32(2).I32(5).I32(DA_LONG).I32(1).I32(5).I32(DA_LONG).I32(2)), "holds id 5 twice"},
		{"a value of the wrong kind", tagFile(Bytes().I32(0).I32(1).I32(5).I32(DA_REAL).I32(1)), "expected a Float64 value"},
		{"containers nested too deep", nested(17), "nested deeper than 16"},
		{"a record its class cannot read", tagFile(Bytes().I32(0).I32(1).I32(5).I32(ID_POINTS).I32(2).Block(Bytes().I64(3).F64(1))),
			"data type 1900001 could not read its value"},
	};
	// Taken after the files are built, so the loop checks that each refused read leaves no block
	// behind.
	const int64_t live = host::GetAllocatorStats().liveBlocks;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string err;
		EXPECT_EQ(host::ReadScene(c.file.data(), c.file.size(), "hostile", err), nullptr);
		EXPECT_NE(err.find(c.error), std::string::npos) << err;
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
		// No scene was built in this test, so no tag may be alive after any refusal.
		EXPECT_EQ(host::LiveTagCount(), 0);
	}
	// As deep as a file may nest them opens.
	const std::vector<uint8_t> deepest = nested(16);
	std::string err;
	BaseDocument* doc = host::ReadScene(deepest.data(), deepest.size(), "deepest", err);
	EXPECT_NE(doc, nullptr) << err;
	if (doc)
		host::DestroyDocument(doc);
}

TEST_F(SceneFiles, OutOfMemoryWhileSavingOrReadingGivesAnErrorOrTheWholeScene)
{
	BaseDocument* original = BuildScene();
	const std::vector<uint8_t> bytes = Save(original);
	// Two modes: either only the nth allocation fails, or every allocation from the nth on fails.
	for (bool persistent : {false, true})
	{
		// n grows until an attempt sees no injected failure, that is, until n is past every
		// allocation made by one save and one read.
		for (int64_t n = 1;; ++n)
		{
			SCOPED_TRACE(::testing::Message() << (persistent ? "from " : "only ") << n);
			const int64_t live = host::GetAllocatorStats().liveBlocks;
			const int64_t tags = host::LiveTagCount();
			persistent ? host::FailFromNth(n) : host::FailNthOnce(n);
			std::vector<uint8_t> saved;
			const std::string saveErr = host::WriteScene(original, saved).message();
			std::string readErr;
			BaseDocument* doc = host::ReadScene(bytes.data(), bytes.size(), "oom", readErr);
			// Counted before the injection is cleared. A missing document is only accepted if an
			// allocation really was failed.
			const bool failed = host::InjectedFailures() > 0;
			host::ClearFaultInjection();
			if (saveErr.empty())
			{
				// A save that reports success while allocations fail must still give exactly the
				// reference bytes.
				EXPECT_EQ(saved, bytes);
			}
			if (doc)
			{
				EXPECT_TRUE(SameScene(original, doc));
				host::DestroyDocument(doc);
			}
			else
			{
				EXPECT_TRUE(failed);
				EXPECT_FALSE(readErr.empty());
			}
			EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
			EXPECT_EQ(host::LiveTagCount(), tags);
			if (!failed)
			{
				// Reaching a run without failure only after more than 10 steps shows that failures
				// were tried at many points of save and read.
				EXPECT_GT(n, 10);
				break;
			}
		}
	}
}
