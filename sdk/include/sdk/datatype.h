// Typed data types: the record of a type (DataTypeImpl) with its table of 22 operations, counted
// references to records (DataType), the member description of a value (DataSerializeInterface),
// definitions of declared data types and the accessor GetDataType.
//
// A record is reached by reference; its 64-bit count word lies just before it, in steps of 16 per
// reference, like that of a heap instance. Static records are pinned when they are first resolved
// (MakeGlobalDataTypeReference): from then on they carry VALUEKIND::GLOBALLY_REFERENCED and
// references to them are not counted at all, so releasing never frees them and a reference costs
// no atomic operation.
//
// The module and the host each compile their own copy of this SDK, so the same type can sit at two
// addresses (the empty type of a host without typed service, for one). Types are therefore told
// apart by id, never by address.
#pragma once
#include <atomic>
#include "sdk/entity.h"
#include "sdk/voduv.h"

namespace voduv
{
enum class VALUEKIND : UInt64
{
	NONE = 0,
	INT_SIZE_OR_LESS = 1ull << 0, // set exactly when the size is at most 8 bytes
	ARRAY = 1ull << 2,            // the value is an array of elements
	ORDERED = 0x1000000000ull,    // the type has a less-than
	GLOBALLY_REFERENCED = 0x800000000000ull,
	// Bits a record takes over from its underlying and second type.
	CONTAINS_MASK = 0xff00000000000000ull,
};
constexpr VALUEKIND operator|(VALUEKIND a, VALUEKIND b) { return static_cast<VALUEKIND>(static_cast<UInt64>(a) | static_cast<UInt64>(b)); }
constexpr VALUEKIND operator&(VALUEKIND a, VALUEKIND b) { return static_cast<VALUEKIND>(static_cast<UInt64>(a) & static_cast<UInt64>(b)); }

enum class COMPARERESULT : Int32
{
	LESS = -1,
	EQUAL = 0,
	GREATER = 1,
	INCOMPARABLE = -2,
};

enum class EQUALITY : Int32
{
	SHALLOW = 0,
	DEEP = 1,
};

// The 128-bit hash ("unique hash").
struct UniqueHash
{
	UInt64 low = 0;
	UInt64 high = 0;
	bool operator==(const UniqueHash& o) const { return low == o.low && high == o.high; }
};

class FormatStatement; // formatting options of to-string; no operation here reads them
class DataSerializeInterface;
struct DataTypeImpl;

// A pointer slot: null or a heap instance on the host allocator.
using PointerSlot = void*;

// The operations of a type, in table order. Every entry gets the record first; ranges are a start,
// a byte stride and, last, a count (0 does nothing).
struct DataTypeFunctions
{
	void (*construct)(const DataTypeImpl* type, void* dst, Int dstStride, Int count);
	void (*destruct)(const DataTypeImpl* type, void* dst, Int dstStride, Int count);
	void (*copyConstruct)(const DataTypeImpl* type, void* dst, Int dstStride, const void* src, Int srcStride, Int count);
	void (*assign)(const DataTypeImpl* type, void* dst, Int dstStride, const void* src, Int srcStride, Int count);
	Result<void> (*copyAssign)(const DataTypeImpl* type, void* dst, Int dstStride, const void* src, Int srcStride, Int count);
	Bool (*addReference)(const DataTypeImpl* type, const void* instance);
	void (*releaseReference)(const DataTypeImpl* type, const void* instance);
	String (*toString)(const DataTypeImpl* type, const void* value, const FormatStatement* format);
	Bool (*isEqual)(const DataTypeImpl* type, const void* a, const void* b, EQUALITY mode);
	COMPARERESULT (*compare)(const DataTypeImpl* type, const void* a, const void* b);
	UInt64 (*getHashCode)(const DataTypeImpl* type, const void* value);
	UniqueHash (*getUniqueHash)(const DataTypeImpl* type, const void* value);
	Result<void> (*describe)(const DataTypeImpl* type, DataSerializeInterface& stream);
	Result<void*> (*create)(const DataTypeImpl* type);
	Result<void> (*createInSlot)(const DataTypeImpl* type, PointerSlot* slot);
	void (*freeSlot)(const DataTypeImpl* type, PointerSlot* slot);
	Result<void> (*copySlot)(const DataTypeImpl* type, PointerSlot* dst, const PointerSlot* src);
	Result<void> (*cloneInSlot)(const DataTypeImpl* type, PointerSlot* dst, const PointerSlot* src);
	void (*moveAssignSlot)(const DataTypeImpl* type, PointerSlot* dst, PointerSlot* src);
	void (*moveConstructSlot)(const DataTypeImpl* type, PointerSlot* dst, PointerSlot* src);
	void* (*slotTarget)(const DataTypeImpl* type, const PointerSlot* slot);
	Bool (*slotEquality)(const DataTypeImpl* type, const PointerSlot* a, const PointerSlot* b, EQUALITY mode);
};
static_assert(sizeof(DataTypeFunctions) == 22 * sizeof(void*), "22 operations in a fixed order");

// A counted reference to a record; null refers to nothing (GetId() then answers the empty type's
// id). Equality compares ids.
class DataType
{
public:
	DataType() = default;
	explicit DataType(const DataTypeImpl* impl) : _impl(impl) { AddReference(_impl); }
	DataType(const DataType& o) : _impl(o._impl) { AddReference(_impl); }
	DataType(DataType&& o) noexcept : _impl(o._impl) { o._impl = nullptr; }
	DataType& operator=(const DataType& o);
	DataType& operator=(DataType&& o) noexcept;
	~DataType() { Release(_impl); }

