// The custom GUI of MeinDataType: its registration, its number field, what an edit and a reset
// report to the parent, and how it takes and gives its value.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "mein_test_support.h"
#include "host/memory/allocator.h"
#include "host/gui/layout.h"
#include "host/gui/windows.h"
#include "host/gui/input.h"
#include "host/gui/inspect.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "sdk/dialog.h"
#include "sdk/memory.h"
#include "splvis/meindatatype/customgui_meindatatype.h"
#include "splvis/meindatatype/meindatatype.h"
#include "support/host_test.h"

using kmw::MeinDataType;

using mein_test::EndsWith;
using mein_test::Held;
using mein_test::Make;

namespace
{
constexpr Int32 kGadgetInParent = 4242;

// Checks the value and _scalar, and also that _markA and _markZ still hold 'A' and 'Z', so any
// value these tests read must come through with both marks intact.
void ExpectValue(const MeinDataType& m, Float64 value, Float64 scalar)
{
	EXPECT_EQ(m.GetValue(), value);
	EXPECT_EQ(m._scalar, scalar);
	EXPECT_EQ(m._markA, 'A');
	EXPECT_EQ(m._markZ, 'Z');
}

// Both registrations made; GUIs are made through the registered plug-in object and shown as panels
// whose parent messages are kept.
class MeinDataTypeGuiTest : public testsupport::HostTest
{
protected:
	// With this, each test must end with no more live dialogs or allocator blocks than it began
	// with; TearDown frees each shown dialog so the GUI tests can meet it.
	MeinDataTypeGuiTest() { ExpectNoLeak({Live::Dialogs, Live::Blocks}); }

	void SetUp() override
	{
		HostTest::SetUp();
		ASSERT_TRUE(RegisterMeinDataType().IsSuccess());
		// The data type is registered first; a GUI failure prints the error's message so the
		// reason shows in the test output.
		const voduv::Result<void> r = RegisterMeinDataTypeGui();
		ASSERT_TRUE(r.IsSuccess()) << r.GetError().GetMessage().GetStdString();
		// _data is the host's plug-in object for the GUI; Show allocates through it and TearDown
		// frees through it.
		_data = host::FindCustomGui(CUSTOMGUI_MEINDATATYPE);
		ASSERT_NE(_data, nullptr);
	}

	void TearDown() override
	{
		// The registration-failure test nulls _data but shows nothing, so this loop never touches
		// a null _data there.
		for (CDialog* dlg : _shown)
			_data->Free(dlg, host::DialogOwner(dlg));
		HostTest::TearDown();
	}

	// A new GUI for a parameter with these settings, shown as a panel.
	kmw::MeinDataTypeGui* Show(const BaseContainer& settings = BaseContainer())
	{
		CDialog* dlg = _data->Alloc(settings);
		EXPECT_NE(dlg, nullptr);
		if (!dlg)
			return nullptr;
		// Kept before showing, so TearDown frees the dialog even if ShowPanel fails.
		_shown.push_back(dlg);
		// The callback stands in for the parent: it keeps every message the panel sends, in order,
		// for SentValue and the tests to inspect.
		EXPECT_TRUE(host::ShowPanel(dlg, kGadgetInParent, 0, 0, 500, [this](const BaseContainer& msg) {
			_sent.push_back(msg);
			return true;
		}));
		// The GUI object is reached from its dialog through the host's owner lookup.
		return static_cast<kmw::MeinDataTypeGui*>(host::DialogOwner(dlg));
	}

	// Returns the first number-arrows gadget of the GUI's dialog; if there is none, it records a
	// failure and returns an empty GadgetInfo.
	static host::GadgetInfo NumberField(kmw::MeinDataTypeGui* gui)
	{
		for (const host::GadgetInfo& g : host::DialogGadgets(gui->Get()))
			if (g.kind == host::GadgetKind::NumberArrows)
				return g;
		ADD_FAILURE() << "no number field";
		return host::GadgetInfo();
	}

	// The one action message sent since the last call, with the value it carries.
	MeinDataType SentValue()
	{
		// Exactly one message must have arrived; clearing _sent lets the next call see only newer
		// messages.
		EXPECT_EQ(_sent.size(), 1u);
		if (_sent.size() != 1)
			return MeinDataType();
		const BaseContainer msg = _sent.front();
		_sent.clear();
		EXPECT_EQ(msg.GetId(), BFM_ACTION);
		// The action carries the parent's gadget id (kGadgetInParent), not the field's own id.
		EXPECT_EQ(msg.GetInt32(BFM_ACTION_ID), kGadgetInParent);
		const GeData& value = msg.GetData(BFM_ACTION_VALUE);
		EXPECT_EQ(value.GetType(), CUSTOMDATATYPE_MEINDATATYPE);
		// If no MeinDataType is held, a default value is returned, so the checks that follow fail
		// instead of dereferencing null.
		return Held(value) ? *Held(value) : MeinDataType();
	}

