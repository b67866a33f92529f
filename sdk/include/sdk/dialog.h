// Dialogs, custom GUI dialogs and user areas. The host owns the window side (CDialog, CUserArea);
// these classes own their host handles and receive the host's calls through their virtual hooks.
#pragma once
#include "sdk/gedata.h"
#include "sdk/services/gui_service.h"
#include "sdk/string.h"
#include "sdk/types.h"

class BasePlugin;
class GeUserArea;

// Message and input ids.
constexpr Int32 BFM_ACTION = FourCC("bACT");
constexpr Int32 BFM_ACTION_ID = FourCC("meid");
constexpr Int32 BFM_ACTION_VALUE = FourCC("meva");
constexpr Int32 BFM_ACTION_RESET = FourCC("ares");
constexpr Int32 BFM_INPUT_DEVICE = FourCC("ipdv");
constexpr Int32 BFM_INPUT_MOUSE = FourCC("mous");
constexpr Int32 BFM_INPUT_CHANNEL = FourCC("ipca");
constexpr Int32 BFM_INPUT_X = FourCC("ipvx");
constexpr Int32 BFM_INPUT_Y = FourCC("ipvy");
constexpr Int32 BFM_INPUT_DOUBLECLICK = FourCC("ipdb");
constexpr Int32 BFM_TIMER_MESSAGE = FourCC("timr");
constexpr Int32 FORMAT_FLOAT = FourCC("frea");

enum : Int32
{
	BFM_INPUT_MOUSELEFT = 1,
	BFM_INPUT_MOUSERIGHT = 2,
	BFM_INPUT_MOUSEMIDDLE = 3,
};

// Layout flags.
enum : Int32
{
	BFV_FIT = 3,
	BFV_SCALEFIT = 7,
	BFH_LEFT = 8,
	BFH_SCALEFIT = 56,
};

enum class DLG_TYPE : Int32
{
	MODAL = 10,
	ASYNC = 20,
};

class GeDialog
{
public:
	GeDialog();
	virtual ~GeDialog();
	GeDialog(const GeDialog&) = delete;
	GeDialog& operator=(const GeDialog&) = delete;

	virtual Bool CreateLayout() { return true; }
	virtual Bool InitValues() { return true; }
	// The host default: false.
	virtual Bool Command(Int32 id, const BaseContainer& msg) { (void)id; (void)msg; return false; }
	// The host default: an action message (BFM_ACTION) becomes a Command call with its BFM_ACTION_ID.
	virtual Int32 Message(const BaseContainer& msg, BaseContainer& result);
	virtual Bool CoreMessage(Int32 id, const BaseContainer& msg) { (void)id; (void)msg; return true; }
	virtual Bool AskClose() { return false; }
	virtual void Timer(const BaseContainer& msg) { (void)msg; }
	// Called when the window goes away (closed by the user, by Close, or destroyed while open).
	virtual void DestroyWindow() {}

	Bool GroupBegin(Int32 id, Int32 flags, Int32 cols, Int32 rows, const String& title, Int32 groupflags, Int32 initw = 0, Int32 inith = 0);
	Bool GroupSpace(Int32 spacex, Int32 spacey);
	Bool GroupEnd();
	C4DGadget* AddUserArea(Int32 id, Int32 flags, Int32 initw = 0, Int32 inith = 0);
	Bool AttachUserArea(GeUserArea& ua, C4DGadget* gadget, Int32 userareaflags = 0);
	// The gadget's custom GUI object (for 1000480 a GradientCustomGui), or null.
	void* AddCustomGui(Int32 id, Int32 pluginid, const String& name, Int32 flags, Int32 minw, Int32 minh, const BaseContainer& settings);
	C4DGadget* AddStaticText(Int32 id, Int32 flags, Int32 initw, Int32 inith, const String& text, Int32 borderstyle);
	C4DGadget* AddEditNumberArrows(Int32 id, Int32 flags, Int32 initw = 80, Int32 inith = 0);
	Bool SetFloat(Int32 id, Float value, Float min, Float max, Float step, Int32 format, Float min2, Float max2, Bool quadscale, Int32 tristate);
	Bool SetDefaultColor(C4DGadget* gadget, Int32 colorid, const Vector& color);
	Bool SetTitle(const String& title);
	// This dialog's gadget id in its parent.
	Int32 GetId() const;
	// The host dialog handle; null when the host could not create one.
	CDialog* Get() const { return _dlg; }
	Bool SendParentMessage(const BaseContainer& msg, Bool flag = false);
	Bool Open(DLG_TYPE type, Int32 pluginid, Int32 xpos = -1, Int32 ypos = -1, Int32 defaultw = 0, Int32 defaulth = 0, Int32 subid = 0, Int32 flags = 0);
	Bool Close();
	Bool IsOpen() const;

private:
	CDialog* _dlg = nullptr;
};

