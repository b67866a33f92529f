// Data type records, references to them, definitions, and the look-ups through the host's typed
// service.
#include "sdk/datatype.h"
#include <cstddef>
#include <cstring>
#include "sdk/console.h"
#include "sdk/datatype_ops.h"
#include "sdk/host_table.h"

namespace voduv
{
namespace
{
// Stored times 16 into a pinned record's count word, so releases of such a record stay far above
// the destroy threshold in ReleaseCounted.
constexpr Int64 kPinnedCount = 0x3ffffffffffffffll; // references of a globally referenced record

// The acquire load pairs with the acq_rel fetch_or in MakeGlobalDataTypeReference.
Bool IsGlobal(const DataTypeImpl* impl)
{
	return (impl->kind.load(std::memory_order_acquire) & static_cast<UInt64>(VALUEKIND::GLOBALLY_REFERENCED)) != 0;
}

// The empty type has no values: every range and slot entry does nothing, creating one fails.
struct EmptyValue
{
};

struct EmptyOps
{
	static constexpr Bool kBitwise = true;
	static constexpr const char* kClassName = "voduv::EmptyValue";
	static void Construct(void*) {}
	static void CopyConstruct(void*, const EmptyValue&) {}
	static Result<void> Assign(EmptyValue&, const EmptyValue&) { return OK(); }
	static Bool IsEqual(const EmptyValue&, const EmptyValue&, EQUALITY) { return true; }
	static COMPARERESULT Compare(const EmptyValue&, const EmptyValue&) { return COMPARERESULT::EQUAL; }
	static UInt64 GetHashCode(const EmptyValue&) { return 0; }
	static Result<void> Describe(DataSerializeInterface&) { return OK(); }
};

Result<void*> CreateNothing(const DataTypeImpl*)
{
	return IllegalStateError(VODUV_SOURCE_LOCATION, "The empty data type has no values.");
}

// The slot is cleared before failing, so a caller that resets on error finds nothing to free.
Result<void> CreateNothingInSlot(const DataTypeImpl*, PointerSlot* slot)
{
	*slot = nullptr;
	return IllegalStateError(VODUV_SOURCE_LOCATION, "The empty data type has no values.");
}

// Only the three creating entries of the generic EmptyValue table are replaced; a clone fails the
// same way a create does, and every other entry keeps its do-nothing behaviour.
DataTypeFunctions MakeEmptyFunctions()
{
	DataTypeFunctions f = DataTypeOperations<EmptyValue, EmptyOps>::kFunctions;
	f.create = &CreateNothing;
	f.createInSlot = &CreateNothingInSlot;
	f.cloneInSlot = [](const DataTypeImpl* t, PointerSlot* dst, const PointerSlot*) { return CreateNothingInSlot(t, dst); };
	return f;
}

const Id& EmptyId()
{
	static const Id id(EMPTY_DATATYPE_ID);
	return id;
}

} // namespace

// The statics are built in order on the first call: the table, the record pointing at it, then the
// global reference that sets the record's count to the pinned value.
const DataTypeImpl& LocalEmptyDataType()
{
	static const DataTypeFunctions functions = MakeEmptyFunctions();
	static StaticDataType record(EMPTY_DATATYPE_ID, 0, 1, VALUEKIND::INT_SIZE_OR_LESS, functions, "voduv::EmptyDataType", nullptr, false);
	static const DataType pinned = MakeGlobalDataTypeReference(record.record);
	(void)pinned;
	return record.record;
}

// Equal records leave the count alone; otherwise the new record is referenced before the old one
// is released.
DataType& DataType::operator=(const DataType& o)
{
	if (o._impl != _impl)
	{
		AddReference(o._impl);
		Release(_impl);
		_impl = o._impl;
	}
	return *this;
}

// Takes o's reference without touching any count and leaves o null.
DataType& DataType::operator=(DataType&& o) noexcept
{
	if (this != &o)
	{
		Release(_impl);
		_impl = o._impl;
		o._impl = nullptr;
	}
	return *this;
}

const Id& DataType::GetId() const { return _impl ? _impl->id : EmptyId(); }

Bool DataType::IsEmpty() const { return !_impl || _impl->id == EmptyId(); }

// The count moves in steps of 16 within its word, so one reference adds 16.
void DataType::CountReference(const DataTypeImpl* impl)
{
	std::atomic_ref<Int64>(*RefCountWord(impl)).fetch_add(16, std::memory_order_relaxed);
}

void DataType::ReleaseCounted(const DataTypeImpl* impl)
{
	// fetch_sub returns the word before the release: 16 gives a value under 32 and destroys the
	// record, while 32 leaves 16 and keeps it; acq_rel lets the destroying thread see earlier
	// writes.
	if (std::atomic_ref<Int64>(*RefCountWord(impl)).fetch_sub(16, std::memory_order_acq_rel) < 32)
	{
		DataTypeImpl* p = const_cast<DataTypeImpl*>(impl);
		p->~DataTypeImpl();
		System::FreeWithDestructor(p);
	}
}

DataTypeImpl::DataTypeImpl(const char* idText, Int valueSize, Int valueAlignment, VALUEKIND ownKind, const DataTypeFunctions& table,
	const char* name, const ModuleEntity* definingModule, DataType underlyingType, DataType secondType)
	: id(idText), size(valueSize), alignment(valueAlignment), underlying(std::move(underlyingType)), second(std::move(secondType)),
	  functions(&table), typeName(name), module(definingModule)
{
	UInt64 taken = 0;
	if (underlying.GetPointer())
		taken |= static_cast<UInt64>(underlying->GetValueKind());
	if (second.GetPointer())
		taken |= static_cast<UInt64>(second->GetValueKind());
	// Only the CONTAINS_MASK bits come from the underlying and second types; the own kind is added
	// whole.
	kind.store((taken & static_cast<UInt64>(VALUEKIND::CONTAINS_MASK)) | static_cast<UInt64>(ownKind), std::memory_order_relaxed);

	const Bool small = HasKind(VALUEKIND::INT_SIZE_OR_LESS);
	// Example: size 8 must carry INT_SIZE_OR_LESS and size 12 must not.
	DebugAssert(small == (size <= 8), "VALUEKIND::INT_SIZE_OR_LESS must be set exactly for sizes up to 8 bytes.", VODUV_SOURCE_LOCATION);
	DebugAssert(!underlying.GetPointer() || underlying->size == size, "An underlying type must have the same size.", VODUV_SOURCE_LOCATION);
}

StaticDataType::StaticDataType(const char* idText, Int valueSize, Int valueAlignment, VALUEKIND ownKind, const DataTypeFunctions& table,
	const char* name, const ModuleEntity* definingModule, Bool reportsTeardown)
	: count(0), record(idText, valueSize, valueAlignment, ownKind, table, name, definingModule), reportTeardown(reportsTeardown)
{
	// The count is the Int64 just before record, the word counted for that record.
	static_assert(offsetof(StaticDataType, record) == sizeof(Int64), "the count word lies just before the record");
}

StaticDataType::~StaticDataType()
{
	if (reportTeardown)
		NotifyTeardown(ENTITY_EVENT::ENTITY_TEARDOWN, TEARDOWN_KIND::DATATYPE_RECORD, record.id.GetCString());
}

// Asserting first catches a record pinned twice; the flag is set before the count word is
// overwritten with the pinned value.
DataType MakeGlobalDataTypeReference(DataTypeImpl& record)
{
	DebugAssert(!IsGlobal(&record), "The data type record is already globally referenced.", VODUV_SOURCE_LOCATION);
	record.kind.fetch_or(static_cast<UInt64>(VALUEKIND::GLOBALLY_REFERENCED), std::memory_order_acq_rel);
	std::atomic_ref<Int64>(*RefCountWord(&record)).store(kPinnedCount * 16, std::memory_order_release);
	return DataType(&record);
}

// Falls back to the local empty record when no typed service is bound or the host has none.
DataType GetEmptyDataType()
{
	if (TypedService* typed = sdk::TypedHost())
		if (const DataTypeImpl* empty = typed->GetEmptyDataType())
			return DataType(empty);
	return DataType(&LocalEmptyDataType());
}

// Every path yields a non-null record: an unknown id, or no typed service, gives the empty type.
DataType FindDataType(const Id& id)
{
	if (TypedService* typed = sdk::TypedHost())
		if (const DataTypeImpl* found = typed->FindDataType(id))
			return DataType(found);
	return GetEmptyDataType();
}

// Adopt runs last, linking the filled-in entity into the unit's list and setting its owner and
// file.
DataTypeDefinition::DataTypeDefinition(TranslationUnitEntity& unit, const char* idText, InitCallback callback)
{
	type = TYPE::DECLARATION;
	// Every definition is marked as one; it has no flags of its own.
	flags = FLAGS::DEFINITION;
	id = Id(idText);
	init = callback;
	unit.Adopt(*this);
}

DataTypeDefinition::~DataTypeDefinition()
{
	// The value is released first, so the observer hears of teardown after it is gone.
	value.Reset();
	NotifyTeardown(ENTITY_EVENT::ENTITY_TEARDOWN, TEARDOWN_KIND::DEFINITION, id.GetCString());
}
} // namespace voduv
