// The records behind dialog and user-area handles: the lists of live and dead ones, and the release
// of the dead ones once no plug-in code is running any more.
#include "host/gui/gui_internal.h"

#include "host/core/host.h"

namespace host
{
namespace gui_detail
{
std::vector<Dialog*> g_dialogs;
std::vector<UserArea*> g_areas;
std::vector<Dialog*> g_zorder;
std::vector<Dialog*> g_panels;
std::vector<Dialog*> g_deadDialogs;
std::vector<UserArea*> g_deadAreas;
int g_callDepth = 0;

namespace
{
// Handles live on the host allocator (see NewHostObject in gui_service.cpp).
template <typename T>
void DeleteHostObject(T* p)
{
	p->~T();
	GetMemoryService().Free(p);
}
} // namespace

void Reap()
{
	// Freeing a handle calls no plug-in code, so these lists cannot grow while they are emptied.
	for (Dialog* d : g_deadDialogs)
		DeleteHostObject(d);
	g_deadDialogs.clear();
	for (UserArea* a : g_deadAreas)
		DeleteHostObject(a);
	g_deadAreas.clear();
}
} // namespace gui_detail

GuiCallScope::GuiCallScope() { ++gui_detail::g_callDepth; }

GuiCallScope::~GuiCallScope()
{
	if (--gui_detail::g_callDepth == 0)
		gui_detail::Reap();
}
} // namespace host
