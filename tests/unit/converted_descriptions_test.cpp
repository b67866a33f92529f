// Typed attributes on a tag: the classic parameter each becomes through the MeinDataType UI
// conversion, shown and edited in the attribute view, its value kept in its typed form.
#include <sstream>
#include <vector>
#include "host/gui/gui.h"
#include "host/resources/resources.h"
#include "host/session/session.h"
#include "uiconv_test_support.h"

using kmw::MeinDataType;
using uiconv_test::HeldClassic;
using uiconv_test::HeldTyped;

namespace
{
constexpr Int32 kTag = 1900320;
constexpr const char* kTagDescription = "Tuiconvtest";
constexpr Int32 kOwnParameter = 2001;
constexpr const char* kMein = "net.kolmworks.datatype.meindatatype";

int g_messages = 0;

class CountingTag : public TagData
{
public:
	static NodeData* Alloc() { return NewObjClear(CountingTag); }
	Bool Message(GeListNode* node, Int32 type, void* data) override
	{
		++g_messages;
		return TagData::Message(node, type, data);
	}
};

class TypedAttributes : public uiconv_test::InProcessModule
{
protected:
	void SetUp() override
	{
		InProcessModule::SetUp();
		g_messages = 0;
		host::Description d;
		d.name = kTagDescription;
		d.params = {{kOwnParameter, DA_REAL, 0, "Own", "0.5"}};
		host::AddHostDescription(d);
		ASSERT_TRUE(RegisterTagPlugin(kTag, "Typed attributes", TAG_VISIBLE, &CountingTag::Alloc, kTagDescription, nullptr, 0));
		host::AddDocumentCommands(_session);
		host::AddGuiCommands(_session);
		host::AddConversionCommands(_session);
		Run({"object Cube", "tag Cube " + std::to_string(kTag)});
		_tag = host::FindTag("Cube", 0);
		ASSERT_NE(_tag, nullptr);
	}

	std::string Run(std::initializer_list<std::string> lines)
	{
		std::ostringstream out;
		for (const std::string& line : lines)
		{
			out.str("");
			EXPECT_EQ(_session.RunLine(line, out).message(), "") << line;
		}
		return out.str();
	}

	std::string Fails(const std::string& line)
	{
		std::ostringstream out;
		return _session.RunLine(line, out).message();
	}

	Float64 TypedValue(Int32 id)
	{
		const voduv::Data* v = host::GetTypedAttributeValue(_tag, id);
		EXPECT_NE(v, nullptr);
		const MeinDataType* m = v ? HeldTyped(*v) : nullptr;
		EXPECT_NE(m, nullptr);
		return m ? m->GetValue() : -1.0;
	}

