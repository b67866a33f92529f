// Seam: the host gradient library and its gradient GUI gadget.
#pragma once
#include "sdk/types.h"

// Abstract interface to the host's gradient library and its gradient gadget; the gradient types
// are only declared here, so a module works with gradients solely through pointers the host hands
// out and takes back.
class Gradient;
struct GradientKnot;
struct InitRenderStruct;
class GradientCustomGui;

// Reached through HostTable::gradient, which is null when the gradient library is missing, so
// callers check that pointer before any call.
class GradientService
{
public:
	virtual ~GradientService() = default;
	virtual Gradient* Alloc() = 0;
	virtual void Free(Gradient* g) = 0;
	virtual Int32 InsertKnot(Gradient* g, const GradientKnot& knot) = 0;
	virtual void FlushKnots(Gradient* g) = 0;
	virtual Int32 GetKnotCount(const Gradient* g) = 0;
	virtual Bool GetKnot(const Gradient* g, Int32 index, GradientKnot* out) = 0;
	virtual Bool CopyTo(const Gradient* src, Gradient* dst) = 0;
	// 0 on success, a negative error code otherwise.
	virtual Int32 InitRender(Gradient* g, const InitRenderStruct& irs) = 0;
	virtual Vector CalcGradientPixel(Gradient* g, Float pos) = 0;
	virtual void FreeRender(Gradient* g) = 0;
	virtual Bool GuiSetGradient(GradientCustomGui* gui, Gradient* g) = 0;
	virtual Gradient* GuiGetGradient(GradientCustomGui* gui) = 0;
};
