// Scene files: a document with its objects, tags, parameters and animation keys, written as items
// of the typed stream (host/documents/hyperfile_stream.h); the format is described in host/README.md.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/core/status.h"
#include "sdk/document.h"
#include "sdk/gedata.h"

namespace host
{
// The format version this host writes. Files of a newer major version are refused; a newer minor
// version is read as far as this host knows it (records may carry trailing fields it skips).
constexpr Int32 SCENE_FORMAT_MAJOR = 1;
constexpr Int32 SCENE_FORMAT_MINOR = 0;
// Larger scene files are refused before they are read.
constexpr int64_t SCENE_FILE_MAX_BYTES = int64_t(256) << 20;
// The first bytes of every scene file.
constexpr char SCENE_MAGIC[8] = {'V', 'O', 'D', 'U', 'V', 'S', 'C', 'N'};
// Containers inside containers; deeper nesting is refused (the reader recurses).
constexpr int SCENE_MAX_NESTING = 16;
// What an opened scene may hold in memory (its values, entries, keys, objects and tags with what
// their classes allocate), charged while it is read and built: a file that needs more is refused
// before the memory is spent. Every file may take the floor; a larger one up to that many bytes
// per byte of the file, and none more than the cap.
constexpr int64_t SCENE_MEMORY_FLOOR = int64_t(16) << 20;
constexpr int64_t SCENE_MEMORY_PER_FILE_BYTE = 48;
constexpr int64_t SCENE_MEMORY_CAP = int64_t(1) << 30;
int64_t SceneMemoryBudget(size_t fileBytes);

// The document as scene-file bytes, or a one-line error (then out holds nothing useful).
Status WriteScene(BaseDocument* doc, std::vector<uint8_t>& out);
// A new document (not active) built from scene-file bytes; null with a one-line error that starts
// with label. Either the whole scene is read or nothing is left behind. (host/documents/scene_reader.cpp)
BaseDocument* ReadScene(const uint8_t* data, size_t size, const std::string& label, std::string& error);

// Writes the document to path (through a temporary file beside it, so a failed save leaves an
// existing file as it was). Else a one-line error naming the file.
Status SaveSceneFile(BaseDocument* doc, const std::string& path);
// Reads path into a new document that becomes the active one (the old one is destroyed). On error
// the active document stays as it was.
Status OpenSceneFile(const std::string& path);
} // namespace host
