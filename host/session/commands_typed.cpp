// Session commands of the typed interface: the loaded module's declarations and units, data type
// records by id, typed values made, copied, compared, printed and freed through their type's
// operations, and the teardown the last unload reported.
#include <cstring>
#include <map>
#include <sstream>
#include "host/core/guard.h"
#include "host/core/host.h"
#include "host/loader/loader.h"
#include "host/session/session.h"
#include "host/typed/describe_sink.h"
#include "host/typed/typed_registry.h"
#include "sdk/data.h"

namespace host
{
namespace
{
// The session's typed values by name. They hold instances of module types, so they are freed
// through their type's operations while the module is still there (an unload hook).
std::map<std::string, voduv::Data>& Values()
{
	// The map is allocated once and never deleted. Values are emptied through FreeAllValues, not
	// by a destructor at exit.
	static auto* values = new std::map<std::string, voduv::Data>();
	return *values;
}

void FreeAllValues() { Values().clear(); }

// Uppercase hex with a 0x prefix, e.g. 255 prints as 0xFF.
std::string Hex(UInt64 v)
{
	std::ostringstream s;
	s << "0x" << std::hex << std::uppercase << v;
	return s.str();
}

const char* YesNo(Bool b) { return b ? "true" : "false"; }

// Members are described before anything is printed, so a type that cannot describe them gives only
// the error.
std::string DataTypeCommand(const std::vector<std::string>& args, std::ostream& out)
{
	if (args.size() != 1)
		return Usage("datatype ID");
	const voduv::DataTypeImpl* type = FindTypedDataType(voduv::Id(args[0].c_str()));
	if (!type)
		return "datatype: no data type '" + args[0] + "'";
	std::vector<DescribedMember> members;
	voduv::Result<void> described = DescribeDataType(*type, members);
	if (described.IsError())
		return "datatype: " + args[0] + ": describe failed: " + host::ModuleErrorText(described.GetError());
	out << "datatype " << type->id.GetCString() << '\n';
	// A null type name prints as empty, and a type with no module prints "module host".
	out << "  name " << (type->typeName ? type->typeName : "") << '\n';
	out << "  size " << type->size << '\n';
	out << "  alignment " << type->alignment << '\n';
	out << "  kind " << Hex(static_cast<UInt64>(type->GetValueKind())) << '\n';
	out << "  module " << (type->module ? type->module->id.GetCString() : "host") << '\n';
	out << "  members " << members.size() << '\n';
	for (const DescribedMember& m : members)
		out << "    " << m.name << ' ' << m.typeId << " offset " << m.offset << " flags " << Hex(m.flags) << '\n';
	return std::string();
}

// The first member a type describes as "float64", where a number can be written into a value.
bool FindFloat64Member(const voduv::DataTypeImpl& type, Int& offset)
{
	// This is the same fit test as the conversion commands use: a float64 member whose eight bytes
	// lie inside the type's size. The first such member wins.
	std::vector<DescribedMember> members;
	if (DescribeDataType(type, members).IsError())
		return false;
	for (const DescribedMember& m : members)
		if (m.typeId == voduv::FLOAT64_DATATYPE_ID && m.offset >= 0 && m.offset + Int(sizeof(Float64)) <= type.size)
		{
			offset = m.offset;
			return true;
		}
	return false;
}

std::string MakeValue(const std::vector<std::string>& args, std::ostream&)
{
	// The number is parsed and the float64 member located before the value is made, so a bad
	// number or a type without such a member stores nothing.
	if (args.size() != 2 && args.size() != 3)
		return Usage("make-value NAME ID [NUMBER]");
	if (args[0].empty())
		return "make-value: a value needs a name";
	double number = 0.0;
	if (args.size() == 3 && !ParseFloat(args[2], number))
		return "make-value: not a finite number '" + args[2] + "'";
	const voduv::DataTypeImpl* impl = FindTypedDataType(voduv::Id(args[1].c_str()));
	if (!impl)
		return "make-value: no data type '" + args[1] + "'";
	const voduv::DataType type(impl);
	Int offset = 0;
	if (args.size() == 3 && !FindFloat64Member(*impl, offset))
		return "make-value: " + args[1] + " describes no float64 member to take the number";
	voduv::Data value;
	voduv::Result<void> r = value.Init(type);
	if (r.IsError())
		return "make-value: " + args[1] + ": " + host::ModuleErrorText(r.GetError());
	if (args.size() == 3)
		std::memcpy(static_cast<char*>(value.GetPointer()) + offset, &number, sizeof(number));
	// A name already in use gets the new value in place of the old one.
	Values()[args[0]] = std::move(value);
	return std::string();
}

voduv::Data* FindValue(const std::string& name)
{
	// Answers a pointer into the map, which stays valid until that entry is erased or the map is
	// cleared.
	auto it = Values().find(name);
	return it == Values().end() ? nullptr : &it->second;
}

std::string CopyValue(const std::vector<std::string>& args, std::ostream&)
{
	if (args.size() != 2)
		return Usage("copy-value DEST SOURCE");
	if (args[0].empty())
		return "copy-value: a value needs a name";
	const voduv::Data* src = FindValue(args[1]);
	if (!src)
		return "copy-value: no value '" + args[1] + "'";
	voduv::Data copy;
	// The copy is made through CopyFrom before the destination name is touched, so a failed copy
	// leaves any existing DEST in place. DEST may equal SOURCE.
	voduv::Result<void> r = copy.CopyFrom(*src);
	if (r.IsError())
		return "copy-value: " + args[1] + ": " + host::ModuleErrorText(r.GetError());
	Values()[args[0]] = std::move(copy);
	return std::string();
}

std::string CompareValues(const std::vector<std::string>& args, std::ostream& out)
{
	if (args.size() != 2)
		return Usage("compare-values A B");
	const voduv::Data* a = FindValue(args[0]);
	const voduv::Data* b = FindValue(args[1]);
	// When both names are missing, the first one is reported.
	if (!a || !b)
		return "compare-values: no value '" + (a ? args[1] : args[0]) + "'";
	// Both equality levels, the ordering and both kinds of hash are all computed and printed,
	// whatever the first result is.
	const Bool shallow = a->IsEqual(*b, voduv::EQUALITY::SHALLOW);
	const Bool deep = a->IsEqual(*b, voduv::EQUALITY::DEEP);
	const voduv::COMPARERESULT order = a->Compare(*b);
	const UInt64 ha = a->GetHashCode();
	const UInt64 hb = b->GetHashCode();
	const voduv::UniqueHash ua = a->GetUniqueHash();
	const voduv::UniqueHash ub = b->GetUniqueHash();
	out << "equal shallow " << YesNo(shallow) << " deep " << YesNo(deep) << '\n';
	// The COMPARERESULT is printed as its integer value.
	out << "compare " << static_cast<Int32>(order) << '\n';
	out << "hash " << Hex(ha) << ' ' << Hex(hb) << '\n';
	out << "unique hash (" << Hex(ua.low) << ", " << Hex(ua.high) << ") (" << Hex(ub.low) << ", " << Hex(ub.high) << ")\n";
	return std::string();
}

std::string PrintValue(const std::vector<std::string>& args, std::ostream& out)
{
	if (args.size() != 1)
		return Usage("print-value NAME");
	const voduv::Data* v = FindValue(args[0]);
	if (!v)
		return "print-value: no value '" + args[0] + "'";
	out << args[0] << " = " << v->ToString().GetStdString() << '\n';
	return std::string();
}

std::string FreeValue(const std::vector<std::string>& args, std::ostream&)
{
	if (args.size() != 1)
		return Usage("free-value NAME");
	// erase answers how many entries it removed, so 0 means the name was unknown.
	if (Values().erase(args[0]) == 0)
		return "free-value: no value '" + args[0] + "'";
	return std::string();
}

const char* UseTargetKind(const voduv::UseEntity& u) { return u.use == voduv::UseEntity::USE::DEPENDENCY ? "dependency" : "declaration"; }

void PrintEntity(const voduv::EntityBase& e, std::ostream& out)
{
	using TYPE = voduv::EntityBase::TYPE;
	out << "    ";
	switch (e.type)
	{
		case TYPE::USE:
		{
			const auto& u = static_cast<const voduv::UseEntity&>(e);
			out << "use " << e.id.GetCString() << " (" << UseTargetKind(u) << ' ';
			// A use with no target, or a target with an empty id, prints "(undefined)".
			const char* target = u.target ? u.target->id.GetCString() : "";
			out << (*target ? target : "(undefined)");
			if (u.header)
				out << ", header " << u.header;
			out << ')';
			break;
		}
		case TYPE::DECLARATION: out << (e.HasFlag(voduv::EntityBase::FLAGS::DEFINITION) ? "definition " : "declaration ") << e.id.GetCString(); break;
		case TYPE::DEPENDENCY: out << "dependency " << e.id.GetCString(); break;
		case TYPE::MODULE: out << "module " << e.id.GetCString(); break;
		case TYPE::COMPONENT: out << "component " << e.id.GetCString(); break;
		case TYPE::CLASS: out << "class " << e.id.GetCString(); break;
		default: out << "entity " << static_cast<Int32>(e.type) << ' ' << e.id.GetCString(); break;
	}
	// The hidden flag is added after any entity kind, before the line ends.
	if (e.HasFlag(voduv::EntityBase::FLAGS::HIDDEN))
		out << " hidden";
	out << '\n';
}

std::string Units(const std::vector<std::string>& args, std::ostream& out)
{
	if (!args.empty())
		return Usage("units");
	const voduv::ModuleRecord* record = LoadedModuleRecord();
	if (!record)
		return "units: no module is loaded";
	size_t count = 0;
	// Units are counted in a first pass, so the count line comes before the units.
	for (const voduv::TranslationUnitEntity* u = record->units; u; u = u->NextUnit())
		++count;
	out << count << (count == 1 ? " unit" : " units") << '\n';
	for (const voduv::TranslationUnitEntity* u = record->units; u; u = u->NextUnit())
	{
		// A null file name prints as empty.
		out << "  " << (u->file ? u->file : "") << (u->HasFlag(voduv::EntityBase::FLAGS::REGISTRATION_UNIT) ? " (registration unit)" : "") << '\n';
		// The module entities and declarations the unit defines hang off the record, not the unit.
		for (const voduv::ModuleEntity* m = record->modules; m; m = m->NextModule())
		{
			if (m->owner == u)
				PrintEntity(*m, out);
			for (const voduv::DeclarationEntity* d = m->declarations; d; d = d->NextDeclaration())
				if (d->owner == u)
					PrintEntity(*d, out);
		}
		// After those come the unit's own entities, in list order.
		for (const voduv::EntityBase* e = u->first; e; e = e->next)
			PrintEntity(*e, out);
	}
	return std::string();
}

// Any kind outside the six named ones falls through the switch and prints as "entity".
const char* TeardownKindName(Int32 kind)
{
	switch (static_cast<voduv::TEARDOWN_KIND>(kind))
	{
		case voduv::TEARDOWN_KIND::DEPENDENCY_ID: return "id";
		case voduv::TEARDOWN_KIND::DEFINITION: return "definition";
		case voduv::TEARDOWN_KIND::DATATYPE_RECORD: return "datatype";
		case voduv::TEARDOWN_KIND::COMPONENT: return "component";
		case voduv::TEARDOWN_KIND::CLASS: return "class";
		case voduv::TEARDOWN_KIND::REGISTRY_ENTRY: return "registry-entry";
	}
	return "entity";
}

std::string Teardown(const std::vector<std::string>& args, std::ostream& out)
{
	if (!args.empty())
		return Usage("teardown");
	const auto& events = TeardownEvents();
	out << "teardown " << events.size() << '\n';
	// Events are printed in the order TeardownEvents holds them, each with its kind name and text.
	for (const TeardownEvent& e : events)
		out << "  " << TeardownKindName(e.kind) << ' ' << e.text << '\n';
	return std::string();
}
} // namespace

void AddTypedCommands(Session& s)
{
	// The hook is added before the commands, so values made by make-value or copy-value are freed
	// on the next unload. Each call to this function adds the hook again.
	AddUnloadHook(&FreeAllValues);
	s.AddCommand("datatype", "datatype ID: resolves a data type by id and prints its record and described members", DataTypeCommand);
	s.AddCommand("units", "units: the loaded module's translation units with their entities and use records", Units);
	s.AddCommand("teardown", "teardown: what the last unloaded module reported while it was torn down, in order", Teardown);
	s.AddCommand("make-value", "make-value NAME ID [NUMBER]: a typed value of the type, the number written into its float64 member", MakeValue);
	s.AddCommand("copy-value", "copy-value DEST SOURCE: a typed copy of a value", CopyValue);
	s.AddCommand("compare-values", "compare-values A B: equality (shallow, deep), compare, hash and unique hash of two values", CompareValues);
	s.AddCommand("print-value", "print-value NAME: the value's text (its type's to-string)", PrintValue);
	s.AddCommand("free-value", "free-value NAME: frees a typed value", FreeValue);
}
} // namespace host
