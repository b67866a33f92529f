// The windows on the screen: top-level dialogs that modules open, and panels, dialogs embedded in
// a host view. Placement, stacking and closing follow host/README.md ("Screen and windows").
#pragma once
#include <functional>
#include "sdk/dialog.h"

namespace host
{
// Closes an open dialog (DestroyWindow runs); false when it was not open.
bool CloseDialog(CDialog* dlg);
// Closes every open top-level dialog.
void CloseAllDialogs();

// Panels. ShowPanel lays dlg out as a panel of the given width at (x, y): CreateLayout, Init of
// its user areas, arrangement, InitValues of the dialog and of its user areas. The dialog's
// GetId answers gadgetId from then on, and its SendParentMessage calls onParentMessage. False
// when the dialog is gone, already shown, or its CreateLayout fails.
using ParentMessageHandler = std::function<bool(const BaseContainer& msg)>;
bool ShowPanel(CDialog* dlg, Int32 gadgetId, int x, int y, int width, ParentMessageHandler onParentMessage);
// Takes a panel off the screen (DestroyWindow runs when it was shown). The dialog stays alive.
void HidePanel(CDialog* dlg);
} // namespace host
