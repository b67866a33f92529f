// Descriptions: the parameters a plug-in declares, with their types, GUIs, names and defaults
// (res/description/*.desc; the format is in res/README.md).
#include <unordered_set>

#include "host/resources/resources.h"
#include "host/resources/text_reader.h"
#include "sdk/gedata.h"

namespace host
{
using namespace resource_detail;

namespace
{
struct NamedType
{
	const char* name;
	Int32 type;
};
constexpr NamedType kValueTypes[] = {
	{"LONG", DA_LONG}, {"REAL", DA_REAL}, {"TIME", DA_TIME}, {"VECTOR", DA_VECTOR},
	{"LLONG", DA_LLONG}, {"CONTAINER", DA_CONTAINER}, {"STRING", DA_STRING},
};

// Accepts an unquoted value type name from kValueTypes, or an unquoted id that ParseId reads and
// that is not below DA_CUSTOMDATATYPE_FIRST; a quoted token is never a type, and "REAL" yields
// DA_REAL.
bool ParseType(const Token& t, Int32& out)
{
	if (t.quoted)
		return false;
	for (const auto& vt : kValueTypes)
		if (t.text == vt.name)
		{
			out = vt.type;
			return true;
		}
	Int32 id = 0;
	if (!ParseId(t, id) || id < DA_CUSTOMDATATYPE_FIRST)
		return false;
	out = id;
	return true;
}
} // namespace

// _byName maps each name to the index its description was given when added, so the lookup returns
// that element of _all.
const Description* DescriptionSet::Find(const std::string& name) const
{
	const auto it = _byName.find(name);
	return it == _byName.end() ? nullptr : &_all[it->second];
}

bool DescriptionSet::Add(Description description)
{
	// A name already present is refused with nothing changed; otherwise the index recorded is the
	// size before push_back, which is the new element's position.
	if (!_byName.emplace(description.name, _all.size()).second)
		return false;
	_all.push_back(std::move(description));
	return true;
}

// Nothing reaches `descriptions` until the whole file has parsed, so a file with any error adds no
// description at all.
Status ParseDescriptions(const std::string& text, const std::string& fileName, DescriptionSet& descriptions)
{
	// Names and parameter ids are checked against sets, so a file of many descriptions or of many
	// parameters costs time in proportion to its size.
	std::vector<Description> found;
	std::unordered_set<std::string> foundNames;
	std::unordered_set<Int32> openIds; // of the open description
	bool open = false;
	size_t openLine = 0;
	// A name counts as taken if this file declared it or the set already holds it from an earlier
	// file.
	auto known = [&](const std::string& name) { return foundNames.count(name) != 0 || descriptions.Find(name) != nullptr; };
	Status error = ForEachLine(text, fileName, [&](size_t lineNo, const std::vector<Token>& t) -> std::string {
		// A quoted first token becomes an empty word, so it can never match a keyword and ends in
		// the "expected" error below.
		const std::string& word = t[0].quoted ? std::string() : t[0].text;
		if (word == "description")
		{
			if (open)
				return "'description' inside description '" + Shown(found.back().name) + "' (missing 'end')";
			if (t.size() != 2 || t[1].quoted || t[1].text.empty())
				return "expected 'description NAME'";
			if (known(t[1].text))
				return "description '" + Shown(t[1].text) + "' defined twice";
			found.push_back(Description{t[1].text, {}});
			foundNames.insert(t[1].text);
			// Parameter ids only have to be unique within one description, so the set restarts
			// with each new description.
			openIds.clear();
			open = true;
			openLine = lineNo;
			return std::string();
		}
		if (word == "end")
		{
			if (!open)
				return "'end' without 'description'";
			if (t.size() != 1)
				return "unexpected '" + Shown(t[1].text) + "' after 'end'";
			open = false;
			return std::string();
		}
		if (word != "parameter")
			return "expected 'description', 'parameter' or 'end', found '" + Shown(t[0].text) + "'";
		if (!open)
			return "'parameter' outside a description";
		DescriptionParameter p;
		if (t.size() < 2 || !ParseId(t[1], p.id))
			return "expected a parameter id (0 to 2147483647) after 'parameter'";
		bool hasType = false, hasGui = false, hasName = false, hasDefault = false;
		// Fields follow the id as key and value pairs: in `parameter 5 type REAL name "Size"`, i
		// takes 2 and then 4.
		for (size_t i = 2; i < t.size(); i += 2)
		{
			const std::string& key = t[i].quoted ? std::string() : t[i].text;
			// An odd number of tokens after the id leaves a last key with no value.
			if (i + 1 >= t.size())
				return "'" + Shown(t[i].text) + "' needs a value";
			const Token& value = t[i + 1];
			if (key == "type" && !hasType)
			{
				if (!ParseType(value, p.type))
					return "unknown type '" + Shown(value.text) + "' (a value type name or a custom data type id from 1000)";
				hasType = true;
			}
			else if (key == "gui" && !hasGui)
			{
				if (!ParseId(value, p.customGui))
					return "expected a custom GUI id after 'gui', found '" + Shown(value.text) + "'";
				hasGui = true;
			}
			else if (key == "name" && !hasName)
			{
				if (!value.quoted)
					return "expected a quoted text after 'name'";
				p.name = value.text;
				hasName = true;
			}
			else if (key == "default" && !hasDefault)
			{
				if (!value.quoted)
					return "expected a quoted text after 'default'";
				p.defaultText = value.text;
				hasDefault = true;
			}
			else if (key == "type" || key == "gui" || key == "name" || key == "default")
				return "'" + key + "' given twice";
			else
				return "unknown parameter field '" + Shown(t[i].text) + "'";
		}
		if (!hasType)
			return "parameter " + std::to_string(p.id) + " has no type";
		// The duplicate id check runs only after every field has parsed, so a bad field is
		// reported first.
		if (!openIds.insert(p.id).second)
			return "parameter " + std::to_string(p.id) + " declared twice";
		found.back().params.push_back(std::move(p));
		return std::string();
	});
	// A file that ends inside a description is reported at the line where that description opened.
	if (error.ok() && open)
		error = Status::Error(Located(fileName, openLine, "description '" + Shown(found.back().name) + "' has no 'end'"));
	if (error.ok())
		for (auto& d : found)
			descriptions.Add(std::move(d)); // every name was checked above
	return error;
}
} // namespace host
