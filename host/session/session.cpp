#include "host/session/session.h"
#include <exception>
#include <istream>

namespace host
{
namespace
{
// A script line longer than this is a mistake; reading stops there instead of growing without end.
constexpr size_t kMaxLineBytes = 64 * 1024;

// Reads one line of at most kMaxLineBytes; false at the end of the input. `tooLong` is set (and the
// rest of the line skipped) when the line was cut.
bool ReadLine(std::istream& in, std::string& line, bool& tooLong)
{
	line.clear();
	tooLong = false;
	std::streambuf* buf = in.rdbuf();
	if (!buf)
		return false;
	bool any = false;
	for (;;)
	{
		const int c = buf->sbumpc();
		if (c == std::char_traits<char>::eof())
			return any;
		any = true;
		if (c == '\n')
			return true;
		if (line.size() < kMaxLineBytes)
			line.push_back(static_cast<char>(c));
		else
			tooLong = true;
	}
}
} // namespace

bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
	words.clear();
	error.clear();
	std::string word;
	bool inWord = false;
	bool quoted = false;
	for (size_t i = 0; i < line.size(); ++i)
	{
		const char c = line[i];
		if (quoted)
		{
			if (c == '"')
				quoted = false;
			else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
				word += line[++i];
			else
				word += c;
			continue;
		}
		if (c == '"')
		{
			quoted = true;
			inWord = true;
			continue;
		}
		if (c == '#')
			break;
		if (c == ' ' || c == '\t' || c == '\r')
		{
			if (inWord)
				words.push_back(std::move(word));
			word.clear();
			inWord = false;
			continue;
		}
		word += c;
		inWord = true;
	}
	if (quoted)
	{
		words.clear();
		error = "unterminated quote";
		return false;
	}
	if (inWord)
		words.push_back(std::move(word));
	return true;
}

Session::Session()
{
	AddCommand("help", "help: lists the commands", [this](const std::vector<std::string>& args, std::ostream& out) -> std::string {
		if (!args.empty())
			return "help takes no arguments";
		for (const auto& [name, usage] : _usages)
			out << usage << '\n';
		return std::string();
	});
}

void Session::AddCommand(const std::string& name, const std::string& usage, CommandHandler handler)
{
	_commands[name] = std::move(handler);
	_usages[name] = usage;
}

Status Session::RunLine(const std::string& line, std::ostream& out)
{
	std::vector<std::string> words;
	std::string error;
	if (!SplitWords(line, words, error))
		return Status::Error(error);
	if (words.empty())
		return Status::Ok();
	auto it = _commands.find(words[0]);
	if (it == _commands.end())
		return Status::Error("unknown command '" + words[0] + "'");
	const std::vector<std::string> args(words.begin() + 1, words.end());
	// A command that throws is a failed line, not a dead host.
	try
	{
		error = it->second(args, out);
		return error.empty() ? Status::Ok() : Status::Error(error);
	}
	catch (const std::exception& e)
	{
		return Status::Error(words[0] + ": " + e.what());
	}
	catch (...)
	{
		return Status::Error(words[0] + ": failed");
	}
}

int Session::Run(std::istream& in, const std::string& scriptName, std::ostream& out, std::ostream& err)
{
	std::string line;
	bool tooLong = false;
	for (size_t lineNo = 1; ReadLine(in, line, tooLong); ++lineNo)
	{
		std::string error = tooLong ? "line longer than " + std::to_string(kMaxLineBytes) + " bytes" : RunLine(line, out).message();
		if (!error.empty())
		{
			// One line, whatever a command or the script put into the message.
			for (char& c : error)
				if (c == '\n' || c == '\r')
					c = ' ';
			out.flush();
			err << scriptName << ':' << lineNo << ": " << error << std::endl;
			return 1;
		}
	}
	return 0;
}
} // namespace host
