// Seam: the host spline-curve library. A plain function table with a fixed layout, because the
// module reaches two of its entries by their byte offsets (312 and 368).
#pragma once
#include <cstddef>
#include "sdk/types.h"

class SplineData;
struct CustomSplineKnot;

struct SplineLibraryTable
{
	Int32 version;
	Int32 size;
	SplineData* (*Alloc)();
	void (*Free)(SplineData* s);
	Bool (*SetRange)(SplineData* s, Float xmin, Float xmax, Float xsteps, Float ymin, Float ymax, Float ysteps);
	Int32 (*GetKnotCount)(const SplineData* s);
	CustomSplineKnot* (*GetKnot)(SplineData* s, Int32 index);
	Vector (*GetPoint)(const SplineData* s, Float t);
	// Copies range, knots and tangents of src into dst (dst keeps its identity).
	Bool (*CopyTo)(const SplineData* src, SplineData* dst);
	// Inserts a knot at (x, y) with flat tangents; its index, or -1.
	Int32 (*InsertKnot)(SplineData* s, Float x, Float y);
	void* reserved1[30];
	// Offset 312: rebuilds the curve with the given number of evenly spaced knots.
	Bool (*SetKnotPreset)(SplineData* s, Int32 knotCount);
	void* reserved2[6];
	// Offset 368: sorts the knots by x (the whole-curve operation that follows a preset).
	void (*SortKnots)(SplineData* s);
	void* reserved3[4];
};

static_assert(offsetof(SplineLibraryTable, SetKnotPreset) == 312, "preset entry at byte 312");
static_assert(offsetof(SplineLibraryTable, SortKnots) == 368, "whole-curve entry at byte 368");
