// Client side of dialogs, custom GUI dialogs and user areas: each call goes to the host's GUI
// service with the object's host handle. An object without a handle (no host bound, or the host
// could not make one) answers every call with failure and draws nothing.
#include <cstring>

#include "sdk/dialog.h"
#include "sdk/host_table.h"
#include "sdk/plugins.h"

namespace
{
// Looked up on every call, so each wrapper sees whether a host is bound at that moment; null when
// none is.
GuiService* Gui()
{
	const HostTable* host = sdk::Host();
	return host ? host->gui : nullptr;
}
} // namespace

// --- GeDialog ------------------------------------------------------------------------------------

GeDialog::GeDialog()
{
	// The host is given this object, which GetDialogOwner later maps a handle back to; without a
	// GUI service _dlg stays null.
	if (GuiService* gui = Gui())
		_dlg = gui->CreateDialog(this);
}

GeDialog::~GeDialog()
{
	// No handle means nothing to destroy; if the GUI service is gone the handle is only dropped.
	if (!_dlg)
		return;
	if (GuiService* gui = Gui())
		gui->DestroyDialog(_dlg);
	_dlg = nullptr;
}

Int32 GeDialog::Message(const BaseContainer& msg, BaseContainer& result)
{
	(void)result;
	// A gadget reports an edit with an action message; the dialog sees it as a command of that
	// gadget, with the whole message.
	if (msg.GetId() == BFM_ACTION)
		return Command(msg.GetInt32(BFM_ACTION_ID), msg) ? 1 : 0;
	// Any other message id is reported as unhandled.
	return 0;
}

// Like every wrapper below, answers false when no GUI service or handle exists and forwards
// otherwise, so layout code may run without a host.
Bool GeDialog::GroupBegin(Int32 id, Int32 flags, Int32 cols, Int32 rows, const String& title, Int32 groupflags, Int32 initw, Int32 inith)
{
	GuiService* gui = Gui();
	return gui && _dlg && gui->GroupBegin(_dlg, id, flags, cols, rows, title, groupflags, initw, inith);
}

Bool GeDialog::GroupSpace(Int32 spacex, Int32 spacey)
{
	GuiService* gui = Gui();
	return gui && _dlg && gui->GroupSpace(_dlg, spacex, spacey);
}

Bool GeDialog::GroupEnd()
{
	GuiService* gui = Gui();
	return gui && _dlg && gui->GroupEnd(_dlg);
}

// Gadget-returning wrappers answer null instead of false.
C4DGadget* GeDialog::AddUserArea(Int32 id, Int32 flags, Int32 initw, Int32 inith)
{
	GuiService* gui = Gui();
	return gui && _dlg ? gui->AddUserArea(_dlg, id, flags, initw, inith) : nullptr;
}

Bool GeDialog::AttachUserArea(GeUserArea& ua, C4DGadget* gadget, Int32 userareaflags)
{
	GuiService* gui = Gui();
	// The user area needs its own host handle, and a gadget must be given, before the host is
	// asked.
	return gui && _dlg && ua.Get() && gadget && gui->AttachUserArea(_dlg, ua.Get(), gadget, userareaflags);
}

void* GeDialog::AddCustomGui(Int32 id, Int32 pluginid, const String& name, Int32 flags, Int32 minw, Int32 minh, const BaseContainer& settings)
{
	GuiService* gui = Gui();
	return gui && _dlg ? gui->AddCustomGui(_dlg, id, pluginid, name, flags, minw, minh, settings) : nullptr;
}

C4DGadget* GeDialog::AddStaticText(Int32 id, Int32 flags, Int32 initw, Int32 inith, const String& text, Int32 borderstyle)
{
	GuiService* gui = Gui();
	return gui && _dlg ? gui->AddStaticText(_dlg, id, flags, initw, inith, text, borderstyle) : nullptr;
}

C4DGadget* GeDialog::AddEditNumberArrows(Int32 id, Int32 flags, Int32 initw, Int32 inith)
{
	GuiService* gui = Gui();
	return gui && _dlg ? gui->AddEditNumberArrows(_dlg, id, flags, initw, inith) : nullptr;
}

Bool GeDialog::SetFloat(Int32 id, Float value, Float min, Float max, Float step, Int32 format, Float min2, Float max2, Bool quadscale, Int32 tristate)
{
	GuiService* gui = Gui();
	return gui && _dlg && gui->SetFloat(_dlg, id, value, min, max, step, format, min2, max2, quadscale, tristate);
}

Bool GeDialog::SetDefaultColor(C4DGadget* gadget, Int32 colorid, const Vector& color)
{
	GuiService* gui = Gui();
	return gui && _dlg && gadget && gui->SetDefaultColor(_dlg, gadget, colorid, color);
}

