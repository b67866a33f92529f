// Host gradients and their knots. With the gradient library missing, Alloc gives null and
// InsertKnot answers -1.
#pragma once
#include "sdk/types.h"

class BaseDocument;

struct GradientKnot
{
	Vector col = Vector(1.0, 1.0, 1.0);
	Float brightness = 1.0;
	Float pos = 0.0;
	Float bias = 0.5;
	Int32 index = 0;
	Int32 interpolation = 2;
};

enum : Int32
{
	GRADIENT_INTERPOLATION_CUBICKNOT = 0,
	GRADIENT_INTERPOLATION_NONE = 1,
	GRADIENT_INTERPOLATION_LINEARKNOT = 2,
	GRADIENT_INTERPOLATION_SMOOTHKNOT = 3,
};

enum class INITRENDERRESULT : Int32
{
	OK = 0,
	OUTOFMEMORY = -100,
	ASSETMISSING = -101,
	UNKNOWNERROR = -102,
};

// Render context for gradients; released by its destructor.
struct InitRenderStruct
{
	BaseDocument* doc = nullptr;
	Int32 thread = -1;
	InitRenderStruct() = default;
	void Init(BaseDocument* document, Int32 threadIndex = -1) { doc = document; thread = threadIndex; }
};

class Gradient
{
public:
	Gradient() = delete;
	static Gradient* Alloc();
	static void Free(Gradient*& g);

	// Adds a knot; its index, or -1 when the gradient library is missing.
	Int32 InsertKnot(const GradientKnot& knot);
	void FlushKnots();
	Int32 GetKnotCount() const;
	GradientKnot GetKnot(Int32 index) const;
	// Copies this gradient's content into dst.
	Bool CopyTo(Gradient* dst) const;

	INITRENDERRESULT InitRender(const InitRenderStruct& irs);
	Vector CalcGradientPixel(Float pos);
	void FreeRender();
};

// The host's gradient GUI gadget (custom GUI 1000480).
class GradientCustomGui
{
public:
	GradientCustomGui() = delete;
	Bool SetGradient(Gradient* g);
	Gradient* GetGradient();
};

constexpr Int32 CUSTOMGUI_GRADIENT = 1000480;
