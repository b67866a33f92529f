// Client side of the host gradient library. Every call goes through the bound host table; with no
// gradient library (or no host bound) each call answers its "nothing there" result instead.
#include "sdk/gradient.h"
#include "sdk/host_table.h"

namespace
{
GradientService* Library()
{
	const HostTable* host = sdk::Host();
	return host ? host->gradient : nullptr;
}

INITRENDERRESULT ToInitRenderResult(Int32 code)
{
	switch (code)
	{
	case static_cast<Int32>(INITRENDERRESULT::OK):
		return INITRENDERRESULT::OK;
	case static_cast<Int32>(INITRENDERRESULT::OUTOFMEMORY):
		return INITRENDERRESULT::OUTOFMEMORY;
	case static_cast<Int32>(INITRENDERRESULT::ASSETMISSING):
		return INITRENDERRESULT::ASSETMISSING;
	default:
		return INITRENDERRESULT::UNKNOWNERROR;
	}
}
} // namespace

Gradient* Gradient::Alloc()
{
	GradientService* lib = Library();
	return lib ? lib->Alloc() : nullptr;
}

void Gradient::Free(Gradient*& g)
{
	if (!g)
		return;
	// Without the library the gradient cannot be returned; the pointer is dropped all the same so it
	// is never used again.
	if (GradientService* lib = Library())
		lib->Free(g);
	g = nullptr;
}

Int32 Gradient::InsertKnot(const GradientKnot& knot)
{
	GradientService* lib = Library();
	return lib ? lib->InsertKnot(this, knot) : -1;
}

void Gradient::FlushKnots()
{
	if (GradientService* lib = Library())
		lib->FlushKnots(this);
}

Int32 Gradient::GetKnotCount() const
{
	GradientService* lib = Library();
	return lib ? lib->GetKnotCount(this) : 0;
}

GradientKnot Gradient::GetKnot(Int32 index) const
{
	GradientKnot knot;
	GradientKnot found;
	if (GradientService* lib = Library(); lib && lib->GetKnot(this, index, &found))
		knot = found;
	return knot;
}

Bool Gradient::CopyTo(Gradient* dst) const
{
	GradientService* lib = Library();
	return lib && dst ? lib->CopyTo(this, dst) : false;
}

INITRENDERRESULT Gradient::InitRender(const InitRenderStruct& irs)
{
	GradientService* lib = Library();
	return lib ? ToInitRenderResult(lib->InitRender(this, irs)) : INITRENDERRESULT::UNKNOWNERROR;
}

Vector Gradient::CalcGradientPixel(Float pos)
{
	GradientService* lib = Library();
	return lib ? lib->CalcGradientPixel(this, pos) : Vector();
}

void Gradient::FreeRender()
{
	if (GradientService* lib = Library())
		lib->FreeRender(this);
}

Bool GradientCustomGui::SetGradient(Gradient* g)
{
	GradientService* lib = Library();
	return lib ? lib->GuiSetGradient(this, g) : false;
}

Gradient* GradientCustomGui::GetGradient()
{
	GradientService* lib = Library();
	return lib ? lib->GuiGetGradient(this) : nullptr;
}
