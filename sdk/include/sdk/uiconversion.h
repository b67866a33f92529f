// UI conversions: objects that show attributes of typed data types as classic description
// parameters and carry values between the typed form (voduv::Data) and the classic one (GeData).
// The host lists them in its registry "net.voduv.image.registry.uiconversions" and calls them
// through the interface's method table (voduv::UiConversion).
#pragma once
#include "sdk/data.h"
#include "sdk/datadictionary.h"
#include "sdk/delegate.h"
#include "sdk/description.h"
#include "sdk/gedata.h"
#include "sdk/object.h"

namespace voduv
{
// The host registry of UI conversions.
constexpr const char* UICONVERSIONS_REGISTRY_ID = "net.voduv.image.registry.uiconversions";

// A callback that may adjust the settings container of a parameter being made.
using SettingsDelegate = Delegate<Result<void>(BaseContainer&)>;

// The interface (id "net.voduv.interface.uiconversion", name "voduv.UiConversionInterface").
// Methods in table order, with their arguments in the order of their declaration:
//
//   QuerySupportedDataTypes(dataTypes)
//     dataTypes   the host's array; the data types the conversion serves are appended.
//
//   CreateC4DDescription(dataType, description, attributeId, dataEntry, guiEntry, stringEntry,
//                        languageId, placeId, parentGroupId, adjustSettings, translation, path,
//                        parentEntry, flags, userData)
//     adds the classic parameter of one typed attribute to the description being built:
//     dataType       the attribute's data type
//     description    the classic description being built
//     attributeId    the attribute's id
//     dataEntry      the attribute's data entry (DESCRIPTION_DATA_DEFAULTVALUE, ...)
//     guiEntry       the attribute's GUI entry (DESCRIPTION_UI_GROUPID, ...)
//     stringEntry    the attribute's texts
//     languageId     the language of the texts
//     placeId        the description id of the attribute's place
//     parentGroupId  the description id of the default parent group
//     adjustSettings a callback that may adjust the parameter's settings container
//     translation    the description's translation record
//     path           the identifier path of the entry that encloses the parameter
//     parentEntry    the data entry of the enclosing entry
//     flags          description flags (0)
//     userData       the host's own context
//
//   ConvertToC4D(classic, dataType, typed, descId, dataEntry, guiEntry, adjustSettings)
//     fills classic with the classic form of typed.
//
//   ConvertToCore(dataType, classic, descId, dataEntry, guiEntry, current, adjustSettings)
//     answers the typed form of classic (current: the attribute's typed value before).
struct UiConversionInterface
{
	static const InterfaceDefinition& GetDefinition();

	enum METHOD : Int
	{
		QUERY_SUPPORTED_DATA_TYPES = 0,
		CREATE_C4D_DESCRIPTION = 1,
		CONVERT_TO_C4D = 2,
		CONVERT_TO_CORE = 3,
	};
	static constexpr Int METHOD_COUNT = 4;

	using QuerySupportedDataTypesFn = void (*)(Result<void>* result, void* self, BaseArray<DataType>& dataTypes);
	using CreateC4DDescriptionFn = void (*)(Result<void>* result, void* self, const DataType& dataType, Description& description,
		const Id& attributeId, const DataDictionary& dataEntry, const DataDictionary& guiEntry, const DataDictionary& stringEntry,
		const Id& languageId, const DescID& placeId, const DescID& parentGroupId, const SettingsDelegate& adjustSettings,
		DescTranslation& translation, const IdentifierPath& path, const DataDictionary& parentEntry, Int32 flags, const void* userData);
	using ConvertToC4DFn = void (*)(Result<void>* result, void* self, GeData& classic, const DataType& dataType, const Data& typed,
		const DescID& descId, const DataDictionary& dataEntry, const DataDictionary& guiEntry, const SettingsDelegate& adjustSettings);
	using ConvertToCoreFn = void (*)(Result<Data>* result, void* self, const DataType& dataType, const GeData& classic, const DescID& descId,
		const DataDictionary& dataEntry, const DataDictionary& guiEntry, const Data& current, const SettingsDelegate& adjustSettings);

