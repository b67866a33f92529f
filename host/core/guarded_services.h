// The host's services as the module reaches them: each entry point of each service runs through
// Guarded, so an implementation that runs out of memory or throws answers as a failed call (null,
// false, -1, an error code) and writes one console line, instead of unwinding into module code.
//
// Each service's accessor (host/core/host.h) hands out its implementation wrapped in one of these,
// so the host's own callers get the answers the module gets, and the implementations stay free of
// try blocks. The wrappers know the implementation's own (final) class, so each call reaches it
// directly, not through a second indirect call: drawing and stream calls come once per point. Two
// services guard each entry where they define it instead: the spline library, a table of plain
// functions, and the scene-file streams.
//
// Each wrapper forwards every entry point of its interface, also those the interface gives a
// default body: one left out here would reach the interface's default instead of the
// implementation. A service that grows an entry point grows one here.
#pragma once
#include "host/core/guard.h"
#include "sdk/gradient.h"
#include "sdk/host_table.h"

namespace host
{
// Holds the implementation by reference and never owns it, so the implementation must outlive the
// wrapper. GetConsoleService, for one, makes both with new and never destroys either.
template <typename Impl>
class GuardedMemoryService final : public MemoryService
{
public:
	explicit GuardedMemoryService(Impl& impl) : _impl(impl) {}
	void* Alloc(Int size, Bool clear, const char* file, Int32 line, const char* className) override
	{
		// The cast fixes Guarded's R as void*: a bare nullptr would make R std::nullptr_t, as
		// which the lambda's void* cannot be returned. A throwing allocator therefore answers
		// null, as a plain failed allocation does; for std::bad_alloc the console line reads
		// "MemoryService::Alloc failed: out of memory".
		return Guarded("MemoryService::Alloc", static_cast<void*>(nullptr), [&] { return _impl.Alloc(size, clear, file, line, className); });
	}
	// A throwing Free is reported and swallowed. The caller cannot tell, because GuardedVoid's
	// bool is dropped here.
	void Free(void* p) override { GuardedVoid("MemoryService::Free", [&] { _impl.Free(p); }); }

private:
	// A reference member, so each wrapper is bound to one implementation for its whole life.
	Impl& _impl;
};

template <typename Impl>
class GuardedConsoleService final : public ConsoleService
{
public:
	explicit GuardedConsoleService(Impl& impl) : _impl(impl) {}
	// When the implementation throws, ReportCurrentException writes its line through
	// GetConsoleService, which is this very wrapper. Its thread-local flag makes a nested failure
	// there return at once, so one failing Write costs one attempt at a report line, not an
	// endless loop.
	void Write(Int32 audience, Int32 meta, const char* text, const char* file, Int32 line) override
	{
		GuardedVoid("ConsoleService::Write", [&] { _impl.Write(audience, meta, text, file, line); });
	}
	// Answers nothing, so a stop that fails to reach the console leaves the caller only the report
	// line, if that line could be written.
	void DebugStop(const char* text, const char* file, Int32 line) override
	{
		GuardedVoid("ConsoleService::DebugStop", [&] { _impl.DebugStop(text, file, line); });
	}

private:
	Impl& _impl;
};

template <typename Impl>
class GuardedResourceService final : public ResourceService
{
public:
	explicit GuardedResourceService(Impl& impl) : _impl(impl) {}
	void* Load(const char* moduleFile) override
	{
		// After a throw the answer is null, and the caller can tell that apart from any other null
		// only by the console line.
		return Guarded("ResourceService::Load", static_cast<void*>(nullptr), [&] { return _impl.Load(moduleFile); });
	}
	void Free(void* handle) override { GuardedVoid("ResourceService::Free", [&] { _impl.Free(handle); }); }
	Bool GetString(void* handle, Int32 id, String& out) override
	{
		// out is passed through by reference and is not reset on a throw, so after false it may
		// hold whatever the implementation had put in it.
		return Guarded("ResourceService::GetString", false, [&] { return _impl.GetString(handle, id, out); });
	}
	BaseBitmap* LoadBitmap(void* handle, const char* fileName, Float pixelRatio) override
	{
		return Guarded("ResourceService::LoadBitmap", static_cast<BaseBitmap*>(nullptr),
			[&] { return _impl.LoadBitmap(handle, fileName, pixelRatio); });
	}
	void FreeBitmap(BaseBitmap* bmp) override { GuardedVoid("ResourceService::FreeBitmap", [&] { _impl.FreeBitmap(bmp); }); }

private:
	Impl& _impl;
};

template <typename Impl>
class GuardedPluginService final : public PluginService
{
public:
	explicit GuardedPluginService(Impl& impl) : _impl(impl) {}
	// Every Register entry answers false on a throw, so the module's registration code takes its
	// ordinary path for a refused registration.
	Bool RegisterDescription(Int32 id, const String& name, void* resource) override
	{
		return Guarded("PluginService::RegisterDescription", false, [&] { return _impl.RegisterDescription(id, name, resource); });
	}
	// The lambda captures every argument by reference, so the long parameter list reaches the
	// implementation as given, with no copies made for the guard.
	Bool RegisterTagPlugin(Int32 id, const String& name, Int32 info, DataAllocator alloc, const String& description, BaseBitmap* icon, Int32 disklevel) override
	{
		return Guarded("PluginService::RegisterTagPlugin", false,
			[&] { return _impl.RegisterTagPlugin(id, name, info, alloc, description, icon, disklevel); });
	}
	Bool RegisterCustomDataTypePlugin(const String& name, Int32 info, CustomDataTypeClass* cls, Int32 disklevel) override
	{
		return Guarded("PluginService::RegisterCustomDataTypePlugin", false,
			[&] { return _impl.RegisterCustomDataTypePlugin(name, info, cls, disklevel); });
	}
	Bool RegisterCustomGuiPlugin(const String& name, Int32 info, CustomGuiData* gui) override
	{
		return Guarded("PluginService::RegisterCustomGuiPlugin", false, [&] { return _impl.RegisterCustomGuiPlugin(name, info, gui); });
	}
	Bool InstallLibrary(Int32 id, void* table, Int32 version, Int32 size) override
	{
		return Guarded("PluginService::InstallLibrary", false, [&] { return _impl.InstallLibrary(id, table, version, size); });
	}
	// The cast names the pointer type R must be. A throw answers null, whichever type was asked
	// for.
	CustomDataTypeClass* FindCustomDataType(Int32 type) override
	{
		return Guarded("PluginService::FindCustomDataType", static_cast<CustomDataTypeClass*>(nullptr),
			[&] { return _impl.FindCustomDataType(type); });
	}
	const BaseContainer* GetCustomDataTypeDefault(Int32 type) override
	{
		return Guarded("PluginService::GetCustomDataTypeDefault", static_cast<const BaseContainer*>(nullptr),
			[&] { return _impl.GetCustomDataTypeDefault(type); });
	}
	BasePlugin* GetPluginRecord(const BaseData* data) override
	{
		return Guarded("PluginService::GetPluginRecord", static_cast<BasePlugin*>(nullptr), [&] { return _impl.GetPluginRecord(data); });
	}
	// Zero is the failure answer, so a throw and a symbol that truly maps to 0 look the same to
	// the caller; only the console line tells them apart.
	Int32 GetResourceSym(const String& symbol) override
	{
		return Guarded("PluginService::GetResourceSym", Int32(0), [&] { return _impl.GetResourceSym(symbol); });
	}

private:
	Impl& _impl;
};

template <typename Impl>
class GuardedDocumentService final : public DocumentService
{
public:
	explicit GuardedDocumentService(Impl& impl) : _impl(impl) {}
	BaseDocument* GetActiveDocument() override
	{
		// Null after a throw, so a caller sees a failing lookup as having no active document.
		return Guarded("DocumentService::GetActiveDocument", static_cast<BaseDocument*>(nullptr), [&] { return _impl.GetActiveDocument(); });
	}
	BaseContainer* GetDataInstance(BaseList2D* node) override
	{
		return Guarded("DocumentService::GetDataInstance", static_cast<BaseContainer*>(nullptr), [&] { return _impl.GetDataInstance(node); });
	}

private:
	Impl& _impl;
};

// Failure values follow each entry's return type: null for gradients, -1 for InsertKnot, 0 for
// GetKnotCount, false for the Bool entries, and the unknown-error result for InitRender. The casts
// keep R equal to that type.
template <typename Impl>
class GuardedGradientService final : public GradientService
{
public:
	explicit GuardedGradientService(Impl& impl) : _impl(impl) {}
	Gradient* Alloc() override { return Guarded("GradientService::Alloc", static_cast<Gradient*>(nullptr), [&] { return _impl.Alloc(); }); }
	void Free(Gradient* g) override { GuardedVoid("GradientService::Free", [&] { _impl.Free(g); }); }
	Int32 InsertKnot(Gradient* g, const GradientKnot& knot) override
	{
		return Guarded("GradientService::InsertKnot", Int32(-1), [&] { return _impl.InsertKnot(g, knot); });
	}
	void FlushKnots(Gradient* g) override { GuardedVoid("GradientService::FlushKnots", [&] { _impl.FlushKnots(g); }); }
	Int32 GetKnotCount(const Gradient* g) override
	{
		// Zero after a throw, so a loop from 0 to the count over GetKnot does not run at all.
		return Guarded("GradientService::GetKnotCount", Int32(0), [&] { return _impl.GetKnotCount(g); });
	}
	Bool GetKnot(const Gradient* g, Int32 index, GradientKnot* out) override
	{
		// out is the caller's pointer and is not cleared on a throw; only the false answer marks
		// it as unusable.
		return Guarded("GradientService::GetKnot", false, [&] { return _impl.GetKnot(g, index, out); });
	}
	Bool CopyTo(const Gradient* src, Gradient* dst) override
	{
		return Guarded("GradientService::CopyTo", false, [&] { return _impl.CopyTo(src, dst); });
	}
	Int32 InitRender(Gradient* g, const InitRenderStruct& irs) override
	{
		// The enumerator is cast because the interface answers a plain Int32. R must be that Int32
		// too, or the lambda's answer would not convert to it.
		return Guarded("GradientService::InitRender", static_cast<Int32>(INITRENDERRESULT::UNKNOWNERROR),
			[&] { return _impl.InitRender(g, irs); });
	}
	Vector CalcGradientPixel(Gradient* g, Float pos) override
	{
		// Answers a default-constructed Vector after a throw. Each failing call writes its own
		// console line, so a render that keeps failing writes one line per sampled position.
		return Guarded("GradientService::CalcGradientPixel", Vector(), [&] { return _impl.CalcGradientPixel(g, pos); });
	}
	void FreeRender(Gradient* g) override { GuardedVoid("GradientService::FreeRender", [&] { _impl.FreeRender(g); }); }
	Bool GuiSetGradient(GradientCustomGui* gui, Gradient* g) override
	{
		return Guarded("GradientService::GuiSetGradient", false, [&] { return _impl.GuiSetGradient(gui, g); });
	}
	Gradient* GuiGetGradient(GradientCustomGui* gui) override
	{
		return Guarded("GradientService::GuiGetGradient", static_cast<Gradient*>(nullptr), [&] { return _impl.GuiGetGradient(gui); });
	}

private:
	Impl& _impl;
};

// The dialog and user-area entries take the handles made by CreateDialog and CreateUserArea. Size,
// id and info getters answer 0 after a throw, the Bool entries false, and the creating entries
// null.
template <typename Impl>
class GuardedGuiService final : public GuiService
{
public:
	explicit GuardedGuiService(Impl& impl) : _impl(impl) {}

