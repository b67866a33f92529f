#define VODUV_UNIT_FILE "source/splvis/meindatatype/customgui_meindatatype"
#include "sdk/entity.h"
#include "splvis/meindatatype/customgui_meindatatype.h"
#include "sdk/memory.h"

namespace
{
// The host keeps reading both tables for as long as the module is loaded.
CustomGuiLib g_meinDataTypeGuiLibrary;
Int32 g_meinDataTypeGuiDataTypes[] = {CUSTOMDATATYPE_MEINDATATYPE};

constexpr Int32 LIBRARY_VERSION = 1000;
// Colour slot of the number field that gets the field's own colour.
constexpr Int32 NUMBER_FIELD_COLOR_ID = 1001;
} // namespace

namespace kmw
{
MeinDataTypeData::~MeinDataTypeData() = default;

Int32 MeinDataTypeData::GetId()
{
	return CUSTOMGUI_MEINDATATYPE;
}

CDialog* MeinDataTypeData::Alloc(const BaseContainer& settings)
{
	MeinDataTypeGui* gui = NewObjClear(kmw::MeinDataTypeGui, settings, GetPlugin());
	if (!gui)
		return nullptr;
	CDialog* dlg = gui->Get();
	if (!dlg)
	{
		DeleteObj(gui);
		return nullptr;
	}
	return dlg;
}

void MeinDataTypeData::Free(CDialog* dlg, void* userdata)
{
	if (!dlg || !userdata)
		return;
	MeinDataTypeGui* gui = static_cast<MeinDataTypeGui*>(userdata);
	DeleteObj(gui);
}

const Char* MeinDataTypeData::GetResourceSym()
{
	return "MEINDATATYPEGUI";
}

CustomProperty* MeinDataTypeData::GetProperties()
{
	return nullptr;
}

Int32 MeinDataTypeData::GetResourceDataType(Int32*& table)
{
	table = g_meinDataTypeGuiDataTypes;
	return static_cast<Int32>(sizeof(g_meinDataTypeGuiDataTypes) / sizeof(g_meinDataTypeGuiDataTypes[0]));
}

MeinDataTypeGui::MeinDataTypeGui(const BaseContainer& settings, BasePlugin* plugin) : iBaseCustomGui(settings, plugin)
{
	const GeData& def = settings.GetData(DESC_DEFAULT);
	if (def.GetType() == CUSTOMDATATYPE_MEINDATATYPE)
	{
		if (const MeinDataType* v = def.GetCustomDataType<MeinDataType>(CUSTOMDATATYPE_MEINDATATYPE))
			_defaultData = *v;
	}
}

MeinDataTypeGui::~MeinDataTypeGui() = default;

Bool MeinDataTypeGui::CreateLayout()
{
	GroupBegin(0, BFH_LEFT, 0, 1, String(), 0, 0, 0);
	C4DGadget* field = AddEditNumberArrows(IDC_MEINDATATYPE_VALUE, 0, 100, 10);
	SetDefaultColor(field, NUMBER_FIELD_COLOR_ID, Vector(0.0, 1.0, 1.0));
	GroupEnd();
	return GeDialog::CreateLayout();
}

Bool MeinDataTypeGui::InitValues()
{
	SetFloat(IDC_MEINDATATYPE_VALUE, _valueData.GetValue(), -1e18, 1e18, 1.0, FORMAT_FLOAT, 0.0, 0.0, false, 0);
	return true;
}

Bool MeinDataTypeGui::Command(Int32 id, const BaseContainer& msg)
{
	if (id == IDC_MEINDATATYPE_VALUE)
	{
		if (msg.GetBool(BFM_ACTION_RESET, false))
			_valueData = _defaultData;
		else
			_valueData = MeinDataType(msg.GetFloat(BFM_ACTION_VALUE, 0.0));

		BaseContainer action(msg);
		action.SetInt32(BFM_ACTION_ID, GetId());
		action.SetData(BFM_ACTION_VALUE, GeData(CUSTOMDATATYPE_MEINDATATYPE, AsCustomData(_valueData)));
		SendParentMessage(action, false);
	}
	return GeDialog::Command(id, msg);
}

Bool MeinDataTypeGui::SetData(const TriState<GeData>& tristate)
{
	const GeData& value = tristate.GetValue();
	if (value.GetType() != CUSTOMDATATYPE_MEINDATATYPE)
		return false;
	const MeinDataType* v = value.GetCustomDataType<MeinDataType>(CUSTOMDATATYPE_MEINDATATYPE);
	if (!v)
		return false;
	_valueData = *v;
	InitValues();
	return true;
}

TriState<GeData> MeinDataTypeGui::GetData()
{
	TriState<GeData> tristate;
	tristate.Add(GeData(CUSTOMDATATYPE_MEINDATATYPE, AsCustomData(_valueData)));
	return tristate;
}
} // namespace kmw

voduv::Result<void> RegisterMeinDataTypeGui()
{
	ClearMem(&g_meinDataTypeGuiLibrary, sizeof(g_meinDataTypeGuiLibrary), 0);
	FillBaseCustomGui(g_meinDataTypeGuiLibrary);
	const Bool isLibraryInstalled = InstallLibrary(CUSTOMGUI_MEINDATATYPE, &g_meinDataTypeGuiLibrary, LIBRARY_VERSION,
		static_cast<Int32>(sizeof(g_meinDataTypeGuiLibrary)));
	if (isLibraryInstalled != true)
		return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "Illegal state: Condition isLibraryInstalled == true not fulfilled. ");

	kmw::MeinDataTypeData* gui = NewObjClear(kmw::MeinDataTypeData);
	// The host takes the plug-in object with the call, refused or not.
	const Bool isGuiRegistered = RegisterCustomGuiPlugin("MeinDataTypeGui", 6, gui);
	if (isGuiRegistered != true)
		return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "Illegal state: Condition isGuiRegistered == true not fulfilled. ");
	return voduv::OK();
}

VODUV_DECLARATION_USE(g_meinDataTypeDeclaration, "net.kolmworks.datatype.meindatatype", "splvis/meindatatype/meindatatype.h")