	// Static forwarders that call component C's methods with the arguments unchanged.
	template <typename C>
	struct Forwarders
	{
		static void QuerySupportedDataTypes(Result<void>* result, void* self, BaseArray<DataType>& dataTypes)
		{
			*result = static_cast<C*>(self)->QuerySupportedDataTypes(dataTypes);
		}
		static void CreateC4DDescription(Result<void>* result, void* self, const DataType& dataType, Description& description,
			const Id& attributeId, const DataDictionary& dataEntry, const DataDictionary& guiEntry, const DataDictionary& stringEntry,
			const Id& languageId, const DescID& placeId, const DescID& parentGroupId, const SettingsDelegate& adjustSettings,
			DescTranslation& translation, const IdentifierPath& path, const DataDictionary& parentEntry, Int32 flags, const void* userData)
		{
			*result = static_cast<C*>(self)->CreateC4DDescription(dataType, description, attributeId, dataEntry, guiEntry, stringEntry, languageId,
				placeId, parentGroupId, adjustSettings, translation, path, parentEntry, flags, userData);
		}
		static void ConvertToC4D(Result<void>* result, void* self, GeData& classic, const DataType& dataType, const Data& typed,
			const DescID& descId, const DataDictionary& dataEntry, const DataDictionary& guiEntry, const SettingsDelegate& adjustSettings)
		{
			*result = static_cast<C*>(self)->ConvertToC4D(classic, dataType, typed, descId, dataEntry, guiEntry, adjustSettings);
		}
		static void ConvertToCore(Result<Data>* result, void* self, const DataType& dataType, const GeData& classic, const DescID& descId,
			const DataDictionary& dataEntry, const DataDictionary& guiEntry, const Data& current, const SettingsDelegate& adjustSettings)
		{
			*result = static_cast<C*>(self)->ConvertToCore(dataType, classic, descId, dataEntry, guiEntry, current, adjustSettings);
		}
	};

	// Writes C's four forwarders into the interface's table, in table order, each with offset.
	template <typename C>
	static void Bind(MethodTableEntry* table, Int offset)
	{
		table[QUERY_SUPPORTED_DATA_TYPES] = {reinterpret_cast<MethodFunction>(&Forwarders<C>::QuerySupportedDataTypes), offset};
		table[CREATE_C4D_DESCRIPTION] = {reinterpret_cast<MethodFunction>(&Forwarders<C>::CreateC4DDescription), offset};
		table[CONVERT_TO_C4D] = {reinterpret_cast<MethodFunction>(&Forwarders<C>::ConvertToC4D), offset};
		table[CONVERT_TO_CORE] = {reinterpret_cast<MethodFunction>(&Forwarders<C>::ConvertToCore), offset};
	}
};

// A reference to an object that implements UiConversionInterface. Calls go through the class's
// method table; a null reference, or a class without the method, answers an illegal-state error.
class UiConversion : public ObjectRef
{
public:
	UiConversion() = default;
	// The object as a UI conversion; null when it does not implement the interface.
	static UiConversion From(const ObjectRef& object);

	Result<void> QuerySupportedDataTypes(BaseArray<DataType>& dataTypes) const;
	Result<void> CreateC4DDescription(const DataType& dataType, Description& description, const Id& attributeId, const DataDictionary& dataEntry,
		const DataDictionary& guiEntry, const DataDictionary& stringEntry, const Id& languageId, const DescID& placeId, const DescID& parentGroupId,
		const SettingsDelegate& adjustSettings, DescTranslation& translation, const IdentifierPath& path, const DataDictionary& parentEntry,
		Int32 flags, const void* userData) const;
	Result<void> ConvertToC4D(GeData& classic, const DataType& dataType, const Data& typed, const DescID& descId, const DataDictionary& dataEntry,
		const DataDictionary& guiEntry, const SettingsDelegate& adjustSettings) const;
	Result<Data> ConvertToCore(const DataType& dataType, const GeData& classic, const DescID& descId, const DataDictionary& dataEntry,
		const DataDictionary& guiEntry, const Data& current, const SettingsDelegate& adjustSettings) const;

private:
	explicit UiConversion(const ObjectRef& object) : ObjectRef(object) {}
};
} // namespace voduv
