#define VODUV_UNIT_FILE "source/splvis/meindatatype/customgui_meindatatype"
#include "sdk/entity.h"
#include "splvis/meindatatype/customgui_meindatatype.h"
#include <new>
#include "sdk/data_value.h"
#include "sdk/memory.h"

namespace
{
// The host keeps reading both tables for as long as the module is loaded.
CustomGuiLib g_meinDataTypeGuiLibrary;
Int32 g_meinDataTypeGuiDataTypes[] = {CUSTOMDATATYPE_MEINDATATYPE};

constexpr Int32 LIBRARY_VERSION = 1000;
// Colour slot of the number field that gets the field's own colour.
constexpr Int32 NUMBER_FIELD_COLOR_ID = 1001;

// Whether the host knows the classic type 1053872: its start goes on when the registration is
// refused. A registered 1053872 always has default settings (its class gives DESC_CUSTOMGUI); the
// host has none for a type it does not know.
bool IsMeinDataTypeRegistered()
{
	return GetCustomDataTypeDefault(CUSTOMDATATYPE_MEINDATATYPE).GetCount() > 0;
}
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

// ---------------------------------------------------------------------------------------------
// The UI conversion.

namespace kmw
{
MeinDataTypeGuiConversion::~MeinDataTypeGuiConversion() = default;

voduv::Result<void> MeinDataTypeGuiConversion::QuerySupportedDataTypes(voduv::BaseArray<voduv::DataType>& dataTypes) const
{
	voduv::Result<voduv::DataType> type = voduv::GetDataType<MeinDataType>();
	if (type.IsError())
		return type.GetError();
	// The shared empty type would serve nothing: say that the type is missing instead.
	if (type.GetValue().IsEmpty())
		return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "The data type net.kolmworks.datatype.meindatatype is not resolved.");
	voduv::Result<voduv::DataType*> appended = dataTypes.Append(type.GetValue());
	if (appended.IsError())
		return appended.GetError();
	return voduv::OK();
}

voduv::Result<void> MeinDataTypeGuiConversion::CreateC4DDescription(const voduv::DataType& dataType, Description& description,
	const voduv::Id& attributeId, const voduv::DataDictionary& dataEntry, const voduv::DataDictionary& guiEntry,
	const voduv::DataDictionary& stringEntry, const voduv::Id& languageId, const DescID& placeId, const DescID& parentGroupId,
	const voduv::SettingsDelegate& adjustSettings, voduv::DescTranslation& translation, const voduv::IdentifierPath& path,
	const voduv::DataDictionary& parentEntry, Int32 flags, const void* userData) const
{
	(void)attributeId;
	(void)stringEntry;
	(void)languageId;
	(void)parentEntry;
	(void)flags;
	(void)userData;

	DescID id = placeId;
	// A full id cannot take the parameter's level; the parameter would land on its parent's id.
	if (!id.PushId(DescLevel(1, CUSTOMDATATYPE_MEINDATATYPE, 0)))
		return voduv::IllegalArgumentError(VODUV_SOURCE_LOCATION, "The description id has no room for the parameter's level.");

	BaseContainer settings = GetCustomDataTypeDefault(CUSTOMDATATYPE_MEINDATATYPE);
	voduv::Result<void> adjusted = adjustSettings(settings);
	if (adjusted.IsError())
		return adjusted;

	// The fallback is value-initialised: every byte zero, then the default constructor.
	alignas(MeinDataType) unsigned char fallbackStorage[sizeof(MeinDataType)] = {};
	const MeinDataType* fallback = ::new (static_cast<void*>(fallbackStorage)) MeinDataType();
	const MeinDataType defaultValue = dataEntry.Get<MeinDataType>(voduv::Id(voduv::DESCRIPTION_DATA_DEFAULTVALUE), *fallback);
	fallback->~MeinDataType();

	GeData classic;
	voduv::Result<voduv::Data> typed = voduv::MakeData(defaultValue);
	if (typed.IsError())
		return typed.GetError();
	voduv::Result<void> converted = ConvertToC4D(classic, dataType, typed.GetValue(), DescID(), dataEntry, guiEntry, voduv::SettingsDelegate());
	if (converted.IsError())
		return converted;
	if (!settings.SetData(DESC_DEFAULT, classic))
		return voduv::OutOfMemoryError(VODUV_SOURCE_LOCATION);

	return voduv::AddConvertedParameter(description, translation, id, settings, parentGroupId, dataEntry, guiEntry, path);
}

voduv::Result<void> MeinDataTypeGuiConversion::ConvertToC4D(GeData& classic, const voduv::DataType& dataType, const voduv::Data& typed,
	const DescID& descId, const voduv::DataDictionary& dataEntry, const voduv::DataDictionary& guiEntry,
	const voduv::SettingsDelegate& adjustSettings) const
{
	(void)dataType;
	(void)descId;
	(void)dataEntry;
	(void)guiEntry;
	(void)adjustSettings;

	const voduv::ResultRef<MeinDataType> value = voduv::GetDataRef<MeinDataType>(typed, g_defaultMeinDataType);
	if (value.IsError())
		return value.GetError();
	GeData made(CUSTOMDATATYPE_MEINDATATYPE, AsCustomData(value.GetValue()));
	// An empty GeData is no classic form of the value: the host has no class for 1053872 (an illegal
	// state, which CreateC4DDescription answers too), or the class's allocation failed.
	if (made.GetType() != CUSTOMDATATYPE_MEINDATATYPE)
	{
		if (!IsMeinDataTypeRegistered())
			return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "The classic data type 1053872 is not registered.");
		return voduv::OutOfMemoryError(VODUV_SOURCE_LOCATION);
	}
	classic = std::move(made);
	return voduv::OK();
}