	host::Session _session;
	BaseTag* _tag = nullptr;
};

TEST_F(TypedAttributes, EachAttributeBecomesOneClassicParameter)
{
	Run({"attribute-group Cube 0 2000 Settings"});
	struct Case
	{
		const char* line;
		Int32 id;
		DescID parent;
		const char* group;
		Float64 def;
	};
	const DescID defaultGroup(DescLevel(host::kTypedAttributesGroup, DTYPE_GROUP, 0));
	const DescID settings(DescLevel(2000, DTYPE_GROUP, 0));
	const Case cases[] = {
		{"attribute Cube 0 5000 net.kolmworks.datatype.meindatatype", 5000, defaultGroup, "", 1.23},
		{"attribute Cube 0 5001 net.kolmworks.datatype.meindatatype default 5 group Settings", 5001, settings, "Settings", 5.0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.line);
		Run({c.line});
		host::ConvertedParameter p;
		ASSERT_TRUE(host::GetConvertedParameter(_tag, c.id, p));
		EXPECT_EQ(p.conversionId, ID_MEINDATATYPEGUICONVERSION);
		ASSERT_EQ(p.id.GetDepth(), 3);
		EXPECT_EQ(p.id[0], DescLevel(host::kTypedAttributesLevel, DTYPE_SUBCONTAINER, 0));
		EXPECT_EQ(p.id[1], DescLevel(c.id, DTYPE_SUBCONTAINER, 0));
		EXPECT_EQ(p.id[2], DescLevel(1, CUSTOMDATATYPE_MEINDATATYPE, 0));
		EXPECT_EQ(p.type, CUSTOMDATATYPE_MEINDATATYPE);
		EXPECT_EQ(p.parent, c.parent);
		EXPECT_EQ(p.groupName, c.group);
		EXPECT_EQ(p.settings->GetInt32(DESC_CUSTOMGUI), CUSTOMGUI_MEINDATATYPE);
		ASSERT_NE(HeldClassic(p.settings->GetData(DESC_DEFAULT)), nullptr);
		EXPECT_EQ(HeldClassic(p.settings->GetData(DESC_DEFAULT))->GetValue(), c.def);
		// The value starts as the default's typed form.
		EXPECT_EQ(TypedValue(c.id), c.def);
	}
	// The default group, the named group and the two parameters.
	EXPECT_EQ(host::GetTypedAttributesDescription(_tag)->GetCount(), 4);
}

TEST_F(TypedAttributes, RefusedAttributesChangeNothing)
{
	Run({"attribute Cube 0 5000 net.kolmworks.datatype.meindatatype"});
	const Int before = host::GetTypedAttributesDescription(_tag)->GetCount();
	const std::pair<const char*, const char*> cases[] = {
		{"attribute Cube 0 5000 net.kolmworks.datatype.meindatatype", "has it already"},
		{"attribute Cube 0 2001 net.kolmworks.datatype.meindatatype", "a parameter of that id"},
		{"attribute Cube 0 0 net.kolmworks.datatype.meindatatype", "must be positive"},
		{"attribute Cube 0 5001 net.example.nothing", "no data type"},
		{"attribute Cube 0 5001 float64", "no UI conversion serves float64"},
		{"attribute Cube 0 5001 net.kolmworks.datatype.meindatatype default nan", "not a finite number"},
		{"attribute Cube 0 5001 net.kolmworks.datatype.meindatatype default 1 default 2", "one default at most"},
		{"attribute Cube 0 5001 net.kolmworks.datatype.meindatatype colour red", "usage"},
		{"attribute-group Cube 0 2000 \"\"", "needs a name"},
		{"attribute-group Cube 0 0 Zero", "group id 0 is taken or not positive"},
		{"attribute-group Cube 0 -2147483648 Lowest", "group id -2147483648 is taken or not positive"},
		{"attribute-group Cube 0 2147483648 Beyond", "not a 32-bit integer"},
	};
	for (const auto& [line, error] : cases)
	{
		const std::string err = Fails(line);
		EXPECT_NE(err.find(error), std::string::npos) << line << ": " << err;
	}
	EXPECT_EQ(host::GetTypedAttributesDescription(_tag)->GetCount(), before);
}

// What the conversion would pass over without a word (a default of another type, a group it does
// not know) and a group id the tag's own parameter has: one line each, and the tag's attributes,
// groups and description as they were.
TEST_F(TypedAttributes, ArgumentsThatWouldBeIgnoredAreOneLineErrorsAndChangeNothing)
{
	Run({"attribute-group Cube 0 2000 Settings", "attribute Cube 0 5000 net.kolmworks.datatype.meindatatype default 5 group Settings"});
	const ::Description* d = host::GetTypedAttributesDescription(_tag);
	std::vector<DescID> before;
	for (Int i = 0; i < d->GetCount(); ++i)
		before.push_back(d->Get(i).id);
	const std::pair<std::string, std::string> cases[] = {
		{"attribute Cube 0 5001 net.kolmworks.datatype.meindatatype default-text hello",
			"attribute: attribute 5001: its default is a string value, not a net.kolmworks.datatype.meindatatype value"},
		{"attribute Cube 0 5001 net.kolmworks.datatype.meindatatype default-text 5",
			"attribute: attribute 5001: its default is a string value, not a net.kolmworks.datatype.meindatatype value"},
		{"attribute Cube 0 5001 net.kolmworks.datatype.meindatatype group nope", "attribute: attribute 5001: the tag has no attribute group \"nope\""},
		{"attribute Cube 0 5001 net.kolmworks.datatype.meindatatype default 3 group settings",
			"attribute: attribute 5001: the tag has no attribute group \"settings\""},
		{"attribute-group Cube 0 " + std::to_string(kOwnParameter) + " Own", "attribute-group: group id 2001: the tag has a parameter of that id"},
		{"attribute-group Cube 0 2000 Other", "attribute-group: group id 2000 is taken or not positive"},
		{"attribute-group Cube 0 2002 Settings", "attribute-group: a group named \"Settings\" is there already"},
	};
	for (const auto& [line, error] : cases)
	{
		SCOPED_TRACE(line);
		std::ostringstream out;
		EXPECT_EQ(_session.RunLine(line, out).message(), error);
		EXPECT_EQ(out.str(), "");
		host::ConvertedParameter p;
		EXPECT_FALSE(host::GetConvertedParameter(_tag, 5001, p));
		ASSERT_EQ(host::GetTypedAttributesDescription(_tag)->GetCount(), Int(before.size()));
		for (Int i = 0; i < Int(before.size()); ++i)
			EXPECT_EQ(d->Get(i).id, before[i]);
		EXPECT_EQ(TypedValue(5000), 5.0);
	}
	// The refused group is not known by its name either.
	EXPECT_EQ(Fails("attribute Cube 0 5001 net.kolmworks.datatype.meindatatype group Own"), "attribute: attribute 5001: the tag has no attribute group \"Own\"");
	EXPECT_EQ(g_messages, 0);
}

// An edit whose classic value has no typed form is refused: the attribute keeps its value and the
// tag hears nothing.
TEST_F(TypedAttributes, AnEditThatCannotBeConvertedIsRefusedAndLeavesTheAttribute)
{
	Run({"attribute Cube 0 5000 net.kolmworks.datatype.meindatatype default 5"});
	struct Case
	{
		const char* name;
		GeData classic;
		bool starved; // the typed form's allocation fails
	};
	const Case cases[] = {
		{"a float", GeData(1.5), false},
		{"no value", GeData(), false},
		{"a MeinDataType without memory for its typed form", GeData(CUSTOMDATATYPE_MEINDATATYPE, kmw::AsCustomData(MeinDataType(9.0))), true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		if (c.starved)
			host::FailFromNth(1);
		const voduv::Result<void> stored = host::StoreConvertedValue(_tag, 5000, c.classic);
		host::ClearFaultInjection();
		EXPECT_TRUE(stored.IsError());
		EXPECT_EQ(TypedValue(5000), 5.0);
		EXPECT_EQ(g_messages, 0);
	}
	ASSERT_TRUE(host::StoreConvertedValue(_tag, 5000, GeData(CUSTOMDATATYPE_MEINDATATYPE, kmw::AsCustomData(MeinDataType(9.0)))).IsSuccess());
	EXPECT_EQ(TypedValue(5000), 9.0);
	EXPECT_EQ(g_messages, 1);
}

TEST_F(TypedAttributes, TheViewShowsTheParameterAndEditsReachTheTypedValue)
{
	Run({"attribute Cube 0 5000 net.kolmworks.datatype.meindatatype default 5"});
	const std::string shown = Run({"show-attribute Cube 0 5000"});
	EXPECT_EQ(shown.rfind("shown Cube 0 attribute 5000 in custom GUI 1053486", 0), 0u) << shown;
	EXPECT_EQ(host::AttributeViewGui(), CUSTOMGUI_MEINDATATYPE);
	EXPECT_EQ(host::AttributeViewParameter(), 5000);

	Run({"number 7.25"});
	EXPECT_EQ(TypedValue(5000), 7.25);
	EXPECT_EQ(g_messages, 1);
	TriState<GeData> gui;
	ASSERT_TRUE(host::AttributeViewValue(&gui));
	EXPECT_EQ(HeldClassic(gui.GetValue())->GetValue(), 7.25);
	EXPECT_EQ(Run({"attribute-value Cube 0 5000"}), "Cube 0 5000 = net.kolmworks.datatype.meindatatype: _value 7.25\n");

	Run({"reset"});
	EXPECT_EQ(TypedValue(5000), 5.0);
	EXPECT_EQ(host::AttributeViewStores(), 2);
	EXPECT_EQ(host::AttributeViewRefusals(), 0);
	// The tag's own parameter is shown as before, from the tag's container.
	EXPECT_NE(Fails("show-attribute Cube 0 2001").find("no typed attribute"), std::string::npos);
}

TEST_F(TypedAttributes, AConversionTripOfAValueKeepsEveryByte)
{
	EXPECT_EQ(Run({"convert net.kolmworks.datatype.meindatatype 2.5"}),
		"typed net.kolmworks.datatype.meindatatype: _value 2.5\n"
		"classic custom 1053872: 2.5\n"
		"typed again net.kolmworks.datatype.meindatatype: _value 2.5\n"
		"equal true, 48 of 48 bytes the same\n");
	EXPECT_NE(Fails("convert string 1").find("no UI conversion serves string"), std::string::npos);
}

TEST_F(TypedAttributes, AttributesGoWithTheirTag)
{
	Run({"attribute Cube 0 5000 net.kolmworks.datatype.meindatatype default 5", "show-attribute Cube 0 5000"});
	Run({"new", "object Cube", "tag Cube " + std::to_string(kTag)});
	BaseTag* fresh = host::FindTag("Cube", 0);
	ASSERT_NE(fresh, nullptr);
	host::ConvertedParameter p;
	EXPECT_FALSE(host::GetConvertedParameter(fresh, 5000, p));
	EXPECT_EQ(host::GetTypedAttributesDescription(fresh), nullptr);
	// The view notices at the next event that its tag is gone.
	Run({"tick"});
	EXPECT_FALSE(host::IsAttributeViewShown());
	Run({"attribute Cube 0 5000 net.kolmworks.datatype.meindatatype"});
	_tag = fresh;
	EXPECT_EQ(TypedValue(5000), 1.23);
}

TEST_F(TypedAttributes, EveryAllocationOfAddingAGroupCanRunOutOfMemory)
{
	Run({"attribute Cube 0 5000 net.kolmworks.datatype.meindatatype"});
	const Int before = host::GetTypedAttributesDescription(_tag)->GetCount();
	for (int64_t n = 1;; ++n)
	{
		SCOPED_TRACE("failing allocation " + std::to_string(n));
		host::FailNthOnce(n);
		const std::string err = host::AddAttributeGroup(_tag, 2000, "Settings");
		const int64_t injected = host::InjectedFailures();
		host::ClearFaultInjection();
		if (err.empty())
		{
			EXPECT_EQ(injected, 0);
			EXPECT_EQ(host::GetTypedAttributesDescription(_tag)->GetCount(), before + 1);
			break;
		}
		EXPECT_EQ(host::GetTypedAttributesDescription(_tag)->GetCount(), before);
		EXPECT_NE(Fails("attribute Cube 0 5001 net.kolmworks.datatype.meindatatype group Settings").find("no attribute group"), std::string::npos);
		ASSERT_LT(n, 50);
	}
}

TEST_F(TypedAttributes, EveryAllocationOfAddingAnAttributeCanRunOutOfMemory)
{
	Run({"attribute-group Cube 0 2000 Settings"});
	for (bool persistent : {false, true})
		for (int64_t n = 1;; ++n)
		{
			SCOPED_TRACE((persistent ? "failing from allocation " : "failing allocation ") + std::to_string(n));
			host::TypedAttributeRequest request;
			request.id = 5000 + Int32(n);
			request.typeId = kMein;
			request.group = "Settings";
			request.hasDefault = true;
			request.defaultValue = Typed(MeinDataType(4.0));
			const ::Description* d = host::GetTypedAttributesDescription(_tag);
			const Int before = d ? d->GetCount() : 0;
			persistent ? host::FailFromNth(n) : host::FailNthOnce(n);
			const std::string err = host::AddTypedAttribute(_tag, std::move(request));
			const int64_t injected = host::InjectedFailures();
			host::ClearFaultInjection();
			d = host::GetTypedAttributesDescription(_tag);
			if (err.empty())
			{
				EXPECT_EQ(TypedValue(5000 + Int32(n)), 4.0);
				EXPECT_EQ(d->GetCount(), (before == 0 ? 1 : before) + 1);
			}
			else if (d)
			{
				EXPECT_EQ(d->GetCount(), before == 0 ? 1 : before);
			}
			if (injected == 0)
			{
				EXPECT_EQ(err, "");
				break;
			}
			ASSERT_LT(n, 50);
		}
}

// ---- a conversion that does not keep to its part -------------------------------------------------

// What the conversion's CreateC4DDescription adds under the attribute's place.
enum class Adds
{
	OneWithItsEntry,       // what the host asks for
	Nothing,               // and answers success
	TwoWithTheirEntries,   // two parameters, each with its entry
	OneWithoutEntry,       // the parameter alone
	OneWithAnotherEntry,   // the parameter, and an entry of another id
	OneWithItsEntryThenFails, // both, then an error
	TwoWithOneEntry,       // two parameters, an entry for the first
	OneWithTwoEntries,     // the parameter with its entry, and an entry of another id
};
Adds g_adds = Adds::OneWithItsEntry;

// Serves float64, which no other conversion of the registry does.
class SloppyConversion : public voduv::ComponentWithBase<SloppyConversion, voduv::ComponentRoot, voduv::UiConversionInterface>
{
public:
	voduv::Result<void> QuerySupportedDataTypes(voduv::BaseArray<voduv::DataType>& dataTypes) const
	{
		voduv::Result<voduv::DataType*> added = dataTypes.Append(voduv::FindDataType(voduv::Id(voduv::FLOAT64_DATATYPE_ID)));
		return added.IsError() ? voduv::Result<void>(added.GetError()) : voduv::OK();
	}
	voduv::Result<void> CreateC4DDescription(const voduv::DataType&, Description& description, const voduv::Id&, const voduv::DataDictionary&,
		const voduv::DataDictionary&, const voduv::DataDictionary&, const voduv::Id&, const DescID& placeId, const DescID& parentGroupId,
		const voduv::SettingsDelegate&, voduv::DescTranslation& translation, const voduv::IdentifierPath& path, const voduv::DataDictionary&, Int32,
		const void*) const
	{
		const auto at = [&placeId](Int32 level) {
			DescID id = placeId;
			id.PushId(DescLevel(level, DA_REAL, 0));
			return id;
		};
		const auto add = [&](Int32 level) {
			voduv::Result<void> r = description.AddParameter(at(level), BaseContainer(), parentGroupId);
			return r.IsError() ? r : translation.AddEntry(at(level), path);
		};
		switch (g_adds)
		{
			case Adds::OneWithItsEntry: return add(1);
			case Adds::Nothing: return voduv::OK();
			case Adds::TwoWithTheirEntries:
			{
				voduv::Result<void> r = add(1);
				return r.IsError() ? r : add(2);
			}
			case Adds::OneWithoutEntry: return description.AddParameter(at(1), BaseContainer(), parentGroupId);
			case Adds::OneWithAnotherEntry:
			{
				voduv::Result<void> r = description.AddParameter(at(1), BaseContainer(), parentGroupId);
				return r.IsError() ? r : translation.AddEntry(at(2), path);
			}
			case Adds::OneWithItsEntryThenFails:
			{
				voduv::Result<void> r = add(1);
				return r.IsError() ? r : voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "gave up on purpose");
			}
			case Adds::TwoWithOneEntry:
			{
				voduv::Result<void> r = add(1);
				return r.IsError() ? r : description.AddParameter(at(2), BaseContainer(), parentGroupId);
			}
			case Adds::OneWithTwoEntries:
			{
				voduv::Result<void> r = add(1);
				return r.IsError() ? r : translation.AddEntry(at(2), path);
			}
		}
		return voduv::OK();
	}
	voduv::Result<void> ConvertToC4D(GeData&, const voduv::DataType&, const voduv::Data&, const DescID&, const voduv::DataDictionary&,
		const voduv::DataDictionary&, const voduv::SettingsDelegate&) const
	{
		return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "not used here");
	}
	voduv::Result<voduv::Data> ConvertToCore(const voduv::DataType&, const GeData&, const DescID&, const voduv::DataDictionary&,
		const voduv::DataDictionary&, const voduv::Data&, const voduv::SettingsDelegate&) const
	{
		return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "not used here");
	}
};

