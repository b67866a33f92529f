// Scene files: a document written as items of the typed stream (host/documents/hyperfile_stream.h)
// and read back.
//
// Every length is checked against the bytes left before anything is allocated for it, and every
// record is framed by a block, so a custom value whose reader takes too few or too many bytes
// cannot shift what follows. A scene is parsed completely into values first, and only then turned
// into a document, so a refused file leaves nothing behind.
#include "host/documents/scene_file.h"
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <unordered_set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
constexpr char kMagic[8] = {'V', 'O', 'D', 'U', 'V', 'S', 'C', 'N'};
// Containers inside containers; deeper nesting is refused (the reader recurses).
constexpr int kMaxNesting = 16;

// ---------------------------------------------------------------------------------------------
// Writing

std::string WriteValue(HyperFileStream& s, const GeData& v, int depth);

std::string WriteContainer(HyperFileStream& s, const BaseContainer& bc, int depth)
{
	if (depth > kMaxNesting)
		return "containers nested deeper than " + std::to_string(kMaxNesting);
	if (bc.GetCount() > std::numeric_limits<Int32>::max())
		return "a container is too large";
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
	s.WriteInt32(GetDataTypeDiskLevel(type));
	s.BeginBlock();
	if (!Guarded("CustomDataTypeClass::WriteData", false, [&] { return cls->WriteData(v.GetCustomDataType(type), s.AsHyperFile()); }))
		return "data type " + std::to_string(type) + " could not write its value";
	s.EndBlock();
	return std::string();
}

std::string WriteValue(HyperFileStream& s, const GeData& v, int depth)
{
	const Int32 type = v.GetType();
	s.WriteInt32(type);
	switch (type)
	{
		case DA_NIL: return std::string();
		case DA_LONG: s.WriteInt32(v.GetInt32()); return std::string();
		case DA_LLONG: s.WriteInt64(v.GetInt64()); return std::string();
		case DA_REAL: s.WriteFloat64(v.GetFloat()); return std::string();
		case DA_VECTOR: s.WriteVector(v.GetVector()); return std::string();
		case DA_STRING: s.WriteString(v.GetString().GetStdString()); return std::string();
		case DA_CONTAINER: return WriteContainer(s, *v.GetContainer(), depth + 1);
		default: break;
	}
	if (type >= DA_CUSTOMDATATYPE_FIRST)
		return WriteCustom(s, v);
	return "values of type " + std::to_string(type) + " cannot be saved";
}

