#include "splvis/meindatatype/meindatatype.h"
#include <utility>
#include "sdk/hyperfile.h"
#include "sdk/memory.h"
#include "splvis/meindatatype/customgui_meindatatype.h"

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
