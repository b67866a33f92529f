// This folder reads a module's resources: its string tables, descriptions and icons, from the
// folder res beside the module file (the formats are in res/README.md).
//   resources.h                    what the rest of the host uses (this file); the service itself
//                                  is reached through GetResourceService in host/core/host.h
//   resource_service.cpp           the service: files found and read only inside res, within limits
//   string_tables.cpp, descriptions.cpp, icon_reader.cpp   the three readers
//   text_reader.h, icon_reader.h   shared by the files of this folder only
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>
#include "host/core/status.h"
#include "sdk/types.h"

class BaseBitmap;

namespace host
{
// One parameter a description declares. type is a value type (DA_LONG, DA_REAL, ...) or a custom
// data type id; customGui is the GUI that shows it (0: the type's default); defaultText is the
// default as written in the file (empty: none).
struct DescriptionParameter
{
	Int32 id = 0;
	Int32 type = 0;
	Int32 customGui = 0;
	std::string name;
	std::string defaultText;
};

struct Description
{
	std::string name;
	std::vector<DescriptionParameter> params;
};

// The descriptions of a module in the order they were read, found by name without a search.
class DescriptionSet
{
public:
	// Null when there is none of that name.
	const Description* Find(const std::string& name) const;
	// Adds a description; false, and nothing added, when its name is taken.
	bool Add(Description description);
	const std::vector<Description>& All() const { return _all; }

private:
	std::vector<Description> _all;
	std::unordered_map<std::string, size_t> _byName; // index into _all
};

// The description `name` of a loaded module resource (a handle from ResourceService::Load); null
// when the resource has none of that name.
const Description* FindDescription(void* resourceHandle, const std::string& name);

// The last resource error (file and line), empty when the last load succeeded.
std::string LastResourceError();

// A copy of a host bitmap (for a registry that keeps an icon after the caller frees its own);
// null for null. Free it with ResourceService::FreeBitmap.
BaseBitmap* CopyBitmap(const BaseBitmap* bmp);
// Bitmaps made by the resource service and not yet freed.
int64_t LiveBitmapCount();
// The same bitmaps, oldest first, for a look at what the host holds: each one's size, pixel ratio
// and the icon file it was read from.
std::vector<const BaseBitmap*> LiveBitmaps();

// The readers behind ResourceService, on bytes already in memory. fileName only labels errors.
// Each answers Ok, or an error "fileName:line: what is wrong" on one line (and then adds nothing).
Status ParseStringTable(const std::string& text, const std::string& fileName, std::map<Int32, std::string>& strings);
// A description file's names must not be in `descriptions` already (nor twice in the file).
Status ParseDescriptions(const std::string& text, const std::string& fileName, DescriptionSet& descriptions);
// A TIFF image as a new bitmap (free it with ResourceService::FreeBitmap); null with a message when
// the bytes are not a TIFF image the host accepts.
BaseBitmap* DecodeTiff(const void* data, size_t size, Float pixelRatio, std::string& error);
} // namespace host

// The host bitmap: what an icon file becomes. Modules only ever hold a pointer to it.
class BaseBitmap
{
public:
	Int32 width = 0;
	Int32 height = 0;
	Float pixelRatio = 1.0;
	std::vector<uint8_t> rgba; // width * height pixels, 4 bytes each, top row first
	std::string file;          // the icon file as the module named it; empty when not read from one
};