class SubDialog : public GeDialog
{
};

// A custom GUI dialog: shows one parameter value.
class iCustomGui : public SubDialog
{
public:
	iCustomGui(const BaseContainer& settings, BasePlugin* plugin);
	virtual Bool SetData(const TriState<GeData>& tristate) { (void)tristate; return true; }
	virtual TriState<GeData> GetData() { return TriState<GeData>(); }
	virtual void SetLayoutMode(Int32 mode) { _layoutMode = mode; }
	virtual Int32 GetLayoutMode() const { return _layoutMode; }
	virtual Bool SupportLayoutSwitch() const { return false; }
	virtual void SetDefaultForResEdit() {}
	virtual void SetValueForResEdit(const GeData& data) { (void)data; }

protected:
	BasePlugin* _plugin;
	Int32 _layoutMode = 0;
};

// A custom GUI dialog whose layout switch follows bit 0 of its registration info word.
class iBaseCustomGui : public iCustomGui
{
public:
	iBaseCustomGui(const BaseContainer& settings, BasePlugin* plugin);
	Bool SupportLayoutSwitch() const override;
};

// Entries 1 to 12 of a custom GUI library table, as FillBaseCustomGui sets them. Each forwards to
// the iCustomGui behind the CDialog.
struct BaseCustomGuiFunctions
{
	Bool (*SetData)(CDialog* dlg, const TriState<GeData>& tristate);
	void (*GetData)(CDialog* dlg, TriState<GeData>* out);
	Int32 (*GetWidth)(CDialog* dlg);
	Int32 (*GetHeight)(CDialog* dlg);
	void (*Redraw)(CDialog* dlg);
	void (*SetLayoutMode)(CDialog* dlg, Int32 mode);
	Int32 (*GetLayoutMode)(CDialog* dlg);
	Bool (*SupportLayoutSwitch)(CDialog* dlg);
	void (*SetDefaultForResEdit)(CDialog* dlg);
	void (*SetValueForResEdit)(CDialog* dlg, const GeData& data);
	Bool (*InitValues)(CDialog* dlg);
	GeDialog* (*GetDialog)(CDialog* dlg);
};
static_assert(sizeof(BaseCustomGuiFunctions) == 12 * sizeof(void*), "twelve base entries");

class GeUserArea
{
public:
	GeUserArea();
	virtual ~GeUserArea();
	GeUserArea(const GeUserArea&) = delete;
	GeUserArea& operator=(const GeUserArea&) = delete;

	virtual Bool Init() { return true; }
	virtual Bool InitValues() { return true; }
	virtual Bool GetMinSize(Int32& w, Int32& h) { (void)w; (void)h; return false; }
	virtual void Sized(Int32 w, Int32 h) { (void)w; (void)h; }
	virtual void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer& msg) { (void)x1; (void)y1; (void)x2; (void)y2; (void)msg; }
	virtual Bool InputEvent(const BaseContainer& msg) { (void)msg; return false; }
	virtual void Timer(const BaseContainer& msg) { (void)msg; }
	virtual Int32 Message(const BaseContainer& msg, BaseContainer& result) { (void)msg; (void)result; return 0; }
	virtual Bool CoreMessage(Int32 id, const BaseContainer& msg) { (void)id; (void)msg; return true; }

	Int32 GetWidth() const;
	Int32 GetHeight() const;
	Int32 GetId() const;
	void OffScreenOn();
	void DrawSetPen(const Vector& color);
	void DrawRectangle(Int32 x1, Int32 y1, Int32 x2, Int32 y2);
	void DrawEllipseFill(const Vec2& center, const Vec2& radius);
	void DrawText(const String& text, Int32 x, Int32 y, Int32 flags = 0);
	void Redraw(Bool threaded = false);
	void SetTimer(Int32 ms);
	Bool Global2Local(Int32* x, Int32* y) const;
	Bool SendParentMessage(const BaseContainer& msg);
	CUserArea* Get() const { return _ua; }

private:
	CUserArea* _ua = nullptr;
};