const voduv::InterfaceDefinition* g_sloppyInterfaces[1] = {&voduv::UiConversionInterface::GetDefinition()};

class SloppyConversionAttributes : public TypedAttributes
{
protected:
	void SetUp() override
	{
		TypedAttributes::SetUp();
		g_adds = Adds::OneWithItsEntry;
		voduv::Class cls = voduv::ClassInterface::Alloc(_anchor, nullptr, voduv::CLASS_KIND::NORMAL);
		ASSERT_TRUE(cls);
		ASSERT_TRUE(cls->AddComponent(_component).IsSuccess());
		ASSERT_TRUE(cls->Finalize().IsSuccess());
		voduv::Result<voduv::UiConversion> made = cls->Create<voduv::UiConversion>();
		ASSERT_TRUE(made.IsSuccess());
		host::AddRegistryValue(voduv::UICONVERSIONS_REGISTRY_ID, "test.sloppy", made.GetValue(), this);
	}
	void TearDown() override
	{
		host::DropTypedAttributes();
		host::DropRegistryValues(this);
		TypedAttributes::TearDown();
	}

	voduv::ModuleRecord _record{};
	voduv::TranslationUnitEntity _unit{_record, "tests/sloppy_conversion"};
	voduv::MethodTableEntry _room[12];
	voduv::ComponentEntity _component{_unit, "test.sloppy", SloppyConversion::GetHooks(), g_sloppyInterfaces, 1, sizeof(SloppyConversion),
		alignof(SloppyConversion), _room, 12, "SloppyConversion"};
	voduv::ClassEntity _anchor{_unit, "test.sloppy.class", nullptr};
};

