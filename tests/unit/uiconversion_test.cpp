// The MeinDataType UI conversion's four methods, called as the host calls them: through the method
// table of the one object in the registry of UI conversions.
#include <functional>
#include <vector>
#include "uiconv_test_support.h"

using kmw::MeinDataType;
using uiconv_test::HeldClassic;
using uiconv_test::HeldTyped;
using uiconv_test::SameMembers;

namespace
{
// The level the conversion appends for its parameter: id 1 typed as the classic MeinDataType; the
// tests expect it below the two place levels.
const DescLevel kParameterLevel(1, CUSTOMDATATYPE_MEINDATATYPE, 0);
// Every description names 900 as its default group; 901 is registered under the name "Known" in
// the translation record.
const DescID kDefaultGroup(DescLevel(900, DTYPE_GROUP, 0));
const DescID kNamedGroup(DescLevel(901, DTYPE_GROUP, 0));

// held is a MeinDataType with every member of expected. The ASSERT returns from here only, so a
// check inside a function that answers a value can stop before it reads through a null.
void ExpectHolds(const MeinDataType* held, const MeinDataType& expected)
{
	// An ASSERT leaves only this function, so a caller may pass a null pointer from HeldClassic or
	// HeldTyped without reading through it.
	ASSERT_NE(held, nullptr);
	EXPECT_TRUE(SameMembers(*held, expected));
}

// Adds the description and translation record that Describe writes into.
class UiConversion : public uiconv_test::InProcessModule
{
protected:
	// CreateC4DDescription with a two-level place, the default group kDefaultGroup and the group
	// "Known" registered in the translation record.
	voduv::Result<void> Describe(const voduv::DataDictionary& data, const voduv::DataDictionary& gui,
		const voduv::SettingsDelegate& callback = voduv::SettingsDelegate(), DescID place = DescID(DescLevel(10, DTYPE_SUBCONTAINER, 0),
		DescLevel(20, DTYPE_SUBCONTAINER, 0)))
	{
		// "Known" is added only to a translation with no groups, so a test that swaps in a fresh
		// translation gets the group again on its next Describe.
		if (_translation.GetGroupCount() == 0)
		{
			EXPECT_TRUE(_translation.AddGroup(String("Known"), kNamedGroup).IsSuccess());
		}
		// One empty dictionary serves for every dictionary argument the tests leave unused.
		const voduv::DataDictionary none;
		// The path "typedattributes/20" passed here is what the translation entry is expected to
		// carry afterwards.
		return Conversion().CreateC4DDescription(MeinType(), _description, voduv::Id("20"), data, gui, none, voduv::Id("en-US"), place,
			kDefaultGroup, callback, _translation, String("typedattributes/20"), none, 0, nullptr);
	}

	void TearDown() override
	{
		// Both are emptied before the base TearDown, so the classic values they hold are freed
		// before the allocator, object and class counts are compared.
		_description = Description();
		_translation = voduv::DescTranslation();
		InProcessModule::TearDown();
	}

