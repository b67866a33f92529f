#include "sdk/data.h"

namespace voduv
{
Data::Data(Data&& o) noexcept : _type(std::move(o._type))
{
	if (const DataTypeFunctions* f = Functions())
		f->moveConstructSlot(_type.GetPointer(), &_slot, &o._slot);
	else
		_slot = nullptr;
}

Data& Data::operator=(Data&& o) noexcept
{
	if (this == &o)
		return *this;
	Reset();
	_type = std::move(o._type);
	if (const DataTypeFunctions* f = Functions())
		f->moveConstructSlot(_type.GetPointer(), &_slot, &o._slot);
	return *this;
}

const DataTypeFunctions* Data::Functions() const
{
	const DataTypeImpl* impl = _type.GetPointer();
	return impl ? impl->functions : nullptr;
}

Result<void> Data::Init(const DataType& type)
{
	Reset();
	if (!type.GetPointer() || !type->functions)
		return IllegalArgumentError(VODUV_SOURCE_LOCATION, "A typed value needs a data type.");
	_type = type;
	Result<void> r = _type->functions->createInSlot(_type.GetPointer(), &_slot);
	if (r.IsError())
	{
		_slot = nullptr;
		_type.Reset();
	}
	return r;
}

Result<void> Data::CopyFrom(const Data& src)
{
	if (&src == this)
		return OK();
	if (src.IsEmpty())
	{
		Reset();
		return OK();
	}
	// Same type: copy into the instance already held; else a new instance of src's type.
	if (!IsEmpty() && _type == src._type)
	{
		Result<void> r = Functions()->copySlot(_type.GetPointer(), &_slot, &src._slot);
		if (r.IsError())
			Reset();
		return r;
	}
	Reset();
	_type = src._type;
	Result<void> r = Functions()->cloneInSlot(_type.GetPointer(), &_slot, &src._slot);
	if (r.IsError())
	{
		_slot = nullptr;
		_type.Reset();
	}
	return r;
}

void Data::Reset()
{
	if (_slot)
		Functions()->freeSlot(_type.GetPointer(), &_slot);
	_slot = nullptr;
	_type.Reset();
}

Bool Data::IsEqual(const Data& o, EQUALITY mode) const
{
	if (IsEmpty() || o.IsEmpty())
		return IsEmpty() && o.IsEmpty();
	if (_type != o._type)
		return false;
	return Functions()->isEqual(_type.GetPointer(), _slot, o._slot, mode);
}

COMPARERESULT Data::Compare(const Data& o) const
{
	if (IsEmpty() || o.IsEmpty())
		return IsEmpty() && o.IsEmpty() ? COMPARERESULT::EQUAL : COMPARERESULT::INCOMPARABLE;
	if (_type != o._type)
		return COMPARERESULT::INCOMPARABLE;
	return Functions()->compare(_type.GetPointer(), _slot, o._slot);
}

UInt64 Data::GetHashCode() const
{
	return IsEmpty() ? 0 : Functions()->getHashCode(_type.GetPointer(), _slot);
}

UniqueHash Data::GetUniqueHash() const
{
	return IsEmpty() ? UniqueHash{} : Functions()->getUniqueHash(_type.GetPointer(), _slot);
}

String Data::ToString(const FormatStatement* format) const
{
	if (IsEmpty())
		return String("nullptr");
	return Functions()->toString(_type.GetPointer(), _slot, format);
}
} // namespace voduv
