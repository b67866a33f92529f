// MeinDataType as a user meets it through the host: a tag parameter of the type, seeded from its
// description's default, shown and edited in the type's number-field GUI, saved and opened with a
// scene file, animated between keys, and what is left when the host refuses the type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mein_test_support.h"
#include "host/memory/allocator.h"
#include "host/documents/animation.h"
#include "host/gui/attribute_view.h"
#include "host/documents/documents.h"
#include "host/gui/layout.h"
#include "host/gui/input.h"
#include "host/gui/inspect.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "host/resources/resources.h"
#include "host/documents/hyperfile_stream.h"
#include "host/documents/values.h"
#include "host/documents/scene_file.h"
#include "host/session/session.h"
#include "sdk/memory.h"
#include "sdk/plugins.h"
#include "splvis/meindatatype/customgui_meindatatype.h"
#include "splvis/meindatatype/meindatatype.h"
#include "support/host_test.h"

using kmw::MeinDataType;

using mein_test::Held;
using mein_test::Make;

namespace
{
// A tag whose description declares MeinDataType parameters, as a module's tag would.
constexpr Int32 kTag = 1900310;
constexpr const char* kTagDescription = "Tmeinhosttest";
// The same without a default, so it can be made while the type is not registered.
constexpr Int32 kBareTag = 1900311;
constexpr const char* kBareTagDescription = "Tmeinhostbare";

constexpr Int32 kValue = 2001;    // MeinDataType, default "5.0", its GUI taken from the type
constexpr Int32 kNamedGui = 2002; // bare tag only: MeinDataType naming the GUI itself, no default

int g_tagMessages = 0;
Int32 g_lastMessage = -1;

class MeinTag : public TagData
{
public:
	static NodeData* Alloc() { return NewObjClear(MeinTag); }
	Bool Message(GeListNode* node, Int32 type, void* data) override
	{
		++g_tagMessages;
		g_lastMessage = type;
		return TagData::Message(node, type, data);
	}
};

::testing::AssertionResult HoldsMein(const GeData& d, Float64 value, Float64 scalar)
{
	if (d.GetType() != CUSTOMDATATYPE_MEINDATATYPE)
		return ::testing::AssertionFailure() << "type " << d.GetType();
	const MeinDataType* m = Held(d);
	if (!m)
		return ::testing::AssertionFailure() << "no value";
	if (m->GetValue() != value || m->_scalar != scalar || m->_markA != 'A' || m->_markZ != 'Z')
		return ::testing::AssertionFailure() << "_value " << m->GetValue() << " _scalar " << m->_scalar << " marks " << m->_markA
											 << m->_markZ;
	return ::testing::AssertionSuccess();
}

// The real module's data type and GUI, the test tags, and an in-process session with the
// document and GUI commands; every test checks that the host allocator and dialogs end as empty
// as they started.
class MeinDataTypeHost : public testsupport::HostTest
{
protected:
	MeinDataTypeHost() { ExpectNoLeak({Live::Dialogs, Live::Blocks}); }

	void SetUp() override
	{
		HostTest::SetUp();
		g_tagMessages = 0;
		g_lastMessage = -1;
		host::AddDocumentCommands(_session);
		host::AddGuiCommands(_session);

		host::Description d;
		d.name = kTagDescription;
		d.params = {{kValue, CUSTOMDATATYPE_MEINDATATYPE, 0, "Value", "5.0"}};
		host::AddHostDescription(d);
		host::Description bare;
		bare.name = kBareTagDescription;
		bare.params = {
			{kValue, CUSTOMDATATYPE_MEINDATATYPE, 0, "Value", ""},
			{kNamedGui, CUSTOMDATATYPE_MEINDATATYPE, CUSTOMGUI_MEINDATATYPE, "Named GUI", ""},
		};
		host::AddHostDescription(bare);
	}