// A conversion that adds other than one parameter with its translation entry, or that fails after
// adding, leaves no attribute, no parameter and no entry behind. All tries are for the same
// attribute, one after the other: what one left behind would change what the next answers, and
// the attribute is added at last by a conversion that keeps to its part.
TEST_F(SloppyConversionAttributes, AnythingButOneParameterWithItsEntryIsUndone)
{
	Run({"attribute Cube 0 5000 net.kolmworks.datatype.meindatatype"});
	const Int before = host::GetTypedAttributesDescription(_tag)->GetCount();
	const std::string notOne = "attribute 6000: test.sloppy did not add exactly one parameter with its translation entry";
	const struct
	{
		Adds adds;
		std::string error;
	} cases[] = {
		// First: the entry it leaves in the record's spare room has the id of the next one's parameter.
		{Adds::OneWithItsEntryThenFails, "attribute 6000: test.sloppy made no parameter: gave up on purpose"},
		{Adds::OneWithoutEntry, notOne},
		{Adds::Nothing, notOne},
		{Adds::TwoWithTheirEntries, notOne},
		{Adds::TwoWithOneEntry, notOne},
		{Adds::OneWithTwoEntries, notOne},
		{Adds::OneWithAnotherEntry, notOne},
	};
	const auto request = [] {
		host::TypedAttributeRequest r;
		r.id = 6000;
		r.typeId = voduv::FLOAT64_DATATYPE_ID;
		return r;
	};
	host::ConvertedParameter p;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(static_cast<int>(c.adds));
		g_adds = c.adds;
		EXPECT_EQ(host::AddTypedAttribute(_tag, request()), c.error);
		EXPECT_FALSE(host::GetConvertedParameter(_tag, 6000, p));
		EXPECT_EQ(host::GetTypedAttributesDescription(_tag)->GetCount(), before);
	}
	g_adds = Adds::OneWithItsEntry;
	ASSERT_EQ(host::AddTypedAttribute(_tag, request()), "");
	ASSERT_TRUE(host::GetConvertedParameter(_tag, 6000, p));
	EXPECT_EQ(p.conversionId, "test.sloppy");
	EXPECT_EQ(host::GetTypedAttributesDescription(_tag)->GetCount(), before + 1);
}

