// Plug-in registration: tags, custom data types, custom GUIs, function libraries, and their release.
#include <gtest/gtest.h>
#include <vector>
#include "host/memory/allocator.h"
#include "host/documents/documents.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "sdk/memory.h"
#include "sdk/plugins.h"
#include "test_plugins.h"
#include "fixtures.h"

using namespace testplugins;

namespace
{
// Adds nothing to the shared fixture, so every test here starts from TestPluginsTest's state, in
// which the test plug-ins such as ID_NUMBER, ID_POINTS, ID_TAG and the GUI 1900020 are already
// registered.
class Registration : public testsupport::TestPluginsTest
{
};

// An allocator other than TestTag::Alloc, used only as a pointer, so that a second registration
// under ID_TAG counts as another plug-in.
NodeData* OtherAlloc() { return NewObjClear(TestTag); }

// No overrides, so every call on it reaches the TagData defaults.
struct PlainTag : TagData
{
};
// Overrides only its id, so the other answers come from the CustomDataTypeClass defaults.
struct PlainType : CustomDataTypeClass
{
	Int32 GetId() override { return 1900050; }
};
// Its id is DA_LONG, one of the host's own value types, so registering it must be refused.
struct LowIdType : CustomDataTypeClass
{
	Int32 GetId() override { return DA_LONG; }
};
} // namespace

TEST_F(Registration, ATagIsRegisteredWithItsDescriptionAndACopyOfItsIcon)
{
	const Int32 id = 1900100;
	// A description the host cannot find makes registration fail and leaves nothing under the id.
	EXPECT_FALSE(RegisterTagPlugin(id, "no description", TAG_VISIBLE, &TestTag::Alloc, "NoSuchDescription", nullptr, 0));
	EXPECT_EQ(host::FindTagPlugin(id), nullptr);
	// The description here is valid, so this failure comes from the null allocator alone.
	EXPECT_FALSE(RegisterTagPlugin(id, "no allocator", TAG_VISIBLE, nullptr, TAG_DESCRIPTION, nullptr, 0));

	// Baseline, so the host's copy of the icon shows up as exactly one more live bitmap.
	const int64_t bitmaps = host::LiveBitmapCount();
	{
		BaseBitmap icon;
		icon.width = icon.height = 1;
		icon.rgba = {1, 2, 3, 4};
		ASSERT_TRUE(RegisterTagPlugin(id, "Second tag", TAG_VISIBLE | TAG_EXPRESSION, &TestTag::Alloc, TAG_DESCRIPTION, &icon, 3));
	} // the caller's bitmap is gone; the host keeps its own copy
	const host::TagPlugin* tag = host::FindTagPlugin(id);
	ASSERT_NE(tag, nullptr);
	EXPECT_EQ(tag->info, TAG_VISIBLE | TAG_EXPRESSION);
	EXPECT_EQ(tag->disklevel, 3);
	EXPECT_TRUE(tag->hasIcon);
	ASSERT_NE(tag->description, nullptr);
	EXPECT_EQ(tag->description->name, TAG_DESCRIPTION);
	// Still one more after the caller's icon went out of scope: the host holds its own copy.
	EXPECT_EQ(host::LiveBitmapCount(), bitmaps + 1);

	// Releasing all plug-ins drops the tag and frees the copied bitmap, back to the baseline.
	host::ReleaseAllPlugins();
	EXPECT_EQ(host::FindTagPlugin(id), nullptr);
	EXPECT_EQ(host::LiveBitmapCount(), bitmaps);
}

