// For the files of host/resources only: the line reader that string tables and descriptions share.
// A text resource is read line by line; each line is split into words and double-quoted texts.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "host/core/status.h"
#include "sdk/types.h"

namespace host::resource_detail
{
struct Token
{
	std::string text;
	bool quoted = false;
};

// Splits one line into bare words and double-quoted texts; '#' outside quotes ends the line.
// Inside quotes: \" \\ \n \t; any other backslash is an error, so a typo does not pass silently.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error);

// A plug-in or resource id: decimal, 0 to 2^31-1.
bool ParseId(const Token& t, Int32& out);

// Outside text as it appears inside an error: control characters made visible and long texts cut,
// so an error stays one readable line whatever the file holds.
std::string Shown(const std::string& text);

// "file:line: message", one line whatever the parts hold.
std::string Located(const std::string& file, size_t line, const std::string& message);

// Calls fn(lineNumber, tokens) for every line that has tokens; fn answers what is wrong with the
// line, empty when nothing is. Stops at the first error, which it answers located at its line.
template <typename Fn>
Status ForEachLine(const std::string& text, const std::string& fileName, Fn fn)
{
	size_t lineNo = 0;
	size_t pos = 0;
	while (pos < text.size())
	{
		size_t end = text.find('\n', pos);
		if (end == std::string::npos)
			end = text.size();
		const std::string line = text.substr(pos, end - pos);
		pos = end + 1;
		++lineNo;
		if (line.find('\0') != std::string::npos)
			return Status::Error(Located(fileName, lineNo, "NUL byte in a text file"));
		std::vector<Token> tokens;
		std::string error;
		if (!Tokenize(line, tokens, error))
			return Status::Error(Located(fileName, lineNo, error));
		if (tokens.empty())
			continue;
		error = fn(lineNo, tokens);
		if (!error.empty())
			return Status::Error(Located(fileName, lineNo, error));
	}
	return Status::Ok();
}
} // namespace host::resource_detail
