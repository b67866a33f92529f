/*
 * Implements the plug-ins that tests register through the same SDK calls a module uses: four
 * custom data types, a custom GUI and a tag whose parameters hold those types. Each class bumps
 * fields of one shared Counters object reached through Count(), so tests can see how often the
 * host allocated, copied, compared, read, freed or messaged, and ResetCounters restores its
 * defaults. Counters also steer behaviour: failInit makes the tag's Init fail and skew chooses how
 * the skewed reader consumes a record, while ProbeWrite and ProbeRead, when set, replace the probe
 * type's serialisation. MakePoints and MakeNumber build the GeData values that Init and
 * InterpolateKeys store.
 */
#include "test_plugins.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "sdk/document.h"
#include "sdk/hyperfile.h"
#include "sdk/memory.h"

namespace testplugins
{
// Empty by default, in which case the probe type writes and reads a single Float64 itself.
std::function<Bool(const ProbeValue*, HyperFile*)> ProbeWrite;
std::function<Bool(ProbeValue*, HyperFile*, Int32)> ProbeRead;

// A function-local static, built on the first call and shared by every plug-in and test in the
// process.
Counters& Count()
{
	static Counters c;
	return c;
}

// Assigning a fresh Counters restores every default, including lastMix and lastReadLevel at -1,
// skew Exact and failInit false.
void ResetCounters() { Count() = Counters(); }

namespace
{
// Turns the host's opaque value pointer back into the struct that the matching AllocData created;
// only valid for values of that class.
template <typename T>
T* As(CustomDataType* p) { return reinterpret_cast<T*>(p); }
template <typename T>
const T* As(const CustomDataType* p) { return reinterpret_cast<const T*>(p); }
} // namespace

// ---- points -----------------------------------------------------------------------------------

PointsClass::~PointsClass() { ++Count().classesDestroyed; }

CustomDataType* PointsClass::AllocData()
{
	PointsValue* v = NewObjClear(PointsValue);
	if (v)
		++Count().pointsAllocs;
	return reinterpret_cast<CustomDataType*>(v);
}

// A null value is ignored and not counted, so pointsFrees stays equal to the number of values
// actually deleted.
void PointsClass::FreeData(CustomDataType* data)
{
	if (!data)
		return;
	++Count().pointsFrees;
	PointsValue* v = As<PointsValue>(data);
	DeleteObj(v);
}

Bool PointsClass::CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans*)
{
	if (!src || !dst)
		return false;
	// Counted once both pointers are present, even when the points copy below then fails; the
	// label is copied only after the points copied without error.
	++Count().pointsCopies;
	if (As<PointsValue>(dst)->points.CopyFrom(As<PointsValue>(src)->points).IsError())
		return false;
	As<PointsValue>(dst)->label = As<PointsValue>(src)->label;
	return true;
}

// Labels decide first, then the point arrays: labels 1 and 2 give -1 whatever the points; with
// equal labels, identical arrays give 0, a shorter first array -1, and anything else 1.
Int32 PointsClass::Compare(const CustomDataType* d1, const CustomDataType* d2)
{
	++Count().pointsCompares;
	const PointsValue* a = As<PointsValue>(d1);
	const PointsValue* b = As<PointsValue>(d2);
	if (a->label != b->label)
		return a->label < b->label ? -1 : 1;
	if (a->points == b->points)
		return 0;
	return a->points.GetCount() < b->points.GetCount() ? -1 : 1;
}

Bool PointsClass::WriteData(const CustomDataType* data, HyperFile* hf)
{
	const PointsValue* v = As<PointsValue>(data);
	// The record is an Int64 count, each point, then the Int32 label; putting the write call
	// before "&& ok" makes every write run even after one has failed.
	Bool ok = hf->WriteInt64(v->points.GetCount());
	for (const Vector& p : v->points)
		ok = hf->WriteVector(p) && ok;
	return hf->WriteInt32(v->label) && ok;
}

Bool PointsClass::ReadData(CustomDataType* data, HyperFile* hf, Int32 level)
{
	Count().lastReadLevel = level;
	// Level 0 or below reads nothing and succeeds; level 1 reads the count and points and leaves
	// the label at 0; level 2 and up also read the label.
	if (level <= 0)
		return true;
	PointsValue* v = As<PointsValue>(data);
	Int64 n = 0;
	if (!hf->ReadInt64(&n))
		return false;
	// A record shorter than its count is damaged: stop at the first point that is not there.
	for (Int64 i = 0; i < n; ++i)
	{
		Vector p;
		if (!hf->ReadVector(&p) || v->points.Append(p).IsError())
			return false;
	}
	if (level >= 2)
		return hf->ReadInt32(&v->label);
	return true;
}

void PointsClass::GetDefaultProperties(BaseContainer& data)
{
	// Uses TestGui's id as the custom GUI and switches animation off for this parameter type.
	data.SetInt32(DESC_CUSTOMGUI, 1900020);
	data.SetInt32(DESC_ANIMATE, DESC_ANIMATE_OFF);
}

