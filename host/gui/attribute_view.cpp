#include "host/gui/attribute_view.h"

#include <cstddef>
#include <cstring>

#include "host/memory/allocator.h"
#include "host/documents/documents.h"
#include "host/gui/gui.h"
#include "host/gui/windows.h"
#include "host/gui/input.h"
#include "host/gui/inspect.h"
#include "host/core/guard.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "sdk/plugins.h"

namespace host
{
namespace
{
struct View
{
	bool shown = false;
	bool closing = false;
	bool refresh = false;
	BaseTag* tag = nullptr;
	Int32 param = 0;
	Int32 guiId = 0;
	CustomGuiData* gui = nullptr;
	CDialog* dlg = nullptr;
	GeDialog* userdata = nullptr;
	// The tag was destroyed: a new tag may since have been made at its address.
	// Set for a parameter from a ParameterSource; the tag's own parameters have none.
	Int32 type = 0;
	std::function<bool(GeData&)> read;
	std::function<bool(const GeData&)> store;
};

View g_view;
int64_t g_stores = 0;
int64_t g_refusals = 0;

// The base entries of a GUI's installed function library. Read at every use: the module may
// reinstall its table (a second start hook run).
bool ReadLibrary(Int32 guiId, BaseCustomGuiFunctions& out)
{
	const auto* lib = static_cast<const CustomGuiLib*>(FindLibrary(guiId));
	if (!lib || lib->size < static_cast<Int32>(offsetof(CustomGuiLib, entries) + sizeof(BaseCustomGuiFunctions)))
		return false;
	std::memcpy(&out, lib->entries, sizeof(out));
	return out.SetData && out.GetData;
}

// Passes the parameter's stored value to the GUI (an empty tri-state when it holds none).
//
// The value is lent for the call, not copied: a parameter may hold a large value, every click
// refreshes the GUI, and the GUI copies what it keeps. Meanwhile the parameter holds nothing; the
// value goes back unless the call stored another one there (or the tag went).
void PassValue()
{
	BaseTag* tag = g_view.tag;
	const Int32 param = g_view.param;
	BaseContainer* data = IsLiveNode(tag) ? GetTagData(tag) : nullptr;
	BaseCustomGuiFunctions lib{};
	if (!data || !ReadLibrary(g_view.guiId, lib))
		return;
	// The view does not look at whether the GUI could take the value: a refresh that runs out of
	// memory leaves the GUI showing its own value (or none), while the parameter keeps what it holds.
	AbsorbScope absorb;
	TriState<GeData> value;
	if (g_view.read)
	{
		// A parameter from a source is read as a value of its own, so there is nothing to lend.
		GeData fromSource;
		if (g_view.read(fromSource) && !fromSource.IsEmpty())
			value.Add(std::move(fromSource));
		GuiCallScope scope;
		GuardedVoid("BaseCustomGuiFunctions::SetData", [&] { lib.SetData(g_view.dlg, value); });
		return;
	}
	if (GeData* stored = const_cast<GeData*>(data->GetDataPointer(param)); stored && !stored->IsEmpty()) // the tag's, ours to change
		value.Add(std::move(*stored));
	{
		GuiCallScope scope;
		GuardedVoid("BaseCustomGuiFunctions::SetData", [&] { lib.SetData(g_view.dlg, value); });
	}
	if (value.IsEmpty() || !IsLiveNode(tag))
		return;
	data = GetTagData(tag);
	if (GeData* slot = const_cast<GeData*>(data->GetDataPointer(param)); slot && slot->IsEmpty())
		*slot = std::move(const_cast<GeData&>(value.GetValue())); // the tri-state is ours
}

bool OnAction(CDialog* from, const BaseContainer& msg)
{
	if (!g_view.shown || g_view.closing || from != g_view.dlg)
		return false;
	const GeData* value = msg.GetId() == BFM_ACTION ? msg.GetDataPointer(BFM_ACTION_VALUE) : nullptr;
	// StoreTagParameter refuses a value of another type than the parameter's; so does the view for
	// a parameter from a source.
	const bool stored = value && IsLiveNode(g_view.tag) &&
		(g_view.store ? value->GetType() == g_view.type && g_view.store(*value) : StoreTagParameter(g_view.tag, g_view.param, *value));
	++(stored ? g_stores : g_refusals);
	// Even a refused value makes the GUI show what the parameter really holds.
	g_view.refresh = true;
	return stored;
}

void AfterEvent()
{
	if (!g_view.shown || g_view.closing)
		return;
	if (!IsLiveDialog(g_view.dlg))
	{
		// The GUI destroyed its own dialog: nothing is left to free.
		g_view = View();
		return;
	}
	if (!IsPanelShown(g_view.dlg) || !IsLiveNode(g_view.tag))
	{
		CloseAttributeView();
		return;
	}
	if (g_view.refresh)
	{
		g_view.refresh = false;
		PassValue();
	}
}

// A GUI whose parameter is gone goes with it: no click or tick may reach it once its tag is destroyed.
void OnTagDestroyed(BaseTag* tag)
{
	if (g_view.shown && !g_view.closing && g_view.tag == tag)
		CloseAttributeView();
}

void CloseForUnload()
{
	// The GUI objects live in the module's memory: they go while the module is still there.
	CloseAttributeView();
	CloseAllDialogs();
}
} // namespace

namespace
{
// Shows a parameter whose type, GUI and settings are known; a source's callbacks, if any, are its
// value's way in and out.
Status Show(BaseTag* tag, Int32 paramId, Int32 type, Int32 guiId, const BaseContainer& settings, ParameterSource* source)
{
	const std::string param = std::to_string(paramId);
	if (guiId == 0)
		return Status::Error("parameter " + param + " (type " + std::to_string(type) + ") names no custom GUI");
	const std::string gui = "custom GUI " + std::to_string(guiId);
	CustomGuiData* plugin = FindCustomGui(guiId);
	if (!plugin)
		return Status::Error(gui + " is not registered");
	BaseCustomGuiFunctions lib{};
	if (!ReadLibrary(guiId, lib))
		return Status::Error(gui + " has no function library with the base entries");

	GuiCallScope scope;
	CDialog* dlg = plugin->Alloc(settings);
	if (!dlg)
		return Status::Error(gui + " could not create its dialog");
	GeDialog* owner = DialogOwner(dlg);
	if (!owner)
		return Status::Error(gui + " answered with no host dialog");

	g_stores = 0;
	g_refusals = 0;
	g_view.shown = true;
	g_view.tag = tag;
	g_view.param = paramId;
	g_view.guiId = guiId;
	g_view.gui = plugin;
	g_view.dlg = dlg;
	g_view.userdata = owner;
	if (source)
	{
		g_view.type = type;
		g_view.read = std::move(source->read);
		g_view.store = std::move(source->store);
	}
	AddUnloadHook(&CloseForUnload);
	AddTagDestroyHook(&OnTagDestroyed);
	SetAfterEventHook(&AfterEvent);
	if (!ShowPanel(dlg, paramId, 0, 0, kAttributeViewWidth, [dlg](const BaseContainer& msg) { return OnAction(dlg, msg); }))
	{
		CloseAttributeView();
		return Status::Error(gui + " could not lay out its dialog");
	}
	PassValue();
	FlushGui();
	if (!g_view.shown)
		return Status::Error(gui + " closed itself while it was shown");
	return Status::Ok();
}
} // namespace

Status ShowTagParameter(BaseTag* tag, Int32 paramId)
{
	CloseAttributeView();
	if (!tag || !IsLiveNode(tag))
		return Status::Error("no such tag");
	const ParameterDescription described = DescribeTagParameter(tag, paramId);
	if (described.type == 0)
		return Status::Error("the tag has no parameter " + std::to_string(paramId));
	return Show(tag, paramId, described.type, described.gui, described.settings, nullptr);
}

Status ShowSourceParameter(BaseTag* tag, Int32 paramId, ParameterSource source)
{
	CloseAttributeView();
	if (!tag || !IsLiveNode(tag))
		return Status::Error("no such tag");
	if (source.type == 0 || !source.read || !source.store)
		return Status::Error("parameter " + std::to_string(paramId) + " has no type or no way to read and store its value");
	return Show(tag, paramId, source.type, source.gui, source.settings, &source);
}

void CloseAttributeView()
{
	if (!g_view.shown || g_view.closing)
		return;
	g_view.closing = true;
	{
		GuiCallScope scope;
		if (IsLiveDialog(g_view.dlg))
		{
			HidePanel(g_view.dlg);
			// After an unload the plug-in object may already be gone; then nothing can free the GUI.
			if (IsLiveDialog(g_view.dlg) && FindCustomGui(g_view.guiId) == g_view.gui)
				GuardedVoid("CustomGuiData::Free", [&] { g_view.gui->Free(g_view.dlg, g_view.userdata); });
		}
	}
	g_view = View();
}

bool IsAttributeViewShown() { return g_view.shown; }
CDialog* AttributeViewDialog() { return g_view.shown ? g_view.dlg : nullptr; }
BaseTag* AttributeViewTag() { return g_view.shown ? g_view.tag : nullptr; }
Int32 AttributeViewParameter() { return g_view.shown ? g_view.param : 0; }
Int32 AttributeViewGui() { return g_view.shown ? g_view.guiId : 0; }

bool AttributeViewValue(TriState<GeData>* out)
{
	BaseCustomGuiFunctions lib{};
	if (!out || !g_view.shown || !IsLiveDialog(g_view.dlg) || !ReadLibrary(g_view.guiId, lib))
		return false;
	GuiCallScope scope;
	return Guarded("BaseCustomGuiFunctions::GetData", false, [&] {
		lib.GetData(g_view.dlg, out);
		return true;
	});
}

int64_t AttributeViewStores() { return g_stores; }
int64_t AttributeViewRefusals() { return g_refusals; }
} // namespace host
