// The custom GUI of MeinDataType: one number field with arrows per shown parameter.
#pragma once
#include "sdk/dialog.h"
#include "sdk/gedata.h"
#include "sdk/plugins.h"
#include "sdk/types.h"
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

// Installs the GUI function library and registers the custom GUI 1053486 ("MeinDataTypeGui").
// A refusal becomes an illegal-state error; a refused library leaves the GUI unregistered.
voduv::Result<void> RegisterMeinDataTypeGui();
