// Session commands of the UI conversions: the registry of conversions, typed attributes on tags
// with the classic parameters they became, showing and editing such a parameter in its custom GUI,
// reading its typed value back, and a value converted to its classic form and back.
#include <cstring>
#include "host/core/guard.h"
#include "host/documents/documents.h"
#include "host/gui/attribute_view.h"
#include "host/documents/values.h"
#include "host/gui/inspect.h"
#include "host/session/session.h"
#include "host/session/tag_args.h"
#include "host/typed/converted_descriptions.h"
#include "host/typed/describe_sink.h"
#include "host/typed/registries.h"
#include "host/typed/typed_registry.h"
#include "sdk/data_value.h"
#include "sdk/plugins.h"

namespace host
{
namespace
{
// Text of a float64 as these commands print it; TypedText uses it for every float64 member, so
// numbers read the same way in each output line.
std::string Number(Float64 v) { return String::FloatToString(v, -1, -6).GetStdString(); }

// Maps the three description setting ids Attribute knows to their names and answers nullptr for
// any other id, which Attribute then prints as its decimal number.
const char* SettingName(Int32 id)
{
	switch (id)
	{
		case DESC_ANIMATE: return "DESC_ANIMATE";
		case DESC_DEFAULT: return "DESC_DEFAULT";
		case DESC_CUSTOMGUI: return "DESC_CUSTOMGUI";
		default: return nullptr;
	}
}

// "TYPE: member value ..." for the members the type describes as float64 (others by name and type).
std::string TypedText(const voduv::Data& value)
{
	// An empty value is answered before its type is looked at, so it prints as the single word
	// "empty".
	if (value.IsEmpty())
		return "empty";
	const voduv::DataTypeImpl* type = value.GetType().GetPointer();
	std::string out = std::string(type->id.GetCString()) + ":";
	std::vector<DescribedMember> members;
	// When the type cannot list its members, the output keeps the type id and adds a note, so the
	// command still prints a line for the value.
	if (DescribeDataType(*type, members).IsError())
		return out + " (its members cannot be described)";
	for (const DescribedMember& m : members)
	{
		out += " " + m.name + " ";
		// A member is read only when it is float64 and its eight bytes lie wholly inside the
		// value: for a type of size 16, offsets 0 to 8 pass and offset 9 does not. memcpy copies
		// the bytes instead of reading through a cast pointer, so the member's alignment does not
		// matter.
		if (m.typeId == voduv::FLOAT64_DATATYPE_ID && m.offset >= 0 && m.offset + Int(sizeof(Float64)) <= type->size)
		{
			Float64 v = 0.0;
			std::memcpy(&v, static_cast<const char*>(value.GetPointer()) + m.offset, sizeof(v));
			out += Number(v);
		}
		else
			out += "(" + m.typeId + ")";
	}
	return out;
}

// A new value of the type with number written into the first member it describes as float64.
std::string MakeTypedNumber(const voduv::DataTypeImpl* impl, double number, voduv::Data& out)
{
	// Answers an error text, or an empty string when out holds the new value.
	std::vector<DescribedMember> members;
	if (DescribeDataType(*impl, members).IsError())
		return std::string(impl->id.GetCString()) + " cannot describe its members";
	const DescribedMember* target = nullptr;
	// Keeps the first float64 member that fits inside the type's size. This is the same test
	// TypedText uses for reading, so a number written here is one TypedText prints back.
	for (const DescribedMember& m : members)
		if (!target && m.typeId == voduv::FLOAT64_DATATYPE_ID && m.offset >= 0 && m.offset + Int(sizeof(Float64)) <= impl->size)
			target = &m;
	if (!target)
		return std::string(impl->id.GetCString()) + " describes no float64 member to take the number";
	// Init runs only once a target member is found, so a type with no float64 member leaves out
	// untouched.
	voduv::Result<void> made = out.Init(voduv::DataType(impl));
	if (made.IsError())
		return std::string(impl->id.GetCString()) + ": " + host::ModuleErrorText(made.GetError());
	// Only the target member is overwritten. The other members keep what Init gave them.
	std::memcpy(static_cast<char*>(out.GetPointer()) + target->offset, &number, sizeof(number));
	return std::string();
}

// Lists each registered UI conversion with the data types it says it serves. It takes no
// arguments.
std::string Conversions(const std::vector<std::string>& args, std::ostream& out)
{
	if (!args.empty())
		return Usage("conversions");
	const std::vector<RegistryValue> values = GetRegistryValues(voduv::UICONVERSIONS_REGISTRY_ID);
	// The noun follows the count, e.g. "1 conversion" and "3 conversions".
	out << values.size() << (values.size() == 1 ? " conversion" : " conversions") << '\n';
	for (const RegistryValue& v : values)
	{
		out << "  " << v.entryId;
		// When the registry value is not a UI conversion, From gives an empty conversion. That
		// case is not queried: it is reported on its line as an illegal-state error.
		const voduv::UiConversion conversion = voduv::UiConversion::From(v.value);
		voduv::BaseArray<voduv::DataType> served;
		voduv::Result<void> r = conversion ? conversion.QuerySupportedDataTypes(served) : voduv::Result<void>(voduv::IllegalStateError(
			VODUV_SOURCE_LOCATION, "The entry is no UI conversion."));
		// A failing entry prints its error in parentheses, and the listing goes on with the next
		// entry.
		if (r.IsError())
			out << " (" << host::ModuleErrorText(r.GetError()) << ")";
		else
		{
			out << " serves";
			for (const voduv::DataType& t : served)
				out << ' ' << t.GetId().GetCString();
		}
		out << '\n';
	}
	return std::string();
}

// The three checks are chained through err, so only the first failure is reported, with the
// command name put in front once. A wrong word count returns the plain usage text.
std::string AttributeGroup(const std::vector<std::string>& a, std::ostream&)
{
	const std::string usage = "attribute-group OBJECT TAG GROUP_ID NAME";
	if (a.size() != 4)
		return Usage(usage);
	BaseTag* tag = nullptr;
	std::string err = FindTagArg(a[0], a[1], tag);
	Int32 groupId = 0;
	// The group id is parsed only after the tag was found.
	if (err.empty() && !ParseInt(a[2], groupId))
		err = "group id " + QuoteText(a[2]) + " is not a 32-bit integer";
	if (err.empty())
		err = AddAttributeGroup(tag, groupId, a[3]);
	return err.empty() ? err : "attribute-group: " + err;
}

// Builds a TypedAttributeRequest from the words and adds it to the tag. It then reads back the
// classic parameter the attribute became and prints its id, type, group and settings.
std::string Attribute(const std::vector<std::string>& a, std::ostream& out)
{
	const std::string usage = "attribute OBJECT TAG ATTR_ID TYPE_ID [default NUMBER | default-text TEXT] [group NAME]";
	// After the four fixed words, options come as key and value pairs, so the word count must be
	// even: 4, 6 or 8 words pass, 5 or 7 do not.
	if (a.size() < 4 || a.size() % 2 != 0)
		return Usage(usage);
	BaseTag* tag = nullptr;
	std::string err = FindTagArg(a[0], a[1], tag);
	TypedAttributeRequest request;
	if (err.empty() && !ParseInt(a[2], request.id))
		err = "attribute id " + QuoteText(a[2]) + " is not a 32-bit integer";
	if (!err.empty())
		return "attribute: " + err;
	request.typeId = a[3];
	for (size_t i = 4; i < a.size(); i += 2)
	{
		const std::string& key = a[i];
		const std::string& word = a[i + 1];
		// default and default-text share the one default slot. Giving either one after the other,
		// or either one twice, is refused.
		if ((key == "default" || key == "default-text") && request.hasDefault)
			return "attribute: one default at most";
		if (key == "default")
		{
			double number = 0.0;
			if (!ParseFloat(word, number))
				return "attribute: not a finite number " + QuoteText(word);
			// The type is looked up when the default is parsed, from the TYPE_ID word already
			// stored in request.
			const voduv::DataTypeImpl* impl = FindTypedDataType(voduv::Id(request.typeId.c_str()));
			if (!impl)
				return "attribute: no data type " + QuoteText(request.typeId);
			err = MakeTypedNumber(impl, number, request.defaultValue);
			if (!err.empty())
				return "attribute: default: " + err;
			request.hasDefault = true;
		}
		else if (key == "default-text")
		{
			// A text default is made as a string value, whatever TYPE_ID names.
			voduv::Result<voduv::Data> text = voduv::MakeData(String(word));
			if (text.IsError())
				return "attribute: default: " + host::ModuleErrorText(text.GetError());
			request.defaultValue = std::move(text.GetValue());
			request.hasDefault = true;
		}
		else if (key == "group")
		{
			// Only one group option is accepted, and an empty group name is refused with its own
			// message.
			if (!request.group.empty())
				return "attribute: one group at most";
			if (word.empty())
				return "attribute: a group needs a name";
			request.group = word;
		}
		else
			return Usage(usage);
	}
	// The id is copied out before request is moved into AddTypedAttribute, because request is not
	// read after the move.
	const Int32 id = request.id;
	err = AddTypedAttribute(tag, std::move(request));
	if (!err.empty())
		return "attribute: " + err;

	ConvertedParameter p;
	// Reading the parameter back checks that the tag kept the attribute. The command fails here
	// even when AddTypedAttribute reported no error.
	if (!GetConvertedParameter(tag, id, p))
		return "attribute: the attribute was not kept";
	out << "attribute " << p.attributeId << ' ' << p.typeId << " by " << p.conversionId << '\n';
	out << "  parameter " << DescIdText(p.id) << '\n';
	out << "  type " << p.type << '\n';
	out << "  group " << DescIdText(p.parent) << (p.groupName.empty() ? std::string() : " " + QuoteText(p.groupName)) << '\n';
	// Every setting of the converted parameter is printed in index order. A setting is named
	// through SettingName when the id is known and printed as its numeric id otherwise.
	for (Int i = 0; i < p.settings->GetCount(); ++i)
	{
		const Int32 id = p.settings->GetIndexId(i);
		const char* name = SettingName(id);
		out << "  " << (name ? std::string(name) : std::to_string(id)) << ' ' << FormatValue(*p.settings->GetIndexData(i)) << '\n';
	}
	return std::string();
}

// Shows a typed attribute's classic parameter in the attribute view, with reads and stores routed
// through the attribute's conversion.
std::string ShowAttribute(const std::vector<std::string>& a, std::ostream& out)
{
	if (a.size() != 3)
		return Usage("show-attribute OBJECT TAG ATTR_ID");
	BaseTag* tag = nullptr;
	std::string err = FindTagArg(a[0], a[1], tag);
	Int32 id = 0;
	if (err.empty() && !ParseInt(a[2], id))
		err = "attribute id " + QuoteText(a[2]) + " is not a 32-bit integer";
	ConvertedParameter p;
	if (err.empty() && !GetConvertedParameter(tag, id, p))
		err = "the tag has no typed attribute " + a[2];
	if (err.empty())
	{
		// The source carries the parameter's type, its DESC_CUSTOMGUI setting (0 when the setting
		// is absent) and a copy of all its settings.
		ParameterSource source;
		source.type = p.type;
		source.gui = p.settings->GetInt32(DESC_CUSTOMGUI, 0);
		source.settings = *p.settings;
		// Both lambdas capture the tag pointer and the attribute id by value. They answer only
		// success or failure, so the conversion's error text does not reach the view.
		source.read = [tag, id](GeData& value) { return ReadConvertedValue(tag, id, value).IsSuccess(); };
		source.store = [tag, id](const GeData& value) { return StoreConvertedValue(tag, id, value).IsSuccess(); };
		// The Status message becomes err, and an empty err is read as success by the check below.
		err = ShowSourceParameter(tag, id, std::move(source)).message();
	}
	if (!err.empty())
		return "show-attribute: " + err;
	// After the parameter is shown, the output gives the attribute view's window rectangle, then
	// the rectangle of each number field in it.
	CDialog* dlg = AttributeViewDialog();
	const GuiRect r = DialogWindowRect(dlg);
	out << "shown " << a[0] << ' ' << a[1] << " attribute " << id << " in custom GUI " << AttributeViewGui() << " at " << r.x << ',' << r.y
		<< " size " << r.w << 'x' << r.h << '\n';
	for (const GadgetInfo& g : DialogGadgets(dlg))
		if (g.kind == GadgetKind::NumberArrows)
			out << "  number field " << g.id << " at " << g.rect.x << ',' << g.rect.y << " size " << g.rect.w << 'x' << g.rect.h << '\n';
	return std::string();
}

std::string AttributeValue(const std::vector<std::string>& a, std::ostream& out)
{
	if (a.size() != 3)
		return Usage("attribute-value OBJECT TAG ATTR_ID");
	BaseTag* tag = nullptr;
	std::string err = FindTagArg(a[0], a[1], tag);
	Int32 id = 0;
	if (err.empty() && !ParseInt(a[2], id))
		err = "attribute id " + QuoteText(a[2]) + " is not a 32-bit integer";
	// The value is looked up only when the arguments parsed. A null answer means the tag has no
	// typed attribute with that id.
	const voduv::Data* value = err.empty() ? GetTypedAttributeValue(tag, id) : nullptr;
	if (err.empty() && !value)
		err = "the tag has no typed attribute " + a[2];
	if (!err.empty())
		return "attribute-value: " + err;
	out << a[0] << ' ' << a[1] << ' ' << id << " = " << TypedText(*value) << '\n';
	return std::string();
}

// Round trip of one number: it is made into a value of TYPE_ID, converted to its classic GeData
// form by the type's UI conversion, converted back, and the two typed values are compared.
std::string Convert(const std::vector<std::string>& a, std::ostream& out)
{
	if (a.size() != 2)
		return Usage("convert TYPE_ID NUMBER");
	double number = 0.0;
	if (!ParseFloat(a[1], number))
		return "convert: not a finite number " + QuoteText(a[1]);
	const voduv::DataTypeImpl* impl = FindTypedDataType(voduv::Id(a[0].c_str()));
	if (!impl)
		return "convert: no data type " + QuoteText(a[0]);
	const voduv::DataType type(impl);
	std::string err;
	// When FindUiConversion finds no conversion, it fills err, and that text is returned after the
	// command prefix.
	const voduv::UiConversion conversion = FindUiConversion(type, nullptr, &err);
	if (!conversion)
		return "convert: " + err;
	voduv::Data typed;
	err = MakeTypedNumber(impl, number, typed);
	if (!err.empty())
		return "convert: " + err;
	// Both directions get the same empty dictionaries, an empty DescID and a default settings
	// delegate.
	const voduv::DataDictionary none;
	GeData classic;
	voduv::Result<void> toClassic = conversion.ConvertToC4D(classic, type, typed, DescID(), none, none, voduv::SettingsDelegate());
	if (toClassic.IsError())
		return "convert: to the classic form: " + host::ModuleErrorText(toClassic.GetError());
	// ConvertToCore gets the first typed value as well as the classic one.
	voduv::Result<voduv::Data> back = conversion.ConvertToCore(type, classic, DescID(), none, none, typed, voduv::SettingsDelegate());
	if (back.IsError())
		return "convert: back to the typed form: " + host::ModuleErrorText(back.GetError());
	const voduv::Data& again = back.GetValue();
	out << "typed " << TypedText(typed) << '\n';
	out << "classic " << FormatValue(classic) << '\n';
	out << "typed again " << TypedText(again) << '\n';
	// Counts matching bytes only when the result has the same type, so both buffers are impl->size
	// bytes long. An exact round trip of a 16-byte type prints "16 of 16". A result of another
	// type or an empty result counts 0.
	Int same = 0;
	if (!again.IsEmpty() && again.GetType() == type)
		for (Int i = 0; i < impl->size; ++i)
			same += static_cast<const char*>(typed.GetPointer())[i] == static_cast<const char*>(again.GetPointer())[i];
	// The type's deep equality and the raw byte count are printed side by side. They are separate
	// measures and need not agree.
	out << "equal " << (typed.IsEqual(again, voduv::EQUALITY::DEEP) ? "true" : "false") << ", " << same << " of " << impl->size
		<< " bytes the same\n";
	return std::string();
}
} // namespace

// Registers the conversion commands. Each handler answers an empty string on success and an error
// text otherwise.
void AddConversionCommands(Session& s)
{
	s.AddCommand("conversions", "conversions: the UI conversions of net.voduv.image.registry.uiconversions and the data types each serves",
		Conversions);
	s.AddCommand("attribute-group", "attribute-group OBJECT TAG GROUP_ID NAME: a group the tag's typed attributes can name", AttributeGroup);
	s.AddCommand("attribute",
		"attribute OBJECT TAG ATTR_ID TYPE_ID [default NUMBER | default-text TEXT] [group NAME]: a typed attribute on the tag and the classic "
		"parameter it became",
		Attribute);
	s.AddCommand("show-attribute", "show-attribute OBJECT TAG ATTR_ID: shows a typed attribute's classic parameter in its custom GUI",
		ShowAttribute);
	s.AddCommand("attribute-value", "attribute-value OBJECT TAG ATTR_ID: a typed attribute's value in its typed form", AttributeValue);
	s.AddCommand("convert", "convert TYPE_ID NUMBER: a typed value to its classic form and back, and whether the two are equal", Convert);
}
} // namespace host
