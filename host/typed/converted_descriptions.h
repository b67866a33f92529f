// Classic descriptions made from typed attributes. A tag can carry typed attributes besides the
// parameters its description declares; each becomes a classic parameter through the UI conversion
// that serves the attribute's data type (the first entry of the registry
// "net.voduv.image.registry.uiconversions" whose QuerySupportedDataTypes lists it).
//
// Host choices:
// - Every tag with typed attributes has one description and one translation record for them. Its
//   first parameter is the default parent group, (kTypedAttributesGroup, DTYPE_GROUP, 0); groups
//   added by name are (ID, DTYPE_GROUP, 0) under it, and known to the translation record by name.
// - An attribute's place is (kTypedAttributesLevel, DTYPE_SUBCONTAINER, 0) (ID, DTYPE_SUBCONTAINER,
//   0), its path "typedattributes/ID"; its data entry holds its default under
//   DESCRIPTION_DATA_DEFAULTVALUE, its GUI entry its group's name (a "string") under
//   DESCRIPTION_UI_GROUPID. The host adjusts no settings (its callback is the empty delegate).
// - A default of another type than the attribute's, or a group no AddAttributeGroup added, is an
//   error: the conversion would pass over either without a word.
// - The conversion must add exactly one parameter and one translation entry of the same id; else,
//   or when anything fails, the attribute is not added and the description is as it was.
// - The attribute's value is kept in its typed form. It starts as the typed form of the
//   parameter's DESC_DEFAULT (ConvertToCore), or a new value of the type when there is none. The
//   attribute view shows ConvertToC4D of it; an edit is stored as ConvertToCore of the edited
//   classic value, and the tag gets one message (MSG_HOST_PARAMETER_SET).
// - Attributes go with their tag (documents' tag hook) and all of them before a module is unloaded.
#pragma once
#include <string>
#include <vector>
#include "sdk/data.h"
#include "sdk/description.h"
#include "sdk/document.h"
#include "sdk/uiconversion.h"

namespace host
{
constexpr Int32 kTypedAttributesLevel = 1000000;
constexpr Int32 kTypedAttributesGroup = 1000001;

struct TypedAttributeRequest
{
	Int32 id = 0;
	std::string typeId;
	bool hasDefault = false;
	voduv::Data defaultValue; // stored in the data entry when hasDefault; of the attribute's type
	std::string group;        // the GUI entry's group name (an added group's); empty for none
};

// What a typed attribute became.
struct ConvertedParameter
{
	Int32 attributeId = 0;
	std::string typeId;
	std::string conversionId; // the registry entry that made it
	DescID id;
	DescID parent;
	std::string groupName; // the parent's name in the translation record; empty for the default group
	Int32 type = 0;        // the data type of the parameter's last level
	const BaseContainer* settings = nullptr; // the parameter's, valid until the tag's attributes change
};

// The UI conversion that serves type; null (with *error set) when none does.
voduv::UiConversion FindUiConversion(const voduv::DataType& type, std::string* entryId, std::string* error);

// Adds a group the tag's typed attributes can name; its id is neither taken in the description nor
// one of the tag's own parameters. Empty on success, else a one-line error.
std::string AddAttributeGroup(BaseTag* tag, Int32 groupId, const std::string& name);
// Adds a typed attribute and makes its classic parameter. Empty on success, else a one-line error.
std::string AddTypedAttribute(BaseTag* tag, TypedAttributeRequest request);
// False when the tag has no such attribute.
bool GetConvertedParameter(BaseTag* tag, Int32 attributeId, ConvertedParameter& out);
// The tag's description of its typed attributes (groups and parameters, in order); null for a tag
// without typed attributes.
const ::Description* GetTypedAttributesDescription(BaseTag* tag);
// The attribute's typed value; null when there is no such attribute.
const voduv::Data* GetTypedAttributeValue(BaseTag* tag, Int32 attributeId);
// The classic form of the attribute's value.
voduv::Result<void> ReadConvertedValue(BaseTag* tag, Int32 attributeId, GeData& out);
// Stores a classic value in its typed form; the tag gets one message. An error leaves the value.
voduv::Result<void> StoreConvertedValue(BaseTag* tag, Int32 attributeId, const GeData& value);
// Drops every tag's typed attributes.
void DropTypedAttributes();

// Text of a description id: "(1000000, 27, 0) (5000, 27, 0)"; "()" when empty.
std::string DescIdText(const DescID& id);
} // namespace host