Bool GeDialog::SetTitle(const String& title)
{
	GuiService* gui = Gui();
	return gui && _dlg && gui->SetTitle(_dlg, title);
}

Int32 GeDialog::GetId() const
{
	GuiService* gui = Gui();
	// 0 stands for no id when there is no handle.
	return gui && _dlg ? gui->GetId(_dlg) : 0;
}

Bool GeDialog::SendParentMessage(const BaseContainer& msg, Bool flag)
{
	GuiService* gui = Gui();
	return gui && _dlg && gui->SendParentMessage(_dlg, msg, flag);
}

Bool GeDialog::Open(DLG_TYPE type, Int32 pluginid, Int32 xpos, Int32 ypos, Int32 defaultw, Int32 defaulth, Int32 subid, Int32 flags)
{
	GuiService* gui = Gui();
	// The enum goes to the host as its Int32 value.
	return gui && _dlg && gui->Open(_dlg, static_cast<Int32>(type), pluginid, xpos, ypos, defaultw, defaulth, subid, flags);
}

Bool GeDialog::Close()
{
	GuiService* gui = Gui();
	return gui && _dlg && gui->Close(_dlg);
}

Bool GeDialog::IsOpen() const
{
	GuiService* gui = Gui();
	return gui && _dlg && gui->IsOpen(_dlg);
}

// --- Custom GUI dialogs --------------------------------------------------------------------------

iCustomGui::iCustomGui(const BaseContainer& settings, BasePlugin* plugin) : _plugin(plugin)
{
	// The base keeps nothing of the settings; a GUI reads what it needs in its own constructor.
	(void)settings;
}

iBaseCustomGui::iBaseCustomGui(const BaseContainer& settings, BasePlugin* plugin) : iCustomGui(settings, plugin) {}

Bool iBaseCustomGui::SupportLayoutSwitch() const
{
	GuiService* gui = Gui();
	// Answers from the lowest bit of the host's info value for the plugin; no plugin means false.
	return gui && _plugin && (gui->GetCustomGuiInfo(_plugin) & 1) != 0;
}

namespace
{
// The custom GUI behind a host dialog handle, or null when the handle belongs to another kind of
// dialog (or to nothing).
iCustomGui* CustomGuiOf(CDialog* dlg)
{
	GuiService* gui = Gui();
	if (!gui || !dlg)
		return nullptr;
	// The owner is the GeDialog the host was given at creation; dynamic_cast yields null for a
	// plain GeDialog.
	GeDialog* owner = gui->GetDialogOwner(dlg);
	return owner ? dynamic_cast<iCustomGui*>(owner) : nullptr;
}

Bool BaseSetData(CDialog* dlg, const TriState<GeData>& tristate)
{
	// Each table entry resolves the custom GUI first, so a handle of another dialog gets false, 0
	// or no effect.
	iCustomGui* cg = CustomGuiOf(dlg);
	return cg && cg->SetData(tristate);
}

void BaseGetData(CDialog* dlg, TriState<GeData>* out)
{
	if (!out)
		return;
	// With a non-null out the result is always written: a default TriState when the handle has no
	// custom GUI.
	iCustomGui* cg = CustomGuiOf(dlg);
	*out = cg ? cg->GetData() : TriState<GeData>();
}

Int32 BaseGetWidth(CDialog* dlg)
{
	GuiService* gui = Gui();
	// Width and height come from the host, but only for handles that belong to a custom GUI.
	return gui && CustomGuiOf(dlg) ? gui->GetDialogWidth(dlg) : 0;
}

Int32 BaseGetHeight(CDialog* dlg)
{
	GuiService* gui = Gui();
	return gui && CustomGuiOf(dlg) ? gui->GetDialogHeight(dlg) : 0;
}

void BaseRedraw(CDialog* dlg)
{
	GuiService* gui = Gui();
	if (gui && CustomGuiOf(dlg))
		gui->RedrawDialog(dlg);
}

void BaseSetLayoutMode(CDialog* dlg, Int32 mode)
{
	if (iCustomGui* cg = CustomGuiOf(dlg))
		cg->SetLayoutMode(mode);
}

Int32 BaseGetLayoutMode(CDialog* dlg)
{
	iCustomGui* cg = CustomGuiOf(dlg);
	return cg ? cg->GetLayoutMode() : 0;
}

Bool BaseSupportLayoutSwitch(CDialog* dlg)
{
	iCustomGui* cg = CustomGuiOf(dlg);
	return cg && cg->SupportLayoutSwitch();
}

void BaseSetDefaultForResEdit(CDialog* dlg)
{
	if (iCustomGui* cg = CustomGuiOf(dlg))
		cg->SetDefaultForResEdit();
}

void BaseSetValueForResEdit(CDialog* dlg, const GeData& data)
{
	if (iCustomGui* cg = CustomGuiOf(dlg))
		cg->SetValueForResEdit(data);
}

Bool BaseInitValues(CDialog* dlg)
{
	iCustomGui* cg = CustomGuiOf(dlg);
	return cg && cg->InitValues();
}

GeDialog* BaseGetDialog(CDialog* dlg)
{
	// Returns the custom GUI through its GeDialog base, null when there is none.
	return CustomGuiOf(dlg);
}
} // namespace