	// Registers the module's type and GUI, then the tags, as a start hook would order it.
	void RegisterAll()
	{
		const voduv::Result<void> type = RegisterMeinDataType();
		ASSERT_TRUE(type.IsSuccess()) << type.GetError().GetMessage().GetStdString();
		const voduv::Result<void> gui = RegisterMeinDataTypeGui();
		ASSERT_TRUE(gui.IsSuccess()) << gui.GetError().GetMessage().GetStdString();
		RegisterTags();
	}

	void RegisterTags()
	{
		ASSERT_TRUE(RegisterTagPlugin(kTag, "Mein tag", TAG_VISIBLE, &MeinTag::Alloc, kTagDescription, nullptr, 0));
		ASSERT_TRUE(RegisterTagPlugin(kBareTag, "Bare mein tag", TAG_VISIBLE, &MeinTag::Alloc, kBareTagDescription, nullptr, 0));
	}

	// Runs script lines; the output of the last one.
	std::string Run(std::initializer_list<std::string> lines)
	{
		std::ostringstream out;
		for (const std::string& line : lines)
		{
			out.str("");
			const std::string err = _session.RunLine(line, out).message();
			EXPECT_EQ(err, "") << line;
		}
		return out.str();
	}

	static GeData Param(const char* object, Int32 param, int tag = 0)
	{
		BaseTag* t = host::FindTag(object, tag);
		EXPECT_NE(t, nullptr) << object;
		return t ? host::GetTagData(t)->GetData(param) : GeData();
	}

	static Float ShownNumber()
	{
		for (const host::GadgetInfo& g : host::DialogGadgets(host::AttributeViewDialog()))
			if (g.kind == host::GadgetKind::NumberArrows)
				return g.value;
		ADD_FAILURE() << "no number field shown";
		return -1.0;
	}

	std::string TempFile(const std::string& name)
	{
		if (_dir.empty())
			_dir = NewTempDir();
		return (_dir / name).string();
	}

	host::Session _session;
	std::filesystem::path _dir;
};

std::vector<uint8_t> ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The scene-file items "Int32 1053872, Int32 level" that open every stored MeinDataType value.
std::vector<uint8_t> TypeAndLevel(Int32 level)
{
	std::vector<uint8_t> b;
	for (Int32 v : {CUSTOMDATATYPE_MEINDATATYPE, level})
	{
		b.push_back(1);
		uint8_t raw[4];
		std::memcpy(raw, &v, 4);
		b.insert(b.end(), raw, raw + 4);
	}
	return b;
}

// Rewrites the disk level of every stored MeinDataType value; how many were found.
int SetStoredLevels(std::vector<uint8_t>& file, Int32 level)
{
	const std::vector<uint8_t> from = TypeAndLevel(1), to = TypeAndLevel(level);
	int n = 0;
	for (auto it = std::search(file.begin(), file.end(), from.begin(), from.end()); it != file.end();
		 it = std::search(it + static_cast<std::ptrdiff_t>(from.size()), file.end(), from.begin(), from.end()))
	{
		std::copy(to.begin(), to.end(), it);
		++n;
	}
	return n;
}
} // namespace

