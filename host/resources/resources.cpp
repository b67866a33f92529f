// The resource service: string tables, descriptions and icons of a module, read from the folder res
// beside the module file. The file formats are described in res/README.md.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <tiffio.h>
#include "host/core/host.h"
#include "host/resources/resources.h"
#include "sdk/console.h"
#include "sdk/gedata.h"

namespace fs = std::filesystem;

namespace host
{
namespace
{
// Resource files are small text files and one icon; anything bigger is a mistake (or an attack) and
// is refused before it is read.
constexpr std::uintmax_t kMaxTextFileBytes = 1u << 20;
// At most 4 MiB (4 << 20 bytes) for an icon file, checked by ReadBounded on the open file before
// any byte is read.
constexpr std::uintmax_t kMaxIconFileBytes = 4u << 20;
// Limit on matching files in one of the folders strings or description; ListFiles fails as soon as
// a 257th would be added.
constexpr size_t kMaxFilesPerFolder = 256;
// Largest accepted width or height; at 1024 x 1024 the raster in DecodeTiff holds at most
// 1,048,576 pixels of 4 bytes, so 4 MiB.
constexpr uint32_t kMaxIconSide = 1024;
// Cap handed to libtiff for any single allocation it makes while decoding, 16 MiB (16 << 20
// bytes).
constexpr tmsize_t kMaxTiffAlloc = 16 << 20;

// Everything read for one module; a pointer to it is the opaque handle that Load returns and that
// every other call takes back.
struct ModuleResource
{
	fs::path root;  // canonical path of res/
	fs::path shown; // res/ as the module file's path names it (for messages)
	// String id to its text with escapes resolved, gathered over all .str files; an id appears in
	// only one file.
	std::map<Int32, std::string> strings;
	// Descriptions in the order their files (sorted by path) and lines were read; a name appears
	// only once across all files.
	std::vector<Description> descriptions;
};

// Every handle Load returned and Free has not yet freed; FromHandle checks against it, so an
// unknown or already freed handle is refused.
std::set<const ModuleResource*>& LiveResources()
{
	static std::set<const ModuleResource*> live;
	return live;
}

// Every bitmap made by DecodeTiff or CopyBitmap and not yet freed; FreeBitmap deletes only
// members, and LiveBitmapCount reports how many there are.
std::set<const BaseBitmap*>& LiveBitmaps()
{
	static std::set<const BaseBitmap*> live;
	return live;
}

// Message of the most recent failure; Load and LoadBitmap clear it when they succeed, and
// LastResourceError returns a copy.
std::string& LastError()
{
	static std::string error;
	return error;
}

// Keeps the message for LastResourceError and also writes it to the console as a warning for all
// audiences.
void ReportError(const std::string& message)
{
	LastError() = message;
	GetConsoleService().Write(static_cast<Int32>(TARGETAUDIENCE::ALL), static_cast<Int32>(WRITEMETA::WARNING),
		message.c_str(), __FILE__, __LINE__);
}

// The pointer is only compared against the set, never dereferenced first, so null or a freed
// handle gives null instead of a bad access.
ModuleResource* FromHandle(void* handle)
{
	auto* r = static_cast<ModuleResource*>(handle);
	return LiveResources().count(r) ? r : nullptr;
}

// ---- text reading -------------------------------------------------------------------------------

struct Token
{
	// The word as written, or the quoted text without its quotes and with its escapes already
	// resolved.
	std::string text;
	// Tells "" (an empty quoted text) apart from a word, and "12" in quotes apart from the id 12;
	// ParseId refuses quoted tokens and the readers require them for texts.
	bool quoted = false;
};

// Splits one line into bare words and double-quoted texts; '#' outside quotes ends the line.
// Inside quotes: \" \\ \n \t; any other backslash is an error, so a typo does not pass silently.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error)
{
	// Each pass of the loop skips one blank, stops at a comment, or consumes one whole token.
	size_t i = 0;
	const size_t n = line.size();
	while (i < n)
	{
		const char c = line[i];
		if (c == ' ' || c == '\t' || c == '\r')
		{
			++i;
			continue;
		}
		if (c == '#')
			break;
		Token t;
		if (c == '"')
		{
			t.quoted = true;
			++i;
			bool closed = false;
			while (i < n)
			{
				const char q = line[i++];
				if (q == '"')
				{
					closed = true;
					break;
				}
				if (q != '\\')
				{
					t.text += q;
					continue;
				}
				// A backslash as the last character leaves closed false, so a quoted text ending
				// in a backslash is reported as unterminated.
				if (i >= n)
					break;
				const char e = line[i++];
				switch (e)
				{
					case '"': t.text += '"'; break;
					case '\\': t.text += '\\'; break;
					case 'n': t.text += '\n'; break;
					case 't': t.text += '\t'; break;
					default: error = std::string("unknown escape '\\") + e + "'"; return false;
				}
			}
			if (!closed)
			{
				error = "unterminated quoted text";
				return false;
			}
			// A quoted text must end at a blank, '#' or the line's end, so "a"b is refused instead
			// of being read as two tokens.
			if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
			{
				error = "text after a closing quote";
				return false;
			}
		}
		else
		{
			while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
			{
				// A quote may only open a token; word"x is refused instead of being split
				// silently.
				if (line[i] == '"')
				{
					error = "quote inside a word";
					return false;
				}
				t.text += line[i++];
			}
		}
		tokens.push_back(std::move(t));
	}
	return true;
}

// A plug-in or resource id: decimal, 0 to 2^31-1.
bool ParseId(const Token& t, Int32& out)
{
	// Ten characters are enough for 2147483647; the digit loop below refuses a '-' that from_chars
	// would accept for a signed value.
	if (t.quoted || t.text.empty() || t.text.size() > 10)
		return false;
	for (char c : t.text)
		if (c < '0' || c > '9')
			return false;
	// long long holds any ten-digit value, so 9999999999 and 2147483648 are refused by the
	// INT32_MAX check instead of overflowing; leading zeros as in 0000000042 pass.
	long long v = 0;
	auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
	if (ec != std::errc() || p != t.text.data() + t.text.size() || v > INT32_MAX)
		return false;
	out = static_cast<Int32>(v);
	return true;
}

// Outside text as it appears inside an error: control characters made visible and long texts cut,
// so an error stays one readable line whatever the file holds.
std::string Shown(const std::string& text)
{
	// Example: a 100-character text becomes its first 64 characters followed by "...".
	constexpr size_t kMax = 64;
	std::string s;
	for (size_t i = 0; i < text.size() && i < kMax; ++i)
	{
		const unsigned char c = static_cast<unsigned char>(text[i]);
		s += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
	}
	if (text.size() > kMax)
		s += "...";
	return s;
}

std::string Located(const std::string& file, size_t line, const std::string& message)
{
	// Control characters are replaced in the whole result, the file name and message included, so
	// a newline anywhere cannot split the error.
	std::string s = file + ":" + std::to_string(line) + ": " + message;
	for (char& c : s)
		if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
			c = '?';
	return s;
}

// Calls fn(lineNumber, tokens) for every line that has tokens; stops at the first error.
template <typename Fn>
std::string ForEachLine(const std::string& text, const std::string& fileName, Fn fn)
{
	// Line numbers start at 1; a final newline adds no extra empty line because pos then equals
	// text.size(), and empty text never calls fn and returns empty.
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
		// Checked per line so that the error names the line holding the NUL.
		if (line.find('\0') != std::string::npos)
			return Located(fileName, lineNo, "NUL byte in a text file");
		std::vector<Token> tokens;
		std::string error;
		if (!Tokenize(line, tokens, error))
			return Located(fileName, lineNo, error);
		// Blank and comment-only lines are skipped, so fn can rely on tokens holding at least one
		// entry.
		if (tokens.empty())
			continue;
		// fn returns an empty string to go on; any message it returns is given the file and line
		// here.
		error = fn(lineNo, tokens);
		if (!error.empty())
			return Located(fileName, lineNo, error);
	}
	return std::string();
}

struct NamedType
{
	const char* name;
	Int32 type;
};
// Type names a description file may use, matched exactly and case-sensitively by ParseType.
constexpr NamedType kValueTypes[] = {
	{"LONG", DA_LONG}, {"REAL", DA_REAL}, {"TIME", DA_TIME}, {"VECTOR", DA_VECTOR},
	{"LLONG", DA_LLONG}, {"CONTAINER", DA_CONTAINER}, {"STRING", DA_STRING},
};

// Accepts a name from kValueTypes or a decimal custom data type id no lower than
// DA_CUSTOMDATATYPE_FIRST; a quoted token never matches.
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

// ---- files --------------------------------------------------------------------------------------

bool IsInside(const fs::path& root, const fs::path& p)
{
	// Compares component by component, so the root /m/res holds /m/res/a.str but not
	// /m/resx/a.str.
	auto r = root.begin();
	auto q = p.begin();
	for (; r != root.end(); ++r, ++q)
		if (q == p.end() || *r != *q)
			return false;
	// p needs at least one component beyond root, so root itself does not count as inside.
	return q != p.end();
}

// The real path of a file under root, or an error (labelled with `label`) when it is missing, not a
// regular file or leads (through a link) outside root.
std::string ResolveInside(const fs::path& root, const fs::path& candidate, const std::string& label, fs::path& resolved)
{
	std::error_code ec;
	// canonical resolves every link and "..", so the check below sees where the file really is; it
	// fails for a missing file.
	resolved = fs::canonical(candidate, ec);
	if (ec)
		return label + ": " + (ec == std::errc::no_such_file_or_directory ? std::string("no such file") : ec.message());
	if (!IsInside(root, resolved))
		return label + ": leads outside the resource folder";
	if (!fs::is_regular_file(resolved, ec))
		return label + ": not a regular file";
	return std::string();
}

// Reads a whole file of at most maxBytes; the size is checked on the open file, so a file that
// grows after the check is still cut off.
std::string ReadBounded(const fs::path& resolved, const std::string& label, std::uintmax_t maxBytes, std::string& out)
{
	// Non-blocking, so a pipe swapped in after the check cannot stall the host; it is refused below.
	const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return label + ": cannot open: " + std::strerror(errno);
	struct stat st{};
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
	{
		::close(fd);
		return label + ": not a regular file";
	}
	// From here f owns fd and fclose closes it, so the returns below need no close of their own.
	std::unique_ptr<FILE, int (*)(FILE*)> f(fdopen(fd, "rb"), &std::fclose);
	if (!f)
	{
		::close(fd);
		return label + ": cannot open: " + std::strerror(errno);
	}
	// The size comes from fstat on the descriptor just opened, the same file that is then read.
	if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
		return label + ": larger than " + std::to_string(maxBytes) + " bytes";
	// Example: a 10-byte file gives a 10-byte buffer; a short read shrinks it to what arrived.
	out.assign(static_cast<size_t>(st.st_size), '\0');
	const size_t got = std::fread(out.data(), 1, out.size(), f.get());
	out.resize(got);
	// A further byte after st_size bytes means the file grew while it was being read, which is an
	// error.
	char extra;
	if (std::fread(&extra, 1, 1, f.get()) != 0)
		return label + ": changed while being read";
	return std::string();
}

// Every file with the extension in root/folder, by name; a missing folder holds none.
std::string ListFiles(const fs::path& root, const fs::path& shownDir, const char* folder, const char* extension, std::vector<fs::path>& files)
{
	// Messages use the folder as the module's path names it, not the canonical path.
	const std::string label = (shownDir / folder).string();
	std::error_code ec;
	const fs::path dir = fs::canonical(root / folder, ec);
	// A missing folder is no error: the module then has no files of that kind.
	if (ec == std::errc::no_such_file_or_directory)
		return std::string();
	if (ec)
		return label + ": " + ec.message();
	if (!IsInside(root, dir))
		return label + ": leads outside the resource folder";
	if (!fs::is_directory(dir, ec))
		return label + ": not a folder";
	// An iterator error ends the loop and is reported below; entries whose extension differs, even
	// only in case such as .STR, are skipped.
	for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
	{
		if (it->path().extension() != extension)
			continue;
		if (files.size() >= kMaxFilesPerFolder)
			return label + ": more than " + std::to_string(kMaxFilesPerFolder) + " resource files";
		files.push_back(it->path());
	}
	if (ec)
		return label + ": " + ec.message();
	// Sorting gives a fixed reading order, which fixes the order of descriptions and decides which
	// file reports a duplicate id.
	std::sort(files.begin(), files.end());
	return std::string();
}

// A resource name as the module gives it: a relative path that stays inside the folder.
bool IsSafeName(const char* name)
{
	if (!name || !*name)
		return false;
	const fs::path p(name);
	// Absolute paths and paths with a root name or root directory are refused.
	if (p.is_absolute() || p.has_root_name() || p.has_root_directory())
		return false;
	// Any ".." component is refused, even in a/../b, which would stay inside; links that lead
	// outside are caught later by ResolveInside.
	for (const auto& part : p)
		if (part == "..")
			return false;
	return true;
}

// ---- TIFF ---------------------------------------------------------------------------------------

struct MemoryFile
{
	// Read-only view of the icon bytes for libtiff's client callbacks; pos is the read position
	// and never exceeds size.
	const unsigned char* data;
	toff_t size;
	toff_t pos;
};

// Copies at most what is left; at or past the end it returns 0, which ends the data for libtiff.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n)
{
	auto* f = static_cast<MemoryFile*>(h);
	if (n <= 0 || f->pos >= f->size)
		return 0;
	const toff_t count = std::min<toff_t>(static_cast<toff_t>(n), f->size - f->pos);
	std::memcpy(buf, f->data + f->pos, static_cast<size_t>(count));
	f->pos += count;
	return static_cast<tmsize_t>(count);
}

// The handle is opened for reading only; a write stores nothing and reports 0 bytes.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
	auto* f = static_cast<MemoryFile*>(h);
	toff_t base = 0;
	if (whence == SEEK_CUR)
		base = f->pos;
	else if (whence == SEEK_END)
		base = f->size;
	// toff_t is unsigned; libtiff passes negative offsets as their two's complement.
	const toff_t target = base + off;
	// A target past the end gives -1 and leaves pos unchanged; with pos 10 and off standing for
	// -20 the sum wraps to a huge value above size, so a seek before the start is refused too.
	if (target > f->size)
		return static_cast<toff_t>(-1);
	f->pos = target;
	return target;
}