TEST_F(Registration, RefusedRegistrationsFailAndTheHostDeletesWhatItWasGiven)
{
	// Releasing first and resetting the counters makes classesDestroyed and guisDestroyed count
	// only the objects handed in below.
	host::ReleaseAllPlugins();
	ResetCounters();
	const int64_t live = host::GetAllocatorStats().liveBlocks;
	host::RefuseRegistration(ID_NUMBER);
	host::RefuseRegistration(1900020);
	host::RefuseRegistration(1900030);
	host::RefuseRegistration(ID_TAG);

	// The host owns a passed object even when it refuses it: it is destroyed, and liveBlocks
	// returns to the baseline.
	EXPECT_FALSE(RegisterCustomDataTypePlugin("n", 0, NewObjClear(NumberClass), 1));
	EXPECT_FALSE(RegisterCustomGuiPlugin("g", 0, NewObjClear(TestGui)));
	CustomGuiLib table{};
	EXPECT_FALSE(InstallLibrary(1900030, &table, 1000, 264));
	EXPECT_FALSE(RegisterTagPlugin(ID_TAG, "t", 0, &TestTag::Alloc, TAG_DESCRIPTION, nullptr, 0));
	EXPECT_EQ(Count().classesDestroyed, 1);
	EXPECT_EQ(Count().guisDestroyed, 1);
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
	EXPECT_EQ(host::FindDataTypeClass(ID_NUMBER), nullptr);
	EXPECT_EQ(host::FindCustomGui(1900020), nullptr);
	EXPECT_EQ(host::FindLibrary(1900030), nullptr);
	EXPECT_EQ(host::FindTagPlugin(ID_TAG), nullptr);

	// Once refusals are cleared the same ids are accepted again, and RegisterTestPlugins puts back
	// what was released at the start.
	host::ClearRefusals();
	EXPECT_TRUE(InstallLibrary(1900030, &table, 1000, 264));
	EXPECT_TRUE(RegisterTestPlugins());
}

TEST_F(Registration, NullObjectsAndBadTablesFailAtOnce)
{
	// A null object fails at once, with nothing to delete.
	EXPECT_FALSE(RegisterCustomDataTypePlugin("none", 0, nullptr, 1));
	EXPECT_FALSE(RegisterCustomGuiPlugin("none", 0, nullptr));
	EXPECT_FALSE(InstallLibrary(1900031, nullptr, 1000, 264));
	Int32 tooSmall[1] = {0};
	// A table size of 4 is refused, while 264 is accepted elsewhere in these tests.
	EXPECT_FALSE(InstallLibrary(1900031, tooSmall, 1000, 4));
	EXPECT_EQ(host::FindLibrary(1900031), nullptr);
	// A class under an id of the host's own value types is refused (and deleted).
	const int64_t live = host::GetAllocatorStats().liveBlocks;
	// liveBlocks stays at its baseline, so the refused LowIdType was freed.
	EXPECT_FALSE(RegisterCustomDataTypePlugin("low", 0, NewObjClear(LowIdType), 1));
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, live);
	EXPECT_EQ(host::FindDataTypeClass(DA_LONG), nullptr);
}

TEST_F(Registration, TheSamePluginAgainIsAcceptedAnotherUnderItsIdIsRefused)
{
	CustomDataTypeClass* first = host::FindDataTypeClass(ID_NUMBER);
	ASSERT_NE(first, nullptr);
	// An equal class under the same id is accepted, yet the first object stays registered and the
	// duplicate is destroyed; with the refused OtherNumberClass below, that makes two destroyed.
	EXPECT_TRUE(RegisterCustomDataTypePlugin("again", 0, NewObjClear(NumberClass), 1));
	EXPECT_EQ(host::FindDataTypeClass(ID_NUMBER), first); // values made by the first stay valid
	EXPECT_FALSE(RegisterCustomDataTypePlugin("other", 0, NewObjClear(OtherNumberClass), 1));
	EXPECT_EQ(Count().classesDestroyed, 2);

	EXPECT_TRUE(RegisterTagPlugin(ID_TAG, "again", 0, &TestTag::Alloc, TAG_DESCRIPTION, nullptr, 0));
	// A different allocator makes this another tag, so it is refused and the first allocator
	// stays.
	EXPECT_FALSE(RegisterTagPlugin(ID_TAG, "other", 0, &OtherAlloc, TAG_DESCRIPTION, nullptr, 0));
	EXPECT_EQ(host::FindTagPlugin(ID_TAG)->alloc, &TestTag::Alloc);

	EXPECT_TRUE(RegisterCustomGuiPlugin("again", 0, NewObjClear(TestGui)));
	// The accepted duplicate GUI is destroyed, as the duplicate data type class was.
	EXPECT_EQ(Count().guisDestroyed, 1);

	// The host keeps the table pointer, as FindLibrary returning &table shows, so the tables are
	// static and outlive the test.
	static CustomGuiLib table, other;
	EXPECT_TRUE(InstallLibrary(1900032, &table, 1000, 264));
	EXPECT_TRUE(InstallLibrary(1900032, &table, 1000, 264));
	// The same table again is accepted, a different table under the id is refused, and the first
	// stays.
	EXPECT_FALSE(InstallLibrary(1900032, &other, 1000, 264));
	EXPECT_EQ(host::FindLibrary(1900032), &table);
}