TEST_F(MeinDataTypeHost, TheParameterIsShownInItsNumberFieldAndEachEditOrResetIsStored)
{
	RegisterAll();
	Run({"object Cube", "tag Cube 1900310"});
	BaseTag* tag = host::FindTag("Cube", 0);
	ASSERT_NE(tag, nullptr);
	// The description's default seeds the parameter: a default value read from the number, so
	// its _scalar is a fresh value's.
	EXPECT_TRUE(HoldsMein(Param("Cube", kValue), 5.0, 0.0));

	// The GUI gets the type's default properties and the description's default.
	const BaseContainer settings = host::DescribeTagParameter(tag, kValue).settings;
	EXPECT_EQ(settings.GetInt32(DESC_CUSTOMGUI), CUSTOMGUI_MEINDATATYPE);
	EXPECT_EQ(settings.GetInt32(DESC_ANIMATE), DESC_ANIMATE_ON);
	EXPECT_TRUE(HoldsMein(settings.GetData(DESC_DEFAULT), 5.0, 0.0));

	// Something other than the default, so the field can be seen to show the parameter.
	ASSERT_TRUE(host::StoreTagParameter(tag, kValue, Make(MeinDataType(2.5))));
	g_tagMessages = 0;

	const std::string shown = Run({"show Cube 0 2001"});
	EXPECT_EQ(shown.rfind("shown Cube 0 2001 in custom GUI 1053486 at 0,0 size 500x", 0), 0u) << shown;
	EXPECT_NE(shown.find("\n  number field 1000 at "), std::string::npos) << shown;
	ASSERT_EQ(host::AttributeViewGui(), CUSTOMGUI_MEINDATATYPE);
	auto* gui = static_cast<kmw::MeinDataTypeGui*>(host::DialogOwner(host::AttributeViewDialog()));
	ASSERT_NE(gui, nullptr);
	EXPECT_EQ(gui->_defaultData.GetValue(), 5.0) << "DESC_DEFAULT reached the GUI";
	EXPECT_EQ(gui->_defaultData._scalar, 0.0);
	EXPECT_EQ(ShownNumber(), 2.5);
	EXPECT_EQ(g_tagMessages, 0) << "showing changes nothing";

	struct Step
	{
		const char* line;
		Float64 value, scalar;
	};
	const Step steps[] = {
		{"number 7.5", 7.5, 1.0},  // an edit is a value made from the number
		{"reset", 5.0, 0.0},       // a reset brings back the description's default as it is
		{"number -0.25", -0.25, 1.0},
		{"reset", 5.0, 0.0},
	};
	int stores = 0;
	for (const Step& s : steps)
	{
		SCOPED_TRACE(s.line);
		Run({s.line});
		++stores;
		EXPECT_TRUE(HoldsMein(Param("Cube", kValue), s.value, s.scalar)) << "stored in the tag";
		EXPECT_EQ(host::AttributeViewStores(), stores);
		EXPECT_EQ(host::AttributeViewRefusals(), 0);
		EXPECT_EQ(g_tagMessages, stores);
		EXPECT_EQ(g_lastMessage, host::MSG_HOST_PARAMETER_SET);
		EXPECT_EQ(ShownNumber(), s.value);
		TriState<GeData> inGui;
		ASSERT_TRUE(host::AttributeViewValue(&inGui));
		EXPECT_TRUE(HoldsMein(inGui.GetValue(), s.value, s.scalar)) << "the GUI holds what was stored";
		std::ostringstream printed;
		ASSERT_EQ(_session.RunLine("print Cube 0 2001", printed).message(), "");
		EXPECT_EQ(printed.str(), "Cube 0 2001 = custom 1053872: " + host::FormatValue(GeData(s.value)) + "\n");
	}

	// The tag going away closes the view at the next event; its GUI is freed (checked in TearDown).
	Run({"new"});
	host::FlushGui();
	EXPECT_FALSE(host::IsAttributeViewShown());
}