	Description _description;
	voduv::DescTranslation _translation;
};

// The array starts with float64 so that appending is visible: each call adds one more entry with
// the MeinDataType id (2, then 3), and the first entry stays.
TEST_F(UiConversion, QuerySupportedDataTypesAppendsTheTypeEveryTime)
{
	voduv::BaseArray<voduv::DataType> types;
	ASSERT_TRUE(types.Append(voduv::FindDataType(voduv::Id(voduv::FLOAT64_DATATYPE_ID))).IsSuccess());
	for (Int expected : {2, 3})
	{
		ASSERT_TRUE(Conversion().QuerySupportedDataTypes(types).IsSuccess());
		ASSERT_EQ(types.GetCount(), expected);
		EXPECT_STREQ(types[expected - 1].GetId().GetCString(), "net.kolmworks.datatype.meindatatype");
	}
	EXPECT_STREQ(types[0].GetId().GetCString(), voduv::FLOAT64_DATATYPE_ID);
}

TEST_F(UiConversion, QuerySupportedDataTypesAppendsNothingWhenItCannot)
{
	voduv::BaseArray<voduv::DataType> types;
	// Only the first allocation fails; the error is out of memory with its class id, and the array
	// is left empty.
	host::FailNthOnce(1);
	const voduv::Result<void> full = Conversion().QuerySupportedDataTypes(types);
	host::ClearFaultInjection();
	EXPECT_EQ(full.GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
	EXPECT_STREQ(full.GetError().GetClassId(), "net.voduv.error.outofmemory");
	EXPECT_EQ(types.GetCount(), 0);

	// An unresolved type is no type to serve: the shared empty type is not appended.
	const void* cached = g_meinDataTypeDeclaration.cache;
	// With the cache cleared and no initialiser the declaration cannot resolve. The conversion is
	// called directly rather than through the registry object, and both values are restored before
	// any check.
	g_meinDataTypeDeclaration.cache = nullptr;
	g_voduv.initialiser = nullptr;
	const voduv::Result<void> unresolved = kmw::MeinDataTypeGuiConversion().QuerySupportedDataTypes(types);
	g_meinDataTypeDeclaration.cache = cached;
	g_voduv.initialiser = &host::ResolveTypedDeclaration;
	EXPECT_EQ(unresolved.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
	EXPECT_EQ(types.GetCount(), 0);
}

// The default a data entry gives the parameter: setting 16 holds a MeinDataType with all members
// of the default, or of the value-initialised fallback.
TEST_F(UiConversion, CreateC4DDescriptionTakesTheDefaultOrTheFallback)
{
	// A value-initialised MeinDataType; its value must be 1.23 for the fallback cases to mean what
	// they test.
	MeinDataType fallback;
	const MeinDataType five(5.0);
	struct Case
	{
		const char* name;
		std::function<void(voduv::DataDictionary&)> fill;
		const MeinDataType* expected;
	};
	// Only a typed MeinDataType under the default-value key is taken. Another key, an empty value
	// and the string "5.0" all give the fallback.
	const Case cases[] = {
		{"no entries", [](voduv::DataDictionary&) {}, &fallback},
		{"another key", [](voduv::DataDictionary& d) { ASSERT_TRUE(d.Set(String("other"), Typed(MeinDataType(7.0))).IsSuccess()); }, &fallback},
		{"an empty value", [](voduv::DataDictionary& d) { ASSERT_TRUE(d.Set(String(voduv::DESCRIPTION_DATA_DEFAULTVALUE), voduv::Data()).IsSuccess()); },
			&fallback},
		{"a string", [](voduv::DataDictionary& d) { ASSERT_TRUE(d.Set(String(voduv::DESCRIPTION_DATA_DEFAULTVALUE), Text("5.0")).IsSuccess()); },
			&fallback},
		{"a MeinDataType 5.0", [&five](voduv::DataDictionary& d) {
			 ASSERT_TRUE(d.Set(String(voduv::DESCRIPTION_DATA_DEFAULTVALUE), Typed(five)).IsSuccess());
		 },
			&five},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Description description;
		voduv::DescTranslation translation;
		// Each case swaps a fresh description and translation into the fixture, so the same
		// parameter id can be added again; a second add into the same description fails.
		std::swap(description, _description);
		std::swap(translation, _translation);
		voduv::DataDictionary data;
		c.fill(data);
		const voduv::Result<void> r = Describe(data, voduv::DataDictionary());
		ASSERT_TRUE(r.IsSuccess()) << r.GetError().GetMessage().GetStdString();
		ASSERT_EQ(_description.GetCount(), 1);
		const GeData& def = _description.Get(0).settings.GetData(DESC_DEFAULT);
		EXPECT_EQ(def.GetType(), CUSTOMDATATYPE_MEINDATATYPE);
		ASSERT_NE(HeldClassic(def), nullptr);
		EXPECT_TRUE(SameMembers(*HeldClassic(def), *c.expected));
	}
	EXPECT_EQ(fallback.GetValue(), 1.23);
}

TEST_F(UiConversion, CreateC4DDescriptionAddsOneParameterWithItsIdSettingsGroupAndEntry)
{
	voduv::DataDictionary data;
	ASSERT_TRUE(data.Set(String(voduv::DESCRIPTION_DATA_DEFAULTVALUE), Typed(MeinDataType(5.0))).IsSuccess());
	int calls = 0;
	// The callback runs once, before the default is written: it sees the custom GUI setting and no
	// default yet. The 99.0 it writes to DESC_DEFAULT is then replaced by the data entry's 5.0.
	auto callback = [&calls](BaseContainer& settings) -> voduv::Result<void> {
		++calls;
		// What the callback sees is the type's default settings; DESC_DEFAULT is written after it.
		EXPECT_EQ(settings.GetInt32(DESC_CUSTOMGUI), CUSTOMGUI_MEINDATATYPE);
		EXPECT_EQ(settings.GetDataPointer(DESC_DEFAULT), nullptr);
		settings.SetInt32(DESC_ANIMATE, DESC_ANIMATE_OFF);
		settings.SetFloat(DESC_DEFAULT, 99.0);
		return voduv::OK();
	};
	ASSERT_TRUE(Describe(data, voduv::DataDictionary(), voduv::SettingsDelegate(callback)).IsSuccess());
	EXPECT_EQ(calls, 1);
	ASSERT_EQ(_description.GetCount(), 1);
	const DescParameter& p = _description.Get(0);
	// Three levels: the two levels of the place, then the parameter's own level.
	ASSERT_EQ(p.id.GetDepth(), 3);
	EXPECT_EQ(p.id[0], DescLevel(10, DTYPE_SUBCONTAINER, 0));
	EXPECT_EQ(p.id[1], DescLevel(20, DTYPE_SUBCONTAINER, 0));
	EXPECT_EQ(p.id[2], kParameterLevel);
	EXPECT_EQ(p.parent, kDefaultGroup);
	EXPECT_EQ(p.settings.GetInt32(DESC_CUSTOMGUI), CUSTOMGUI_MEINDATATYPE);
	EXPECT_EQ(p.settings.GetInt32(DESC_ANIMATE), DESC_ANIMATE_OFF);
	ASSERT_NE(HeldClassic(p.settings.GetData(DESC_DEFAULT)), nullptr);
	EXPECT_EQ(HeldClassic(p.settings.GetData(DESC_DEFAULT))->GetValue(), 5.0);
	// One translation entry, whose id is the parameter's full id and whose path is the one
	// Describe passed.
	ASSERT_EQ(_translation.GetEntryCount(), 1);
	EXPECT_EQ(_translation.GetEntry(0).descId, p.id);
	EXPECT_EQ(_translation.GetEntry(0).path, String("typedattributes/20"));
}

TEST_F(UiConversion, CreateC4DDescriptionPlacesTheParameterInTheGroupItsGuiEntryNamesWhenKnown)
{
	// "Known" is registered, so that parameter goes to group 901; "Unknown" is not, so it falls
	// back to the default group 900. Swapping the translation out after each round means the next
	// Describe registers "Known" again and adds its entry only once.
	for (const char* group : {"Known", "Unknown"})
	{
		SCOPED_TRACE(group);
		Description fresh;
		std::swap(fresh, _description);
		voduv::DataDictionary gui;
		ASSERT_TRUE(gui.Set(String(voduv::DESCRIPTION_UI_GROUPID), Text(group)).IsSuccess());
		ASSERT_TRUE(Describe(voduv::DataDictionary(), gui).IsSuccess());
		ASSERT_EQ(_description.GetCount(), 1);
		EXPECT_EQ(_description.Get(0).parent, std::string(group) == "Known" ? kNamedGroup : kDefaultGroup);
		voduv::DescTranslation entriesOnlyOnce;
		std::swap(entriesOnlyOnce, _translation);
	}
}

TEST_F(UiConversion, CreateC4DDescriptionReturnsTheErrorsOfItsStepsAndAddsNothing)
{
	// The callback's error comes back unchanged as the method's error, and neither a parameter nor
	// an entry is added.
	const voduv::Error refused(voduv::ERROR_TYPE::ILLEGAL_ARGUMENT, "refused by the test", SourceLocation{"callback", 7});
	auto failing = [&refused](BaseContainer&) -> voduv::Result<void> { return refused; };
	const voduv::Result<void> byCallback = Describe(voduv::DataDictionary(), voduv::DataDictionary(), voduv::SettingsDelegate(failing));
	ASSERT_TRUE(byCallback.IsError());
	EXPECT_TRUE(byCallback.GetError() == refused);
	EXPECT_EQ(_description.GetCount(), 0);
	EXPECT_EQ(_translation.GetEntryCount(), 0);

	// The description routine's error: the id is there already.
	ASSERT_TRUE(Describe(voduv::DataDictionary(), voduv::DataDictionary()).IsSuccess());
	// Adding the same parameter id a second time fails as an illegal argument and leaves the one
	// parameter and one entry already there.
	const voduv::Result<void> twice = Describe(voduv::DataDictionary(), voduv::DataDictionary());
	EXPECT_EQ(twice.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_ARGUMENT);
	EXPECT_EQ(_description.GetCount(), 1);
	EXPECT_EQ(_translation.GetEntryCount(), 1);

	// An id that has no room for the parameter's level.
	DescID full;
	// Levels are pushed, each numbered one past the depth so far, until PushId refuses, so full
	// holds as many levels as a DescID can.
	while (full.PushId(DescLevel(full.GetDepth() + 1)))
	{
	}
	// With no room left for the parameter's level, the call fails as an illegal argument and the
	// description stays as it was.
	const voduv::Result<void> deep = Describe(voduv::DataDictionary(), voduv::DataDictionary(), voduv::SettingsDelegate(), full);
	EXPECT_EQ(deep.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_ARGUMENT);
	EXPECT_EQ(_description.GetCount(), 1);
}

TEST_F(UiConversion, ConvertToC4DFillsTheClassicValueOrLeavesItAsItWas)
{
	const voduv::DataDictionary none;
	GeData classic;
	ASSERT_TRUE(Conversion().ConvertToC4D(classic, MeinType(), Typed(MeinDataType(2.5)), DescID(), none, none, {}).IsSuccess());
	EXPECT_EQ(classic.GetType(), CUSTOMDATATYPE_MEINDATATYPE);
	ASSERT_NE(HeldClassic(classic), nullptr);
	EXPECT_TRUE(SameMembers(*HeldClassic(classic), MeinDataType(2.5)));

	const voduv::Data empty;
	const voduv::Data text = Text("2.5");
	// Neither an empty value nor a string holds a MeinDataType: each gives an illegal-state error
	// with its class id, and the classic value keeps its Int32 7.
	for (const voduv::Data* typed : {&empty, &text})
	{
		GeData kept(Int32(7));
		const voduv::Result<void> r = Conversion().ConvertToC4D(kept, MeinType(), *typed, DescID(), none, none, {});
		EXPECT_EQ(r.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
		EXPECT_STREQ(r.GetError().GetClassId(), "net.voduv.error.illegalstate");
		EXPECT_EQ(kept, GeData(Int32(7)));
	}

	// The classic copy cannot be made.
	GeData kept(Int32(7));
	const voduv::Data value = Typed(MeinDataType(2.5));
	// The first allocation, the classic copy, fails: out of memory, and the target still holds 7.
	host::FailNthOnce(1);
	const voduv::Result<void> r = Conversion().ConvertToC4D(kept, MeinType(), value, DescID(), none, none, {});
	host::ClearFaultInjection();
	EXPECT_EQ(r.GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
	EXPECT_EQ(kept, GeData(Int32(7)));
}

// The module goes on when the host refuses the classic type 1053872. Without it there is no classic
// form of a value: an illegal state, not a shortage of memory, and nothing is added or changed.
TEST_F(UiConversion, WithoutTheClassicTypeThereIsNoClassicFormAndTheErrorSaysSo)
{
	// Releasing the plugins removes the classic type. Both methods then fail with the same
	// illegal-state message, and neither the target, the description nor the translation is
	// changed.
	host::ReleaseAllPlugins();
	ASSERT_EQ(host::FindDataTypeClass(CUSTOMDATATYPE_MEINDATATYPE), nullptr);
	const voduv::DataDictionary none;
	GeData kept(Int32(7));
	const voduv::Result<void> converted = Conversion().ConvertToC4D(kept, MeinType(), Typed(MeinDataType(2.5)), DescID(), none, none, {});
	const voduv::Result<void> described = Describe(none, none);
	for (const voduv::Result<void>* r : {&converted, &described})
	{
		ASSERT_TRUE(r->IsError());
		EXPECT_EQ(r->GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
		EXPECT_EQ(r->GetError().GetMessage(), String("The classic data type 1053872 is not registered."));
	}
	EXPECT_EQ(kept, GeData(Int32(7)));
	EXPECT_EQ(_description.GetCount(), 0);
	EXPECT_EQ(_translation.GetEntryCount(), 0);
}

TEST_F(UiConversion, ARoundTripKeepsEveryMember)
{
	const voduv::DataDictionary none;
	// _scalar is set away from its default so that member is carried separately. -0.0 is a case
	// because SameMembers compares the floats bytewise and would catch a lost sign.
	MeinDataType edited(2.5);
	edited._scalar = -4.0;
	for (const MeinDataType& v : {MeinDataType(), MeinDataType(-0.0), edited})
	{
		const voduv::Data typed = Typed(v);
		GeData classic;
		ASSERT_TRUE(Conversion().ConvertToC4D(classic, MeinType(), typed, DescID(), none, none, {}).IsSuccess());
		// The typed value just converted is passed as the current value.
		voduv::Result<voduv::Data> back = Conversion().ConvertToCore(MeinType(), classic, DescID(), none, none, typed, {});
		ASSERT_TRUE(back.IsSuccess()) << back.GetError().GetMessage().GetStdString();
		ASSERT_NE(HeldTyped(back.GetValue()), nullptr);
		EXPECT_TRUE(SameMembers(*HeldTyped(back.GetValue()), v));
		// Beyond the member-by-member match, the result must also equal the original through the
		// type's deep equality.
		EXPECT_TRUE(back.GetValue().IsEqual(typed, voduv::EQUALITY::DEEP));
	}
}

TEST_F(UiConversion, ConvertToCoreRefusesAClassicValueOfAnotherTypeAndReportsWhatItCannotMake)
{
	const voduv::DataDictionary none;
	const voduv::Data current;
	// An empty GeData, an Int32 and a float hold no MeinDataType, so each is refused as an illegal
	// state.
	for (const GeData& classic : {GeData(), GeData(Int32(3)), GeData(1.5)})
	{
		const voduv::Result<voduv::Data> r = Conversion().ConvertToCore(MeinType(), classic, DescID(), none, none, current, {});
		EXPECT_EQ(r.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
	}

	// A classic value that does hold a MeinDataType, so the forced out-of-memory comes from making
	// the typed copy, not from a type mismatch.
	const GeData classic(CUSTOMDATATYPE_MEINDATATYPE, kmw::AsCustomData(MeinDataType(4.0)));
	host::FailNthOnce(1);
	const voduv::Result<voduv::Data> starved = Conversion().ConvertToCore(MeinType(), classic, DescID(), none, none, current, {});
	host::ClearFaultInjection();
	EXPECT_EQ(starved.GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);

	// The type is fetched while the declaration still resolves; calling MeinType after the cache
	// is cleared would not give it.
	const voduv::DataType type = MeinType();
	const void* cached = g_meinDataTypeDeclaration.cache;
	g_meinDataTypeDeclaration.cache = nullptr;
	g_voduv.initialiser = nullptr;
	const voduv::Result<voduv::Data> unresolved = kmw::MeinDataTypeGuiConversion().ConvertToCore(type, classic, DescID(), none, none, current, {});
	g_meinDataTypeDeclaration.cache = cached;
	g_voduv.initialiser = &host::ResolveTypedDeclaration;
	EXPECT_EQ(unresolved.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
}

// Every allocation of each method, failing once and failing from then on: an error or the whole
// result, and nothing left behind.
TEST_F(UiConversion, EveryAllocationCanRunOutOfMemory)
{
	// Each path is run with its nth allocation failing, once or from n on, for n = 1, 2 and so on.
	// A run must either fail or give the whole result, and must leave the live-block count as it
	// found it.
	const voduv::DataDictionary none;
	struct Path
	{
		const char* name;
		// Sets up, calls arm() right before the method and disarm() right after it, then checks what
		// it made; true when the method answered success.
		std::function<bool(const std::function<void()>& arm, const std::function<void()>& disarm)> run;
	};
	// Every setup allocation happens before arm(), so only the method's own allocations can be
	// made to fail.
	const Path paths[] = {
		{"QuerySupportedDataTypes",
			[&](const auto& arm, const auto& disarm) {
				voduv::BaseArray<voduv::DataType> types;
				const voduv::UiConversion conversion = Conversion();
				arm();
				const bool ok = conversion.QuerySupportedDataTypes(types).IsSuccess();
				disarm();
				// A successful call appends exactly one type; a failed one appends none.
				EXPECT_EQ(types.GetCount(), ok ? 1 : 0);
				return ok;
			}},
		{"CreateC4DDescription",
			[&](const auto& arm, const auto& disarm) {
				voduv::DataDictionary data;
				EXPECT_TRUE(data.Set(String(voduv::DESCRIPTION_DATA_DEFAULTVALUE), Typed(MeinDataType(5.0))).IsSuccess());
				_description = Description();
				_translation = voduv::DescTranslation();
				// Each run starts from an empty description and a translation holding only
				// "Known", and ends by clearing both so their blocks are freed before the count is
				// checked.
				EXPECT_TRUE(_translation.AddGroup(String("Known"), kNamedGroup).IsSuccess());
				arm();
				const bool ok = Describe(data, none).IsSuccess();
				disarm();
				EXPECT_EQ(_description.GetCount(), ok ? 1 : 0);
				EXPECT_EQ(_translation.GetEntryCount(), ok ? 1 : 0);
				if (ok && _description.GetCount() == 1)
					ExpectHolds(HeldClassic(_description.Get(0).settings.GetData(DESC_DEFAULT)), MeinDataType(5.0));
				_description = Description();
				_translation = voduv::DescTranslation();
				return ok;
			}},
		{"ConvertToC4D then ConvertToCore",
			[&](const auto& arm, const auto& disarm) {
				const voduv::Data typed = Typed(MeinDataType(3.5));
				const voduv::UiConversion conversion = Conversion();
				GeData classic(Int32(1));
				arm();
				const bool toClassic = conversion.ConvertToC4D(classic, MeinType(), typed, DescID(), none, none, {}).IsSuccess();
				// ConvertToCore runs only if the classic copy was made; otherwise back is an
				// out-of-memory error built here, so the path reports failure.
				voduv::Result<voduv::Data> back = toClassic
					? conversion.ConvertToCore(MeinType(), classic, DescID(), none, none, typed, {})
					: voduv::Result<voduv::Data>(voduv::OutOfMemoryError(VODUV_SOURCE_LOCATION));
				disarm();
				if (!toClassic)
				{
					// A failed ConvertToC4D must leave the classic value holding the 1 it started
					// with.
					EXPECT_EQ(classic, GeData(Int32(1)));
				}
				if (back.IsError())
					return false;
				ExpectHolds(HeldTyped(back.GetValue()), MeinDataType(3.5));
				return true;
			}},
		{"class builder, then an instance",
			[&](const auto& arm, const auto& disarm) {
				arm();
				// Both building the class and creating an instance run with failures armed; a
				// builder error is passed on as the result, and a failure must be out of memory.
				voduv::Result<voduv::Class> built = BuildMeinDataTypeGuiConversionClass(GetMeinDataTypeGuiConversionComponent(), nullptr);
				voduv::Result<voduv::UiConversion> made = built.IsSuccess() ? built.GetValue()->Create<voduv::UiConversion>()
																			: voduv::Result<voduv::UiConversion>(built.GetError());
				disarm();
				if (made.IsError())
				{
					EXPECT_EQ(made.GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
					return false;
				}
				// A successful build has one component, and its instance must answer
				// QuerySupportedDataTypes.
				EXPECT_EQ(built.GetValue()->GetComponentCount(), 1);
				voduv::BaseArray<voduv::DataType> types;
				EXPECT_TRUE(made.GetValue().QuerySupportedDataTypes(types).IsSuccess());
				return true;
			}},
	};
	for (const Path& path : paths)
		for (bool persistent : {false, true})
			for (int64_t n = 1;; ++n)
			{
				SCOPED_TRACE(std::string(path.name) + (persistent ? ", failing from allocation " : ", failing allocation ") + std::to_string(n));
				const int64_t blocks = host::GetAllocatorStats().liveBlocks;
				int64_t injected = 0;
				// arm chooses between a single failure at allocation n and failures from n on.
				const bool ok = path.run([&] { persistent ? host::FailFromNth(n) : host::FailNthOnce(n); },
					[&] {
						// The failure count is read before the injection is cleared.
						injected = host::InjectedFailures() - host::AbsorbedFailures();
						host::ClearFaultInjection();
					});
				EXPECT_EQ(host::GetAllocatorStats().liveBlocks, blocks);
				if (injected == 0)
				{
					EXPECT_TRUE(ok);
					break;
				}
				// Keeps a path that never stops reaching new allocations from looping without end.
				ASSERT_LT(n, 50);
			}
}
} // namespace
