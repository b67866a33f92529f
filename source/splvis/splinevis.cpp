#define VODUV_UNIT_FILE "source/splvis/splinevis"
#include "sdk/entity.h"
#include "splvis/splinevis.h"

#include <cstddef>
#include <limits>

#include "register.h"
#include "sdk/console.h"
#include "sdk/datatype_ops.h"
#include "sdk/document.h"
#include "sdk/hyperfile.h"
#include "sdk/memory.h"
#include "sdk/resource.h"
#include "sdk/string.h"

namespace
{
// Seeds the knot of the default gradient: a default knot with its own colour, position and bias.
void InsertSeedKnot(Gradient* gradient, const Vector& col, Float pos, Float bias)
{
	GradientKnot knot;
	knot.col = col;
	knot.pos = pos;
	knot.bias = bias;
	gradient->InsertKnot(knot);
}

void ShapeSeedKnot(CustomSplineKnot* knot, const Vector& pos)
{
	if (!knot)
		return;
	knot->vPos = pos;
	knot->vTangentLeft = Vector(-0.3, 0.0, 0.0);
	knot->vTangentRight = Vector(0.3, 0.0, 0.0);
}

iSplineVisDataType* AsValue(CustomDataType* data)
{
	return reinterpret_cast<iSplineVisDataType*>(data);
}

const iSplineVisDataType* AsValue(const CustomDataType* data)
{
	return reinterpret_cast<const iSplineVisDataType*>(data);
}

// The GUI function library of the custom GUI; the host reads it for as long as the module is loaded.
CustomGuiLib g_splineVisGuiLibrary;

Int32 g_splineVisGuiDataTypes[] = {CUSTOMDATATYPE_SPLINEVIS};

// A marker corner v + d that stays inside the Int32 range for a coordinate clamped to its edge.
Int32 MarkerCorner(Int32 v, Int32 d)
{
	const Int64 corner = static_cast<Int64>(v) + d;
	if (corner < std::numeric_limits<Int32>::min())
		return std::numeric_limits<Int32>::min();
	if (corner > std::numeric_limits<Int32>::max())
		return std::numeric_limits<Int32>::max();
	return static_cast<Int32>(corner);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The typed data type. Made at load: the record, then its definition; the declaration use record
// comes last in the file.

namespace
{
struct SplineVisOps
{
	static constexpr Bool kBitwise = false;
	static constexpr const char* kClassName = "iSplineVisDataType";

	static void Construct(void* storage) { ::new (storage) iSplineVisDataType(); }
	// The whole copy of the copy constructor: points, a gradient and a curve of its own, _scalar.
	static void CopyConstruct(void* storage, const iSplineVisDataType& src) { ::new (storage) iSplineVisDataType(src); }
	static voduv::Result<void> Assign(iSplineVisDataType& dst, const iSplineVisDataType& src) { return dst.CopyFromReporting(src); }
	// Gradient and curve by identity: a copy never equals its source.
	static Bool IsEqual(const iSplineVisDataType& a, const iSplineVisDataType& b, voduv::EQUALITY) { return a == b; }
	static voduv::COMPARERESULT Compare(const iSplineVisDataType&, const iSplineVisDataType&)
	{
		voduv::DebugStop("Stop: Compare not defined.", VODUV_SOURCE_LOCATION);
		return voduv::COMPARERESULT::INCOMPARABLE;
	}
	static UInt64 GetHashCode(const iSplineVisDataType&)
	{
		voduv::DebugStop("Stop: GetHashCode not defined.", VODUV_SOURCE_LOCATION);
		return 0;
	}
	static voduv::Result<void> Describe(voduv::DataSerializeInterface& stream) { return iSplineVisDataType::Describe(stream); }
};

using SplineVisOperations = voduv::DataTypeOperations<iSplineVisDataType, SplineVisOps>;
} // namespace

voduv::StaticDataType g_splineVisRecord("net.kolmworks.datatype.splinevis", sizeof(iSplineVisDataType), alignof(iSplineVisDataType),
	voduv::VALUEKIND::NONE, SplineVisOperations::kFunctions, "iSplineVisDataType", &g_tarvoModule);

namespace
{
voduv::Result<voduv::DataType> InitSplineVisDataType(const voduv::DataTypeDefinition&, const void*)
{
	return voduv::MakeGlobalDataTypeReference(g_splineVisRecord.record);
}

voduv::DataTypeDefinition g_splineVisDefinition(voduvThisUnit, "net.kolmworks.datatype.splinevis", &InitSplineVisDataType);
} // namespace

// ---------------------------------------------------------------------------------------------
// iSplineVisDataType

iSplineVisDataType::iSplineVisDataType()
{
	_gradient = Gradient::Alloc();
	_spline = SplineData::Alloc();

	if (_gradient)
	{
		InsertSeedKnot(_gradient, Vector(0.0, 0.0, 1.0), 0.0, 0.8);
		InsertSeedKnot(_gradient, Vector(1.0, 1.0, 1.0), 0.5, 0.2);
		InsertSeedKnot(_gradient, Vector(1.0, 0.0, 0.0), 1.0, 0.5);
	}

	if (!_spline)
		return;
	_spline->SetRange(0.0, 1.0, 0.1, -1.0, 1.0, 0.1);
	_spline->SetKnotPreset(2);
	_spline->SortKnots();
	// Only a two-knot curve is reshaped; whatever else the preset made stays as it is.
	if (_spline->GetKnotCount() == 2)
	{
		ShapeSeedKnot(_spline->GetKnot(0), Vector(0.0, 1.0, 0.0));
		ShapeSeedKnot(_spline->GetKnot(1), Vector(1.0, 0.0, 0.0));
	}
}

iSplineVisDataType::iSplineVisDataType(const iSplineVisDataType& other)
{
	// Objects of our own, so that the copy and the original can be freed independently; CopyFrom
	// then gives them the original's content.
	if (other._gradient)
		_gradient = Gradient::Alloc();
	if (other._spline)
		_spline = SplineData::Alloc();
	CopyFrom(other);
}

iSplineVisDataType::~iSplineVisDataType()
{
	Gradient::Free(_gradient);
	SplineData::Free(_spline);
}

iSplineVisDataType& iSplineVisDataType::CopyFrom(const iSplineVisDataType& src)
{
	(void)CopyFromReporting(src);
	return *this;
}

voduv::Result<void> iSplineVisDataType::CopyFromReporting(const iSplineVisDataType& src)
{
	// A copy onto itself would empty the points before reading them.
	if (&src == this)
		return voduv::OK();

	voduv::Result<void> result;
	_points.Flush();
	voduv::Result<void> points = _points.CopyFrom(src._points);
	if (points.IsError())
	{
		_points.Flush();
		result = points;
	}

	// A gradient or curve this value could not get when it was made cannot take src's either.
	if (src._gradient && (!_gradient || !src._gradient->CopyTo(_gradient)) && result.IsSuccess())
		result = voduv::OutOfMemoryError(VODUV_SOURCE_LOCATION);
	if (src._spline && (!_spline || !src._spline->CopyTo(_spline)) && result.IsSuccess())
		result = voduv::OutOfMemoryError(VODUV_SOURCE_LOCATION);

	_scalar = src._scalar;
	return result;
}

voduv::Result<void> iSplineVisDataType::Describe(voduv::DataSerializeInterface& stream)
{
	const voduv::DataType points = voduv::FindDataType(voduv::Id(voduv::VECTOR_ARRAY_DATATYPE_ID));
	return stream.DescribeElement("_points", points, offsetof(iSplineVisDataType, _points), &voduv::GetBaseArrayAdapter<Vector>(),
		voduv::DESCRIBEFLAGS_ARRAY);
}

Bool iSplineVisDataType::operator==(const iSplineVisDataType& other) const
{
	if (&other == this)
		return true;
	if (!(_points == other._points))
		return false;
	if (_gradient != other._gradient)
		return false;
	if (_spline != other._spline)
		return false;
	return _scalar == other._scalar;
}

voduv::BaseArray<Vector> iSplineVisDataType::GetPoints() const
{
	voduv::BaseArray<Vector> copy;
	if (copy.CopyFrom(_points).IsError())
		copy.Flush();
	return copy;
}

void iSplineVisDataType::SetPoints(const voduv::BaseArray<Vector>& points)
{
	if (&points == &_points)
		return;
	_points.Flush();
	if (_points.CopyFrom(points).IsError())
		_points.Flush();
}

// ---------------------------------------------------------------------------------------------
// SplineVisDataType

Int32 SplineVisDataType::GetId()
{
	return CUSTOMDATATYPE_SPLINEVIS;
}

CustomDataType* SplineVisDataType::AllocData()
{
	return reinterpret_cast<CustomDataType*>(NewObjClear(iSplineVisDataType));
}

void SplineVisDataType::FreeData(CustomDataType* data)
{
	iSplineVisDataType* value = AsValue(data);
	DeleteObj(value);
}

Bool SplineVisDataType::CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans* aliastrans)
{
	(void)aliastrans;
	if (!src || !dst)
		return false;
	const iSplineVisDataType* s = AsValue(src);
	iSplineVisDataType* d = AsValue(dst);
	// Copying a value onto itself leaves its points as they are.
	if (s == d)
		return true;
	d->_points.Flush();
	return d->_points.CopyFrom(s->_points).IsSuccess();
}

Int32 SplineVisDataType::Compare(const CustomDataType* d1, const CustomDataType* d2)
{
	if (!d1 || !d2)
		return 0;
	const Int c1 = AsValue(d1)->_points.GetCount();
	const Int c2 = AsValue(d2)->_points.GetCount();
	if (c1 < c2)
		return -1;
	if (c1 > c2)
		return 1;
	return 0;
}

Bool SplineVisDataType::WriteData(const CustomDataType* data, HyperFile* hf)
{
	const iSplineVisDataType* value = AsValue(data);
	hf->WriteInt64(value->_points.GetCount());
	for (const Vector& p : value->_points)
		hf->WriteVector(p);
	return true;
}

Bool SplineVisDataType::ReadData(CustomDataType* data, HyperFile* hf, Int32 level)
{
	if (level <= 0)
		return true;
	iSplineVisDataType* value = AsValue(data);

	Int64 count = 0;
	if (!hf->ReadInt64(&count))
		return true;

	for (Int64 i = 0; i < count; ++i)
	{
		Vector p(0.0, 0.0, 0.0);
		// A failed read leaves the stream failed: nothing more can come, whatever the count claims
		// (a truncated or hostile record). Keep what was read.
		if (!hf->ReadVector(&p))
			break;
		if (value->_points.Append(p).IsError())
			return false;
	}
	return true;
}

const Char* SplineVisDataType::GetResourceSym()
{
	return "SPLINEVIS";
}

void SplineVisDataType::GetDefaultProperties(BaseContainer& data)
{
	data.SetInt32(DESC_CUSTOMGUI, CUSTOMGUI_SPLINEVIS);
	data.SetInt32(DESC_ANIMATE, DESC_ANIMATE_OFF);
}

// ---------------------------------------------------------------------------------------------
// Registration

Bool RegisterSplineVis()
{
	SplineVisDataType* dataType = NewObjClear(SplineVisDataType);
	const Int32 dataTypeInfo = CUSTOMDATATYPE_INFO_HASSUBDESCRIPTION | CUSTOMDATATYPE_INFO_TOGGLEDISPLAY | CUSTOMDATATYPE_INFO_LOADSAVE;
	if (!RegisterCustomDataTypePlugin(GeLoadString(IDS_SPLINEVIS_DATATYPE), dataTypeInfo, dataType, 1))
		return false;

	ClearMem(&g_splineVisGuiLibrary, sizeof(g_splineVisGuiLibrary), 0);
	FillBaseCustomGui(g_splineVisGuiLibrary);
	if (!InstallLibrary(CUSTOMGUI_SPLINEVIS, &g_splineVisGuiLibrary, 1000, sizeof(g_splineVisGuiLibrary)))
		return false;

	SplineVisCustomGUI* gui = NewObjClear(SplineVisCustomGUI);
	return RegisterCustomGuiPlugin(GeLoadString(IDS_SPLINEVIS_CUSTOMGUI), 0, gui);
}

// ---------------------------------------------------------------------------------------------
// SplineVisCustomGUI

Int32 SplineVisCustomGUI::GetId()
{
	return CUSTOMGUI_SPLINEVIS;
}

CDialog* SplineVisCustomGUI::Alloc(const BaseContainer& settings)
{
	SplineVisGUI* gui = NewObj(SplineVisGUI, settings, GetPlugin());
	if (!gui)
		return nullptr;
	CDialog* dlg = gui->Get();
	// A GUI whose user area got no host handle would show an empty gadget that neither animates nor
	// takes clicks: that is a failed allocation too, not a GUI.
	if (!dlg || !gui->_userArea.Get())
	{
		DeleteObj(gui);
		return nullptr;
	}
	return dlg;
}

void SplineVisCustomGUI::Free(CDialog* dlg, void* userdata)
{
	if (!dlg || !userdata)
		return;
	// userdata is the dialog Alloc made; its GeDialog base sits at its start.
	SplineVisGUI* gui = static_cast<SplineVisGUI*>(static_cast<GeDialog*>(userdata));
	DeleteObj(gui);
}

const Char* SplineVisCustomGUI::GetResourceSym()
{
	return "SPLNEVISCUSTOMGUI";
}

CustomProperty* SplineVisCustomGUI::GetProperties()
{
	return nullptr;
}

Int32 SplineVisCustomGUI::GetResourceDataType(Int32*& table)
{
	table = g_splineVisGuiDataTypes;
	return 1;
}

// ---------------------------------------------------------------------------------------------
// SplineVisGUI

SplineVisGUI::SplineVisGUI(const BaseContainer& settings, BasePlugin* plugin) : iCustomGui(settings, plugin)
{
}

Bool SplineVisGUI::CreateLayout()
{
	GroupBegin(IDC_SPLINEVIS_GROUP, BFH_SCALEFIT | BFV_FIT, 1, 1, String(), 0, 0, 0);
	GroupSpace(5, 5);
	C4DGadget* gadget = AddUserArea(IDC_SPLINEVIS_USERAREA, BFH_SCALEFIT, 400, 50);
	AttachUserArea(_userArea, gadget, 4);
	_userArea._data = &_data;
	GroupEnd();
	return GeDialog::CreateLayout();
}

Bool SplineVisGUI::InitValues()
{
	_userArea._data = &_data;
	_userArea.Redraw(false);
	return true;
}

Bool SplineVisGUI::Command(Int32 id, const BaseContainer& msg)
{
	if (id != IDC_SPLINEVIS_USERAREA)
		return GeDialog::Command(id, msg);

	BaseContainer action(msg);
	action.SetInt32(BFM_ACTION_ID, GetId());
	action.SetData(BFM_ACTION_VALUE, GetData().GetValue());
	SendParentMessage(action, false);
	_userArea.Redraw(false);
	return true;
}

Bool SplineVisGUI::SetData(const TriState<GeData>& tristate)
{
	const iSplineVisDataType* incoming = tristate.GetValue().GetCustomDataType<iSplineVisDataType>(CUSTOMDATATYPE_SPLINEVIS);
	if (!incoming)
		return true;
	// Only the points are taken: the gradient and curve stay those the GUI was built with.
	if (incoming != &_data)
	{
		_data._points.Flush();
		if (_data._points.CopyFrom(incoming->_points).IsError())
		{
			_data._points.Flush();
			return false;
		}
	}
	_userArea.Redraw(false);
	return true;
}

TriState<GeData> SplineVisGUI::GetData()
{
	TriState<GeData> tri;
	tri.Add(GeData(CUSTOMDATATYPE_SPLINEVIS, reinterpret_cast<const CustomDataType&>(_data)));
	return tri;
}

// ---------------------------------------------------------------------------------------------
// SplineVisUserArea

SplineVisUserArea::SplineVisUserArea() : _data(&_initialData), _time(0.0), _period(60.0), _animate(true)
{
	_dialog._gradient = _initialData._gradient;
}

SplineVisUserArea::~SplineVisUserArea() = default;

Bool SplineVisUserArea::Init()
{
	SetTimer(20);
	return true;
}

Bool SplineVisUserArea::InitValues()
{
	return true;
}

Bool SplineVisUserArea::GetMinSize(Int32& w, Int32& h)
{
	w = 200;
	h = 50;
	return true;
}

void SplineVisUserArea::Timer(const BaseContainer& msg)
{
	(void)msg;
	if (!_animate)
		return;
	_time += 1.0;
	if (_time > _period)
		_time = 0.0;
	Redraw(false);
}

Bool SplineVisUserArea::InputEvent(const BaseContainer& msg)
{
	if (msg.GetInt32(BFM_INPUT_DEVICE, 0) != BFM_INPUT_MOUSE)
		return false;
	// With no value bound there is nothing to edit: the area takes no input, as it draws no knob.
	if (!_data)
		return false;

	const Int32 channel = msg.GetInt32(BFM_INPUT_CHANNEL, 0);
	if (channel == BFM_INPUT_MOUSERIGHT)
	{
		_data->_points.Flush();
		// Report the cleared value like any other edit, so the parameter holds it too and the
		// points do not come back the next time the GUI is filled from the parameter.
		BaseContainer action(BFM_ACTION);
		action.SetInt32(BFM_ACTION_ID, GetId());
		SendParentMessage(action);
		Redraw(false);
		return true;
	}
	if (channel != BFM_INPUT_MOUSELEFT)
		return true;

	Int32 x = msg.GetInt32(BFM_INPUT_X, 0);
	Int32 y = msg.GetInt32(BFM_INPUT_Y, 0);
	Global2Local(&x, &y);
	if (_data->_points.Append(Vector(static_cast<Float64>(x), static_cast<Float64>(y), 0.0)).IsError())
		return false;

	BaseContainer action(BFM_ACTION);
	action.SetInt32(BFM_ACTION_ID, GetId());
	SendParentMessage(action);

	if (msg.GetBool(BFM_INPUT_DOUBLECLICK, false))
	{
		_dialog._gradient = _data->_gradient;
		_dialog.Open(DLG_TYPE::ASYNC, ID_SPLINEVIS_SETTINGS, -2, -2, 350, 200, 0, 0);
	}
	return true;
}

void SplineVisUserArea::DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer& msg)
{
	(void)x1;
	(void)y1;
	(void)x2;
	(void)y2;
	(void)msg;

	OffScreenOn();
	const Int32 w = GetWidth();
	const Int32 h = GetHeight();
	const Int32 hh = h / 2;

	DrawSetPen(Vector(0.6, 0.6, 0.6));
	DrawRectangle(0, 0, w, h);

	DrawSetPen(Vector(0.08, 0.08, 0.08));
	DrawRectangle(hh, static_cast<Int32>(h * 0.4), w - hh, static_cast<Int32>(h * 0.6));
	const Float64 capRadius = h * 0.2 * 0.5;
	DrawEllipseFill(Vec2(static_cast<Float64>(hh), h * 0.5), Vec2(capRadius, capRadius));
	DrawEllipseFill(Vec2(static_cast<Float64>(w - hh), h * 0.5), Vec2(capRadius, capRadius));

	if (!_data)
		return;

	const Float64 t = _time / _period;
	// Without a curve the knob keeps its full size, which is where the default curve starts.
	const Float64 s = _data->_spline ? _data->_spline->GetPoint(t).y : 1.0;
	const Float64 maxR = hh * 0.9;
	const Float64 minR = maxR * 0.5;
	const Float64 travel = static_cast<Float64>(w) - static_cast<Float64>(h);
	const Float64 r = s * (maxR - minR) + minR;

	// Without a gradient there is nothing to colour the knob with and no render set-up to make:
	// stop after the end caps, as a failed set-up does.
	if (!_data->_gradient)
		return;
	// Released by its destructor on every way out.
	InitRenderStruct irs;
	irs.Init(GetActiveDocument(), -1);
	if (_data->_gradient->InitRender(irs) != INITRENDERRESULT::OK)
		return;
	const Vector c = _data->_gradient->CalcGradientPixel(t);
	const Vec2 centre(travel * t + hh, static_cast<Float64>(hh));
	_data->_gradient->FreeRender();

	DrawSetPen(Vector(0.6, 0.6, 0.6));
	DrawEllipseFill(centre, Vec2(r, r));
	DrawSetPen(c);
	DrawEllipseFill(centre, Vec2(r * 0.8, r * 0.8));

	DrawSetPen(Vector(1.0, 0.5, 0.3));
	DrawText(String::FloatToString(_time, -1, -3), static_cast<Int32>(w * 0.9), static_cast<Int32>(h * 0.6), 0);

	DrawSetPen(Vector(0.0, 0.0, 0.0));
	for (const Vector& p : _data->_points)
	{
		const Int32 px = voduv::SafeConvert<Int32>(p.x);
		const Int32 py = voduv::SafeConvert<Int32>(p.y);
		DrawRectangle(MarkerCorner(px, -5), MarkerCorner(py, -5), MarkerCorner(px, 5), MarkerCorner(py, 5));
	}
}

VODUV_DECLARATION_USE(g_splineVisDeclaration, "net.kolmworks.datatype.splinevis", "splvis/splinevis.h")