TEST_F(MeinDataTypeHost, AParameterKeepsItsValueAcrossSaveAndOpenButNotItsScalar)
{
	RegisterAll();
	Run({"object Cube", "tag Cube 1900310", "object Sphere", "tag Sphere 1900310", "object Cone", "tag Cone 1900310"});
	struct Case
	{
		const char* object;
		MeinDataType stored; // in the parameter before saving
	};
	MeinDataType setOnDefault;
	setOnDefault.SetValue(-1e300);
	const Case cases[] = {
		{"Cube", MeinDataType(2.5)},  // _scalar 1.0, as an edit leaves it
		{"Sphere", setOnDefault},     // _scalar 0.0
		{"Cone", MeinDataType()},     // the default value, 1.23
	};
	for (const Case& c : cases)
		ASSERT_TRUE(host::StoreTagParameter(host::FindTag(c.object, 0), kValue, Make(c.stored)));

	const std::string path = TempFile("mein.scene");
	ASSERT_EQ(host::SaveSceneFile(host::GetActiveDocumentNode(), path).message(), "");
	const std::vector<uint8_t> saved = ReadFile(path);

	// Only _value is stored: the same values with other _scalar give the same bytes.
	for (const Case& c : cases)
	{
		MeinDataType other = c.stored;
		other._scalar = c.stored._scalar == 0.0 ? 1.0 : 0.0;
		ASSERT_TRUE(host::StoreTagParameter(host::FindTag(c.object, 0), kValue, Make(other)));
	}
	std::vector<uint8_t> swapped;
	ASSERT_EQ(host::WriteScene(host::GetActiveDocumentNode(), swapped).message(), "");
	EXPECT_EQ(swapped, saved);

	Run({"new"});
	ASSERT_EQ(host::FindTag("Cube", 0), nullptr);
	ASSERT_EQ(host::OpenSceneFile(path).message(), "");
	CustomDataTypeClass* cls = host::FindDataTypeClass(CUSTOMDATATYPE_MEINDATATYPE);
	ASSERT_NE(cls, nullptr);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.object);
		const GeData back = Param(c.object, kValue);
		// Read into a fresh value: _value as saved, _scalar of a new value.
		EXPECT_TRUE(HoldsMein(back, c.stored.GetValue(), 0.0));
		if (const MeinDataType* m = Held(back))
		{
			EXPECT_EQ(cls->Compare(&kmw::AsCustomData(*m), &kmw::AsCustomData(c.stored)) == 0, c.stored._scalar == 0.0)
				<< "what is read back equals what was written only when that had a fresh value's _scalar";
		}
	}
	// Opened and saved again, the scene gives the same file.
	const std::string again = TempFile("again.scene");
	ASSERT_EQ(host::SaveSceneFile(host::GetActiveDocumentNode(), again).message(), "");
	EXPECT_EQ(ReadFile(again), saved);
}

TEST_F(MeinDataTypeHost, AStoredValueIsReadAtItsStoredDiskLevelAndLevelZeroReadsNothing)
{
	RegisterAll();
	Run({"object Cube", "tag Cube 1900310", "key Cube 0 2001 0 2", "key Cube 0 2001 10 4"});
	ASSERT_TRUE(host::StoreTagParameter(host::FindTag("Cube", 0), kValue, Make(MeinDataType(2.5))));
	const std::string path = TempFile("levels.scene");
	ASSERT_EQ(host::SaveSceneFile(host::GetActiveDocumentNode(), path).message(), "");
	const std::vector<uint8_t> saved = ReadFile(path);

	struct Case
	{
		Int32 level;
		bool reads; // false: every value keeps what AllocData gave it
	};
	const Case cases[] = {{1, true}, {2, true}, {0, false}, {-1, false}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.level);
		std::vector<uint8_t> file = saved;
		// The parameter's value and the two keys' values.
		ASSERT_EQ(SetStoredLevels(file, c.level), 3);
		const std::string patched = TempFile("level" + std::to_string(c.level + 1) + ".scene");
		WriteFile(patched, file);
		ASSERT_EQ(host::OpenSceneFile(patched).message(), "");
		EXPECT_TRUE(HoldsMein(Param("Cube", kValue), c.reads ? 2.5 : 1.23, 0.0));
		const host::AnimationTracks* tracks = host::GetTagTracks(host::FindTag("Cube", 0));
		ASSERT_TRUE(tracks && tracks->tracks.size() == 1 && tracks->tracks[0].keys.size() == 2);
		EXPECT_TRUE(HoldsMein(tracks->tracks[0].keys[0].value, c.reads ? 2.0 : 1.23, 0.0));
		EXPECT_TRUE(HoldsMein(tracks->tracks[0].keys[1].value, c.reads ? 4.0 : 1.23, 0.0));
	}

	// The host's own record reader says the same about one record.
	const std::vector<uint8_t> record = host::Float64Record(9.5);
	GeData out;
	ASSERT_EQ(host::ReadCustomRecord(CUSTOMDATATYPE_MEINDATATYPE, record.data(), record.size(), 0, out).message(), "");
	EXPECT_TRUE(HoldsMein(out, 1.23, 0.0));
	ASSERT_EQ(host::ReadCustomRecord(CUSTOMDATATYPE_MEINDATATYPE, record.data(), record.size(), 1, out).message(), "");
	EXPECT_TRUE(HoldsMein(out, 9.5, 0.0));
	// A record without its Float64 is damaged: at level 1 that is an error, not a value.
	EXPECT_NE(host::ReadCustomRecord(CUSTOMDATATYPE_MEINDATATYPE, nullptr, 0, 1, out).message(), "");
	ASSERT_EQ(host::ReadCustomRecord(CUSTOMDATATYPE_MEINDATATYPE, nullptr, 0, 0, out).message(), "");
	EXPECT_TRUE(HoldsMein(out, 1.23, 0.0));
}

