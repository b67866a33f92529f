// Typed attributes on a tag: the classic parameter each becomes through the MeinDataType UI
// conversion, shown and edited in the attribute view, its value kept in its typed form.
#include <sstream>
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
		{"attribute Cube 0 5002 net.kolmworks.datatype.meindatatype default-text 5 group Elsewhere", 5002, defaultGroup, "", 1.23},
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
	// The default group, the named group and the three parameters.
	EXPECT_EQ(host::GetTypedAttributesDescription(_tag)->GetCount(), 5);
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
	};
	for (const auto& [line, error] : cases)
	{
		const std::string err = Fails(line);
		EXPECT_NE(err.find(error), std::string::npos) << line << ": " << err;
	}
	EXPECT_EQ(host::GetTypedAttributesDescription(_tag)->GetCount(), before);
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

TEST_F(TypedAttributes, EveryAllocationOfAddingAnAttributeCanRunOutOfMemory)
{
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
} // namespace