void FillBaseCustomGui(CustomGuiLib& table)
{
	// Brace order must match the member order of BaseCustomGuiFunctions, since the struct is
	// copied byte for byte.
	const BaseCustomGuiFunctions functions{
		&BaseSetData,
		&BaseGetData,
		&BaseGetWidth,
		&BaseGetHeight,
		&BaseRedraw,
		&BaseSetLayoutMode,
		&BaseGetLayoutMode,
		&BaseSupportLayoutSwitch,
		&BaseSetDefaultForResEdit,
		&BaseSetValueForResEdit,
		&BaseInitValues,
		&BaseGetDialog,
	};
	static_assert(sizeof(functions) <= sizeof(table.entries), "the base entries fit the table");
	// Only the first sizeof(functions) bytes of entries are written; any later entries keep what
	// they held.
	std::memcpy(table.entries, &functions, sizeof(functions));
}

// --- GeUserArea ----------------------------------------------------------------------------------

GeUserArea::GeUserArea()
{
	// As with GeDialog, without a GUI service _ua stays null and every call below does nothing or
	// answers 0 or false.
	if (GuiService* gui = Gui())
		_ua = gui->CreateUserArea(this);
}

GeUserArea::~GeUserArea()
{
	if (!_ua)
		return;
	if (GuiService* gui = Gui())
		gui->DestroyUserArea(_ua);
	_ua = nullptr;
}

Int32 GeUserArea::GetWidth() const
{
	GuiService* gui = Gui();
	// Size queries answer 0 without a handle.
	return gui && _ua ? gui->GetWidth(_ua) : 0;
}

Int32 GeUserArea::GetHeight() const
{
	GuiService* gui = Gui();
	return gui && _ua ? gui->GetHeight(_ua) : 0;
}

Int32 GeUserArea::GetId() const
{
	GuiService* gui = Gui();
	return gui && _ua ? gui->GetUserAreaId(_ua) : 0;
}

void GeUserArea::OffScreenOn()
{
	// Drawing calls without a handle are skipped silently; the if-initialiser keeps gui scoped to
	// the call.
	if (GuiService* gui = Gui(); gui && _ua)
		gui->OffScreenOn(_ua);
}

void GeUserArea::DrawSetPen(const Vector& color)
{
	if (GuiService* gui = Gui(); gui && _ua)
		gui->DrawSetPen(_ua, color);
}

void GeUserArea::DrawRectangle(Int32 x1, Int32 y1, Int32 x2, Int32 y2)
{
	if (GuiService* gui = Gui(); gui && _ua)
		gui->DrawRectangle(_ua, x1, y1, x2, y2);
}

void GeUserArea::DrawEllipseFill(const Vec2& center, const Vec2& radius)
{
	if (GuiService* gui = Gui(); gui && _ua)
		gui->DrawEllipseFill(_ua, center, radius);
}

void GeUserArea::DrawText(const String& text, Int32 x, Int32 y, Int32 flags)
{
	if (GuiService* gui = Gui(); gui && _ua)
		gui->DrawText(_ua, text, x, y, flags);
}

void GeUserArea::Redraw(Bool threaded)
{
	if (GuiService* gui = Gui(); gui && _ua)
		gui->Redraw(_ua, threaded);
}

void GeUserArea::SetTimer(Int32 ms)
{
	if (GuiService* gui = Gui(); gui && _ua)
		gui->SetTimer(_ua, ms);
}

Bool GeUserArea::Global2Local(Int32* x, Int32* y) const
{
	GuiService* gui = Gui();
	// Both pointers must be non-null before the host receives them.
	return gui && _ua && x && y && gui->Global2Local(_ua, x, y);
}

Bool GeUserArea::SendParentMessage(const BaseContainer& msg)
{
	GuiService* gui = Gui();
	// Uses the user-area host call, separate from the dialog's SendParentMessage.
	return gui && _ua && gui->UserAreaSendParentMessage(_ua, msg);
}