	const DataTypeImpl* GetPointer() const { return _impl; }
	const DataTypeImpl* operator->() const { return _impl; }
	// The id; the empty type's id for a null reference.
	const Id& GetId() const;
	// Null, or the shared empty type (of either SDK copy).
	Bool IsEmpty() const;
	bool operator==(const DataType& o) const { return GetId() == o.GetId(); }
	bool operator!=(const DataType& o) const { return !(*this == o); }
	void Reset() { Release(_impl); _impl = nullptr; }

	// References to globally referenced records are not counted: the accessor of a resolved type
	// costs a test of the record's kind and no atomic operation.
	static void AddReference(const DataTypeImpl* impl)
	{
		if (impl && !IsGloballyReferenced(impl))
			CountReference(impl);
	}
	static void Release(const DataTypeImpl* impl)
	{
		if (impl && !IsGloballyReferenced(impl))
			ReleaseCounted(impl);
	}

private:
	static Bool IsGloballyReferenced(const DataTypeImpl* impl);
	static void CountReference(const DataTypeImpl* impl);
	static void ReleaseCounted(const DataTypeImpl* impl);

	const DataTypeImpl* _impl = nullptr;
};

// The record. Plain fields, standard layout, so its count word can sit just before it.
struct DataTypeImpl
{
	Id id;
	Int size = 0;
	Int alignment = 0;
	std::atomic<UInt64> kind{0}; // VALUEKIND bits; GLOBALLY_REFERENCED is added once, at resolution
	DataType underlying;
	DataType second;
	DataType third;
	Int reserved1 = 0;
	Int reserved2 = 0;
	Int reservedBlock[3] = {0, 0, 0};
	const DataTypeFunctions* functions = nullptr;
	const char* typeName = nullptr;
	const ModuleEntity* module = nullptr; // the defining module; null for the host's own types

	// Computes the kind from the type references and the own bits and checks the record's
	// invariants (a debug assertion when one fails).
	DataTypeImpl(const char* idText, Int valueSize, Int valueAlignment, VALUEKIND ownKind, const DataTypeFunctions& table,
		const char* name, const ModuleEntity* definingModule, DataType underlyingType = DataType(), DataType secondType = DataType());
	DataTypeImpl(const DataTypeImpl&) = delete;
	DataTypeImpl& operator=(const DataTypeImpl&) = delete;

	VALUEKIND GetValueKind() const { return static_cast<VALUEKIND>(kind.load(std::memory_order_acquire)); }
	Bool HasKind(VALUEKIND k) const { return (static_cast<UInt64>(GetValueKind()) & static_cast<UInt64>(k)) == static_cast<UInt64>(k); }
};

inline Bool DataType::IsGloballyReferenced(const DataTypeImpl* impl)
{
	return (impl->kind.load(std::memory_order_acquire) & static_cast<UInt64>(VALUEKIND::GLOBALLY_REFERENCED)) != 0;
}

// A static record with its count word in front. Its teardown (static destruction) releases the
// type references and the id, and, in a module, is reported to the host as a data type record.
struct StaticDataType
{
	Int64 count = 0; // the reference count word, just before the record
	DataTypeImpl record;
	Bool reportTeardown = true;