	CustomGuiData* _data = nullptr;
	std::vector<CDialog*> _shown;
	std::vector<BaseContainer> _sent;
};
} // namespace

TEST_F(MeinDataTypeGuiTest, RegistersTheLibraryAndTheGuiForItsDataType)
{
	std::vector<host::PluginInfo> mine;
	for (const host::PluginInfo& p : host::ListPlugins())
		if (p.id == CUSTOMGUI_MEINDATATYPE)
			mine.push_back(p);
	// Both registrations use the same id: the library is listed first, then the custom GUI.
	ASSERT_EQ(mine.size(), 2u);
	EXPECT_EQ(mine[0].kind, "library");
	EXPECT_EQ(mine[1].kind, "customgui");
	EXPECT_EQ(mine[1].name, "MeinDataTypeGui");
	EXPECT_EQ(mine[1].info, 6);

	const auto* table = static_cast<const CustomGuiLib*>(host::FindLibrary(CUSTOMGUI_MEINDATATYPE));
	ASSERT_NE(table, nullptr);
	EXPECT_EQ(table->version, 1000);
	EXPECT_EQ(table->size, 264);
	// Of the table's 32 slots, exactly the first 12 are filled; the failure message names the slot
	// counting from 1.
	for (int i = 0; i < 32; ++i)
		EXPECT_EQ(table->entries[i] != nullptr, i < 12) << "entry " << i + 1;

	EXPECT_EQ(_data->GetId(), CUSTOMGUI_MEINDATATYPE);
	EXPECT_STREQ(_data->GetResourceSym(), "MEINDATATYPEGUI");
	EXPECT_EQ(_data->GetProperties(), nullptr);
	Int32* types = nullptr;
	// The GUI serves exactly one resource data type, MeinDataType.
	ASSERT_EQ(_data->GetResourceDataType(types), 1);
	ASSERT_NE(types, nullptr);
	EXPECT_EQ(types[0], CUSTOMDATATYPE_MEINDATATYPE);

	// A later start registers again: the table is refilled and the host keeps its registration.
	EXPECT_TRUE(RegisterMeinDataTypeGui().IsSuccess());
	// Registering again keeps the same table pointer, so callers already holding the table stay
	// valid.
	EXPECT_EQ(host::FindLibrary(CUSTOMGUI_MEINDATATYPE), table);
	EXPECT_EQ(table->version, 1000);
}

TEST_F(MeinDataTypeGuiTest, RegistrationFailuresBecomeTheirIllegalStateErrors)
{
	struct Row
	{
		bool refuse;         // refuse the id, else fail the plug-in object's allocation
		const char* message;
		bool libraryLeft;
	} rows[] = {
		{true, "Illegal state: Condition isLibraryInstalled == true not fulfilled. ", false},
		{false, "Illegal state: Condition isGuiRegistered == true not fulfilled. ", true},
	};
	for (const Row& row : rows)
	{
		// Each row starts with nothing registered. Refusing the id leaves no library behind, while
		// failing the first allocation still leaves the library installed.
		host::ReleaseAllPlugins();
		if (row.refuse)
			host::RefuseRegistration(CUSTOMGUI_MEINDATATYPE);
		else
			host::FailNthOnce(1);
		const voduv::Result<void> r = RegisterMeinDataTypeGui();
		// Cleared before the assertions, so an ASSERT that returns early leaves no refusal or
		// fault armed.
		host::ClearRefusals();
		host::ClearFaultInjection();
		ASSERT_TRUE(r.IsError()) << row.message;
		EXPECT_EQ(r.GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);
		EXPECT_EQ(r.GetError().GetMessage().GetStdString(), row.message);
		ASSERT_NE(r.GetError().GetLocation().file, nullptr);
		EXPECT_TRUE(EndsWith(r.GetError().GetLocation().file, "source/splvis/meindatatype/customgui_meindatatype.cpp"));
		EXPECT_GT(r.GetError().GetLocation().line, 0);
		EXPECT_EQ(host::FindCustomGui(CUSTOMGUI_MEINDATATYPE), nullptr) << row.message;
		EXPECT_EQ(host::FindLibrary(CUSTOMGUI_MEINDATATYPE) != nullptr, row.libraryLeft) << row.message;
	}
	host::ReleaseAllPlugins();
	// The plug-ins were released, so the pointer is dropped; _shown is empty, so TearDown frees
	// nothing.
	_data = nullptr;
}