// Nothing to release: the bytes belong to DecodeTiff's caller.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// Returning 0 tells libtiff that the file cannot be mapped.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// Keeps only the first libtiff error in the string passed as user data; the text is cut to 255
// characters by buf and its newlines become spaces, so it stays one line.
int KeepFirstError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
	auto* message = static_cast<std::string*>(user);
	if (message->empty())
	{
		char buf[256];
		std::vsnprintf(buf, sizeof(buf), fmt, ap);
		*message = std::string(module ? module : "tiff") + ": " + buf;
		std::replace(message->begin(), message->end(), '\n', ' ');
	}
	return 1;
}

// Warnings are dropped; only errors reach the host's message.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void SilenceGlobalTiffHandlers()
{
	// Messages that libtiff raises without a TIFF handle go to these; the host reports its own.
	static std::once_flag once;
	// The global handlers are process-wide; call_once makes the change happen a single time, even
	// when several threads decode at once.
	std::call_once(once, [] {
		TIFFSetErrorHandler(nullptr);
		TIFFSetWarningHandler(nullptr);
	});
}
} // namespace

// ---- readers ------------------------------------------------------------------------------------

std::string ParseStringTable(const std::string& text, const std::string& fileName, std::map<Int32, std::string>& strings)
{
	// found holds this file only; it goes into strings just when the whole file parses, so a
	// failing file adds nothing.
	std::map<Int32, std::string> found;
	std::string error = ForEachLine(text, fileName, [&](size_t, const std::vector<Token>& t) -> std::string {
		Int32 id = 0;
		// t[0] exists because ForEachLine calls this only for lines with tokens.
		if (!ParseId(t[0], id))
			return "expected a string id (0 to 2147483647), found '" + Shown(t[0].text) + "'";
		if (t.size() < 2 || !t[1].quoted)
			return "expected a quoted text after id " + t[0].text;
		if (t.size() > 2)
			return "unexpected '" + Shown(t[2].text) + "' after the text";
		// Checked against this file and earlier ones, so an id repeated in a later file is
		// reported in that later file.
		if (found.count(id) || strings.count(id))
			return "string id " + t[0].text + " defined twice";
		found.emplace(id, t[1].text);
		return std::string();
	});
	if (error.empty())
		strings.merge(found);
	return error;
}