	// Null after a throw. owner reaches the implementation untouched, and nothing is made on the
	// caller's behalf.
	CDialog* CreateDialog(GeDialog* owner) override
	{
		return Guarded("GuiService::CreateDialog", static_cast<CDialog*>(nullptr), [&] { return _impl.CreateDialog(owner); });
	}
	void DestroyDialog(CDialog* dlg) override { GuardedVoid("GuiService::DestroyDialog", [&] { _impl.DestroyDialog(dlg); }); }
	GeDialog* GetDialogOwner(CDialog* dlg) override
	{
		return Guarded("GuiService::GetDialogOwner", static_cast<GeDialog*>(nullptr), [&] { return _impl.GetDialogOwner(dlg); });
	}
	// A failed GroupBegin only answers false. The wrapper keeps no count of open groups, so
	// whether GroupEnd still follows is the caller's choice alone.
	Bool GroupBegin(CDialog* dlg, Int32 id, Int32 flags, Int32 cols, Int32 rows, const String& title, Int32 groupflags, Int32 initw, Int32 inith) override
	{
		return Guarded("GuiService::GroupBegin", false,
			[&] { return _impl.GroupBegin(dlg, id, flags, cols, rows, title, groupflags, initw, inith); });
	}
	Bool GroupSpace(CDialog* dlg, Int32 spacex, Int32 spacey) override
	{
		return Guarded("GuiService::GroupSpace", false, [&] { return _impl.GroupSpace(dlg, spacex, spacey); });
	}
	Bool GroupEnd(CDialog* dlg) override { return Guarded("GuiService::GroupEnd", false, [&] { return _impl.GroupEnd(dlg); }); }
	C4DGadget* AddUserArea(CDialog* dlg, Int32 id, Int32 flags, Int32 initw, Int32 inith) override
	{
		return Guarded("GuiService::AddUserArea", static_cast<C4DGadget*>(nullptr),
			[&] { return _impl.AddUserArea(dlg, id, flags, initw, inith); });
	}
	Bool AttachUserArea(CDialog* dlg, CUserArea* ua, C4DGadget* gadget, Int32 userareaflags) override
	{
		return Guarded("GuiService::AttachUserArea", false, [&] { return _impl.AttachUserArea(dlg, ua, gadget, userareaflags); });
	}
	void* AddCustomGui(CDialog* dlg, Int32 id, Int32 pluginid, const String& name, Int32 flags, Int32 minw, Int32 minh, const BaseContainer& settings) override
	{
		return Guarded("GuiService::AddCustomGui", static_cast<void*>(nullptr),
			[&] { return _impl.AddCustomGui(dlg, id, pluginid, name, flags, minw, minh, settings); });
	}
	C4DGadget* AddStaticText(CDialog* dlg, Int32 id, Int32 flags, Int32 initw, Int32 inith, const String& text, Int32 borderstyle) override
	{
		return Guarded("GuiService::AddStaticText", static_cast<C4DGadget*>(nullptr),
			[&] { return _impl.AddStaticText(dlg, id, flags, initw, inith, text, borderstyle); });
	}
	C4DGadget* AddEditNumberArrows(CDialog* dlg, Int32 id, Int32 flags, Int32 initw, Int32 inith) override
	{
		return Guarded("GuiService::AddEditNumberArrows", static_cast<C4DGadget*>(nullptr),
			[&] { return _impl.AddEditNumberArrows(dlg, id, flags, initw, inith); });
	}
	Bool SetFloat(CDialog* dlg, Int32 id, Float value, Float min, Float max, Float step, Int32 format, Float min2, Float max2, Bool quadscale, Int32 tristate) override
	{
		return Guarded("GuiService::SetFloat", false,
			[&] { return _impl.SetFloat(dlg, id, value, min, max, step, format, min2, max2, quadscale, tristate); });
	}
	Bool SetDefaultColor(CDialog* dlg, C4DGadget* gadget, Int32 colorid, const Vector& color) override
	{
		return Guarded("GuiService::SetDefaultColor", false, [&] { return _impl.SetDefaultColor(dlg, gadget, colorid, color); });
	}
	Bool SetTitle(CDialog* dlg, const String& title) override
	{
		return Guarded("GuiService::SetTitle", false, [&] { return _impl.SetTitle(dlg, title); });
	}
	// 0 after a throw, which cannot be told from a dialog whose id is 0.
	Int32 GetId(CDialog* dlg) override { return Guarded("GuiService::GetId", Int32(0), [&] { return _impl.GetId(dlg); }); }
	Bool SendParentMessage(CDialog* dlg, const BaseContainer& msg, Bool flag) override
	{
		return Guarded("GuiService::SendParentMessage", false, [&] { return _impl.SendParentMessage(dlg, msg, flag); });
	}
	Bool Open(CDialog* dlg, Int32 type, Int32 pluginid, Int32 xpos, Int32 ypos, Int32 defaultw, Int32 defaulth, Int32 subid, Int32 flags) override
	{
		return Guarded("GuiService::Open", false,
			[&] { return _impl.Open(dlg, type, pluginid, xpos, ypos, defaultw, defaulth, subid, flags); });
	}
	Bool Close(CDialog* dlg) override { return Guarded("GuiService::Close", false, [&] { return _impl.Close(dlg); }); }
	Bool IsOpen(CDialog* dlg) override { return Guarded("GuiService::IsOpen", false, [&] { return _impl.IsOpen(dlg); }); }

