// Session commands for documents, tags, scene files and animation keys.
#include <charconv>
#include <cmath>
#include "host/documents/animation.h"
#include "host/documents/documents.h"
#include "host/documents/scene_file.h"
#include "host/documents/values.h"
#include "host/session/session.h"
#include "host/session/tag_args.h"

namespace host
{
namespace
{
// Parses a PARAM_ID word and answers the error text, or an empty string when id was set.
std::string ParamArg(const std::string& text, Int32& id)
{
	return ParseInt(text, id) ? std::string() : "parameter id \"" + text + "\" is not a 32-bit integer";
}

// OBJECT TAG PARAM_ID, the first three words of a command.
std::string TagParamArgs(const std::vector<std::string>& a, BaseTag*& tag, Int32& param)
{
	// a[2] is read without a check, so every caller checks its word count first. The parameter is
	// parsed only after the tag was found.
	std::string err = FindTagArg(a[0], a[1], tag);
	return err.empty() ? ParamArg(a[2], param) : err;
}

} // namespace

// Registers the document commands. Each handler checks its word count first, then answers an empty
// string on success or an error text.
void AddDocumentCommands(Session& s)
{
	s.AddCommand("object", "object NAME", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() != 1)
			return Usage("object NAME");
		// The name is checked before anything is added, and the check's own message is returned
		// when it fails.
		if (const Status named = CheckObjectName(a[0]); !named)
			return named.message();
		// A false answer is reported as a name that is already taken in the active document.
		if (!AddUniqueObject(GetActiveDocumentNode(), a[0]))
			return "an object named " + QuoteText(a[0]) + " exists already";
		return std::string();
	});

	s.AddCommand("tag", "tag OBJECT PLUGIN_ID", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() != 2)
			return Usage("tag OBJECT PLUGIN_ID");
		BaseObject* op = FindObject(GetActiveDocumentNode(), a[0]);
		if (!op)
			return "no object named " + QuoteText(a[0]);
		Int32 id = 0;
		if (!ParseInt(a[1], id))
			return "plug-in id \"" + a[1] + "\" is not a 32-bit integer";
		std::string err;
		// CreateTag explains its failure through err, and that text is passed on unchanged.
		if (!CreateTag(op, id, &err))
			return err;
		return std::string();
	});

	s.AddCommand("message", "message OBJECT TAG [TYPE]", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() != 2 && a.size() != 3)
			return Usage("message OBJECT TAG [TYPE]");
		BaseTag* tag = nullptr;
		std::string err = FindTagArg(a[0], a[1], tag);
		if (!err.empty())
			return err;
		Int32 type = 0;
		// Without TYPE, the message is sent with type 0.
		if (a.size() == 3 && !ParseInt(a[2], type))
			return "message type \"" + a[2] + "\" is not a 32-bit integer";
		SendTagMessage(tag, type, nullptr);
		return std::string();
	});

	s.AddCommand("print", "print OBJECT TAG PARAM_ID", [](const std::vector<std::string>& a, std::ostream& out) -> std::string {
		if (a.size() != 3)
			return Usage("print OBJECT TAG PARAM_ID");
		BaseTag* tag = nullptr;
		Int32 param = 0;
		if (std::string err = TagParamArgs(a, tag, param); !err.empty())
			return err;
		// Prints the value stored on the tag for the parameter. eval gives the animated value at a
		// given time.
		out << a[0] << " " << a[1] << " " << param << " = " << FormatValue(GetTagData(tag)->GetData(param)) << "\n";
		return std::string();
	});

	s.AddCommand("save", "save FILE", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() != 1)
			return Usage("save FILE");
		// The command's result is the Status message exactly as SaveSceneFile gives it.
		return SaveSceneFile(GetActiveDocumentNode(), a[0]).message();
	});

	s.AddCommand("open", "open FILE", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() != 1)
			return Usage("open FILE");
		return OpenSceneFile(a[0]).message();
	});

	s.AddCommand("new", "new", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (!a.empty())
			return Usage("new");
		// The new document replaces the active one, so later commands act on it.
		SetActiveDocument(NewDocument());
		return std::string();
	});

	s.AddCommand("key", "key OBJECT TAG PARAM_ID TIME VALUE", [](const std::vector<std::string>& a, std::ostream&) -> std::string {
		if (a.size() != 5)
			return Usage("key OBJECT TAG PARAM_ID TIME VALUE");
		BaseTag* tag = nullptr;
		Int32 param = 0;
		if (std::string err = TagParamArgs(a, tag, param); !err.empty())
			return err;
		Float64 time = 0.0, number = 0.0;
		if (!ParseFloat(a[3], time))
			return "time \"" + a[3] + "\" is not a finite number";
		if (!ParseFloat(a[4], number))
			return "value \"" + a[4] + "\" is not a finite number";
		// The key is built in the parameter's own value type. 0 means the parameter has neither a
		// declaration nor a stored value to take a type from.
		const Int32 type = GetParameterValueType(tag, param);
		if (type == 0)
			return "parameter " + a[2] + " is neither declared nor set, so its type is unknown";
		GeData value;
		// ValueFromNumber turns the number into a GeData of that type, and its failure message is
		// returned when it cannot.
		if (Status err = ValueFromNumber(type, number, value); !err.ok())
			return err.message();
		return SetKey(tag, param, time, value).message();
	});

	s.AddCommand("eval", "eval OBJECT TAG PARAM_ID TIME", [](const std::vector<std::string>& a, std::ostream& out) -> std::string {
		if (a.size() != 4)
			return Usage("eval OBJECT TAG PARAM_ID TIME");
		BaseTag* tag = nullptr;
		Int32 param = 0;
		if (std::string err = TagParamArgs(a, tag, param); !err.empty())
			return err;
		Float64 time = 0.0;
		if (!ParseFloat(a[3], time))
			return "time \"" + a[3] + "\" is not a finite number";
		GeData value;
		// EvaluateTrack fills value at the given time, and its message is returned on failure.
		if (Status err = EvaluateTrack(tag, param, time, &value); !err.ok())
			return err.message();
		out << a[0] << " " << a[1] << " " << param << " = " << FormatValue(value) << "\n";
		return std::string();
	});
}
} // namespace host
