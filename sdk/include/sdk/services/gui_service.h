// Seam: dialogs, gadgets and user areas.
#pragma once
#include "sdk/string.h"
#include "sdk/types.h"

class BaseContainer;
class BasePlugin;
class CDialog;    // host dialog
class CUserArea;  // host user area
class C4DGadget;  // host gadget
class GeDialog;
class GeUserArea;

class GuiService
{
public:
	virtual ~GuiService() = default;

	// Dialogs. A dialog handle belongs to exactly one GeDialog (its owner).
	virtual CDialog* CreateDialog(GeDialog* owner) = 0;
	virtual void DestroyDialog(CDialog* dlg) = 0;
	virtual GeDialog* GetDialogOwner(CDialog* dlg) = 0;
	virtual Bool GroupBegin(CDialog* dlg, Int32 id, Int32 flags, Int32 cols, Int32 rows, const String& title, Int32 groupflags, Int32 initw, Int32 inith) = 0;
	virtual Bool GroupSpace(CDialog* dlg, Int32 spacex, Int32 spacey) = 0;
	virtual Bool GroupEnd(CDialog* dlg) = 0;
	virtual C4DGadget* AddUserArea(CDialog* dlg, Int32 id, Int32 flags, Int32 initw, Int32 inith) = 0;
	virtual Bool AttachUserArea(CDialog* dlg, CUserArea* ua, C4DGadget* gadget, Int32 userareaflags) = 0;
	// The custom GUI object of the gadget (for the gradient GUI 1000480: a GradientCustomGui*), or null.
	virtual void* AddCustomGui(CDialog* dlg, Int32 id, Int32 pluginid, const String& name, Int32 flags, Int32 minw, Int32 minh, const BaseContainer& settings) = 0;
	virtual C4DGadget* AddStaticText(CDialog* dlg, Int32 id, Int32 flags, Int32 initw, Int32 inith, const String& text, Int32 borderstyle) = 0;
	virtual C4DGadget* AddEditNumberArrows(CDialog* dlg, Int32 id, Int32 flags, Int32 initw, Int32 inith) = 0;
	virtual Bool SetFloat(CDialog* dlg, Int32 id, Float value, Float min, Float max, Float step, Int32 format, Float min2, Float max2, Bool quadscale, Int32 tristate) = 0;
	virtual Bool SetDefaultColor(CDialog* dlg, C4DGadget* gadget, Int32 colorid, const Vector& color) = 0;
	virtual Bool SetTitle(CDialog* dlg, const String& title) = 0;
	// The dialog's gadget id in its parent (0 for a top-level dialog).
	virtual Int32 GetId(CDialog* dlg) = 0;
	virtual Bool SendParentMessage(CDialog* dlg, const BaseContainer& msg, Bool flag) = 0;
	virtual Bool Open(CDialog* dlg, Int32 type, Int32 pluginid, Int32 xpos, Int32 ypos, Int32 defaultw, Int32 defaulth, Int32 subid, Int32 flags) = 0;
	// Closes an open dialog: its DestroyWindow runs. False when it was not open.
	virtual Bool Close(CDialog* dlg) = 0;
	virtual Bool IsOpen(CDialog* dlg) = 0;

	// User areas.
	virtual CUserArea* CreateUserArea(GeUserArea* owner) = 0;
	virtual void DestroyUserArea(CUserArea* ua) = 0;
	virtual Int32 GetWidth(CUserArea* ua) = 0;
	virtual Int32 GetHeight(CUserArea* ua) = 0;
	virtual Int32 GetUserAreaId(CUserArea* ua) = 0;
	virtual void OffScreenOn(CUserArea* ua) = 0;
	virtual void DrawSetPen(CUserArea* ua, const Vector& color) = 0;
	virtual void DrawRectangle(CUserArea* ua, Int32 x1, Int32 y1, Int32 x2, Int32 y2) = 0;
	virtual void DrawEllipseFill(CUserArea* ua, const Vec2& center, const Vec2& radius) = 0;
	virtual void DrawText(CUserArea* ua, const String& text, Int32 x, Int32 y, Int32 flags) = 0;
	virtual void Redraw(CUserArea* ua, Bool threaded) = 0;
	virtual void SetTimer(CUserArea* ua, Int32 ms) = 0;
	virtual Bool Global2Local(CUserArea* ua, Int32* x, Int32* y) = 0;
	virtual Bool UserAreaSendParentMessage(CUserArea* ua, const BaseContainer& msg) = 0;

	// The size of a dialog's content as last laid out (0 before its first layout).
	virtual Int32 GetDialogWidth(CDialog* dlg) { (void)dlg; return 0; }
	virtual Int32 GetDialogHeight(CDialog* dlg) { (void)dlg; return 0; }
	// Asks every user area of a dialog for a redraw.
	virtual void RedrawDialog(CDialog* dlg) { (void)dlg; }
	// The registration info word of a custom GUI plug-in record (0 when unknown).
	virtual Int32 GetCustomGuiInfo(const BasePlugin* plugin) { (void)plugin; return 0; }
};