std::string WriteTracks(HyperFileStream& s, const AnimationTracks* tracks)
{
	const size_t n = tracks ? tracks->tracks.size() : 0;
	s.WriteInt32(static_cast<Int32>(n));
	for (size_t i = 0; i < n; ++i)
	{
		const AnimationTrack& t = tracks->tracks[i];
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
	s.WriteRaw(kMagic, sizeof kMagic);
	s.WriteInt32(SCENE_FORMAT_MAJOR);
	s.WriteInt32(SCENE_FORMAT_MINOR);
	s.BeginBlock();
	std::string err = WriteContainer(s, *GetNodeContainer(doc), 0);
	if (!err.empty())
		return err;
	const std::vector<BaseObject*> objects = GetObjects(doc);
	s.WriteInt32(static_cast<Int32>(objects.size()));
	for (BaseObject* op : objects)
	{
		s.BeginBlock();
		s.WriteString(GetObjectName(op));
		if (!(err = WriteContainer(s, *GetNodeContainer(op), 0)).empty())
			return "object " + QuoteText(GetObjectName(op)) + ": " + err;
		const std::vector<BaseTag*> tags = GetTags(op);
		s.WriteInt32(static_cast<Int32>(tags.size()));
		for (size_t i = 0; i < tags.size(); ++i)
		{
			s.BeginBlock();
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

// ---------------------------------------------------------------------------------------------
// Reading

struct ParsedContainer
{
	Int32 id = 0;
	std::vector<std::pair<Int32, GeData>> entries;
};

struct ParsedTag
{
	Int32 pluginId = 0;
	ParsedContainer params;
	AnimationTracks tracks;
};

struct ParsedObject
{
	std::string name;
	ParsedContainer data;
	std::vector<ParsedTag> tags;
};

struct ParsedDocument
{
	ParsedContainer data;
	std::vector<ParsedObject> objects;
};

void Fill(BaseContainer& bc, ParsedContainer&& p)
{
	bc.FlushAll();
	bc.SetId(p.id);
	for (auto& e : p.entries)
		bc.AppendUnchecked(e.first, std::move(e.second));
	p.entries.clear();
}

class Reader
{
public:
	explicit Reader(bool strict) : _strict(strict) {}
	const std::string& Error() const { return _error; }

	bool Document(HyperFileStream& s, ParsedDocument& doc)
	{
		return Block(s, "document", [&](HyperFileStream& b) {
			if (!Container(b, doc.data, 0, "the document's container"))
				return false;
			Int32 n = 0;
			if (!Count(b, n, "object count"))
				return false;
			for (Int32 i = 0; i < n; ++i)
			{
				doc.objects.emplace_back();
				if (!Object(b, doc.objects.back(), i))
					return false;
			}
			return true;
		});
	}

private:
	template <typename Fn>
	bool Block(HyperFileStream& s, const std::string& what, Fn&& body)
	{
		const size_t at = s.Offset();
		const uint8_t* data = nullptr;
		size_t size = 0;
		if (!s.ReadBlock(data, size))
			return Fail(at, "expected the " + what + " record");
		HyperFileStream b(data, size, at + 5);
		if (!body(b))
			return false;
		if (_strict && b.Remaining() != 0)
			return Fail(b.Offset(), std::to_string(b.Remaining()) + " unexpected bytes at the end of the " + what + " record");
		return true;
	}

	bool Fail(size_t offset, const std::string& what)
	{
		if (_error.empty())
			_error = "byte " + std::to_string(offset) + ": " + what;
		return false;
	}

	bool Int(HyperFileStream& s, Int32& v, const std::string& what)
	{
		const size_t at = s.Offset();
		return s.ReadInt32(v) || Fail(at, "expected " + what + " (a 32-bit integer)");
	}

	bool Count(HyperFileStream& s, Int32& n, const std::string& what)
	{
		const size_t at = s.Offset();
		if (!Int(s, n, what))
			return false;
		// Every counted item takes at least one byte: a larger count cannot be real.
		if (n < 0 || static_cast<size_t>(n) > s.Remaining())
			return Fail(at, what + " " + std::to_string(n) + " does not fit the " + std::to_string(s.Remaining()) + " bytes left");
		return true;
	}

	bool Object(HyperFileStream& s, ParsedObject& o, Int32 index)
	{
		return Block(s, "object " + std::to_string(index), [&](HyperFileStream& b) {
			const size_t at = b.Offset();
			if (!b.ReadString(o.name))
				return Fail(at, "expected the name of object " + std::to_string(index));
			if (!Container(b, o.data, 0, "the container of object " + QuoteText(o.name)))
				return false;
			Int32 n = 0;
			if (!Count(b, n, "tag count"))
				return false;
			for (Int32 i = 0; i < n; ++i)
			{
				o.tags.emplace_back();
				if (!Tag(b, o.tags.back(), o.name, i))
					return false;
			}
			return true;
		});
	}

	bool Tag(HyperFileStream& s, ParsedTag& t, const std::string& objectName, Int32 index)
	{
		const std::string what = "tag " + std::to_string(index) + " of object " + QuoteText(objectName);
		return Block(s, what, [&](HyperFileStream& b) {
			const size_t at = b.Offset();
			if (!Int(b, t.pluginId, "the tag's plug-in id"))
				return false;
			if (!FindTagPlugin(t.pluginId))
				return Fail(at, what + " needs tag plug-in " + std::to_string(t.pluginId) + ", which is not registered");
			if (!Container(b, t.params, 0, "the parameters of " + what))
				return false;
			Int32 n = 0;
			if (!Count(b, n, "track count"))
				return false;
			std::unordered_set<Int32> params;
			for (Int32 i = 0; i < n; ++i)
			{
				t.tracks.tracks.emplace_back();
				AnimationTrack& track = t.tracks.tracks.back();
				if (!Track(b, track, what))
					return false;
				if (!params.insert(track.paramId).second)
					return Fail(b.Offset(), what + " has two tracks for parameter " + std::to_string(track.paramId));
			}
			return true;
		});
	}

	bool Track(HyperFileStream& s, AnimationTrack& track, const std::string& what)
	{
		return Block(s, "track of " + what, [&](HyperFileStream& b) {
			if (!Int(b, track.paramId, "the track's parameter id") || !Int(b, track.type, "the track's value type"))
				return false;
			Int32 n = 0;
			if (!Count(b, n, "key count"))
				return false;
			for (Int32 i = 0; i < n; ++i)
			{
				const size_t at = b.Offset();
				AnimationKey key;
				if (!b.ReadFloat64(key.time))
					return Fail(at, "expected the time of key " + std::to_string(i));
				if (!std::isfinite(key.time) || (!track.keys.empty() && !(key.time > track.keys.back().time)))
					return Fail(at, "key times must be finite and increasing");
				if (!Value(b, key.value, 0))
					return false;
				if (key.value.GetType() != track.type)
					return Fail(at, "a key of type " + std::to_string(key.value.GetType()) + " on a track of type " + std::to_string(track.type));
				track.keys.push_back(std::move(key));
			}
			return true;
		});
	}

	bool Container(HyperFileStream& s, ParsedContainer& c, int depth, const std::string& what)
	{
		if (depth > kMaxNesting)
			return Fail(s.Offset(), "containers nested deeper than " + std::to_string(kMaxNesting));
		Int32 n = 0;
		if (!Int(s, c.id, "the id of " + what) || !Count(s, n, "entry count of " + what))
			return false;
		std::unordered_set<Int32> ids;
		for (Int32 i = 0; i < n; ++i)
		{
			const size_t at = s.Offset();
			Int32 id = 0;
			if (!Int(s, id, "an entry id of " + what))
				return false;
			if (!ids.insert(id).second)
				return Fail(at, what + " holds id " + std::to_string(id) + " twice");
			GeData v;
			if (!Value(s, v, depth))
				return false;
			c.entries.emplace_back(id, std::move(v));
		}
		return true;
	}

	bool Value(HyperFileStream& s, GeData& out, int depth)
	{
		const size_t at = s.Offset();
		Int32 type = 0;
		if (!Int(s, type, "a value type"))
			return false;
		switch (type)
		{
			case DA_NIL: out.Free(); return true;
			case DA_LONG:
			{
				Int32 v = 0;
				if (!Int(s, v, "an Int32 value"))
					return false;
				out = GeData(v);
				return true;
			}
			case DA_LLONG:
			{
				Int64 v = 0;
				if (!s.ReadInt64(v))
					return Fail(at, "expected an Int64 value");
				out = GeData(v);
				return true;
			}
			case DA_REAL:
			{
				Float64 v = 0;
				if (!s.ReadFloat64(v))
					return Fail(at, "expected a Float64 value");
				out = GeData(v);
				return true;
			}
			case DA_VECTOR:
			{
				Vector v;
				if (!s.ReadVector(v))
					return Fail(at, "expected a vector value");
				out = GeData(v);
				return true;
			}
			case DA_STRING:
			{
				std::string v;
				if (!s.ReadString(v))
					return Fail(at, "expected a string value");
				out = GeData(String(std::move(v)));
				return true;
			}
			case DA_CONTAINER:
			{
				ParsedContainer inner;
				if (!Container(s, inner, depth + 1, "a nested container"))
					return false;
				GeData g{BaseContainer()};
				// The GeData made that container and owns it; filling it in place avoids a copy.
				Fill(*const_cast<BaseContainer*>(g.GetContainer()), std::move(inner));
				out = std::move(g);
				return true;
			}
			default: break;
		}
		if (type < DA_CUSTOMDATATYPE_FIRST)
			return Fail(at, "unknown value type " + std::to_string(type));
		Int32 level = 0;
		if (!Int(s, level, "the disk level of a value of type " + std::to_string(type)))
			return false;
		const size_t blockAt = s.Offset();
		const uint8_t* data = nullptr;
		size_t size = 0;
		if (!s.ReadBlock(data, size))
			return Fail(blockAt, "expected the record of a value of type " + std::to_string(type));
		const Status err = ReadCustomRecord(type, data, size, level, out);
		if (!err.ok())
			return Fail(blockAt, err.message());
		return true;
	}

	bool _strict;
	std::string _error;
};

// Builds the document from what was read. Nothing reaches the caller unless all of it succeeds.
BaseDocument* Build(ParsedDocument&& p, std::string& error)
{
	BaseDocument* doc = NewDocument();
	Fill(*GetNodeContainer(doc), std::move(p.data));
	for (ParsedObject& po : p.objects)
	{
		BaseObject* op = AddObject(doc, po.name);
		Fill(*GetNodeContainer(op), std::move(po.data));
		for (size_t i = 0; i < po.tags.size(); ++i)
		{
			ParsedTag& pt = po.tags[i];
			std::string err;
			BaseTag* tag = CreateTag(op, pt.pluginId, &err);
			if (!tag)
			{
				error = "object " + QuoteText(po.name) + " tag " + std::to_string(i) + ": " + err;
				DestroyDocument(doc);
				return nullptr;
			}
			// The stored parameters replace what the tag's Init set.
			Fill(*GetTagData(tag), std::move(pt.params));
			GetTagTracks(tag)->tracks = std::move(pt.tracks.tracks);
		}
	}
	return doc;
}
} // namespace

Status WriteScene(BaseDocument* doc, std::vector<uint8_t>& out)
{
	out.clear();
	if (!IsLiveNode(doc) || !GetNodeContainer(doc))
		return Status::Error("no document to save");
	std::string err;
	try
	{
		HyperFileStream s(&out);
		err = WriteDocument(s, doc);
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

BaseDocument* ReadScene(const uint8_t* data, size_t size, const std::string& label, std::string& error)
{
	error.clear();
	auto fail = [&](const std::string& what) -> BaseDocument* {
		error = label + ": " + what;
		return nullptr;
	};
	try
	{
		HyperFileStream s(data, size);
		char magic[sizeof kMagic];
		if (!s.ReadRaw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
			return fail("not a scene file (no scene file header)");
		Int32 major = 0, minor = 0;
		if (!s.ReadInt32(major) || !s.ReadInt32(minor))
			return fail("the scene file header is cut short");
		if (major > SCENE_FORMAT_MAJOR)
			return fail("written in scene format " + std::to_string(major) + "." + std::to_string(minor) + ", newer than this host reads (" +
				std::to_string(SCENE_FORMAT_MAJOR) + ".x)");
		if (major < 1 || minor < 0)
			return fail("unknown scene format version " + std::to_string(major) + "." + std::to_string(minor));
		const bool strict = major == SCENE_FORMAT_MAJOR && minor <= SCENE_FORMAT_MINOR;
		ParsedDocument parsed;
		Reader reader(strict);
		if (!reader.Document(s, parsed))
			return fail(reader.Error());
		if (strict && s.Remaining() != 0)
			return fail("byte " + std::to_string(s.Offset()) + ": " + std::to_string(s.Remaining()) + " unexpected bytes after the document");
		std::string err;
		BaseDocument* doc = Build(std::move(parsed), err);
		if (!doc)
			return fail(err);
		return doc;
	}
	catch (const std::bad_alloc&)
	{
		return fail("out of memory while reading the scene");
	}
}

Status SaveSceneFile(BaseDocument* doc, const std::string& path)
{
	std::vector<uint8_t> bytes;
	if (Status err = WriteScene(doc, bytes); !err.ok())
		return Status::Error(path + ": cannot save: " + err.message());
	const std::string tmp = path + ".saving";
	// Never written through a link (symbolic or hard) left at that name: it would overwrite a file
	// elsewhere. A plain file left there by a failed save is reused.
	const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
	if (fd < 0 && errno != ELOOP)
		return Status::Error(path + ": cannot save: cannot create " + tmp + ": " + std::strerror(errno));
	struct stat st{};
	if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
	{
		if (fd >= 0)
			::close(fd);
		return Status::Error(path + ": cannot save: " + tmp + " is a link or not a plain file; it is left as it is");
	}
	std::FILE* f = ::ftruncate(fd, 0) == 0 ? ::fdopen(fd, "wb") : nullptr;
	if (!f)
	{
		const int e = errno;
		::close(fd);
		return Status::Error(path + ": cannot save: cannot create " + tmp + ": " + std::strerror(e));
	}
	const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	const bool closed = std::fclose(f) == 0;
	std::error_code ec;
	if (!written || !closed)
	{
		std::filesystem::remove(tmp, ec);
		return Status::Error(path + ": cannot save: writing " + tmp + " failed");
	}
	std::filesystem::rename(tmp, path, ec);
	if (ec)
	{
		std::filesystem::remove(tmp, ec);
		return Status::Error(path + ": cannot save: " + ec.message());
	}
	return Status::Ok();
}

Status OpenSceneFile(const std::string& path)
{
	namespace fs = std::filesystem;
	std::error_code ec;
	const fs::file_status st = fs::status(path, ec);
	if (ec || !fs::exists(st))
		return Status::Error(path + ": cannot open: no such file");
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
		if (static_cast<int64_t>(bytes.size() + n) > SCENE_FILE_MAX_BYTES)
		{
			tooLarge = true;
			break;
		}
		bytes.insert(bytes.end(), buf, buf + n);
	}
	const bool readError = std::ferror(f) != 0;
	std::fclose(f);
	if (tooLarge)
		return Status::Error(path + ": cannot open: larger than " + std::to_string(SCENE_FILE_MAX_BYTES >> 20) + " MiB");
	if (readError)
		return Status::Error(path + ": cannot open: read error");
	std::string err;
	BaseDocument* doc = ReadScene(bytes.data(), bytes.size(), path, err);
	if (!doc)
		return Status::Error(err);
	SetActiveDocument(doc);
	return Status::Ok();
}
} // namespace host
