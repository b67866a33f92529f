// The custom GUI of MeinDataType: one number field with arrows per shown parameter; and the UI
// conversion that shows a typed MeinDataType attribute as a classic parameter of that GUI.
#pragma once
#include "sdk/data.h"
#include "sdk/datadictionary.h"
#include "sdk/description.h"
#include "sdk/dialog.h"
#include "sdk/gedata.h"
#include "sdk/plugins.h"
#include "sdk/object.h"
#include "sdk/types.h"
#include "sdk/uiconversion.h"
#include "sdk/voduv.h"
#include "splvis/meindatatype/meindatatype.h"

// The custom GUI id, which is also the id of its function library.
constexpr Int32 CUSTOMGUI_MEINDATATYPE = 1053486;
// The number field, the GUI's only gadget.
constexpr Int32 IDC_MEINDATATYPE_VALUE = 1000;

namespace kmw
{
// The plug-in object registered as custom GUI 1053486: creates and frees the GUI dialogs.
class MeinDataTypeData : public CustomGuiData
{
public:
	~MeinDataTypeData() override;
	Int32 GetId() override;
	// The dialog handle of a new MeinDataTypeGui for a parameter with these settings; null when it
	// cannot be made.
	CDialog* Alloc(const BaseContainer& settings) override;
	// userdata is the MeinDataTypeGui that Alloc made.
	void Free(CDialog* dlg, void* userdata) override;
	const Char* GetResourceSym() override;
	CustomProperty* GetProperties() override;
	// The one data type this GUI shows: {1053872}.
	Int32 GetResourceDataType(Int32*& table) override;
};

// The dialog embedded once for every shown parameter of type 1053872. It owns the shown value
// between SetData calls: edits change it and are reported to the parent.
class MeinDataTypeGui : public iBaseCustomGui
{
public:
	// A DESC_DEFAULT entry of type 1053872 in the settings becomes the value a reset restores.
	MeinDataTypeGui(const BaseContainer& settings, BasePlugin* plugin);
	~MeinDataTypeGui() override;

	Bool CreateLayout() override;
	Bool InitValues() override;
	// Gadget 1000: takes the edited number (or the default on a reset) and sends the parent an
	// action message carrying the new value. Answers as the host's default command hook.
	Bool Command(Int32 id, const BaseContainer& msg) override;
	// False, changing nothing, for a value of another type.
	Bool SetData(const TriState<GeData>& tristate) override;
	TriState<GeData> GetData() override;

	MeinDataType _valueData;
	MeinDataType _defaultData;
};
} // namespace kmw

namespace kmw
{
// The UI conversion of the typed data type "net.kolmworks.datatype.meindatatype": an attribute of
// that type becomes a classic parameter of type 1053872 shown in the MeinDataType GUI, and values
// travel between the typed form (a voduv::Data holding a MeinDataType) and the classic one (a
// GeData of type 1053872). A component of the host's object system without state; the host calls
// its four methods through the method table of voduv::UiConversionInterface.
class MeinDataTypeGuiConversion
	: public voduv::ComponentWithBase<MeinDataTypeGuiConversion, voduv::ComponentRoot, voduv::UiConversionInterface>
{
public:
	~MeinDataTypeGuiConversion() override;

	// Appends the typed data type of MeinDataType. Nothing is appended, and the error is returned,
	// when the type is not resolved (illegal state) or the array cannot grow (out of memory).
	voduv::Result<void> QuerySupportedDataTypes(voduv::BaseArray<voduv::DataType>& dataTypes) const;

	// Adds the classic parameter of a MeinDataType attribute: id placeId + (1, 1053872, 0), the
	// type's default settings adjusted by adjustSettings, DESC_DEFAULT the classic form of the
	// attribute's default (1.23 when the data entry has none of this type), under the group the GUI
	// entry names (else parentGroupId). An error from the callback, the conversion or the
	// description routine is returned as it is, and the description gains nothing.
	voduv::Result<void> CreateC4DDescription(const voduv::DataType& dataType, Description& description, const voduv::Id& attributeId,
		const voduv::DataDictionary& dataEntry, const voduv::DataDictionary& guiEntry, const voduv::DataDictionary& stringEntry,
		const voduv::Id& languageId, const DescID& placeId, const DescID& parentGroupId, const voduv::SettingsDelegate& adjustSettings,
		voduv::DescTranslation& translation, const voduv::IdentifierPath& path, const voduv::DataDictionary& parentEntry, Int32 flags,
		const void* userData) const;

	// classic := a GeData of type 1053872 holding a copy of the typed value. An illegal-state error
	// when typed holds no MeinDataType or the host has no class 1053872 (its registration was
	// refused), out of memory when the copy cannot be made; classic is then left as it was.
	voduv::Result<void> ConvertToC4D(GeData& classic, const voduv::DataType& dataType, const voduv::Data& typed, const DescID& descId,
		const voduv::DataDictionary& dataEntry, const voduv::DataDictionary& guiEntry, const voduv::SettingsDelegate& adjustSettings) const;

	// A typed value holding a copy of the classic one. An illegal-state error when classic holds no
	// value of type 1053872 or the typed data type is not resolved, out of memory when the typed
	// value cannot be made.
	voduv::Result<voduv::Data> ConvertToCore(const voduv::DataType& dataType, const GeData& classic, const DescID& descId,
		const voduv::DataDictionary& dataEntry, const voduv::DataDictionary& guiEntry, const voduv::Data& current,
		const voduv::SettingsDelegate& adjustSettings) const;
};
} // namespace kmw

// The id of the conversion's component, class and registry entry.
constexpr const char* ID_MEINDATATYPEGUICONVERSION = "net.kolmworks.ui.meindatatypeguiconversion";

// The component entity of MeinDataTypeGuiConversion.
const voduv::ComponentEntity& GetMeinDataTypeGuiConversionComponent();
// The class of the conversion (its one component): the class entity's, resolved through the host
// when it holds none yet; the null class when that fails.
const voduv::ClassInterface& GetMeinDataTypeGuiConversionClass();
// The class builder, init hook of the class entity: a new class of the component alone. Out of
// memory when the host gives no class; the error of AddComponent or Finalize as it is.
voduv::Result<voduv::Class> BuildMeinDataTypeGuiConversionClass(const voduv::EntityBase& entity, const void* context);
// The instance creator, init hook of the registry entry: one object of the class, typed as
// voduv::UiConversion, or the error of creating it unchanged.
voduv::Result<voduv::ObjectRef> CreateMeinDataTypeGuiConversion(const voduv::EntityBase& entity, const void* context);

// Installs the GUI function library and registers the custom GUI 1053486 ("MeinDataTypeGui").
// A refusal becomes an illegal-state error; a refused library leaves the GUI unregistered.
voduv::Result<void> RegisterMeinDataTypeGui();
