/*
 * Resolves a session command's OBJECT and TAG-index words to a tag of the active document's
 * object, answering an empty string with `tag` set, or a one-line error.
 */
#include "host/session/tag_args.h"
#include <vector>
#include "host/documents/documents.h"
#include "host/documents/values.h"
#include "host/session/session.h"

namespace host
{
std::string FindTagArg(const std::string& object, const std::string& index, BaseTag*& tag)
{
	BaseObject* op = FindObject(GetActiveDocumentNode(), object);
	if (!op)
		return "no object named " + QuoteText(object);
	int i = 0;
	// Negatives are refused here so the size_t cast below cannot wrap; index "3" on an object with
	// 3 tags fails the bound check.
	if (!ParseInt(index, i) || i < 0)
		return "tag index " + QuoteText(index) + " is not a number from 0";
	const std::vector<BaseTag*> tags = GetTags(op);
	if (static_cast<size_t>(i) >= tags.size())
		return "object " + QuoteText(object) + " has no tag " + index + " (it has " + std::to_string(tags.size()) + ")";
	tag = tags[static_cast<size_t>(i)];
	return std::string();
}
} // namespace host
