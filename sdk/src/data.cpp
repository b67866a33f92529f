// Typed values. The operations of a value's type are the module's code whenever the host holds a
// value of a module type, so every call into them runs through the SDK's guard (hook_guard.h): an
// operation that throws is one console line and answers as the failed operation.
#include "sdk/data.h"
#include "hook_guard.h"

namespace voduv
{
Data::Data(Data&& o) noexcept : _type(std::move(o._type))
{
	TakeSlot(o);
}

Data& Data::operator=(Data&& o) noexcept
{
	if (this == &o)
		return *this;
	Reset();
	_type = std::move(o._type);
	TakeSlot(o);
	return *this;
}

void Data::TakeSlot(Data& o) noexcept
{
	const DataTypeFunctions* f = Functions();
	if (f && sdk::GuardedHook("DataTypeFunctions::moveConstructSlot", false, [&] {
			f->moveConstructSlot(_type.GetPointer(), &_slot, &o._slot);
			return true;
		}))
		return;
	// A slot is a plain pointer: what a move that threw left undone is done here, so that the
	// instance ends up in exactly one of the two values.
	if (!_slot)
		_slot = o._slot;
	o._slot = nullptr;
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
	Result<void> r = sdk::GuardedHookResult("DataTypeFunctions::createInSlot", [&] { return _type->functions->createInSlot(_type.GetPointer(), &_slot); });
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
		Result<void> r =
			sdk::GuardedHookResult("DataTypeFunctions::copySlot", [&] { return Functions()->copySlot(_type.GetPointer(), &_slot, &src._slot); });
		if (r.IsError())
			Reset();
		return r;
	}
	Reset();
	_type = src._type;
	Result<void> r =
		sdk::GuardedHookResult("DataTypeFunctions::cloneInSlot", [&] { return Functions()->cloneInSlot(_type.GetPointer(), &_slot, &src._slot); });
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
		if (const DataTypeFunctions* f = Functions())
			sdk::GuardedHookVoid("DataTypeFunctions::freeSlot", [&] { f->freeSlot(_type.GetPointer(), &_slot); });
	_slot = nullptr;
	_type.Reset();
}

Bool Data::IsEqual(const Data& o, EQUALITY mode) const
{
	if (IsEmpty() || o.IsEmpty())
		return IsEmpty() && o.IsEmpty();
	if (_type != o._type)
		return false;
	// An equality that throws answers "different".
	return sdk::GuardedHook("DataTypeFunctions::isEqual", Bool(false), [&] { return Functions()->isEqual(_type.GetPointer(), _slot, o._slot, mode); });
}

COMPARERESULT Data::Compare(const Data& o) const
{
	if (IsEmpty() || o.IsEmpty())
		return IsEmpty() && o.IsEmpty() ? COMPARERESULT::EQUAL : COMPARERESULT::INCOMPARABLE;
	if (_type != o._type)
		return COMPARERESULT::INCOMPARABLE;
	return sdk::GuardedHook("DataTypeFunctions::compare", COMPARERESULT::INCOMPARABLE,
		[&] { return Functions()->compare(_type.GetPointer(), _slot, o._slot); });
}

UInt64 Data::GetHashCode() const
{
	if (IsEmpty())
		return 0;
	return sdk::GuardedHook("DataTypeFunctions::getHashCode", UInt64(0), [&] { return Functions()->getHashCode(_type.GetPointer(), _slot); });
}

UniqueHash Data::GetUniqueHash() const
{
	if (IsEmpty())
		return UniqueHash{};
	return sdk::GuardedHook("DataTypeFunctions::getUniqueHash", UniqueHash{}, [&] { return Functions()->getUniqueHash(_type.GetPointer(), _slot); });
}

String Data::ToString(const FormatStatement* format) const
{
	if (IsEmpty())
		return String("nullptr");
	return sdk::GuardedHook("DataTypeFunctions::toString", String(), [&] { return Functions()->toString(_type.GetPointer(), _slot, format); });
}
} // namespace voduv