	CUserArea* CreateUserArea(GeUserArea* owner) override
	{
		return Guarded("GuiService::CreateUserArea", static_cast<CUserArea*>(nullptr), [&] { return _impl.CreateUserArea(owner); });
	}
	void DestroyUserArea(CUserArea* ua) override { GuardedVoid("GuiService::DestroyUserArea", [&] { _impl.DestroyUserArea(ua); }); }
	Int32 GetWidth(CUserArea* ua) override { return Guarded("GuiService::GetWidth", Int32(0), [&] { return _impl.GetWidth(ua); }); }
	Int32 GetHeight(CUserArea* ua) override { return Guarded("GuiService::GetHeight", Int32(0), [&] { return _impl.GetHeight(ua); }); }
	Int32 GetUserAreaId(CUserArea* ua) override
	{
		return Guarded("GuiService::GetUserAreaId", Int32(0), [&] { return _impl.GetUserAreaId(ua); });
	}
	void OffScreenOn(CUserArea* ua) override { GuardedVoid("GuiService::OffScreenOn", [&] { _impl.OffScreenOn(ua); }); }
	// Drawing entries answer nothing. A throw leaves the drawing as far as the implementation got
	// and writes one console line per failing call, so a loop that draws many shapes can write
	// many lines.
	void DrawSetPen(CUserArea* ua, const Vector& color) override
	{
		GuardedVoid("GuiService::DrawSetPen", [&] { _impl.DrawSetPen(ua, color); });
	}
	void DrawRectangle(CUserArea* ua, Int32 x1, Int32 y1, Int32 x2, Int32 y2) override
	{
		GuardedVoid("GuiService::DrawRectangle", [&] { _impl.DrawRectangle(ua, x1, y1, x2, y2); });
	}
	void DrawEllipseFill(CUserArea* ua, const Vec2& center, const Vec2& radius) override
	{
		GuardedVoid("GuiService::DrawEllipseFill", [&] { _impl.DrawEllipseFill(ua, center, radius); });
	}
	void DrawText(CUserArea* ua, const String& text, Int32 x, Int32 y, Int32 flags) override
	{
		GuardedVoid("GuiService::DrawText", [&] { _impl.DrawText(ua, text, x, y, flags); });
	}
	void Redraw(CUserArea* ua, Bool threaded) override { GuardedVoid("GuiService::Redraw", [&] { _impl.Redraw(ua, threaded); }); }
	void SetTimer(CUserArea* ua, Int32 ms) override { GuardedVoid("GuiService::SetTimer", [&] { _impl.SetTimer(ua, ms); }); }
	// x and y are the caller's pointers and are not restored on a throw; false is then the answer.
	Bool Global2Local(CUserArea* ua, Int32* x, Int32* y) override
	{
		return Guarded("GuiService::Global2Local", false, [&] { return _impl.Global2Local(ua, x, y); });
	}
	Bool UserAreaSendParentMessage(CUserArea* ua, const BaseContainer& msg) override
	{
		return Guarded("GuiService::UserAreaSendParentMessage", false, [&] { return _impl.UserAreaSendParentMessage(ua, msg); });
	}