TEST_F(MeinDataTypeHost, KeysBlendThroughTheTypesInterpolation)
{
	RegisterAll();
	// Keys made from numbers are default values read from the number: _scalar 0.0.
	Run({"object Cube", "tag Cube 1900310", "key Cube 0 2001 10 4", "key Cube 0 2001 0 2"});
	BaseTag* tag = host::FindTag("Cube", 0);
	ASSERT_NE(tag, nullptr);

	// The type's InterpolateKeys makes every value from the blend (so _scalar 1.0, though the keys
	// hold 0.0): between the keys, on them, and beyond them, where the type extrapolates.
	struct Case
	{
		Float64 time, value;
	};
	const Case cases[] = {
		{0.0, 2.0}, {5.0, 3.0}, {10.0, 4.0}, {15.0, 5.0}, // mix 0, 0.5, 1, 1.5
		{2.5, 2.5}, {7.5, 3.5}, {-5.0, 1.0},              // mix 0.25, 0.75, -0.5
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.time);
		GeData out;
		ASSERT_EQ(host::EvaluateTrack(tag, kValue, c.time, &out).message(), "");
		EXPECT_TRUE(HoldsMein(out, c.value, 1.0));
		EXPECT_TRUE(HoldsMein(Param("Cube", kValue), c.value, 1.0)) << "the result is stored in the parameter";
	}
	std::ostringstream printed;
	ASSERT_EQ(_session.RunLine("eval Cube 0 2001 5", printed).message(), "");
	EXPECT_EQ(printed.str(), "Cube 0 2001 = custom 1053872: 3\n");

	// The whole range of mix, through the class the host registered, on the host's own keys.
	const host::AnimationTracks* tracks = host::GetTagTracks(tag);
	ASSERT_TRUE(tracks && tracks->tracks.size() == 1 && tracks->tracks[0].keys.size() == 2);
	const GeData& k0 = tracks->tracks[0].keys[0].value;
	const GeData& k1 = tracks->tracks[0].keys[1].value;
	CustomDataTypeClass* cls = host::FindDataTypeClass(CUSTOMDATATYPE_MEINDATATYPE);
	ASSERT_NE(cls, nullptr);
	struct Mix
	{
		Float64 mix, value;
	};
	const Mix mixes[] = {{0.0, 2.0}, {0.5, 3.0}, {1.0, 4.0}, {1.5, 5.0}};
	for (const Mix& m : mixes)
	{
		SCOPED_TRACE(m.mix);
		GeData res;
		ASSERT_TRUE(cls->InterpolateKeys(res, k0, k1, m.mix, 0));
		EXPECT_TRUE(HoldsMein(res, m.value, 1.0)) << "a value made from the blend, even from keys with _scalar 0.0";
	}
}

