#define VODUV_UNIT_FILE "source/splvis/meindatatype/meindatatype"
#include "sdk/entity.h"
#include "splvis/meindatatype/meindatatype.h"
#include <cstddef>
#include <cstring>
#include <utility>
#include "register.h"
#include "sdk/datatype_ops.h"
#include "sdk/hyperfile.h"
#include "sdk/memory.h"
#include "splvis/meindatatype/customgui_meindatatype.h"

// ---------------------------------------------------------------------------------------------
// The typed data type. Made at load in this order: the record, its definition, the dependency
// entity; the declaration use record comes last in the file.

namespace
{
// Every copy is one block copy of all 48 bytes.
struct MeinDataTypeOps
{
	static constexpr Bool kBitwise = true;
	static constexpr const char* kClassName = "kmw::MeinDataType";

	static void Construct(void* storage)
	{
		// Through the SDK's ClearMem: a memset the compiler can see right before the constructor
		// would count as dead (the object's life starts after it), and the padding would keep its
		// old bytes.
		ClearMem(storage, sizeof(kmw::MeinDataType), 0);
		::new (storage) kmw::MeinDataType();
	}
	static void CopyConstruct(void* storage, const kmw::MeinDataType& src)
	{
		std::memcpy(storage, static_cast<const void*>(&src), sizeof(kmw::MeinDataType));
	}
	static voduv::Result<void> Assign(kmw::MeinDataType& dst, const kmw::MeinDataType& src)
	{
		std::memmove(static_cast<void*>(&dst), static_cast<const void*>(&src), sizeof(kmw::MeinDataType));
		return voduv::OK();
	}
	static Bool IsEqual(const kmw::MeinDataType& a, const kmw::MeinDataType& b, voduv::EQUALITY) { return a == b; }
	// Values ordered neither way compare equal, even when they are not equal.
	static voduv::COMPARERESULT Compare(const kmw::MeinDataType& a, const kmw::MeinDataType& b)
	{
		if (a < b)
			return voduv::COMPARERESULT::LESS;
		if (b < a)
			return voduv::COMPARERESULT::GREATER;
		return voduv::COMPARERESULT::EQUAL;
	}
	static UInt64 GetHashCode(const kmw::MeinDataType& v) { return v.GetHashCode(); }
	static voduv::Result<void> Describe(voduv::DataSerializeInterface& stream) { return kmw::MeinDataType::Describe(stream); }
};

using MeinDataTypeOperations = voduv::DataTypeOperations<kmw::MeinDataType, MeinDataTypeOps>;
} // namespace

voduv::StaticDataType g_meinDataTypeRecord("net.kolmworks.datatype.meindatatype", sizeof(kmw::MeinDataType), alignof(kmw::MeinDataType),
	voduv::VALUEKIND::ORDERED, MeinDataTypeOperations::kFunctions, "kmw::MeinDataType", &g_tarvoModule);

namespace
{
voduv::Result<voduv::DataType> InitMeinDataType(const voduv::DataTypeDefinition&, const void*)
{
	return voduv::MakeGlobalDataTypeReference(g_meinDataTypeRecord.record);
}

voduv::DataTypeDefinition g_meinDataTypeDefinition(voduvThisUnit, "net.kolmworks.datatype.meindatatype", &InitMeinDataType);
} // namespace

voduv::DependencyEntity g_meinDataTypeRegistration;

namespace
{
const voduv::DependencyDefinition g_meinDataTypeRegistrationDefinition(
	voduvThisUnit, g_meinDataTypeRegistration, "MeinDataTypeRegistration", voduv::EntityBase::FLAGS::HIDDEN);
} // namespace

