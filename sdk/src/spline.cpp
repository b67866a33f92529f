// Client side of the host spline-curve library: each call goes through the host's function table.
// With no spline library (or an empty entry) each call answers its "nothing there" result.
#include "sdk/spline.h"
#include "sdk/host_table.h"

namespace
{
const SplineLibraryTable* Library()
{
	const HostTable* host = sdk::Host();
	return host ? host->spline : nullptr;
}
} // namespace

SplineData* SplineData::Alloc()
{
	const SplineLibraryTable* lib = Library();
	return lib && lib->Alloc ? lib->Alloc() : nullptr;
}

void SplineData::Free(SplineData*& s)
{
	if (!s)
		return;
	// Without the library the curve cannot be returned; the pointer is dropped all the same.
	if (const SplineLibraryTable* lib = Library(); lib && lib->Free)
		lib->Free(s);
	s = nullptr;
}

Bool SplineData::SetRange(Float xmin, Float xmax, Float xsteps, Float ymin, Float ymax, Float ysteps)
{
	const SplineLibraryTable* lib = Library();
	return lib && lib->SetRange ? lib->SetRange(this, xmin, xmax, xsteps, ymin, ymax, ysteps) : false;
}

Int32 SplineData::GetKnotCount() const
{
	const SplineLibraryTable* lib = Library();
	return lib && lib->GetKnotCount ? lib->GetKnotCount(this) : 0;
}

CustomSplineKnot* SplineData::GetKnot(Int32 index)
{
	const SplineLibraryTable* lib = Library();
	return lib && lib->GetKnot ? lib->GetKnot(this, index) : nullptr;
}

Vector SplineData::GetPoint(Float t) const
{
	const SplineLibraryTable* lib = Library();
	return lib && lib->GetPoint ? lib->GetPoint(this, t) : Vector(t, 0.0, 0.0);
}

Bool SplineData::CopyTo(SplineData* dst) const
{
	const SplineLibraryTable* lib = Library();
	return lib && lib->CopyTo && dst ? lib->CopyTo(this, dst) : false;
}

Int32 SplineData::InsertKnot(Float x, Float y)
{
	const SplineLibraryTable* lib = Library();
	return lib && lib->InsertKnot ? lib->InsertKnot(this, x, y) : -1;
}

Bool SplineData::SetKnotPreset(Int32 knotCount)
{
	const SplineLibraryTable* lib = Library();
	return lib && lib->SetKnotPreset ? lib->SetKnotPreset(this, knotCount) : false;
}

void SplineData::SortKnots()
{
	const SplineLibraryTable* lib = Library();
	if (lib && lib->SortKnots)
		lib->SortKnots(this);
}