TEST_F(MeinDataTypeHost, WithTheTypeRefusedAParameterOfItHasNoValueAndNothingBreaks)
{
	host::RefuseRegistration(CUSTOMDATATYPE_MEINDATATYPE);
	const voduv::Result<void> type = RegisterMeinDataType();
	ASSERT_TRUE(type.IsError());
	EXPECT_EQ(type.GetError().GetMessage().GetStdString(), "Illegal state: Condition isDataTypeRegistered == true not fulfilled. ");
	ASSERT_TRUE(RegisterMeinDataTypeGui().IsSuccess()) << "the GUI does not depend on the type's registration";
	RegisterTags();
	EXPECT_EQ(host::FindDataTypeClass(CUSTOMDATATYPE_MEINDATATYPE), nullptr);

	// A declared default of the type cannot be made, and the host refuses such a tag whole.
	std::ostringstream out;
	Run({"object Cube"});
	const std::string refused = _session.RunLine("tag Cube 1900310", out).message();
	EXPECT_NE(refused.find("no data type 1053872 is registered"), std::string::npos) << refused;
	EXPECT_EQ(host::LiveTagCount(), 0);

	// Without a default the tag is made and its parameters stay empty.
	Run({"tag Cube 1900311"});
	BaseTag* tag = host::FindTag("Cube", 0);
	ASSERT_NE(tag, nullptr);
	EXPECT_TRUE(Param("Cube", kValue).IsEmpty());
	EXPECT_TRUE(Param("Cube", kNamedGui).IsEmpty());
	EXPECT_EQ(Run({"print Cube 0 2001"}), "Cube 0 2001 = empty\n");
	EXPECT_NE(_session.RunLine("key Cube 0 2001 0 2", out).message().find("no data type 1053872 is registered"), std::string::npos);

	// The type names no GUI now; a parameter that names the GUI itself is shown with nothing to
	// show, and an edit there cannot become a value of the parameter's type.
	EXPECT_EQ(_session.RunLine("show Cube 0 2001", out).message(), "parameter 2001 (type 1053872) names no custom GUI");
	EXPECT_FALSE(host::IsAttributeViewShown());
	Run({"show Cube 0 2002", "number 7.5", "reset"});
	EXPECT_EQ(host::AttributeViewStores(), 0);
	EXPECT_EQ(host::AttributeViewRefusals(), 2);
	EXPECT_TRUE(Param("Cube", kNamedGui).IsEmpty());
	EXPECT_EQ(g_tagMessages, 0);
	host::CloseAttributeView();

	// The scene saves and opens with the parameters still empty.
	const std::string path = TempFile("refused.scene");
	ASSERT_EQ(host::SaveSceneFile(host::GetActiveDocumentNode(), path).message(), "");
	ASSERT_EQ(host::OpenSceneFile(path).message(), "");
	EXPECT_TRUE(Param("Cube", kValue).IsEmpty());
	EXPECT_TRUE(Param("Cube", kNamedGui).IsEmpty());
}

TEST_F(MeinDataTypeHost, ASceneHoldingTheTypeIsRefusedWhereTheTypeIsNotRegistered)
{
	RegisterAll();
	Run({"object Cube", "tag Cube 1900311"});
	ASSERT_TRUE(host::StoreTagParameter(host::FindTag("Cube", 0), kValue, Make(MeinDataType(2.5))));
	const std::string path = TempFile("with_type.scene");
	ASSERT_EQ(host::SaveSceneFile(host::GetActiveDocumentNode(), path).message(), "");

	// A later run of the host that refuses the type.
	host::ResetDocuments();
	host::ReleaseAllPlugins();
	host::RefuseRegistration(CUSTOMDATATYPE_MEINDATATYPE);
	ASSERT_TRUE(RegisterMeinDataType().IsError());
	RegisterTags();
	Run({"object Keep"});
	const std::string err = host::OpenSceneFile(path).message();
	EXPECT_EQ(err.rfind(path + ": ", 0), 0u) << err;
	EXPECT_NE(err.find("1053872"), std::string::npos) << err;
	EXPECT_NE(host::FindObject(host::GetActiveDocumentNode(), "Keep"), nullptr) << "the active document stays";
	EXPECT_EQ(host::LiveTagCount(), 0);
}
