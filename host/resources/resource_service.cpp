// The resource service handed to modules: a module's string tables and descriptions, read from the
// folder res beside the module file, and its icons. Names never lead outside that folder, and
// every file is read within a size limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include "host/console/console_log.h"
#include "host/core/guarded_services.h"
#include "host/core/host.h"
#include "host/resources/icon_reader.h"
#include "host/resources/resources.h"
#include "host/resources/text_reader.h"

namespace fs = std::filesystem;

namespace host
{
namespace
{
// Resource files are small text files and one icon; anything bigger is a mistake (or an attack) and
// is refused before it is read.
constexpr std::uintmax_t kMaxTextFileBytes = 1u << 20;
constexpr std::uintmax_t kMaxIconFileBytes = 4u << 20;
constexpr size_t kMaxFilesPerFolder = 256;

struct ModuleResource
{
	fs::path root;  // canonical path of res/
	fs::path shown; // res/ as the module file's path names it (for messages)
	std::map<Int32, std::string> strings;
	DescriptionSet descriptions;
	// What the description folder held, so that a description the module asks for in vain can be
	// explained: whether the folder is there, and per file its size and how many it declares.
	bool hasDescriptionFolder = false;
	struct FileContents
	{
		size_t bytes = 0;
		size_t descriptions = 0;
	};
	std::map<std::string, FileContents> descriptionFiles; // by file name
};

std::set<const ModuleResource*>& LiveResources()
{
	static std::set<const ModuleResource*> live;
	return live;
}

std::string& LastError()
{
	static std::string error;
	return error;
}

void ReportError(const std::string& message)
{
	LastError() = message;
	WriteHostWarning(message);
}

ModuleResource* FromHandle(void* handle)
{
	auto* r = static_cast<ModuleResource*>(handle);
	return LiveResources().count(r) ? r : nullptr;
}

// ---- files --------------------------------------------------------------------------------------

bool IsInside(const fs::path& root, const fs::path& p)
{
	auto r = root.begin();
	auto q = p.begin();
	for (; r != root.end(); ++r, ++q)
		if (q == p.end() || *r != *q)
			return false;
	return q != p.end();
}

// The real path of a file under root, or an error (labelled with `label`) when it is missing, not a
// regular file or leads (through a link) outside root.
std::string ResolveInside(const fs::path& root, const fs::path& candidate, const std::string& label, fs::path& resolved)
{
	std::error_code ec;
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
	std::unique_ptr<FILE, int (*)(FILE*)> f(fdopen(fd, "rb"), &std::fclose);
	if (!f)
	{
		::close(fd);
		return label + ": cannot open: " + std::strerror(errno);
	}
	if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
		return label + ": larger than " + std::to_string(maxBytes) + " bytes";
	out.assign(static_cast<size_t>(st.st_size), '\0');
	const size_t got = std::fread(out.data(), 1, out.size(), f.get());
	out.resize(got);
	char extra;
	if (std::fread(&extra, 1, 1, f.get()) != 0)
		return label + ": changed while being read";
	return std::string();
}

// Every file with the extension in root/folder, by name; a missing folder holds none (and found
// says whether it is there).
std::string ListFiles(const fs::path& root, const fs::path& shownDir, const char* folder, const char* extension, std::vector<fs::path>& files,
	bool& found)
{
	const std::string label = (shownDir / folder).string();
	std::error_code ec;
	found = false;
	const fs::path dir = fs::canonical(root / folder, ec);
	if (ec == std::errc::no_such_file_or_directory)
		return std::string();
	if (ec)
		return label + ": " + ec.message();
	if (!IsInside(root, dir))
		return label + ": leads outside the resource folder";
	if (!fs::is_directory(dir, ec))
		return label + ": not a folder";
	found = true;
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
	std::sort(files.begin(), files.end());
	return std::string();
}

// A resource name as the module gives it: a relative path that stays inside the folder.
bool IsSafeName(const char* name)
{
	if (!name || !*name)
		return false;
	const fs::path p(name);
	if (p.is_absolute() || p.has_root_name() || p.has_root_directory())
		return false;
	for (const auto& part : p)
		if (part == "..")
			return false;
	return true;
}

// ---- the service --------------------------------------------------------------------------------

class ResourceServiceImpl final : public ResourceService
{
public:
	void* Load(const char* moduleFile) override
	{
		if (!moduleFile || !*moduleFile)
		{
			ReportError("resources: no module file name");
			return nullptr;
		}
		const fs::path resDir = fs::path(moduleFile).parent_path() / "res";
		std::error_code ec;
		auto res = std::make_unique<ModuleResource>();
		res->shown = resDir;
		res->root = fs::canonical(resDir, ec);
		if (ec || !fs::is_directory(res->root, ec))
		{
			ReportError(resDir.string() + ": no resource folder");
			return nullptr;
		}
		bool found = false;
		std::string error = LoadFolder(*res, "strings", ".str", found,
			[&](const std::string& text, const std::string& label) { return ParseStringTable(text, label, res->strings); });
		if (error.empty())
			error = LoadFolder(*res, "description", ".desc", res->hasDescriptionFolder, [&](const std::string& text, const std::string& label) {
				const size_t before = res->descriptions.All().size();
				Status parseError = ParseDescriptions(text, label, res->descriptions);
				res->descriptionFiles[fs::path(label).filename().string()] = {text.size(), res->descriptions.All().size() - before};
				return parseError;
			});
		if (!error.empty())
		{
			ReportError(error);
			return nullptr;
		}
		LastError().clear();
		LiveResources().insert(res.get());
		return res.release();
	}