std::string ParseDescriptions(const std::string& text, const std::string& fileName, std::vector<Description>& descriptions)
{
	std::vector<Description> found;
	// open is true between a 'description' line and its 'end'; openLine keeps where it began for
	// the missing 'end' error.
	bool open = false;
	size_t openLine = 0;
	// Name check over this file's descriptions and those already added from earlier files.
	auto known = [&](const std::string& name) {
		auto same = [&](const Description& d) { return d.name == name; };
		return std::any_of(found.begin(), found.end(), same) || std::any_of(descriptions.begin(), descriptions.end(), same);
	};
	std::string error = ForEachLine(text, fileName, [&](size_t lineNo, const std::vector<Token>& t) -> std::string {
		// A quoted first token gives an empty word, so "end" in quotes is no keyword and falls
		// through to the 'expected' error.
		const std::string& word = t[0].quoted ? std::string() : t[0].text;
		if (word == "description")
		{
			if (open)
				return "'description' inside description '" + Shown(found.back().name) + "' (missing 'end')";
			if (t.size() != 2 || t[1].quoted || t[1].text.empty())
				return "expected 'description NAME'";
			if (known(t[1].text))
				return "description '" + Shown(t[1].text) + "' defined twice";
			// Starts without parameters; while open, found.back() is this description and
			// 'parameter' lines append to it.
			found.push_back(Description{t[1].text, {}});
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
		// Fields come in key and value pairs after the id; in parameter 5 type REAL name "Size"
		// the keys sit at 2 and 4.
		for (size_t i = 2; i < t.size(); i += 2)
		{
			const std::string& key = t[i].quoted ? std::string() : t[i].text;
			// An odd number of tokens after the id leaves the last key without a value.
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
		// type is the only required field; gui stays 0 and name and default stay empty when
		// absent.
		if (!hasType)
			return "parameter " + std::to_string(p.id) + " has no type";
		// Ids need only be unique within one description; two descriptions may use the same id.
		for (const auto& q : found.back().params)
			if (q.id == p.id)
				return "parameter " + std::to_string(p.id) + " declared twice";
		found.back().params.push_back(std::move(p));
		return std::string();
	});
	// A file ending inside a description is reported at the line that opened it.
	if (error.empty() && open)
		error = Located(fileName, openLine, "description '" + Shown(found.back().name) + "' has no 'end'");
	// As with strings, descriptions are appended only when the whole file parsed.
	if (error.empty())
		for (auto& d : found)
			descriptions.push_back(std::move(d));
	return error;
}

BaseBitmap* DecodeTiff(const void* data, size_t size, Float pixelRatio, std::string& error)
{
	SilenceGlobalTiffHandlers();
	// Cleared first so that it is empty whenever a bitmap is returned.
	error.clear();
	if (!data || size == 0)
	{
		error = "empty file";
		return nullptr;
	}
	MemoryFile file{static_cast<const unsigned char*>(data), static_cast<toff_t>(size), 0};
	std::string tiffError;
	// The deleters free the options and the handle on every return; tif is declared later, so
	// TIFFClose runs before the options are freed.
	std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
	if (!opts)
	{
		error = "out of memory";
		return nullptr;
	}
	TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxTiffAlloc);
	// The handler writes into tiffError, which outlives tif.
	TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), &KeepFirstError, &tiffError);
	TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), &IgnoreWarning, nullptr);
	// "m": never map the file (it is already in memory and the map procs refuse anyway).
	std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
		TIFFClientOpenExt("icon", "rm", &file, &MemRead, &MemWrite, &MemSeek, &MemClose, &MemSize, &MemMap, &MemUnmap, opts.get()),
		&TIFFClose);
	if (!tif)
	{
		// The recorded libtiff message is used when there is one; otherwise a general one.
		error = tiffError.empty() ? "not a TIFF image" : tiffError;
		return nullptr;
	}
	uint32_t w = 0, h = 0;
	if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
	{
		error = "image has no size";
		return nullptr;
	}
	if (w > kMaxIconSide || h > kMaxIconSide)
	{
		error = "image of " + std::to_string(w) + " x " + std::to_string(h) + " is larger than " +
			std::to_string(kMaxIconSide) + " x " + std::to_string(kMaxIconSide);
		return nullptr;
	}
	char why[1024] = {};
	// TIFFRGBAImageOK fills why when the image cannot be turned into RGBA.
	if (!TIFFRGBAImageOK(tif.get(), why))
	{
		error = std::string("unsupported image: ") + why;
		return nullptr;
	}
	// w and h are at most kMaxIconSide here, so the product cannot overflow.
	std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
	// Rows come out top first, matching the rgba layout of BaseBitmap.
	if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
	{
		error = tiffError.empty() ? "cannot read the image" : tiffError;
		return nullptr;
	}
	auto bmp = std::make_unique<BaseBitmap>();
	bmp->width = static_cast<Int32>(w);
	bmp->height = static_cast<Int32>(h);
	bmp->pixelRatio = pixelRatio;
	bmp->rgba.resize(raster.size() * 4);
	// Each packed pixel is split into four bytes in the order R, G, B, A.
	for (size_t i = 0; i < raster.size(); ++i)
	{
		bmp->rgba[i * 4 + 0] = static_cast<uint8_t>(TIFFGetR(raster[i]));
		bmp->rgba[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
		bmp->rgba[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
		bmp->rgba[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
	}
	// Registered before release so that FreeBitmap will delete it later.
	LiveBitmaps().insert(bmp.get());
	return bmp.release();
}

// ---- the service --------------------------------------------------------------------------------

namespace
{
class ResourceServiceImpl final : public ResourceService
{
public:
	// Strings are read before descriptions; on any error the whole ModuleResource, still owned by
	// res, is discarded and null returned.
	void* Load(const char* moduleFile) override
	{
		if (!moduleFile || !*moduleFile)
		{
			ReportError("resources: no module file name");
			return nullptr;
		}
		// For a module at plugins/x/x.so the folder is plugins/x/res.
		const fs::path resDir = fs::path(moduleFile).parent_path() / "res";
		std::error_code ec;
		auto res = std::make_unique<ModuleResource>();
		res->shown = resDir;
		// root is canonical so that the IsInside checks compare real paths.
		res->root = fs::canonical(resDir, ec);
		if (ec || !fs::is_directory(res->root, ec))
		{
			ReportError(resDir.string() + ": no resource folder");
			return nullptr;
		}
		std::string error = LoadFolder(*res, "strings", ".str",
			[&](const std::string& text, const std::string& label) { return ParseStringTable(text, label, res->strings); });
		// Descriptions are read only when all string tables loaded.
		if (error.empty())
			error = LoadFolder(*res, "description", ".desc",
				[&](const std::string& text, const std::string& label) { return ParseDescriptions(text, label, res->descriptions); });
		if (!error.empty())
		{
			ReportError(error);
			return nullptr;
		}
		LastError().clear();
		// Registered only on success, so FromHandle knows only complete resources.
		LiveResources().insert(res.get());
		return res.release();
	}

	void Free(void* handle) override
	{
		ModuleResource* r = FromHandle(handle);
		if (!r)
			return;
		// Erased before delete so the handle is unknown from here on; a second Free does nothing.
		LiveResources().erase(r);
		delete r;
	}

	Bool GetString(void* handle, Int32 id, String& out) override
	{
		const ModuleResource* r = FromHandle(handle);
		if (!r)
			return false;
		auto it = r->strings.find(id);
		if (it == r->strings.end())
			return false;
		out = String(it->second);
		return true;
	}

	BaseBitmap* LoadBitmap(void* handle, const char* fileName, Float pixelRatio) override
	{
		const ModuleResource* r = FromHandle(handle);
		if (!r)
			return nullptr;
		// Built before the name check, so a null name gives an empty name here, which IsSafeName
		// then refuses.
		const std::string label = (r->shown / (fileName ? fileName : "")).string();
		if (!IsSafeName(fileName))
		{
			ReportError(std::string(fileName ? fileName : "(null)") + ": resource name outside the resource folder");
			return nullptr;
		}
		fs::path resolved;
		// IsSafeName looks only at the text; ResolveInside also catches links that lead out of
		// root.
		std::string error = ResolveInside(r->root, r->root / fileName, label, resolved);
		std::string bytes;
		if (error.empty())
			error = ReadBounded(resolved, label, kMaxIconFileBytes, bytes);
		if (!error.empty())
		{
			ReportError(error);
			return nullptr;
		}
		BaseBitmap* bmp = DecodeTiff(bytes.data(), bytes.size(), pixelRatio, error);
		if (!bmp)
		{
			// DecodeTiff set error on failure; it gets the label in front.
			ReportError(label + ": " + error);
			return nullptr;
		}
		LastError().clear();
		return bmp;
	}

	void FreeBitmap(BaseBitmap* bmp) override
	{
		// Only bitmaps this service made; anything else is left alone rather than freed twice.
		if (!bmp || !LiveBitmaps().erase(bmp))
			return;
		delete bmp;
	}

private:
	// Lists the folder, then resolves, reads and parses each file in order, stopping at the first
	// error; files parsed before a failure are already merged, but Load then discards the whole
	// resource.
	template <typename Parse>
	std::string LoadFolder(const ModuleResource& res, const char* folder, const char* extension, Parse parse)
	{
		std::vector<fs::path> files;
		std::string error = ListFiles(res.root, res.shown, folder, extension, files);
		if (!error.empty())
			return error;
		for (const auto& f : files)
		{
			// Errors name the file as the module's folder names it, not as it resolves.
			const std::string label = (res.shown / folder / f.filename()).string();
			fs::path resolved;
			// Resolved again though ListFiles found it: a link inside the folder may still point
			// outside.
			error = ResolveInside(res.root, f, label, resolved);
			std::string text;
			if (error.empty())
				error = ReadBounded(resolved, label, kMaxTextFileBytes, text);
			if (error.empty())
				error = parse(text, label);
			if (!error.empty())
				return error;
		}
		return std::string();
	}
};
} // namespace

ResourceService& GetResourceService()
{
	// One service for the process, made on the first call.
	static ResourceServiceImpl service;
	return service;
}

const Description* FindDescription(void* resourceHandle, const std::string& name)
{
	const ModuleResource* r = FromHandle(resourceHandle);
	if (!r)
		return nullptr;
	// Names are unique per module, since ParseDescriptions refuses duplicates, so the first match
	// is the only one.
	for (const auto& d : r->descriptions)
		if (d.name == name)
			return &d;
	return nullptr;
}

std::string LastResourceError() { return LastError(); }

BaseBitmap* CopyBitmap(const BaseBitmap* bmp)
{
	if (!bmp)
		return nullptr;
	// Made with BaseBitmap's copy constructor and registered so that FreeBitmap accepts it.
	auto* copy = new BaseBitmap(*bmp);
	LiveBitmaps().insert(copy);
	return copy;
}

int64_t LiveBitmapCount() { return static_cast<int64_t>(LiveBitmaps().size()); }
} // namespace host
