// Plug-ins linked into the test process, registered through the SDK like a module's: three custom
// data types and a tag whose parameters use them. Each counts what the host does with it.
#pragma once
#include <functional>
#include "sdk/gedata.h"
#include "sdk/plugins.h"
#include "sdk/voduv.h"

namespace testplugins
{
// A list of points with a label. Not animatable; disk level 2 (level 1 records hold no label).
constexpr Int32 ID_POINTS = 1900001;
// One Float64; animatable; InterpolateKeys blends the two keys.
constexpr Int32 ID_NUMBER = 1900002;
// Writes a count and that many Float64s; its reader can be made to take too few or too many items.
constexpr Int32 ID_SKEWED = 1900003;
// Write and read run whatever the test put into ProbeWrite / ProbeRead; animatable, no interpolation.
constexpr Int32 ID_PROBE = 1900004;
constexpr Int32 ID_TAG = 1900010;
constexpr const char* TAG_DESCRIPTION = "Tvaluestest";

// Parameters of the test tag.
constexpr Int32 PARAM_POINTS = 100;  // ID_POINTS, set by Init (label 42, one point)
constexpr Int32 PARAM_NUMBER = 101;  // ID_NUMBER, description default "1.5"
constexpr Int32 PARAM_REAL = 102;    // REAL, default "0.25"
constexpr Int32 PARAM_LONG = 103;    // LONG, default "7"
constexpr Int32 PARAM_PROBE = 104;   // ID_PROBE, no default

struct PointsValue
{
	voduv::BaseArray<Vector> points;
	Int32 label = 0;
};

struct NumberValue
{
	Float64 value = 0.0;
};

struct SkewedValue
{
	voduv::BaseArray<Float64> items;
};

struct ProbeValue
{
	Float64 value = 0.0;
};

enum class SkewMode
{
	Exact,
	TooFew,  // reads only the count
	TooMany, // reads the items and then 50 more
};

struct Counters
{
	int pointsAllocs = 0, pointsCopies = 0, pointsFrees = 0, pointsCompares = 0;
	int numberInterpolations = 0;
	Float64 lastMix = -1.0;
	int lastReadLevel = -1;
	int tagsAlive = 0, tagsInited = 0, tagsDestroyed = 0, tagFreeHooks = 0, messages = 0;
	Int32 lastMessageType = -1;
	int classesDestroyed = 0, guisDestroyed = 0;
	bool failInit = false;
	SkewMode skew = SkewMode::Exact;
};
Counters& Count();
void ResetCounters();

extern std::function<Bool(const ProbeValue*, HyperFile*)> ProbeWrite;
extern std::function<Bool(ProbeValue*, HyperFile*, Int32)> ProbeRead;

class PointsClass : public CustomDataTypeClass
{
public:
	~PointsClass() override;
	Int32 GetId() override { return ID_POINTS; }
	CustomDataType* AllocData() override;
	void FreeData(CustomDataType* data) override;
	Bool CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans* aliastrans) override;
	Int32 Compare(const CustomDataType* d1, const CustomDataType* d2) override;
	Bool WriteData(const CustomDataType* data, HyperFile* hf) override;
	Bool ReadData(CustomDataType* data, HyperFile* hf, Int32 level) override;
	const Char* GetResourceSym() override { return "TESTPOINTS"; }
	void GetDefaultProperties(BaseContainer& data) override;
};

class NumberClass : public CustomDataTypeClass
{
public:
	~NumberClass() override;
	Int32 GetId() override { return ID_NUMBER; }
	CustomDataType* AllocData() override;
	void FreeData(CustomDataType* data) override;
	Bool CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans* aliastrans) override;
	Int32 Compare(const CustomDataType* d1, const CustomDataType* d2) override;
	Bool WriteData(const CustomDataType* data, HyperFile* hf) override;
	Bool ReadData(CustomDataType* data, HyperFile* hf, Int32 level) override;
	const Char* GetResourceSym() override { return "TESTNUMBER"; }
	void GetDefaultProperties(BaseContainer& data) override;
	Bool InterpolateKeys(GeData& res, const GeData& data1, const GeData& data2, Float mix, Int32 flags) override;
};

// A second class under ID_NUMBER: registering it must be refused as an id collision.
class OtherNumberClass : public NumberClass
{
public:
	~OtherNumberClass() override;
};

class SkewedClass : public CustomDataTypeClass
{
public:
	~SkewedClass() override;
	Int32 GetId() override { return ID_SKEWED; }
	CustomDataType* AllocData() override;
	void FreeData(CustomDataType* data) override;
	Bool CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans* aliastrans) override;
	Int32 Compare(const CustomDataType* d1, const CustomDataType* d2) override;
	Bool WriteData(const CustomDataType* data, HyperFile* hf) override;
	Bool ReadData(CustomDataType* data, HyperFile* hf, Int32 level) override;
};

class ProbeClass : public CustomDataTypeClass
{
public:
	~ProbeClass() override;
	Int32 GetId() override { return ID_PROBE; }
	CustomDataType* AllocData() override;
	void FreeData(CustomDataType* data) override;
	Bool CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans* aliastrans) override;
	Int32 Compare(const CustomDataType* d1, const CustomDataType* d2) override;
	Bool WriteData(const CustomDataType* data, HyperFile* hf) override;
	Bool ReadData(CustomDataType* data, HyperFile* hf, Int32 level) override;
	void GetDefaultProperties(BaseContainer& data) override { data.SetInt32(DESC_ANIMATE, DESC_ANIMATE_ON); }
};

class TestGui : public CustomGuiData
{
public:
	~TestGui() override;
	Int32 GetId() override { return 1900020; }
	const Char* GetResourceSym() override { return "TESTGUI"; }
};

class TestTag : public TagData
{
public:
	TestTag();
	~TestTag() override;
	static NodeData* Alloc();
	Bool Init(GeListNode* node) override;
	void Free(GeListNode* node) override;
	Bool Message(GeListNode* node, Int32 type, void* data) override;
};

// Registers the three data types, the probe type, the custom GUI and the tag (with its description
// given to the host). Registering again is harmless. False when any registration failed.
bool RegisterTestPlugins();

// A GeData holding a points value with the given points and label (empty when it cannot be made).
GeData MakePoints(const std::vector<Vector>& points, Int32 label);
GeData MakeNumber(Float64 v);
} // namespace testplugins