TEST_F(MeinDataTypeGuiTest, ShowsTheValueInANumberFieldWithItsLimitsAndColour)
{
	kmw::MeinDataTypeGui* gui = Show();
	ASSERT_NE(gui, nullptr);
	const std::vector<host::GadgetInfo> gadgets = host::DialogGadgets(gui->Get());
	// The root group, the GUI's group, the field.
	ASSERT_EQ(gadgets.size(), 3u);
	EXPECT_EQ(gadgets[1].kind, host::GadgetKind::Group);
	EXPECT_EQ(gadgets[1].id, 0);
	EXPECT_EQ(gadgets[1].flags, BFH_LEFT);
	const host::GadgetInfo& field = gadgets[2];
	EXPECT_EQ(field.kind, host::GadgetKind::NumberArrows);
	EXPECT_EQ(field.id, IDC_MEINDATATYPE_VALUE);
	EXPECT_EQ(field.flags, 0);
	// 1.23 is the value of a default-constructed MeinDataType, the GUI's starting value when no
	// value has been set.
	EXPECT_EQ(field.value, 1.23);
	EXPECT_EQ(field.minValue, -1e18);
	EXPECT_EQ(field.maxValue, 1e18);
	EXPECT_EQ(field.step, 1.0);
	EXPECT_EQ(field.format, FORMAT_FLOAT);
	EXPECT_TRUE(field.hasBackground);
	EXPECT_EQ(field.background, Vector(0.0, 1.0, 1.0));
	EXPECT_TRUE(gui->InitValues());
	EXPECT_FALSE(gui->SupportLayoutSwitch());
}

TEST_F(MeinDataTypeGuiTest, AnEditAndAResetAreReportedToTheParent)
{
	BaseContainer settings;
	// A value built from 5.0 has _scalar 1.0, so the reset below reports 5.0 with _scalar 1.0.
	settings.SetData(DESC_DEFAULT, Make(MeinDataType(5.0)));
	kmw::MeinDataTypeGui* gui = Show(settings);
	ASSERT_NE(gui, nullptr);

	ASSERT_TRUE(host::EditNumber(gui->Get(), IDC_MEINDATATYPE_VALUE, 7.5));
	// An edit reaches both the parent's message and the GUI's _valueData as a value made from the
	// number, with _scalar 1.0.
	ExpectValue(SentValue(), 7.5, 1.0);
	ExpectValue(gui->_valueData, 7.5, 1.0);

	ASSERT_TRUE(host::ResetNumber(gui->Get(), IDC_MEINDATATYPE_VALUE));
	ExpectValue(SentValue(), 5.0, 1.0);
	ExpectValue(gui->_valueData, 5.0, 1.0);
}

TEST_F(MeinDataTypeGuiTest, CommandsTakeTheNumberOrTheDefaultAndKeepTheMessage)
{
	// One row: the settings' DESC_DEFAULT, the command, and what the GUI then shows and sends.
	struct Row
	{
		const char* name;
		GeData settingsDefault;
		Int32 id;
		bool hasValue;
		Float64 value;
		bool reset;
		bool sends;
		Float64 expectedValue;
		Float64 expectedScalar;
	};
	const Row rows[] = {
		{"OtherGadget", GeData(), 999, true, 7.5, false, false, 1.23, 0.0},
		{"Number", GeData(), 1000, true, 7.5, false, true, 7.5, 1.0},
		{"NoNumber", GeData(), 1000, false, 0.0, false, true, 0.0, 1.0},
		{"ResetWithoutDefault", GeData(), 1000, true, 7.5, true, true, 1.23, 0.0},
		{"ResetToSettingsDefault", Make(MeinDataType(-2.0)), 1000, true, 7.5, true, true, -2.0, 1.0},
		{"ResetIgnoresADefaultOfAnotherType", GeData(5.0), 1000, false, 0.0, true, true, 1.23, 0.0},
	};
	for (const Row& row : rows)
	{
		SCOPED_TRACE(row.name);
		BaseContainer settings;
		if (!row.settingsDefault.IsEmpty())
			settings.SetData(DESC_DEFAULT, row.settingsDefault);
		kmw::MeinDataTypeGui* gui = Show(settings);
		ASSERT_NE(gui, nullptr);

		BaseContainer msg(BFM_ACTION);
		msg.SetInt32(BFM_ACTION_ID, row.id);
		// Entry 77 checks that the GUI forwards the caller's message with its other entries, not a
		// fresh message.
		msg.SetString(77, "kept");
		if (row.hasValue)
			msg.SetFloat(BFM_ACTION_VALUE, row.value);
		if (row.reset)
			msg.SetBool(BFM_ACTION_RESET, true);
		// Command returns false in every row, whether or not it sent anything.
		EXPECT_FALSE(gui->Command(row.id, msg));
		ExpectValue(gui->_valueData, row.expectedValue, row.expectedScalar);
		if (!row.sends)
		{
			EXPECT_TRUE(_sent.empty());
			continue;
		}
		ASSERT_EQ(_sent.size(), 1u);
		EXPECT_EQ(_sent.front().GetString(77).GetStdString(), "kept");
		EXPECT_EQ(_sent.front().GetBool(BFM_ACTION_RESET), row.reset);
		ExpectValue(SentValue(), row.expectedValue, row.expectedScalar);
		// The field is not refreshed by a command.
		EXPECT_EQ(NumberField(gui).value, 1.23);
	}
}

