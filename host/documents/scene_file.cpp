// Scene files: a document written as items of the typed stream (host/documents/hyperfile_stream.h),
// and scene files saved and opened on disk. Reading the bytes back is scene_reader.cpp's.
#include "host/documents/scene_file.h"
#include "host/core/safe_file.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <sys/stat.h>
#include "host/core/guard.h"
#include "host/documents/documents.h"
#include "host/documents/hyperfile_stream.h"
#include "host/documents/values.h"
#include "host/plugins/registry.h"
#include "sdk/plugins.h"

namespace host
{
namespace
{
constexpr int kMaxNesting = SCENE_MAX_NESTING;

// ---------------------------------------------------------------------------------------------
// Writing

std::string WriteValue(HyperFileStream& s, const GeData& v, int depth);

std::string WriteContainer(HyperFileStream& s, const BaseContainer& bc, int depth)
{
	// The node container is depth 0 and each nested container value adds one, so kMaxNesting + 1
	// levels in all can be written.
	if (depth > kMaxNesting)
		return "containers nested deeper than " + std::to_string(kMaxNesting);
	// The entry count is written as an Int32 and so must fit one.
	if (bc.GetCount() > std::numeric_limits<Int32>::max())
		return "a container is too large";
	// Layout: container id, entry count, then for each entry its id followed by its value as
	// WriteValue writes it.
	s.WriteInt32(bc.GetId());
	s.WriteInt32(static_cast<Int32>(bc.GetCount()));
	for (Int i = 0; i < bc.GetCount(); ++i)
	{
		s.WriteInt32(bc.GetIndexId(i));
		const std::string err = WriteValue(s, *bc.GetIndexData(i), depth);
		if (!err.empty())
			return err;
	}
	return std::string();
}

std::string WriteCustom(HyperFileStream& s, const GeData& v)
{
	const Int32 type = v.GetType();
	CustomDataTypeClass* cls = FindDataTypeClass(type);
	if (!cls)
		return "no data type " + std::to_string(type) + " is registered to write its value";
	// The disk level goes ahead of the block, outside the class's own items, and the block's
	// length bounds what WriteData wrote.
	s.WriteInt32(GetDataTypeDiskLevel(type));
	s.BeginBlock();
	// Returning here leaves the block open; the error reaches WriteScene, which drops all the
	// output.
	if (!Guarded("CustomDataTypeClass::WriteData", false, [&] { return cls->WriteData(v.GetCustomDataType(type), s.AsHyperFile()); }))
		return "data type " + std::to_string(type) + " could not write its value";
	s.EndBlock();
	return std::string();
}

std::string WriteValue(HyperFileStream& s, const GeData& v, int depth)
{
	const Int32 type = v.GetType();
	// The type is written for every value, DA_NIL included, which has no payload after it.
	s.WriteInt32(type);
	switch (type)
	{
		case DA_NIL: return std::string();
		case DA_LONG: s.WriteInt32(v.GetInt32()); return std::string();
		case DA_LLONG: s.WriteInt64(v.GetInt64()); return std::string();
		case DA_REAL: s.WriteFloat64(v.GetFloat()); return std::string();
		case DA_VECTOR: s.WriteVector(v.GetVector()); return std::string();
		case DA_STRING: s.WriteString(v.GetString().GetStdString()); return std::string();
		// Only container values raise the depth; every other value is written at the depth it came
		// with.
		case DA_CONTAINER: return WriteContainer(s, *v.GetContainer(), depth + 1);
		default: break;
	}
	// Any other type at or above DA_CUSTOMDATATYPE_FIRST is taken as a custom data type;
	// WriteCustom reports a type with no registered class.
	if (type >= DA_CUSTOMDATATYPE_FIRST)
		return WriteCustom(s, v);
	return "values of type " + std::to_string(type) + " cannot be saved";
}

std::string WriteTracks(HyperFileStream& s, const AnimationTracks* tracks)
{
	// A dead tag (null tracks) writes a count of 0, the same as a tag with no tracks.
	const size_t n = tracks ? tracks->tracks.size() : 0;
	s.WriteInt32(static_cast<Int32>(n));
	for (size_t i = 0; i < n; ++i)
	{
		const AnimationTrack& t = tracks->tracks[i];
		// Each track is one block: parameter id, value type, key count, then each key's time and
		// value, with nesting counted afresh from 0 for each key.
		s.BeginBlock();
		s.WriteInt32(t.paramId);
		s.WriteInt32(t.type);
		s.WriteInt32(static_cast<Int32>(t.keys.size()));
		for (const AnimationKey& k : t.keys)
		{
			s.WriteFloat64(k.time);
			const std::string err = WriteValue(s, k.value, 0);
			if (!err.empty())
				return err;
		}
		s.EndBlock();
	}
	return std::string();
}

std::string WriteDocument(HyperFileStream& s, BaseDocument* doc)
{
	// Header: magic bytes, the format's major and minor numbers, then one block holding the
	// document container and all its objects.
	s.WriteRaw(SCENE_MAGIC, sizeof SCENE_MAGIC);
	s.WriteInt32(SCENE_FORMAT_MAJOR);
	s.WriteInt32(SCENE_FORMAT_MINOR);
	s.BeginBlock();
	// WriteScene has already checked that this container exists.
	std::string err = WriteContainer(s, *GetNodeContainer(doc), 0);
	if (!err.empty())
		return err;
	const std::vector<BaseObject*> objects = GetObjects(doc);
	s.WriteInt32(static_cast<Int32>(objects.size()));
	for (BaseObject* op : objects)
	{
		s.BeginBlock();
		// Each object is one block: name, container, tag count, then one block per tag.
		s.WriteString(GetObjectName(op));
		if (!(err = WriteContainer(s, *GetNodeContainer(op), 0)).empty())
			return "object " + QuoteText(GetObjectName(op)) + ": " + err;
		const std::vector<BaseTag*> tags = GetTags(op);
		s.WriteInt32(static_cast<Int32>(tags.size()));
		for (size_t i = 0; i < tags.size(); ++i)
		{
			s.BeginBlock();
			// Each tag's block holds its plug-in id, its data container and its tracks; an error
			// names the tag by its index among the object's tags.
			s.WriteInt32(GetTagPluginId(tags[i]));
			if (err.empty())
				err = WriteContainer(s, *GetTagData(tags[i]), 0);
			if (err.empty())
				err = WriteTracks(s, GetTagTracks(tags[i]));
			if (!err.empty())
				return "object " + QuoteText(GetObjectName(op)) + " tag " + std::to_string(i) + ": " + err;
			s.EndBlock();
		}
		s.EndBlock();
	}
	s.EndBlock();
	return std::string();
}
} // namespace

Status WriteScene(BaseDocument* doc, std::vector<uint8_t>& out)
{
	// out is cleared before writing and again on any error, so the caller never receives part of a
	// scene.
	out.clear();
	if (!IsLiveNode(doc) || !GetNodeContainer(doc))
		return Status::Error("no document to save");
	std::string err;
	try
	{
		// The stream catches out of memory in its own appends and marks itself failed; other
		// allocations here, such as the object and tag lists and the strings, can throw, and the
		// catch gives them the same message.
		HyperFileStream s(&out);
		err = WriteDocument(s, doc);
		// A stream failure is reported only when the writing returned no error of its own, so the
		// first reason is kept.
		if (err.empty() && s.Failed())
			err = "out of memory while writing the scene";
	}
	catch (const std::bad_alloc&)
	{
		err = "out of memory while writing the scene";
	}
	if (err.empty())
		return Status::Ok();
	out.clear();
	return Status::Error(err);
}

Status SaveSceneFile(BaseDocument* doc, const std::string& path)
{
	std::vector<uint8_t> bytes;
	if (Status err = WriteScene(doc, bytes); !err.ok())
		return Status::Error(path + ": cannot save: " + err.message());
	// The file is written only after the whole scene has been built in memory, so a scene that
	// fails to build never reaches the file.
	if (Status written = WriteFileSafely(path, bytes.data(), bytes.size()); !written.ok())
		return Status::Error(path + ": cannot save: " + written.message());
	return Status::Ok();
}

Status OpenSceneFile(const std::string& path)
{
	namespace fs = std::filesystem;
	std::error_code ec;
	// The error_code form reports failure instead of throwing; a failed lookup and a missing path
	// both give "no such file".
	const fs::file_status st = fs::status(path, ec);
	if (ec || !fs::exists(st))
		return Status::Error(path + ": cannot open: no such file");
	// Directories and other non-regular paths are refused before fopen is tried.
	if (!fs::is_regular_file(st))
		return Status::Error(path + ": cannot open: not a regular file");
	std::FILE* f = std::fopen(path.c_str(), "rb");
	if (!f)
		return Status::Error(path + ": cannot open: " + std::strerror(errno));
	std::vector<uint8_t> bytes;
	uint8_t buf[65536];
	size_t n = 0;
	bool tooLarge = false;
	// Read until the end rather than trusting the size reported before: the file may change.
	while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
	{
		// The limit is checked before each append, so reading stops as soon as the total would
		// pass SCENE_FILE_MAX_BYTES; a file of exactly that size is accepted.
		if (static_cast<int64_t>(bytes.size() + n) > SCENE_FILE_MAX_BYTES)
		{
			tooLarge = true;
			break;
		}
		bytes.insert(bytes.end(), buf, buf + n);
	}
	// ferror is asked before fclose, after which the stream can no longer be queried.
	const bool readError = std::ferror(f) != 0;
	std::fclose(f);
	// The message gives the limit in whole MiB: the byte count shifted right by 20.
	if (tooLarge)
		return Status::Error(path + ": cannot open: larger than " + std::to_string(SCENE_FILE_MAX_BYTES >> 20) + " MiB");
	if (readError)
		return Status::Error(path + ": cannot open: read error");
	std::string err;
	// A null document means the bytes could not be read, and err then holds the reason.
	BaseDocument* doc = ReadScene(bytes.data(), bytes.size(), path, err);
	if (!doc)
		return Status::Error(err);
	// Only a fully read document becomes active, and SetActiveDocument destroys the one active
	// before it, so a failed open leaves the current document as it was.
	SetActiveDocument(doc);
	return Status::Ok();
}
} // namespace host
