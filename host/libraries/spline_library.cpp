// The host spline-curve library: y as a function of x over a range, through knots with tangents.
//
// Between two neighbouring knots (in x order) the curve is the cubic Bezier segment with control
// points P0 = knot a, P1 = a + a's right tangent, P2 = b + b's left tangent, P3 = knot b. The
// control points' x is kept inside [a.x, b.x] so the segment stays a function of x; the segment's
// parameter for a given x is found by bisection. Curves live on the host allocator.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "host/libraries/gradient_library.h"
#include "host/core/guard.h"
#include "host/core/host.h"
#include "sdk/spline.h"

namespace host
{
namespace
{
// Bounds every knot list, whatever a preset or an insert asks for.
constexpr Int32 kMaxSplineKnots = 4096;

struct SplineCurve
{
	Float xmin = 0.0, xmax = 1.0, xsteps = 0.1;
	Float ymin = 0.0, ymax = 1.0, ysteps = 0.1;
	std::vector<CustomSplineKnot> knots;
};

int64_t g_liveSplines = 0;

SplineCurve* Curve(SplineData* s) { return reinterpret_cast<SplineCurve*>(s); }
const SplineCurve* Curve(const SplineData* s) { return reinterpret_cast<const SplineCurve*>(s); }

// A strict weak order on x that puts NaN last, so sorting never meets an inconsistent comparison.
bool LessX(const CustomSplineKnot& a, const CustomSplineKnot& b)
{
	if (std::isnan(a.vPos.x))
		return false;
	if (std::isnan(b.vPos.x))
		return true;
	return a.vPos.x < b.vPos.x;
}

bool Finite(Float v) { return std::isfinite(v); }

Float CubicBezier(Float p0, Float p1, Float p2, Float p3, Float u)
{
	const Float v = 1.0 - u;
	return v * v * v * p0 + 3.0 * v * v * u * p1 + 3.0 * v * u * u * p2 + u * u * u * p3;
}

// y of the segment a -> b at x, with a.x <= x < b.x.
Float SegmentY(const CustomSplineKnot& a, const CustomSplineKnot& b, Float x)
{
	const Float x0 = a.vPos.x, x3 = b.vPos.x;
	const Float x1 = std::clamp(x0 + a.vTangentRight.x, x0, x3);
	const Float x2 = std::clamp(x3 + b.vTangentLeft.x, x0, x3);
	// x(0) = x0 <= x <= x3 = x(1): keeping x(lo) <= x <= x(hi) converges on a solution even where
	// x(u) is not monotonic.
	Float lo = 0.0, hi = 1.0;
	for (int i = 0; i < 60; ++i)
	{
		const Float mid = 0.5 * (lo + hi);
		if (CubicBezier(x0, x1, x2, x3, mid) < x)
			lo = mid;
		else
			hi = mid;
	}
	const Float u = 0.5 * (lo + hi);
	return CubicBezier(a.vPos.y, a.vPos.y + a.vTangentRight.y, b.vPos.y + b.vTangentLeft.y, b.vPos.y, u);
}

SplineData* Alloc()
{
	void* mem = GetMemoryService().Alloc(static_cast<Int>(sizeof(SplineCurve)), false, __FILE__, __LINE__, "SplineData");
	if (!mem)
		return nullptr;
	++g_liveSplines;
	return reinterpret_cast<SplineData*>(::new (mem) SplineCurve());
}

void Free(SplineData* s)
{
	if (!s)
		return;
	Curve(s)->~SplineCurve();
	GetMemoryService().Free(s);
	--g_liveSplines;
}

Bool SetRange(SplineData* s, Float xmin, Float xmax, Float xsteps, Float ymin, Float ymax, Float ysteps)
{
	if (!s)
		return false;
	const bool ok = Finite(xmin) && Finite(xmax) && Finite(ymin) && Finite(ymax) && Finite(xsteps) &&
		Finite(ysteps) && xmin < xmax && ymin < ymax && xsteps > 0.0 && ysteps > 0.0;
	if (!ok)
		return false;
	SplineCurve* c = Curve(s);
	c->xmin = xmin, c->xmax = xmax, c->xsteps = xsteps;
	c->ymin = ymin, c->ymax = ymax, c->ysteps = ysteps;
	return true;
}

Int32 GetKnotCount(const SplineData* s) { return s ? static_cast<Int32>(Curve(s)->knots.size()) : 0; }

CustomSplineKnot* GetKnot(SplineData* s, Int32 index)
{
	if (!s || index < 0 || static_cast<size_t>(index) >= Curve(s)->knots.size())
		return nullptr;
	return &Curve(s)->knots[static_cast<size_t>(index)];
}

Vector GetPoint(const SplineData* s, Float t)
{
	if (!s)
		return Vector(t, 0.0, 0.0);
	// Knots are edited in place by their owners, so the stored order is not trusted: evaluate over the
	// finite knots in x order.
	// Out of memory answers (t, 0, 0) through the table's guard.
	std::vector<const CustomSplineKnot*> k;
	k.reserve(Curve(s)->knots.size());
	for (const CustomSplineKnot& e : Curve(s)->knots)
		if (Finite(e.vPos.x) && Finite(e.vPos.y))
			k.push_back(&e);
	if (k.empty())
		return Vector(t, 0.0, 0.0);
	std::stable_sort(k.begin(), k.end(), [](const CustomSplineKnot* a, const CustomSplineKnot* b) { return LessX(*a, *b); });
	if (!(t > k.front()->vPos.x)) // also a NaN t
		return Vector(t, k.front()->vPos.y, 0.0);
	if (t >= k.back()->vPos.x)
		return Vector(t, k.back()->vPos.y, 0.0);
	const auto right = std::upper_bound(k.begin(), k.end(), t, [](Float x, const CustomSplineKnot* e) { return x < e->vPos.x; });
	return Vector(t, SegmentY(**(right - 1), **right, t), 0.0);
}

Bool CopyTo(const SplineData* src, SplineData* dst)
{
	if (!src || !dst)
		return false;
	if (src == dst)
		return true;
	// Out of memory answers false through the table's guard.
	*Curve(dst) = *Curve(src);
	return true;
}

Int32 InsertKnot(SplineData* s, Float x, Float y)
{
	if (!s || !Finite(x) || !Finite(y))
		return -1;
	auto& knots = Curve(s)->knots;
	if (knots.size() >= static_cast<size_t>(kMaxSplineKnots))
		return -1;
	// Before the first knot to the right, which keeps a sorted curve sorted and works on any order.
	auto at = std::find_if(knots.begin(), knots.end(), [x](const CustomSplineKnot& e) { return e.vPos.x > x; });
	CustomSplineKnot knot;
	knot.vPos = Vector(x, y, 0.0);
	// Out of memory answers -1 through the table's guard.
	const auto inserted = knots.insert(at, knot);
	return static_cast<Int32>(inserted - knots.begin());
}

// n knots evenly spaced on the straight line from (xmin, ymin) to (xmax, ymax); each tangent runs
// along the line for a third of the knot spacing, so the curve is exactly that line.
Bool SetKnotPreset(SplineData* s, Int32 knotCount)
{
	if (!s || knotCount < 2 || knotCount > kMaxSplineKnots)
		return false;
	SplineCurve* c = Curve(s);
	const Float dx = (c->xmax - c->xmin) / (knotCount - 1);
	const Float dy = (c->ymax - c->ymin) / (knotCount - 1);
	const Vector tangent(dx / 3.0, dy / 3.0, 0.0);
	// Out of memory answers false through the table's guard, and the curve stays as it was.
	std::vector<CustomSplineKnot> knots(static_cast<size_t>(knotCount));
	for (Int32 i = 0; i < knotCount; ++i)
	{
		CustomSplineKnot& k = knots[static_cast<size_t>(i)];
		// The last knot is placed exactly on the range's corner, free of rounding.
		k.vPos = i == knotCount - 1 ? Vector(c->xmax, c->ymax, 0.0) : Vector(c->xmin + dx * i, c->ymin + dy * i, 0.0);
		k.vTangentLeft = Vector() - tangent;
		k.vTangentRight = tangent;
	}
	c->knots.swap(knots);
	return true;
}

// The whole-curve operation: orders the knots by x (stable; NaN positions last).
void SortKnots(SplineData* s)
{
	if (s)
		std::stable_sort(Curve(s)->knots.begin(), Curve(s)->knots.end(), LessX);
}

// Every entry runs through the guard: a function that runs out of memory or throws answers as a
// failed call (host/core/guarded_services.h).
SplineLibraryTable MakeTable()
{
	SplineLibraryTable t{};
	t.version = 1;
	t.size = static_cast<Int32>(sizeof(SplineLibraryTable));
	t.Alloc = [] { return Guarded("SplineLibraryTable::Alloc", static_cast<SplineData*>(nullptr), [] { return Alloc(); }); };
	t.Free = [](SplineData* s) { GuardedVoid("SplineLibraryTable::Free", [&] { Free(s); }); };
	t.SetRange = [](SplineData* s, Float xmin, Float xmax, Float xsteps, Float ymin, Float ymax, Float ysteps) {
		return Guarded("SplineLibraryTable::SetRange", false, [&] { return SetRange(s, xmin, xmax, xsteps, ymin, ymax, ysteps); });
	};
	t.GetKnotCount = [](const SplineData* s) { return Guarded("SplineLibraryTable::GetKnotCount", Int32(0), [&] { return GetKnotCount(s); }); };
	t.GetKnot = [](SplineData* s, Int32 index) {
		return Guarded("SplineLibraryTable::GetKnot", static_cast<CustomSplineKnot*>(nullptr), [&] { return GetKnot(s, index); });
	};
	// Failing, the curve answers as one without knots.
	t.GetPoint = [](const SplineData* s, Float x) { return Guarded("SplineLibraryTable::GetPoint", Vector(x, 0.0, 0.0), [&] { return GetPoint(s, x); }); };
	t.CopyTo = [](const SplineData* src, SplineData* dst) { return Guarded("SplineLibraryTable::CopyTo", false, [&] { return CopyTo(src, dst); }); };
	t.InsertKnot = [](SplineData* s, Float x, Float y) { return Guarded("SplineLibraryTable::InsertKnot", Int32(-1), [&] { return InsertKnot(s, x, y); }); };
	t.SetKnotPreset = [](SplineData* s, Int32 knotCount) {
		return Guarded("SplineLibraryTable::SetKnotPreset", false, [&] { return SetKnotPreset(s, knotCount); });
	};
	t.SortKnots = [](SplineData* s) { GuardedVoid("SplineLibraryTable::SortKnots", [&] { SortKnots(s); }); };
	return t;
}
} // namespace

const SplineLibraryTable& GetSplineLibrary()
{
	static const SplineLibraryTable table = MakeTable();
	return table;
}

int64_t LiveSplineCount() { return g_liveSplines; }
} // namespace host