	StaticDataType(const char* idText, Int valueSize, Int valueAlignment, VALUEKIND ownKind, const DataTypeFunctions& table,
		const char* name, const ModuleEntity* definingModule, Bool reportsTeardown = true);
	~StaticDataType();
};

// Pins a static record and answers a reference to it. A record already pinned is a debug assertion.
DataType MakeGlobalDataTypeReference(DataTypeImpl& record);

// Ids of the host's built-in types: the shared empty data type, Float64, an array of Vector.
constexpr const char* EMPTY_DATATYPE_ID = "none";
constexpr const char* FLOAT64_DATATYPE_ID = "float64";
constexpr const char* VECTOR_ARRAY_DATATYPE_ID = "array<vector>";
// The shared empty data type: the host's, or this SDK's own when the host has no typed service.
DataType GetEmptyDataType();
// This SDK copy's own empty data type (the host hands out its copy's as the shared one).
const DataTypeImpl& LocalEmptyDataType();
// The host's data type registered under id (built-ins such as "float64", and the module types it has
// resolved); the shared empty type when the host knows none or has no typed service.
DataType FindDataType(const Id& id);

// An adapter that lets a reader walk a described array member element by element.
struct ArrayAdapter
{
	Int (*getCount)(const void* array);
	const void* (*getElement)(const void* array, Int index);
};

template <typename T>
const ArrayAdapter& GetBaseArrayAdapter()
{
	static const ArrayAdapter adapter = {
		[](const void* a) -> Int { return static_cast<const BaseArray<T>*>(a)->GetCount(); },
		[](const void* a, Int i) -> const void* { return &(*static_cast<const BaseArray<T>*>(a))[i]; },
	};
	return adapter;
}

// The flag of a described member that is an array.
constexpr UInt32 DESCRIBEFLAGS_ARRAY = 0x800;

// Where a type describes its members (name, type, offset within the value, adapter, flags).
class DataSerializeInterface
{
public:
	virtual ~DataSerializeInterface() = default;
	virtual Result<void> DescribeElement(const char* name, const DataType& type, Int offset, const ArrayAdapter* adapter, UInt32 flags) = 0;
};

// The definition of a declared data type (kind DECLARATION, flag DEFINITION), made by the unit that
// defines the type. The host runs `init` once when it first resolves the declaration and keeps the
// answer in `value`; at unload the definition releases it and its id, and reports its teardown.
struct DataTypeDefinition : EntityBase
{
	using InitCallback = Result<DataType> (*)(const DataTypeDefinition& definition, const void* context);

	InitCallback init = nullptr;
	DataType value; // stored by the host after init

	DataTypeDefinition(TranslationUnitEntity& unit, const char* idText, InitCallback callback);
	~DataTypeDefinition();
};

// Binds a type to its declaration: VODUV_DATATYPE_DECLARATION(kmw::MeinDataType, g_declaration) in
// the type's header makes GetDataType<kmw::MeinDataType>() resolve that declaration.
template <typename T>
struct DataTypeDeclarationOf;

#define VODUV_DATATYPE_DECLARATION(T, declaration) \
	extern ::voduv::DeclarationEntity declaration; \
	template <> \
	struct voduv::DataTypeDeclarationOf<T> \
	{ \
		static ::voduv::DeclarationEntity& Get() { return declaration; } \
	};

// The data type cached in the declaration; on first use the declaration is resolved through the
// host's initialiser in this module's record. Never an error: an unresolved declaration gives the
// shared empty type.
inline Result<DataType> ResolveDataType(const ModuleRecord& record, DeclarationEntity& declaration)
{
	const void* p = LoadDeclarationCache(&declaration.cache);
	if (!p)
		p = ResolveDeclaration(record, declaration);
	if (!p)
		return GetEmptyDataType();
	return DataType(static_cast<const DataTypeImpl*>(p));
}

template <typename T>
Result<DataType> GetDataType()
{
	return ResolveDataType(voduv_this_module_record, DataTypeDeclarationOf<T>::Get());
}
} // namespace voduv