// The ids of a description's parameters, in order (as text, so that a difference reads).
std::vector<std::string> Ids(const ::Description* d)
{
	std::vector<std::string> ids;
	for (Int i = 0; d && i < d->GetCount(); ++i)
		ids.push_back(host::DescIdText(d->Get(i).id));
	return ids;
}

// Every parameter of the tag's typed attributes is a group or the parameter of one of its attributes.
::testing::AssertionResult NoParameterWithoutItsAttribute(BaseTag* tag)
{
	const ::Description* d = host::GetTypedAttributesDescription(tag);
	for (Int i = 0; d && i < d->GetCount(); ++i)
	{
		const DescID& id = d->Get(i).id;
		if (id.GetDepth() == 1 && id[0].dtype == DTYPE_GROUP)
			continue;
		host::ConvertedParameter p;
		if (id.GetDepth() < 2 || id[0].id != host::kTypedAttributesLevel || !host::GetConvertedParameter(tag, id[1].id, p) || !(p.id == id))
			return ::testing::AssertionFailure() << "parameter " << host::DescIdText(id) << " has no attribute";
	}
	return ::testing::AssertionSuccess();
}

// A parameter without a default gets a new value of its type (float64 here); when that value
// cannot be made, the parameter and its translation entry go again with the attribute: no parameter
// is left without an attribute, and the description is as it was. Each try adds another attribute,
// since a failure the host absorbs (a conversion that cannot list its types is passed over) still
// adds one.
TEST_F(SloppyConversionAttributes, AnAttributeWhoseValueCannotBeMadeLeavesNoParameterBehind)
{
	Run({"attribute Cube 0 5000 net.kolmworks.datatype.meindatatype"});
	bool valueRefused = false;
	for (int64_t n = 1;; ++n)
	{
		SCOPED_TRACE("failing allocation " + std::to_string(n));
		const Int32 id = 6000 + Int32(n);
		host::TypedAttributeRequest request;
		request.id = id;
		request.typeId = voduv::FLOAT64_DATATYPE_ID;
		std::vector<std::string> expected = Ids(host::GetTypedAttributesDescription(_tag));
		host::FailNthOnce(n);
		const std::string err = host::AddTypedAttribute(_tag, std::move(request));
		const int64_t injected = host::InjectedFailures();
		host::ClearFaultInjection();
		host::ConvertedParameter p;
		if (err.empty())
		{
			ASSERT_TRUE(host::GetConvertedParameter(_tag, id, p));
			expected.push_back(host::DescIdText(p.id));
			const voduv::Data* value = host::GetTypedAttributeValue(_tag, id);
			ASSERT_NE(value, nullptr);
			EXPECT_EQ(value->GetType(), voduv::FindDataType(voduv::Id(voduv::FLOAT64_DATATYPE_ID)));
		}
		else
		{
			valueRefused = valueRefused || err == "attribute " + std::to_string(id) + ": no value of its type: Out of memory.";
			EXPECT_FALSE(host::GetConvertedParameter(_tag, id, p)) << err;
		}
		EXPECT_EQ(Ids(host::GetTypedAttributesDescription(_tag)), expected) << err;
		EXPECT_TRUE(NoParameterWithoutItsAttribute(_tag)) << err;
		if (injected == 0)
		{
			EXPECT_EQ(err, "");
			break;
		}
		ASSERT_LT(n, 50);
	}
	EXPECT_TRUE(valueRefused) << "the new value's allocation was one of those that failed";
}

} // namespace
