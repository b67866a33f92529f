// The host gradient library and its gradient GUI gadget.
//
// A gradient keeps its knots sorted by position (knots at the same position stay in the order they
// were inserted), so evaluation is a binary search and never needs a render-time copy. Gradients and
// gadgets live on the host allocator, so the allocator's leak count and fault injection see them.
#include "host/libraries/gradient_library.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "host/core/guarded_services.h"
#include "host/core/host.h"

namespace host
{
namespace
{
// Far beyond what a person edits by hand; keeps a runaway caller from growing a gradient forever.
constexpr size_t kMaxGradientKnots = 4096;

struct GradientData
{
	std::vector<GradientKnot> knots; // sorted by pos
};

struct GradientGuiData
{
	Gradient* shown = nullptr; // the gadget's own copy, owned
};

int64_t g_liveGradients = 0;

GradientData* Data(Gradient* g) { return reinterpret_cast<GradientData*>(g); }
const GradientData* Data(const Gradient* g) { return reinterpret_cast<const GradientData*>(g); }
GradientGuiData* GuiData(GradientCustomGui* gui) { return reinterpret_cast<GradientGuiData*>(gui); }

template <typename T>
T* NewHostObject(const char* file, int line, const char* className)
{
	void* mem = GetMemoryService().Alloc(static_cast<Int>(sizeof(T)), false, file, line, className);
	if (!mem)
		return nullptr;
	return ::new (mem) T();
}

template <typename T>
void DeleteHostObject(T* p)
{
	if (!p)
		return;
	p->~T();
	GetMemoryService().Free(p);
}

// Positions outside 0..1 mean nothing on a gradient, and a NaN position would leave the knot order
// undefined; a NaN bias would turn every colour of its segment into NaN.
GradientKnot Sanitised(const GradientKnot& k)
{
	GradientKnot s = k;
	s.pos = std::isnan(k.pos) ? 0.0 : std::clamp(k.pos, 0.0, 1.0);
	s.bias = std::isnan(k.bias) ? 0.5 : std::clamp(k.bias, 0.0, 1.0);
	return s;
}

Vector KnotColour(const GradientKnot& k) { return k.col * k.brightness; }

// Remaps the fraction f (0..1) between two knots so that f == bias lands on the blend midpoint:
// f' = f^(ln 0.5 / ln bias). Bias 0.5 leaves the blend linear; bias is kept off 0 and 1, where the
// exponent would be 0 or infinite.
Float BiasFraction(Float f, Float bias)
{
	const Float b = std::clamp(bias, 0.001, 0.999);
	if (b == 0.5)
		return f;
	return std::pow(f, std::log(0.5) / std::log(b));
}

Vector Evaluate(const std::vector<GradientKnot>& knots, Float pos)
{
	if (knots.empty())
		return Vector();
	if (!(pos > knots.front().pos)) // also a NaN position
		return KnotColour(knots.front());
	if (pos >= knots.back().pos)
		return KnotColour(knots.back());
	// front.pos < pos < back.pos, so right is neither the first knot nor past the end.
	const auto right = std::upper_bound(knots.begin(), knots.end(), pos,
		[](Float p, const GradientKnot& k) { return p < k.pos; });
	const auto left = right - 1;
	Float f = (pos - left->pos) / (right->pos - left->pos);
	// The knot at the start of a segment decides how the segment blends.
	switch (left->interpolation)
	{
	case GRADIENT_INTERPOLATION_NONE:
		return KnotColour(*left);
	case GRADIENT_INTERPOLATION_CUBICKNOT:
	case GRADIENT_INTERPOLATION_SMOOTHKNOT:
		f = BiasFraction(f, left->bias);
		f = f * f * (3.0 - 2.0 * f);
		break;
	default:
		f = BiasFraction(f, left->bias);
		break;
	}
	const Vector a = KnotColour(*left);
	return a + (KnotColour(*right) - a) * f;
}

class GradientLibrary final : public GradientService
{
public:
	Gradient* Alloc() override
	{
		GradientData* d = NewHostObject<GradientData>(__FILE__, __LINE__, "Gradient");
		if (!d)
			return nullptr;
		++g_liveGradients;
		return reinterpret_cast<Gradient*>(d);
	}

