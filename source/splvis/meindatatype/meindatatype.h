// MeinDataType: a small fixed-layout value whose meaningful content is one Float64, and the classic
// custom data type class through which the host allocates, copies, compares, saves and blends it.
#pragma once
#include "sdk/datatype.h"
#include "sdk/entity.h"
#include "sdk/gedata.h"
#include "sdk/gradient.h"
#include "sdk/plugins.h"
#include "sdk/spline.h"
#include "sdk/types.h"
#include "sdk/voduv.h"

// The classic custom data type id of MeinDataType.
constexpr Int32 CUSTOMDATATYPE_MEINDATATYPE = 1053872;

// The hidden dependency entity "MeinDataTypeRegistration", defined by the unit of meindatatype
// (which also defines the typed data type). Every unit that includes this header records a use of
// it, and so depends on that unit.
extern voduv::DependencyEntity g_meinDataTypeRegistration;
VODUV_DEPENDENCY_USE(g_meinDataTypeRegistration, ".MeinDataTypeRegistration")

namespace kmw
{
// Copied bit for bit everywhere (all six fields, _scalar included); owns nothing.
// Only _value is saved. _scalar is 0.0 in a default value and 1.0 in a value made from a number; it
// is never saved, yet it takes part in equality and less-than, so a value read back from a file
// compares as the value it was read into, not as the one written.
class MeinDataType
{
public:
	MeinDataType() : _markA('A'), _value(1.23), _gradient(nullptr), _spline(nullptr), _scalar(0.0), _markZ('Z') {}
	explicit MeinDataType(Float64 v);
	~MeinDataType();

	Float64 GetValue() const;
	// Changes _value only; _scalar keeps what the value had.
	void SetValue(Float64 v);

	// Both _value and _scalar equal, by plain floating-point comparison (NaN equals nothing).
	friend bool operator==(const MeinDataType& a, const MeinDataType& b)
	{
		return a._value == b._value && a._scalar == b._scalar;
	}

	// Both fields strictly greater on the right. Not lexicographic: two values with the same _scalar
	// are never ordered either way.
	friend bool operator<(const MeinDataType& a, const MeinDataType& b)
	{
		return b._value > a._value && b._scalar > a._scalar;
	}

	// The host's Float64 hash of _value alone. +0.0 and -0.0 are equal, so zero is hashed as one value.
	UInt64 GetHashCode() const { return voduv::HashFloat64(_value == 0.0 ? 0.0 : _value); }

	// The members the host's serialisation knows: _value alone, as the host's "float64" at offset 8.
	static voduv::Result<void> Describe(voduv::DataSerializeInterface& stream);

	Char _markA;
	Float64 _value;
	Gradient* _gradient;
	SplineData* _spline;
	Float64 _scalar;
	Char _markZ;
};

static_assert(sizeof(MeinDataType) == 48, "MeinDataType is a fixed 48-byte value");
static_assert(alignof(MeinDataType) == 8, "MeinDataType is 8-byte aligned");

// The typed data type "net.kolmworks.datatype.meindatatype" ("kmw::MeinDataType"):
// voduv::GetDataType<kmw::MeinDataType>() resolves it on first use.
} // namespace kmw
VODUV_DATATYPE_DECLARATION(kmw::MeinDataType, g_meinDataTypeDeclaration)
namespace kmw
{
// The module's default value: built at load, never written. Handed out when a typed value holds no
// MeinDataType.
extern const MeinDataType g_defaultMeinDataType;

// The host sees values of this type only as opaque custom data.
inline CustomDataType* AsCustomData(MeinDataType* v) { return reinterpret_cast<CustomDataType*>(v); }
inline const CustomDataType& AsCustomData(const MeinDataType& v) { return reinterpret_cast<const CustomDataType&>(v); }
inline MeinDataType* FromCustomData(CustomDataType* d) { return reinterpret_cast<MeinDataType*>(d); }
inline const MeinDataType* FromCustomData(const CustomDataType* d) { return reinterpret_cast<const MeinDataType*>(d); }

// The classic custom data type 1053872. Stateless; all operations touch only the values given.
class MeinDataTypeClass : public CustomDataTypeClass
{
public:
	~MeinDataTypeClass() override;
	Int32 GetId() override;
	CustomDataType* AllocData() override;
	void FreeData(CustomDataType* data) override;
	Bool CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans* aliastrans) override;
	// 0 equal, -1 less, else 1; values neither equal nor ordered answer 1 both ways.
	Int32 Compare(const CustomDataType* d1, const CustomDataType* d2) override;
	// The record is one Float64, _value.
	Bool WriteData(const CustomDataType* data, HyperFile* hf) override;
	// Reads nothing at level 0 or below.
	Bool ReadData(CustomDataType* data, HyperFile* hf, Int32 level) override;
	const Char* GetResourceSym() override;
	void GetDefaultProperties(BaseContainer& data) override;
	// res := a value made from the blend of the two keys' values (mix not clamped). False, with res
	// left alone, when a key holds no MeinDataType or memory for the value runs out.
	Bool InterpolateKeys(GeData& res, const GeData& data1, const GeData& data2, Float mix, Int32 flags) override;
};
} // namespace kmw

// Registers custom data type 1053872 ("MeinDataType"). A refusal becomes an illegal-state error.
voduv::Result<void> RegisterMeinDataType();
