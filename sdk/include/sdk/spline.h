// Host spline curves. With the spline library missing, Alloc gives null.
#pragma once
#include "sdk/types.h"

struct CustomSplineKnot
{
	Vector vPos;
	Vector vTangentLeft;
	Vector vTangentRight;
	Int32 lFlagsSettings = 0;
	Int32 interpol = 0;
};

class SplineData
{
public:
	SplineData() = delete;
	static SplineData* Alloc();
	static void Free(SplineData*& s);

	Bool SetRange(Float xmin, Float xmax, Float xsteps, Float ymin, Float ymax, Float ysteps);
	Int32 GetKnotCount() const;
	// The knot record, editable in place; null for an index out of range.
	CustomSplineKnot* GetKnot(Int32 index);
	// The curve evaluated at t (x = t); y is its value.
	Vector GetPoint(Float t) const;
	// Copies range, knots and tangents into dst.
	Bool CopyTo(SplineData* dst) const;
	Int32 InsertKnot(Float x, Float y);
	// The library's preset: rebuild the curve with knotCount knots (table entry at byte 312).
	Bool SetKnotPreset(Int32 knotCount);
	// The whole-curve operation that follows a preset (table entry at byte 368).
	void SortKnots();
};