TEST_F(MeinDataTypeGuiTest, SetDataTakesOnlyValuesOfItsType)
{
	kmw::MeinDataTypeGui* gui = Show();
	ASSERT_NE(gui, nullptr);

	// Right after it is made, the GUI gives the default value, as one value.
	TriState<GeData> initial = gui->GetData();
	// A fresh GUI reports one definite value, not an empty or mixed (tristate) one.
	EXPECT_FALSE(initial.IsEmpty());
	EXPECT_FALSE(initial.IsTristate());
	ASSERT_NE(Held(initial.GetValue()), nullptr);
	ExpectValue(*Held(initial.GetValue()), 1.23, 0.0);

	TriState<GeData> three;
	three.Add(Make(MeinDataType(3.0)));
	EXPECT_TRUE(gui->SetData(three));
	EXPECT_EQ(NumberField(gui).value, 3.0);
	ExpectValue(*Held(gui->GetData().GetValue()), 3.0, 1.0);

	TriState<GeData> other;
	other.Add(GeData(9.0));
	// A float value and an empty TriState are both refused; the field and _valueData keep 3.0.
	for (const TriState<GeData>& refused : {other, TriState<GeData>()})
	{
		EXPECT_FALSE(gui->SetData(refused));
		EXPECT_EQ(NumberField(gui).value, 3.0);
		ExpectValue(gui->_valueData, 3.0, 1.0);
	}
	// SetData never notifies the parent.
	EXPECT_TRUE(_sent.empty());
}

TEST_F(MeinDataTypeGuiTest, AllocAndFreeLeaveNothingBehind)
{
	const int64_t blocks = host::GetAllocatorStats().liveBlocks;
	const int64_t dialogs = host::LiveDialogHandles();

	// No memory for the GUI (1), or for the host's dialog behind it (2): null, nothing left.
	for (const int64_t nth : {1, 2})
	{
		host::FailNthOnce(nth);
		EXPECT_EQ(_data->Alloc(BaseContainer()), nullptr) << nth;
		// Exactly one injected failure was hit, so Alloc's null comes from that failure alone.
		EXPECT_EQ(host::InjectedFailures(), 1) << nth;
		host::ClearFaultInjection();
		EXPECT_EQ(host::GetAllocatorStats().liveBlocks, blocks) << nth;
		EXPECT_EQ(host::LiveDialogHandles(), dialogs) << nth;
	}

	CDialog* dlg = _data->Alloc(BaseContainer());
	ASSERT_NE(dlg, nullptr);
	int guis = 0;
	// Exactly one live block is a MeinDataTypeGui, and it was allocated in the GUI's source file.
	for (const host::LiveBlock& b : host::GetLiveBlocks())
		if (b.className == "kmw::MeinDataTypeGui")
		{
			++guis;
			EXPECT_TRUE(EndsWith(b.file, "source/splvis/meindatatype/customgui_meindatatype.cpp")) << b.file;
		}
	EXPECT_EQ(guis, 1);
	// Null arguments free nothing.
	_data->Free(nullptr, host::DialogOwner(dlg));
	_data->Free(dlg, nullptr);
	// After the two calls with a null argument, the dialog is still alive.
	EXPECT_TRUE(host::IsLiveDialog(dlg));
	// A real free brings the block and dialog counts back to where the test started.
	_data->Free(dlg, host::DialogOwner(dlg));
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, blocks);
	EXPECT_EQ(host::LiveDialogHandles(), dialogs);
}