// ---- number -----------------------------------------------------------------------------------

NumberClass::~NumberClass() { ++Count().classesDestroyed; }
OtherNumberClass::~OtherNumberClass() = default;

CustomDataType* NumberClass::AllocData() { return reinterpret_cast<CustomDataType*>(NewObjClear(NumberValue)); }

void NumberClass::FreeData(CustomDataType* data)
{
	NumberValue* v = As<NumberValue>(data);
	DeleteObj(v);
}

Bool NumberClass::CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans*)
{
	if (!src || !dst)
		return false;
	*As<NumberValue>(dst) = *As<NumberValue>(src);
	return true;
}

Int32 NumberClass::Compare(const CustomDataType* d1, const CustomDataType* d2)
{
	const Float64 a = As<NumberValue>(d1)->value;
	const Float64 b = As<NumberValue>(d2)->value;
	return a == b ? 0 : (a < b ? -1 : 1);
}

Bool NumberClass::WriteData(const CustomDataType* data, HyperFile* hf) { return hf->WriteFloat64(As<NumberValue>(data)->value); }

// Level 0 or below leaves the value alone; the value changes only after a successful read, so a
// failed read keeps the old one.
Bool NumberClass::ReadData(CustomDataType* data, HyperFile* hf, Int32 level)
{
	if (level <= 0)
		return true;
	Float64 v = 0.0;
	if (!hf->ReadFloat64(&v))
		return false;
	As<NumberValue>(data)->value = v;
	return true;
}

void NumberClass::GetDefaultProperties(BaseContainer& data) { data.SetInt32(DESC_ANIMATE, DESC_ANIMATE_ON); }

// Answers false before touching any counter when either key holds no number value; otherwise it
// counts the call and records the mix.
Bool NumberClass::InterpolateKeys(GeData& res, const GeData& data1, const GeData& data2, Float mix, Int32)
{
	const NumberValue* a = data1.GetCustomDataType<NumberValue>(ID_NUMBER);
	const NumberValue* b = data2.GetCustomDataType<NumberValue>(ID_NUMBER);
	if (!a || !b)
		return false;
	++Count().numberInterpolations;
	Count().lastMix = mix;
	// Like a module would: the result may be empty when memory runs out, and the host must notice.
	res = MakeNumber(voduv::Blend(a->value, b->value, mix));
	return true;
}

// ---- skewed -----------------------------------------------------------------------------------

SkewedClass::~SkewedClass() { ++Count().classesDestroyed; }

CustomDataType* SkewedClass::AllocData() { return reinterpret_cast<CustomDataType*>(NewObjClear(SkewedValue)); }

void SkewedClass::FreeData(CustomDataType* data)
{
	SkewedValue* v = As<SkewedValue>(data);
	DeleteObj(v);
}

Bool SkewedClass::CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans*)
{
	return src && dst && As<SkewedValue>(dst)->items.CopyFrom(As<SkewedValue>(src)->items).IsSuccess();
}

Int32 SkewedClass::Compare(const CustomDataType* d1, const CustomDataType* d2)
{
	// Only 0 or 1: the item arrays are equal or not, with no ordering.
	return As<SkewedValue>(d1)->items == As<SkewedValue>(d2)->items ? 0 : 1;
}

Bool SkewedClass::WriteData(const CustomDataType* data, HyperFile* hf)
{
	const SkewedValue* v = As<SkewedValue>(data);
	Bool ok = hf->WriteInt64(v->items.GetCount());
	for (Float64 f : v->items)
		ok = hf->WriteFloat64(f) && ok;
	return ok;
}

// The level is ignored. For a record of three items, Exact reads the count and three Float64s;
// TooFew reads only the count, leaving the items unread and the value empty; TooMany reads the
// three and then fifty more whose results are discarded.
Bool SkewedClass::ReadData(CustomDataType* data, HyperFile* hf, Int32)
{
	SkewedValue* v = As<SkewedValue>(data);
	Int64 n = 0;
	if (!hf->ReadInt64(&n))
		return false;
	if (Count().skew == SkewMode::TooFew)
		return true;
	for (Int64 i = 0; i < n; ++i)
	{
		Float64 f = 0.0;
		if (!hf->ReadFloat64(&f) || v->items.Append(f).IsError())
			return false;
	}
	if (Count().skew == SkewMode::TooMany)
		for (int i = 0; i < 50; ++i)
		{
			Float64 f = 0.0;
			(void)hf->ReadFloat64(&f);
		}
	return true;
}

// ---- probe ------------------------------------------------------------------------------------

ProbeClass::~ProbeClass() { ++Count().classesDestroyed; }

CustomDataType* ProbeClass::AllocData() { return reinterpret_cast<CustomDataType*>(NewObjClear(ProbeValue)); }

void ProbeClass::FreeData(CustomDataType* data)
{
	ProbeValue* v = As<ProbeValue>(data);
	DeleteObj(v);
}