voduv::Result<voduv::Data> MeinDataTypeGuiConversion::ConvertToCore(const voduv::DataType& dataType, const GeData& classic,
	const DescID& descId, const voduv::DataDictionary& dataEntry, const voduv::DataDictionary& guiEntry, const voduv::Data& current,
	const voduv::SettingsDelegate& adjustSettings) const
{
	(void)dataType;
	(void)descId;
	(void)dataEntry;
	(void)guiEntry;
	(void)current;
	(void)adjustSettings;

	const MeinDataType* value = classic.GetCustomDataType<MeinDataType>(CUSTOMDATATYPE_MEINDATATYPE);
	if (!value)
		return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "The classic value holds no value of type 1053872.");
	return voduv::MakeData(*value);
}
} // namespace kmw

// The component, its class and its entry in the host's registry of UI conversions, defined in this
// order: static destruction then releases the instance first, the class next, the component last.
namespace
{
// Filled in after the entity is defined (see the end of this file).
const voduv::InterfaceDefinition* g_conversionInterfaces[1] = {};
// Where a binding keeps the class's previous tables: ObjectInterface's 8 entries, then the 4 of
// UiConversionInterface.
voduv::MethodTableEntry g_conversionMethodRoom[voduv::ObjectInterface::METHOD_COUNT + voduv::UiConversionInterface::METHOD_COUNT];

voduv::ComponentEntity g_conversionComponent(voduvThisUnit, ID_MEINDATATYPEGUICONVERSION, kmw::MeinDataTypeGuiConversion::GetHooks(),
	g_conversionInterfaces, 1, sizeof(kmw::MeinDataTypeGuiConversion), alignof(kmw::MeinDataTypeGuiConversion), g_conversionMethodRoom,
	sizeof(g_conversionMethodRoom) / sizeof(g_conversionMethodRoom[0]), "kmw::MeinDataTypeGuiConversion");
voduv::ClassEntity g_conversionClass(voduvThisUnit, ID_MEINDATATYPEGUICONVERSION, &BuildMeinDataTypeGuiConversionClass);
voduv::RegistryEntryEntity g_conversionEntry(voduvThisUnit, ID_MEINDATATYPEGUICONVERSION, voduv::UICONVERSIONS_REGISTRY_ID,
	&CreateMeinDataTypeGuiConversion);

// The component's class configuration: it needs none.
voduv::Result<void> ConfigureConversionClass(voduv::ClassInterface&)
{
	return voduv::OK();
}
} // namespace

const voduv::ComponentEntity& GetMeinDataTypeGuiConversionComponent()
{
	return g_conversionComponent;
}

const voduv::ClassInterface& GetMeinDataTypeGuiConversionClass()
{
	if (!g_conversionClass.value)
		(void)voduv::ResolveEntity(g_conversionClass);
	if (g_conversionClass.value)
		return *g_conversionClass.value;
	return voduv::ClassInterface::GetNullClass();
}

voduv::Result<voduv::Class> BuildMeinDataTypeGuiConversionClass(const voduv::EntityBase& entity, const void* context)
{
	voduv::Class cls = voduv::ClassInterface::Alloc(entity, context, voduv::CLASS_KIND::NORMAL);
	if (!cls)
		return voduv::OutOfMemoryError(VODUV_SOURCE_LOCATION);
	voduv::Result<void> status = cls->AddComponent(GetMeinDataTypeGuiConversionComponent());
	if (status.IsSuccess())
		status = ConfigureConversionClass(*cls);
	if (status.IsSuccess())
		status = cls->Finalize();
	if (status.IsError())
	{
		cls.Reset();
		return status.GetError();
	}
	return cls;
}

voduv::Result<voduv::ObjectRef> CreateMeinDataTypeGuiConversion(const voduv::EntityBase& entity, const void* context)
{
	(void)entity;
	(void)context;
	voduv::Result<voduv::UiConversion> created = GetMeinDataTypeGuiConversionClass().Create<voduv::UiConversion>();
	if (created.IsError())
		return created.GetError();
	return voduv::ObjectRef(std::move(created.GetValue()));
}

namespace
{
// The component entity holds only the list's address; the host reads the list once static
// initialisation is over.
const voduv::InterfaceListElement g_conversionInterface(g_conversionInterfaces, 0, voduv::UiConversionInterface::GetDefinition());
} // namespace

VODUV_DECLARATION_USE(g_meinDataTypeDeclaration, "net.kolmworks.datatype.meindatatype", "splvis/meindatatype/meindatatype.h")
