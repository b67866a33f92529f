// The spline visualisation: a value of clicked points with a gradient and a size curve, its custom
// data type class, and the custom GUI that animates a knob along a bar and edits the points.
#pragma once
#include "sdk/datatype.h"
#include "sdk/dialog.h"
#include "sdk/gedata.h"
#include "sdk/gradient.h"
#include "sdk/plugins.h"
#include "sdk/spline.h"
#include "sdk/types.h"
#include "sdk/voduv.h"
#include "splvis/settingsdialog.h"

constexpr Int32 CUSTOMDATATYPE_SPLINEVIS = 6942070;
// The custom GUI's plug-in id, also the id of its function library.
constexpr Int32 CUSTOMGUI_SPLINEVIS = 6942069;
constexpr Int32 IDS_SPLINEVIS_DATATYPE = 6942071;
constexpr Int32 IDS_SPLINEVIS_CUSTOMGUI = 6942072;
constexpr Int32 IDC_SPLINEVIS_GROUP = 1000;
constexpr Int32 IDC_SPLINEVIS_USERAREA = 3000;

// The value of data type 6942070. A plain class: the host handles it only through SplineVisDataType
// and the typed registration. Each value owns its gradient and curve; no two values share one.
class iSplineVisDataType
{
public:
	// No points, a three-knot gradient (blue, white, red) and a two-knot curve falling from 1 to 0.
	// A gradient or curve the host cannot make stays null.
	iSplineVisDataType();
	// A whole copy: other's points, a gradient and a curve of its own with other's content, _scalar.
	iSplineVisDataType(const iSplineVisDataType& other);
	~iSplineVisDataType();
	// The implicit assignment would share the gradient and the curve; copy with CopyFrom.
	iSplineVisDataType& operator=(const iSplineVisDataType&) = delete;

	// Takes src's points, gradient content, curve content and _scalar; keeps its own objects. The
	// points end empty when memory runs out.
	iSplineVisDataType& CopyFrom(const iSplineVisDataType& src);
	// The same copy, answering out of memory when a part of it could not be made: the points (they
	// then end empty, as with CopyFrom), or src's gradient or curve when this value has none (it
	// could not get one when it was made) or the content could not be copied.
	voduv::Result<void> CopyFromReporting(const iSplineVisDataType& src);
	// Same points, the very same gradient and curve objects, and equal _scalar (or the same value).
	Bool operator==(const iSplineVisDataType& other) const;
	// A copy of the points; empty when memory runs out.
	voduv::BaseArray<Vector> GetPoints() const;
	// Replaces the points with a copy of points; empty when memory runs out.
	void SetPoints(const voduv::BaseArray<Vector>& points);

	// The members the host's serialisation knows: _points alone, an array of Vector at offset 0.
	static voduv::Result<void> Describe(voduv::DataSerializeInterface& stream);

	voduv::BaseArray<Vector> _points;   // clicked points, user-area pixels, z = 0
	Gradient* _gradient = nullptr;      // owned; colours the knob
	SplineData* _spline = nullptr;      // owned; sizes the knob
	Float64 _scalar = 0.0;
};

static_assert(sizeof(iSplineVisDataType) == 48, "the typed registration describes a 48-byte value");

// The typed data type "net.kolmworks.datatype.splinevis" ("iSplineVisDataType"), independent of
// the classic type 6942070: voduv::GetDataType<iSplineVisDataType>() resolves it on first use.
VODUV_DATATYPE_DECLARATION(iSplineVisDataType, g_splineVisDeclaration)

// The custom data type class of 6942070. Copies, comparisons and scene records concern the points
// only: a value keeps its own gradient and curve.
class SplineVisDataType : public CustomDataTypeClass
{
public:
	~SplineVisDataType() override = default;
	Int32 GetId() override;
	CustomDataType* AllocData() override;
	void FreeData(CustomDataType* data) override;
	Bool CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans* aliastrans) override;
	// Compares the point counts: -1, 0 or 1; 0 when either value is missing.
	Int32 Compare(const CustomDataType* d1, const CustomDataType* d2) override;
	// Record: the point count (Int64), then one vector per point.
	Bool WriteData(const CustomDataType* data, HyperFile* hf) override;
	Bool ReadData(CustomDataType* data, HyperFile* hf, Int32 level) override;
	const Char* GetResourceSym() override;
	void GetDefaultProperties(BaseContainer& data) override;
};

// Registers the data type, installs the custom GUI's function library and registers the custom GUI.
// False as soon as one step fails; earlier steps stay registered.
Bool RegisterSplineVis();

// The animated slider chamber: a bar with end caps and a knob that travels it over 61 timer ticks,
// sized by the value's curve and coloured by its gradient, plus a marker at every point. A left
// click adds a point, a right click clears them, a double click opens the settings window. With no
// value bound it draws only the chamber and takes no input.
class SplineVisUserArea : public GeUserArea
{
public:
	SplineVisUserArea();
	~SplineVisUserArea() override;

	// Starts the 20 ms animation timer.
	Bool Init() override;
	Bool InitValues() override;
	Bool GetMinSize(Int32& w, Int32& h) override;
	void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer& msg) override;
	Bool InputEvent(const BaseContainer& msg) override;
	void Timer(const BaseContainer& msg) override;

	iSplineVisDataType _initialData;   // what _data shows until the owning GUI binds its value
	SettingsDialog _dialog;
	iSplineVisDataType* _data;          // not owned
	Float64 _time;
	Float64 _period;
	Bool _animate;
};

// The GUI dialog for one shown parameter: keeps its own value, shows it in the user area and reports
// every edit to its parent as an action message carrying the whole value.
class SplineVisGUI : public iCustomGui
{
public:
	SplineVisGUI(const BaseContainer& settings, BasePlugin* plugin);
	~SplineVisGUI() override = default;

	Bool CreateLayout() override;
	Bool InitValues() override;
	Bool Command(Int32 id, const BaseContainer& msg) override;
	// Takes the incoming value's points; its gradient and curve are not taken.
	Bool SetData(const TriState<GeData>& tristate) override;
	TriState<GeData> GetData() override;

	iSplineVisDataType _data;
	SplineVisUserArea _userArea;   // destroyed before _data, which it points at
};

// The custom GUI plug-in 6942069: makes and frees one SplineVisGUI per shown parameter.
class SplineVisCustomGUI : public CustomGuiData
{
public:
	~SplineVisCustomGUI() override = default;
	Int32 GetId() override;
	CDialog* Alloc(const BaseContainer& settings) override;
	void Free(CDialog* dlg, void* userdata) override;
	const Char* GetResourceSym() override;
	CustomProperty* GetProperties() override;
	Int32 GetResourceDataType(Int32*& table) override;
};