	// Width and height answer 0 after a throw, so a layout built from them sees an empty dialog.
	Int32 GetDialogWidth(CDialog* dlg) override
	{
		return Guarded("GuiService::GetDialogWidth", Int32(0), [&] { return _impl.GetDialogWidth(dlg); });
	}
	Int32 GetDialogHeight(CDialog* dlg) override
	{
		return Guarded("GuiService::GetDialogHeight", Int32(0), [&] { return _impl.GetDialogHeight(dlg); });
	}
	void RedrawDialog(CDialog* dlg) override { GuardedVoid("GuiService::RedrawDialog", [&] { _impl.RedrawDialog(dlg); }); }
	Int32 GetCustomGuiInfo(const BasePlugin* plugin) override
	{
		return Guarded("GuiService::GetCustomGuiInfo", Int32(0), [&] { return _impl.GetCustomGuiInfo(plugin); });
	}

private:
	Impl& _impl;
};

// Both lookups answer null after a throw. The id goes to the implementation by reference, as
// given.
template <typename Impl>
class GuardedTypedService final : public TypedService
{
public:
	explicit GuardedTypedService(Impl& impl) : _impl(impl) {}
	const voduv::DataTypeImpl* FindDataType(const voduv::Id& id) override
	{
		return Guarded("TypedService::FindDataType", static_cast<const voduv::DataTypeImpl*>(nullptr), [&] { return _impl.FindDataType(id); });
	}
	const voduv::DataTypeImpl* GetEmptyDataType() override
	{
		return Guarded("TypedService::GetEmptyDataType", static_cast<const voduv::DataTypeImpl*>(nullptr), [&] { return _impl.GetEmptyDataType(); });
	}

private:
	Impl& _impl;
};

template <typename Impl>
class GuardedObjectService final : public ObjectService
{
public:
	explicit GuardedObjectService(Impl& impl) : _impl(impl) {}
	// Null after a throw, so no class object is made for entity.
	voduv::ClassInterface* AllocClass(const voduv::EntityBase& entity, const void* context, Int32 kind) override
	{
		return Guarded("ObjectService::AllocClass", static_cast<voduv::ClassInterface*>(nullptr),
			[&] { return _impl.AllocClass(entity, context, kind); });
	}
	// entity is passed by non-const reference, so on a throw it stays as the implementation left
	// it, and the answer is false.
	Bool ResolveEntity(voduv::EntityBase& entity) override
	{
		return Guarded("ObjectService::ResolveEntity", false, [&] { return _impl.ResolveEntity(entity); });
	}

private:
	Impl& _impl;
};
} // namespace host
