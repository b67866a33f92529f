// The attribute view: shows one tag parameter in the custom GUI that its description (or its data
// type's default properties, DESC_CUSTOMGUI) names, and stores what the user edits there.
//
// Showing: the GUI plug-in's Alloc(settings) with the parameter's description settings; the GUI's
// dialog becomes a panel kAttributeViewWidth pixels wide at the screen origin (CreateLayout, Init
// of its user areas, InitValues); then the parameter's value goes to the GUI with SetData from the
// GUI's function library. The dialog's GetId answers the parameter id.
//
// Editing: the GUI's action message to its parent (BFM_ACTION with BFM_ACTION_VALUE) is stored in
// the parameter through the data type's copy, and the tag gets one message. When the event is
// over, the view passes the parameter's stored value back to the GUI (SetData), as a view does
// after a parameter changed.
//
// Closing: the GUI plug-in's Free(dialog, the dialog's GeDialog). Showing another parameter, the
// tag's destruction (as it happens, through the documents' tag destroy hook) and the unloading of
// the module close the view.
//
// A parameter that the tag's container does not hold (a classic parameter made from a typed
// attribute) is shown the same way from a ParameterSource: its type, GUI and settings, and two
// callbacks through which the view reads the value it passes to the GUI and stores an edit.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "host/core/status.h"
#include "sdk/dialog.h"
#include "sdk/document.h"

namespace host
{
constexpr int kAttributeViewWidth = 500;

// Shows the parameter; what was shown before is closed first. Else a one-line error (nothing is
// shown then).
Status ShowTagParameter(BaseTag* tag, Int32 paramId);
// Where the view takes a parameter from when it is not one of the tag's own.
struct ParameterSource
{
	Int32 type = 0;
	Int32 gui = 0;
	BaseContainer settings;
	// The value to show; false when there is none (the GUI then gets an empty tri-state).
	std::function<bool(GeData& value)> read;
	// Stores an edited value (the view has checked it is of `type`) and tells the tag; false when
	// it is refused.
	std::function<bool(const GeData& value)> store;
};

// Shows a parameter of the tag that source describes, as ShowTagParameter shows the tag's own.
Status ShowSourceParameter(BaseTag* tag, Int32 paramId, ParameterSource source);
void CloseAttributeView();
bool IsAttributeViewShown();

// What is shown (null and 0 when nothing is).
CDialog* AttributeViewDialog();
BaseTag* AttributeViewTag();
Int32 AttributeViewParameter();
Int32 AttributeViewGui();

// The shown GUI's value, asked through its function library (GetData). False when nothing is
// shown, the GUI's library has no such entry or the entry failed.
bool AttributeViewValue(TriState<GeData>* out);
// How many action messages the view stored, and how many it refused, since the last show.
int64_t AttributeViewStores();
int64_t AttributeViewRefusals();
} // namespace host