TEST_F(Registration, InstallLibraryWritesVersionAndSizeIntoTheTable)
{
	static CustomGuiLib table;
	// Filling with 0xAB and then 0 shows that ClearMem writes the given byte over the whole table,
	// since every entry then reads null.
	ClearMem(&table, sizeof table, 0xAB);
	ClearMem(&table, sizeof table, 0);
	for (void* e : table.entries)
		EXPECT_EQ(e, nullptr);
	// Besides recording the table, InstallLibrary writes the version and size into its own fields.
	ASSERT_TRUE(InstallLibrary(1900033, &table, 1000, 264));
	EXPECT_EQ(table.version, 1000);
	EXPECT_EQ(table.size, 264);
	EXPECT_EQ(host::FindLibrary(1900033), &table);
	bool listed = false;
	for (const host::PluginInfo& p : host::ListPlugins())
		listed |= p.id == 1900033 && p.kind == "library";
	EXPECT_TRUE(listed);
}

TEST_F(Registration, DefaultsAndResourceSymbolsComeFromTheRegisteredClasses)
{
	// The points type's default holds exactly two entries, its GUI id and animation off; an
	// unknown type id gives an empty container.
	const BaseContainer def = GetCustomDataTypeDefault(ID_POINTS);
	EXPECT_EQ(def.GetCount(), 2);
	EXPECT_EQ(def.GetInt32(DESC_CUSTOMGUI), 1900020);
	EXPECT_EQ(def.GetInt32(DESC_ANIMATE, -1), DESC_ANIMATE_OFF);
	EXPECT_EQ(GetCustomDataTypeDefault(1999999).GetCount(), 0);

	PluginService& plugins = host::GetPluginService();
	EXPECT_EQ(plugins.GetResourceSym("TESTPOINTS"), ID_POINTS);
	EXPECT_EQ(plugins.GetResourceSym("TESTGUI"), 1900020);
	// Both an unknown and an empty symbol give 0.
	EXPECT_EQ(plugins.GetResourceSym("NOSUCHSYMBOL"), 0);
	EXPECT_EQ(plugins.GetResourceSym(""), 0);
	EXPECT_EQ(host::GetDataTypeDiskLevel(ID_POINTS), 2);
	EXPECT_EQ(host::GetDataTypeDiskLevel(ID_PROBE), 3);
}

TEST_F(Registration, ACustomGuiFindsItsPluginRecord)
{
	CustomGuiData* gui = host::FindCustomGui(1900020);
	ASSERT_NE(gui, nullptr);
	// The registered GUI reaches its plug-in record, and the record's info gives its id, kind and
	// name.
	BasePlugin* record = gui->GetPlugin();
	ASSERT_NE(record, nullptr);
	host::PluginInfo info;
	ASSERT_TRUE(host::GetPluginRecordInfo(record, &info));
	EXPECT_EQ(info.id, 1900020);
	EXPECT_EQ(info.kind, "customgui");
	EXPECT_EQ(info.name, "TestGui");
	EXPECT_EQ(host::FindDataTypeClass(ID_POINTS), host::GetPluginService().FindCustomDataType(ID_POINTS));

	// A GUI object that was never registered has no record, and a null record yields false.
	TestGui unregistered;
	EXPECT_EQ(unregistered.GetPlugin(), nullptr);
	EXPECT_FALSE(host::GetPluginRecordInfo(nullptr, nullptr));
}