	void Free(void* handle) override
	{
		ModuleResource* r = FromHandle(handle);
		if (!r)
			return;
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
		const std::string label = (r->shown / (fileName ? fileName : "")).string();
		if (!IsSafeName(fileName))
		{
			ReportError(std::string(fileName ? fileName : "(null)") + ": resource name outside the resource folder");
			return nullptr;
		}
		fs::path resolved;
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
			ReportError(label + ": " + error);
			return nullptr;
		}
		bmp->file = fileName;
		LastError().clear();
		return bmp;
	}

	void FreeBitmap(BaseBitmap* bmp) override
	{
		// Only bitmaps this service made; anything else is left alone rather than freed twice.
		resource_detail::FreeOwnBitmap(bmp);
	}

private:
	template <typename Parse>
	std::string LoadFolder(const ModuleResource& res, const char* folder, const char* extension, bool& found, Parse parse)
	{
		std::vector<fs::path> files;
		std::string error = ListFiles(res.root, res.shown, folder, extension, files, found);
		if (!error.empty())
			return error;
		for (const auto& f : files)
		{
			// Errors name the file as the module's folder names it, not as it resolves.
			const std::string label = (res.shown / folder / f.filename()).string();
			fs::path resolved;
			error = ResolveInside(res.root, f, label, resolved);
			std::string text;
			if (error.empty())
				error = ReadBounded(resolved, label, kMaxTextFileBytes, text);
			if (error.empty())
				error = parse(text, label).message();
			if (!error.empty())
				return error;
		}
		return std::string();
	}
};
} // namespace

ResourceService& GetResourceService()
{
	static ResourceServiceImpl service;
	static GuardedResourceService<ResourceServiceImpl> guarded(service);
	return guarded;
}

const Description* FindDescription(void* resourceHandle, const std::string& name)
{
	const ModuleResource* r = FromHandle(resourceHandle);
	if (!r)
		return nullptr;
	if (const Description* d = r->descriptions.Find(name))
		return d;
	// The module cannot register what uses the description and will only say that its start
	// failed: say here which resource is missing or empty.
	const fs::path folder = r->shown / "description";
	const std::string shownName = resource_detail::Shown(name);
	const std::string fileName = name + ".desc";
	const auto file = name.find('/') == std::string::npos ? r->descriptionFiles.find(fileName) : r->descriptionFiles.end();
	if (!r->hasDescriptionFolder)
		ReportError(folder.string() + ": no such folder, so no description '" + shownName + "'");
	else if (file != r->descriptionFiles.end() && file->second.bytes == 0)
		ReportError((folder / fileName).string() + ": empty, so no description '" + shownName + "'");
	else if (file != r->descriptionFiles.end())
		ReportError((folder / fileName).string() + ": declares no description '" + shownName + "'");
	else
		ReportError(folder.string() + ": no file declares description '" + shownName + "'");
	return nullptr;
}

std::string LastResourceError() { return LastError(); }
} // namespace host
