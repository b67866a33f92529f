// The host gradient library and the gradient GUI gadget (custom GUI 1000480).
#pragma once
#include <cstdint>
#include "sdk/gradient.h"

namespace host
{
// The gradient GUI works on a copy of the gradient it is given (host choice).
GradientCustomGui* CreateGradientGui();
void DestroyGradientGui(GradientCustomGui* gui);
// The gradient shown in the gadget (owned by the gadget); null when none was set.
Gradient* GradientGuiGradient(GradientCustomGui* gui);
// An edit in the gadget: adds a knot at pos with colour (r, g, b). False without a gradient.
bool GradientGuiAddKnot(GradientCustomGui* gui, Float pos, const Vector& color);
int64_t LiveGradientCount();
int64_t LiveSplineCount();
} // namespace host