TEST_F(Registration, BaseClassesAnswerWithTheHostDefaults)
{
	PlainTag tag;
	// Each base TagData hook answers true, even with null arguments.
	EXPECT_TRUE(tag.Init(nullptr));
	EXPECT_TRUE(tag.Message(nullptr, 5, nullptr));
	EXPECT_TRUE(tag.Read(nullptr, nullptr, 0));
	EXPECT_TRUE(tag.Write(nullptr, nullptr));

	PlainType type;
	EXPECT_EQ(type.GetDataID(), 1900050);
	EXPECT_EQ(type.GetValueID(), 1900050);
	EXPECT_EQ(type.GetProperties(), nullptr);
	GeData res(Int32(9));
	// The base InterpolateKeys returns false and leaves the result at 9.
	EXPECT_FALSE(type.InterpolateKeys(res, MakeNumber(1.0), MakeNumber(2.0), 0.5, 0));
	EXPECT_EQ(res, GeData(Int32(9))); // left alone

	TestGui gui;
	EXPECT_EQ(gui.Alloc(BaseContainer()), nullptr);
	// The table starts non-null (the GUI's own address), so finding it null afterwards shows
	// GetResourceDataType writes null into it besides returning 0.
	Int32* table = reinterpret_cast<Int32*>(&gui);
	EXPECT_EQ(gui.GetResourceDataType(table), 0);
	EXPECT_EQ(table, nullptr);
	EXPECT_EQ(gui.GetProperties(), nullptr);
}

TEST_F(Registration, UnloadReleasesTagsValuesAndPluginObjectsInThatOrder)
{
	BaseDocument* doc = host::GetActiveDocumentNode();
	BaseObject* op = host::AddObject(doc, "Cube");
	std::string err;
	ASSERT_NE(host::CreateTag(op, ID_TAG, &err), nullptr) << err;
	ASSERT_NE(host::CreateTag(op, ID_TAG, &err), nullptr) << err;
	host::GetNodeContainer(op)->SetData(5, MakePoints({Vector(1, 1, 1)}, 1));
	BaseContainer nested;
	nested.SetData(1, MakeNumber(2.0));
	host::GetNodeContainer(op)->SetContainer(6, nested);
	// Two tags, a points value at 5 and a nested container at 6 holding a number; 4 classes and 1
	// GUI are the test plug-in objects expected to be destroyed.
	const int classes = 4, guis = 1;

	// Afterwards each tag has had its free hook run, every points value is freed, and the number
	// made by a plug-in type is removed even from inside the nested container.
	host::RunUnloadHooks();
	EXPECT_EQ(Count().tagsAlive, 0);
	EXPECT_EQ(Count().tagsDestroyed, 2);
	EXPECT_EQ(Count().tagFreeHooks, 2);
	EXPECT_EQ(Count().pointsFrees, Count().pointsAllocs);
	EXPECT_EQ(host::GetNodeContainer(op)->GetDataPointer(5), nullptr);
	EXPECT_EQ(host::GetNodeContainer(op)->GetData(6).GetContainer()->GetCount(), 0);
	EXPECT_EQ(Count().classesDestroyed, classes);
	EXPECT_EQ(Count().guisDestroyed, guis);
	EXPECT_EQ(host::FindDataTypeClass(ID_POINTS), nullptr);
	EXPECT_EQ(host::FindTagPlugin(ID_TAG), nullptr);
	EXPECT_EQ(host::FindRegisteredDescription(ID_TAG), nullptr);
	EXPECT_EQ(host::LiveTagCount(), 0);
}

namespace
{
// What the release hook saw each time it ran.
std::vector<int> g_classesDestroyedAtHook;
// Records classesDestroyed when the hook runs, so 0 means no class object had gone yet.
void RecordingReleaseHook() { g_classesDestroyedAtHook.push_back(Count().classesDestroyed); }
} // namespace

TEST_F(Registration, AReleaseHookRunsBeforeThePluginObjectsGoAtEveryReleaseOnce)
{
	g_classesDestroyedAtHook.clear();
	host::AddPluginReleaseHook(&RecordingReleaseHook);
	// Adding the same hook again keeps a single entry, so each release runs it once.
	host::AddPluginReleaseHook(&RecordingReleaseHook); // a second add changes nothing
	host::ReleaseAllPlugins();
	ASSERT_EQ(g_classesDestroyedAtHook, std::vector<int>{0});
	EXPECT_GT(Count().classesDestroyed, 0);

	// The hook stays: the plug-ins of the next module go the same way.
	ASSERT_TRUE(RegisterTestPlugins());
	// Reset, so that a hook running before the objects go records 0 again.
	ResetCounters();
	host::ReleaseAllPlugins();
	// The hook stays registered across releases and runs once more, again before any class is
	// destroyed.
	EXPECT_EQ(g_classesDestroyedAtHook, (std::vector<int>{0, 0}));
}
