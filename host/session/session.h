// Session scripts of headless-host: one command a line, '#' starts a comment.
#pragma once
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>
#include "host/core/status.h"

namespace host
{
// A command handler gets the words after the command name and the output stream. It answers the
// line's one-line error, or nothing when the line ran (the session adds the script name and line).
using CommandHandler = std::function<std::string(const std::vector<std::string>& args, std::ostream& out)>;

class Session
{
public:
	Session();
	void AddCommand(const std::string& name, const std::string& usage, CommandHandler handler);
	// Runs a whole script. Returns 0, or 1 after writing "NAME:LINE: message" to err.
	int Run(std::istream& in, const std::string& scriptName, std::ostream& out, std::ostream& err);
	// Runs one line (no comment stripping of quoted text).
	Status RunLine(const std::string& line, std::ostream& out);
	const std::map<std::string, std::string>& Usages() const { return _usages; }

private:
	std::map<std::string, CommandHandler> _commands;
	std::map<std::string, std::string> _usages;
};

// Splits a line into words; double quotes group words ("a b"), '#' outside quotes ends the line.
// Returns false (with a message) on an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error);

// Argument helpers shared by the command groups: a whole word as a number, nothing left over.
template <typename T>
bool ParseInt(const std::string& text, T& v)
{
	const char* b = text.data();
	const char* e = b + text.size();
	auto r = std::from_chars(b, e, v);
	return !text.empty() && r.ec == std::errc() && r.ptr == e;
}

// A finite number (no "nan" or "inf").
inline bool ParseFloat(const std::string& text, double& v)
{
	const char* b = text.data();
	const char* e = b + text.size();
	auto r = std::from_chars(b, e, v);
	return !text.empty() && r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

inline std::string Usage(const std::string& usage) { return "usage: " + usage; }

// Each group of commands lives with the service it drives.
void AddLoaderCommands(Session& s);   // load, unload, plugins, module
void AddDocumentCommands(Session& s); // object, tag, message, print, save, open, new, key, eval
void AddGuiCommands(Session& s);      // show, click, tick, snapshot, dialogs, close-dialog, gradient-knot, number, reset
void AddTypedCommands(Session& s);    // declarations, datatype, units, teardown, make-value, copy-value, compare-values, print-value, free-value
void AddConversionCommands(Session& s); // conversions, attribute-group, attribute, show-attribute, attribute-value, convert
} // namespace host