namespace kmw
{
const MeinDataType g_defaultMeinDataType;

MeinDataType::MeinDataType(Float64 v) : _markA('A'), _value(v), _gradient(nullptr), _spline(nullptr), _scalar(1.0), _markZ('Z') {}

MeinDataType::~MeinDataType() = default;

Float64 MeinDataType::GetValue() const
{
	return _value;
}

void MeinDataType::SetValue(Float64 v)
{
	_value = v;
}

voduv::Result<void> MeinDataType::Describe(voduv::DataSerializeInterface& stream)
{
	const voduv::DataType float64 = voduv::FindDataType(voduv::Id(voduv::FLOAT64_DATATYPE_ID));
	return stream.DescribeElement("_value", float64, offsetof(MeinDataType, _value), nullptr, 0);
}

MeinDataTypeClass::~MeinDataTypeClass() = default;

Int32 MeinDataTypeClass::GetId()
{
	return CUSTOMDATATYPE_MEINDATATYPE;
}

CustomDataType* MeinDataTypeClass::AllocData()
{
	return AsCustomData(NewObjClear(kmw::MeinDataType));
}

void MeinDataTypeClass::FreeData(CustomDataType* data)
{
	MeinDataType* value = FromCustomData(data);
	DeleteObj(value);
}

Bool MeinDataTypeClass::CopyData(const CustomDataType* src, CustomDataType* dst, AliasTrans* aliastrans)
{
	(void)aliastrans;
	*FromCustomData(dst) = *FromCustomData(src);
	return true;
}

Int32 MeinDataTypeClass::Compare(const CustomDataType* d1, const CustomDataType* d2)
{
	const MeinDataType& a = *FromCustomData(d1);
	const MeinDataType& b = *FromCustomData(d2);
	if (a == b)
		return 0;
	if (a < b)
		return -1;
	return 1;
}

Bool MeinDataTypeClass::WriteData(const CustomDataType* data, HyperFile* hf)
{
	return hf->WriteFloat64(FromCustomData(data)->GetValue());
}

Bool MeinDataTypeClass::ReadData(CustomDataType* data, HyperFile* hf, Int32 level)
{
	if (level <= 0)
		return true;
	Float64 v = 0.0;
	if (!hf->ReadFloat64(&v))
		return false;
	FromCustomData(data)->SetValue(v);
	return true;
}

const Char* MeinDataTypeClass::GetResourceSym()
{
	return "MEINDATATYPE";
}

void MeinDataTypeClass::GetDefaultProperties(BaseContainer& data)
{
	data.SetInt32(DESC_CUSTOMGUI, CUSTOMGUI_MEINDATATYPE);
	data.SetInt32(DESC_ANIMATE, DESC_ANIMATE_ON);
}

Bool MeinDataTypeClass::InterpolateKeys(GeData& res, const GeData& data1, const GeData& data2, Float mix, Int32 flags)
{
	(void)flags;
	const MeinDataType* a = data1.GetCustomDataType<MeinDataType>(CUSTOMDATATYPE_MEINDATATYPE);
	const MeinDataType* b = data2.GetCustomDataType<MeinDataType>(CUSTOMDATATYPE_MEINDATATYPE);
	// A key of another type cannot be blended; answer as a type without interpolation would.
	if (!a || !b)
		return false;
	const MeinDataType blended(voduv::Blend(a->GetValue(), b->GetValue(), mix));
	GeData made(CUSTOMDATATYPE_MEINDATATYPE, AsCustomData(blended));
	// Without memory for the copy there is no blend: say so, and leave res as it was.
	if (made.GetType() != CUSTOMDATATYPE_MEINDATATYPE)
		return false;
	res = std::move(made);
	return true;
}
} // namespace kmw

voduv::Result<void> RegisterMeinDataType()
{
	kmw::MeinDataTypeClass* cls = NewObjClear(kmw::MeinDataTypeClass);
	// The host takes the class object with the call, refused or not.
	const Bool isDataTypeRegistered = RegisterCustomDataTypePlugin("MeinDataType", CUSTOMDATATYPE_INFO_LOADSAVE, cls, 1);
	if (isDataTypeRegistered != true)
		return voduv::IllegalStateError(VODUV_SOURCE_LOCATION, "Illegal state: Condition isDataTypeRegistered == true not fulfilled. ");
	return voduv::OK();
}

VODUV_DECLARATION_USE(g_meinDataTypeDeclaration, "net.kolmworks.datatype.meindatatype", "splvis/meindatatype/meindatatype.h")