Bool ProbeClass::CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans*)
{
	if (!src || !dst)
		return false;
	*As<ProbeValue>(dst) = *As<ProbeValue>(src);
	return true;
}

Int32 ProbeClass::Compare(const CustomDataType* d1, const CustomDataType* d2)
{
	return As<ProbeValue>(d1)->value == As<ProbeValue>(d2)->value ? 0 : 1;
}

Bool ProbeClass::WriteData(const CustomDataType* data, HyperFile* hf)
{
	// A set hook replaces the default entirely, and its answer is returned as is.
	if (ProbeWrite)
		return ProbeWrite(As<ProbeValue>(data), hf);
	return hf->WriteFloat64(As<ProbeValue>(data)->value);
}

Bool ProbeClass::ReadData(CustomDataType* data, HyperFile* hf, Int32 level)
{
	if (ProbeRead)
		return ProbeRead(As<ProbeValue>(data), hf, level);
	return hf->ReadFloat64(&As<ProbeValue>(data)->value);
}

// ---- GUI and tag ------------------------------------------------------------------------------

TestGui::~TestGui() { ++Count().guisDestroyed; }

// tagsAlive rises here and falls in the destructor, so it counts live instances, while
// tagsDestroyed only grows.
TestTag::TestTag() { ++Count().tagsAlive; }

TestTag::~TestTag()
{
	--Count().tagsAlive;
	++Count().tagsDestroyed;
}

NodeData* TestTag::Alloc() { return NewObjClear(TestTag); }

Bool TestTag::Init(GeListNode* node)
{
	if (Count().failInit)
		return false;
	BaseContainer* bc = static_cast<BaseList2D*>(node)->GetDataInstance();
	if (!bc)
		return false;
	// One point (1,2,3) with label 42; an empty GeData means MakePoints could not build it, and
	// Init then fails rather than store it.
	GeData d = MakePoints({Vector(1, 2, 3)}, 42);
	if (d.IsEmpty() || !bc->SetData(PARAM_POINTS, d))
		return false;
	++Count().tagsInited;
	return true;
}

void TestTag::Free(GeListNode*) { ++Count().tagFreeHooks; }

Bool TestTag::Message(GeListNode* node, Int32 type, void* data)
{
	++Count().messages;
	Count().lastMessageType = type;
	// Counts the message and records its type, then leaves the answer to the base class.
	return TagData::Message(node, type, data);
}

bool RegisterTestPlugins()
{
	// The host is set up first, and the description is added before the tag registration that
	// names it.
	host::InitHost();
	host::Description d;
	d.name = TAG_DESCRIPTION;
	d.params = {
		{PARAM_POINTS, ID_POINTS, 0, "Points", ""},
		{PARAM_NUMBER, ID_NUMBER, 0, "Number", "1.5"},
		{PARAM_REAL, DA_REAL, 0, "Real", "0.25"},
		{PARAM_LONG, DA_LONG, 0, "Long", "7"},
		{PARAM_PROBE, ID_PROBE, 0, "Probe", ""},
	};
	host::AddHostDescription(d);
	// Each registration is written before "&& ok", so one failure does not stop the later ones;
	// points register at disk level 2, probe at 3, the others at 1.
	bool ok = RegisterCustomDataTypePlugin("TestPoints", CUSTOMDATATYPE_INFO_LOADSAVE, NewObjClear(PointsClass), 2);
	ok = RegisterCustomDataTypePlugin("TestNumber", CUSTOMDATATYPE_INFO_LOADSAVE, NewObjClear(NumberClass), 1) && ok;
	ok = RegisterCustomDataTypePlugin("TestSkewed", CUSTOMDATATYPE_INFO_LOADSAVE, NewObjClear(SkewedClass), 1) && ok;
	ok = RegisterCustomDataTypePlugin("TestProbe", CUSTOMDATATYPE_INFO_LOADSAVE, NewObjClear(ProbeClass), 3) && ok;
	ok = RegisterCustomGuiPlugin("TestGui", 0, NewObjClear(TestGui)) && ok;
	ok = RegisterTagPlugin(ID_TAG, "Test tag", TAG_VISIBLE, &TestTag::Alloc, TAG_DESCRIPTION, nullptr, 0) && ok;
	return ok;
}

GeData MakePoints(const std::vector<Vector>& points, Int32 label)
{
	// A failed lookup or a failed append returns an empty GeData, discarding a partly filled one.
	GeData d(ID_POINTS, DEFAULTVALUE);
	PointsValue* v = d.GetCustomDataType<PointsValue>(ID_POINTS);
	if (!v)
		return GeData();
	for (const Vector& p : points)
		if (v->points.Append(p).IsError())
			return GeData();
	v->label = label;
	return d;
}

GeData MakeNumber(Float64 value)
{
	// Unlike MakePoints, d is returned as it is when no number value could be obtained.
	GeData d(ID_NUMBER, DEFAULTVALUE);
	if (NumberValue* v = d.GetCustomDataType<NumberValue>(ID_NUMBER))
		v->value = value;
	return d;
}
} // namespace testplugins
