// String tables: the numbered texts of a module (res/strings/*.str; the format is in res/README.md).
#include "host/resources/resources.h"
#include "host/resources/text_reader.h"

namespace host
{
using namespace resource_detail;

Status ParseStringTable(const std::string& text, const std::string& fileName, std::map<Int32, std::string>& strings)
{
	// found holds only this file's entries; they reach strings through merge only when error is
	// ok, so a failing file adds nothing.
	std::map<Int32, std::string> found;
	Status error = ForEachLine(text, fileName, [&](size_t, const std::vector<Token>& t) -> std::string {
		Int32 id = 0;
		if (!ParseId(t[0], id))
			return "expected a string id (0 to 2147483647), found '" + Shown(t[0].text) + "'";
		if (t.size() < 2 || !t[1].quoted)
			return "expected a quoted text after id " + t[0].text;
		if (t.size() > 2)
			return "unexpected '" + Shown(t[2].text) + "' after the text";
		// Ids are checked against earlier files too, so a repeat in another file is reported here.
		if (found.count(id) || strings.count(id))
			return "string id " + t[0].text + " defined twice";
		found.emplace(id, t[1].text);
		return std::string();
	});
	if (error.ok())
		strings.merge(found);
	return error;
}
} // namespace host