	void Free(Gradient* g) override
	{
		if (!g)
			return;
		DeleteHostObject(Data(g));
		--g_liveGradients;
	}

	Int32 InsertKnot(Gradient* g, const GradientKnot& knot) override
	{
		if (!g)
			return -1;
		auto& knots = Data(g)->knots;
		if (knots.size() >= kMaxGradientKnots)
			return -1;
		const GradientKnot k = Sanitised(knot);
		const auto at = std::upper_bound(knots.begin(), knots.end(), k.pos,
			[](Float p, const GradientKnot& e) { return p < e.pos; });
		// Out of memory answers -1 through the service's guard.
		const auto inserted = knots.insert(at, k);
		return static_cast<Int32>(inserted - knots.begin());
	}

	void FlushKnots(Gradient* g) override
	{
		if (g)
			Data(g)->knots.clear();
	}

	Int32 GetKnotCount(const Gradient* g) override
	{
		return g ? static_cast<Int32>(Data(g)->knots.size()) : 0;
	}

	Bool GetKnot(const Gradient* g, Int32 index, GradientKnot* out) override
	{
		if (!g || !out || index < 0 || static_cast<size_t>(index) >= Data(g)->knots.size())
			return false;
		*out = Data(g)->knots[static_cast<size_t>(index)];
		return true;
	}

	Bool CopyTo(const Gradient* src, Gradient* dst) override
	{
		if (!src || !dst)
			return false;
		if (src == dst)
			return true;
		// Out of memory answers false through the service's guard.
		Data(dst)->knots = Data(src)->knots;
		return true;
	}

	Int32 InitRender(Gradient* g, const InitRenderStruct& irs) override
	{
		(void)irs; // the document only matters for gradients that read scene data; ours do not
		if (!g || Data(g)->knots.empty())
			return static_cast<Int32>(INITRENDERRESULT::UNKNOWNERROR);
		return static_cast<Int32>(INITRENDERRESULT::OK);
	}

	Vector CalcGradientPixel(Gradient* g, Float pos) override
	{
		return g ? Evaluate(Data(g)->knots, pos) : Vector();
	}

	void FreeRender(Gradient* g) override { (void)g; }

	Bool GuiSetGradient(GradientCustomGui* gui, Gradient* g) override
	{
		if (!gui)
			return false;
		GradientGuiData* d = GuiData(gui);
		if (g && g == d->shown)
			return true;
		if (!g)
		{
			Free(d->shown);
			d->shown = nullptr;
			return false;
		}
		if (!d->shown)
			d->shown = Alloc();
		if (!d->shown || !GetGradientService().CopyTo(g, d->shown))
		{
			// Never leave stale knots behind: they would be copied back when the dialog closes.
			Free(d->shown);
			d->shown = nullptr;
			return false;
		}
		return true;
	}

	Gradient* GuiGetGradient(GradientCustomGui* gui) override
	{
		return gui ? GuiData(gui)->shown : nullptr;
	}
};
} // namespace

GradientService& GetGradientService()
{
	static GradientLibrary library;
	static GuardedGradientService<GradientLibrary> guarded(library);
	return guarded;
}

GradientCustomGui* CreateGradientGui()
{
	// Without the gradient library there is no gradient GUI either.
	if (!GetHostTable()->gradient)
		return nullptr;
	return reinterpret_cast<GradientCustomGui*>(
		NewHostObject<GradientGuiData>(__FILE__, __LINE__, "GradientCustomGui"));
}

void DestroyGradientGui(GradientCustomGui* gui)
{
	if (!gui)
		return;
	GradientGuiData* d = GuiData(gui);
	GetGradientService().Free(d->shown);
	DeleteHostObject(d);
}

Gradient* GradientGuiGradient(GradientCustomGui* gui)
{
	return GetGradientService().GuiGetGradient(gui);
}

bool GradientGuiAddKnot(GradientCustomGui* gui, Float pos, const Vector& color)
{
	Gradient* g = GradientGuiGradient(gui);
	if (!g)
		return false;
	GradientKnot k;
	k.col = color;
	k.pos = pos;
	return GetGradientService().InsertKnot(g, k) >= 0;
}

int64_t LiveGradientCount() { return g_liveGradients; }
} // namespace host
