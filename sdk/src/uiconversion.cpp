// UI conversions, client side. The methods run the conversion's code (a module's, when the host
// calls them), so each call runs through the SDK's guard: a method that throws is one console line
// and answers the guard's error.
#include "sdk/uiconversion.h"
#include "hook_guard.h"

namespace voduv
{
namespace
{
// Each wrapper returns this error when Lookup finds no method, without entering the guard.
Error NoMethodError(SourceLocation where)
{
	return IllegalStateError(where, "The UI conversion or its method is missing.");
}
} // namespace

const InterfaceDefinition& UiConversionInterface::GetDefinition()
{
	// A function-local constexpr static: every call returns the same object, whose id both From
	// and every Lookup use.
	static constexpr InterfaceDefinition definition{"net.voduv.interface.uiconversion", "voduv.UiConversionInterface", METHOD_COUNT};
	return definition;
}

UiConversion UiConversion::From(const ObjectRef& object)
{
	// An object that does not implement the interface yields a default-constructed UiConversion
	// instead of one wrapping it.
	if (!object.Implements(UiConversionInterface::GetDefinition().id))
		return UiConversion();
	return UiConversion(object);
}

Result<void> UiConversion::QuerySupportedDataTypes(BaseArray<DataType>& dataTypes) const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	// Lookup fills fn with the method stored in the interface's slot and self with the object it
	// must be called on; on false neither is used.
	if (!Lookup(UiConversionInterface::GetDefinition().id, UiConversionInterface::QUERY_SUPPORTED_DATA_TYPES, fn, self))
		return NoMethodError(VODUV_SOURCE_LOCATION);
	// The name is what the guard reports when the method throws.
	return sdk::GuardedHookResult("UiConversionInterface::QuerySupportedDataTypes", [&] {
		Result<void> result;
		// The table holds untyped MethodFunction pointers, so the cast must match the signature of
		// that slot; the method writes its outcome through the result pointer passed first, with
		// self second.
		reinterpret_cast<UiConversionInterface::QuerySupportedDataTypesFn>(fn)(&result, self, dataTypes);
		return result;
	});
}

Result<void> UiConversion::CreateC4DDescription(const DataType& dataType, Description& description, const Id& attributeId,
	const DataDictionary& dataEntry, const DataDictionary& guiEntry, const DataDictionary& stringEntry, const Id& languageId, const DescID& placeId,
	const DescID& parentGroupId, const SettingsDelegate& adjustSettings, DescTranslation& translation, const IdentifierPath& path,
	const DataDictionary& parentEntry, Int32 flags, const void* userData) const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	if (!Lookup(UiConversionInterface::GetDefinition().id, UiConversionInterface::CREATE_C4D_DESCRIPTION, fn, self))
		return NoMethodError(VODUV_SOURCE_LOCATION);
	return sdk::GuardedHookResult("UiConversionInterface::CreateC4DDescription", [&] {
		Result<void> result;
		// The arguments are forwarded in the declared order of CreateC4DDescriptionFn, one for one
		// with this method's parameters.
		reinterpret_cast<UiConversionInterface::CreateC4DDescriptionFn>(fn)(&result, self, dataType, description, attributeId, dataEntry,
			guiEntry, stringEntry, languageId, placeId, parentGroupId, adjustSettings, translation, path, parentEntry, flags, userData);
		return result;
	});
}

Result<void> UiConversion::ConvertToC4D(GeData& classic, const DataType& dataType, const Data& typed, const DescID& descId,
	const DataDictionary& dataEntry, const DataDictionary& guiEntry, const SettingsDelegate& adjustSettings) const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	if (!Lookup(UiConversionInterface::GetDefinition().id, UiConversionInterface::CONVERT_TO_C4D, fn, self))
		return NoMethodError(VODUV_SOURCE_LOCATION);
	return sdk::GuardedHookResult("UiConversionInterface::ConvertToC4D", [&] {
		Result<void> result;
		// The classic value is written by the method itself; on an error it holds whatever the
		// method left in it.
		reinterpret_cast<UiConversionInterface::ConvertToC4DFn>(fn)(&result, self, classic, dataType, typed, descId, dataEntry, guiEntry,
			adjustSettings);
		return result;
	});
}

Result<Data> UiConversion::ConvertToCore(const DataType& dataType, const GeData& classic, const DescID& descId, const DataDictionary& dataEntry,
	const DataDictionary& guiEntry, const Data& current, const SettingsDelegate& adjustSettings) const
{
	MethodFunction fn = nullptr;
	void* self = nullptr;
	if (!Lookup(UiConversionInterface::GetDefinition().id, UiConversionInterface::CONVERT_TO_CORE, fn, self))
		return NoMethodError(VODUV_SOURCE_LOCATION);
	return sdk::GuardedHookResult("UiConversionInterface::ConvertToCore", [&] {
		// The result starts as holding an empty Data, so a method that writes nothing answers that
		// empty value rather than an error.
		Result<Data> result{Data()};
		reinterpret_cast<UiConversionInterface::ConvertToCoreFn>(fn)(&result, self, dataType, classic, descId, dataEntry, guiEntry, current,
			adjustSettings);
		return result;
	});
}
} // namespace voduv
