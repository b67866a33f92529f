// Scene files, reading: the bytes of a scene file (host/documents/scene_file.h) made into a new
// document.
//
// Every length is checked against the bytes left before anything is allocated for it, and every
// record is framed by a block, so a custom value whose reader takes too few or too many bytes
// cannot shift what follows. A scene is parsed completely into values first, and only then turned
// into a document, so a refused file leaves nothing behind.
//
// What the file asks of the document is checked while it is read, the way the host checks the same
// things elsewhere: a record whose reads fail is damage even when its class stops there and answers
// true; tag parameters and tracks must fit the tag's description as edits and keys must; object
// names follow the `object` command's rules; and the memory the document will hold is charged
// against a budget that grows with the file, so that a small file cannot ask for a huge document.
//
// What a message says about where the reader is (which record, object, tag) is made only when there
// is an error to report: a scene of many records, tags and entries, all of them read fine, costs no
// text, whatever length its names have.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include "host/documents/animation.h"
#include "host/documents/documents.h"
#include "host/documents/hyperfile_stream.h"
#include "host/documents/scene_file.h"
#include "host/documents/values.h"
#include "host/libraries/gradient_library.h"
#include "host/memory/allocator.h"
#include "host/plugins/registry.h"
#include "sdk/plugins.h"

namespace host
{
int64_t SceneMemoryBudget(size_t fileBytes)
{
	const int64_t perFile = static_cast<int64_t>(std::min<size_t>(fileBytes, SCENE_MEMORY_CAP)) * SCENE_MEMORY_PER_FILE_BYTE;
	return std::min(SCENE_MEMORY_CAP, std::max(SCENE_MEMORY_FLOOR, perFile));
}

namespace
{
// What memory costs beyond the bytes the host allocator counts: a block's header, alignment and
// bookkeeping; the knots of a host gradient or spline curve (kept outside the allocator); a node of
// an object or tag with its entries in the sets of live nodes and of names.
constexpr int64_t kBlockOverhead = 192;
constexpr int64_t kLibraryObjectCost = 256;
constexpr int64_t kNodeCost = 384;
// An object's name is held by the parsed object and by the object built from it.
constexpr int64_t kNameCopies = 2;

// Text for a message, made when a message needs it. It holds a literal or refers to a function
// that makes the text, such as a lambda the caller keeps alive (a parameter's argument lives as long
// as the call): the context of every record and entry costs nothing unless it is reported.
class Label
{
public:
	Label(const char* text) : _text(text) {}
	template <typename Fn, typename = std::enable_if_t<!std::is_same_v<std::decay_t<Fn>, Label> && std::is_invocable_r_v<std::string, const Fn&>>>
	Label(const Fn& make) : _make(&make), _call([](const void* fn) { return (*static_cast<const Fn*>(fn))(); })
	{
	}
	std::string operator()() const { return _call ? _call(_make) : std::string(_text); }

private:
	const char* _text = nullptr;
	const void* _make = nullptr;
	std::string (*_call)(const void*) = nullptr;
};

// The declared type of each parameter of a tag plug-in's description.
using DeclaredTypes = std::unordered_map<Int32, Int32>;

struct ParsedContainer
{
	Int32 id = 0;
	std::vector<std::pair<Int32, GeData>> entries;
};

struct ParsedTag
{
	size_t at = 0; // where its record lies in the file
	Int32 pluginId = 0;
	const DeclaredTypes* declared = nullptr;
	ParsedContainer params;
	AnimationTracks tracks;
};

struct ParsedObject
{
	size_t at = 0; // where its name lies in the file
	std::string name;
	ParsedContainer data;
	std::vector<ParsedTag> tags;
};

struct ParsedDocument
{
	ParsedContainer data;
	std::vector<ParsedObject> objects;
};

// The memory the opened document will hold, charged as it is read and built.
class MemoryBudget
{
public:
	explicit MemoryBudget(size_t fileBytes) : _fileBytes(fileBytes), _limit(SceneMemoryBudget(fileBytes)) {}
	// False once the charges are beyond the budget.
	bool Charge(int64_t bytes)
	{
		_used += bytes;
		return _used <= _limit;
	}
	std::string Refusal() const
	{
		return "the scene needs more than " + std::to_string(_limit >> 20) + " MiB of memory, the most a file of " + std::to_string(_fileBytes) +
			" bytes may take";
	}

private:
	size_t _fileBytes;
	int64_t _limit;
	int64_t _used = 0;
};

// What a data type class or a tag plug-in allocated since this was made: the host allocator's
// blocks, and the host gradients and spline curves made for it.
class AllocatorCharge
{
public:
	AllocatorCharge() : _start(GetAllocatorStats()), _libraryObjects(LibraryObjects()) {}
	int64_t Bytes() const
	{
		const AllocatorStats now = GetAllocatorStats();
		return (now.liveBytes - _start.liveBytes) + (now.liveBlocks - _start.liveBlocks) * kBlockOverhead +
			(LibraryObjects() - _libraryObjects) * kLibraryObjectCost;
	}

private:
	static int64_t LibraryObjects() { return LiveGradientCount() + LiveSplineCount(); }

	AllocatorStats _start;
	int64_t _libraryObjects;
};

void Fill(BaseContainer& bc, ParsedContainer&& p)
{
	bc.FlushAll();
	bc.SetId(p.id);
	for (auto& e : p.entries)
		bc.AppendUnchecked(e.first, std::move(e.second));
	p.entries.clear();
}

// The stored parameters replace what the tag's Init set. A declared parameter that the file does
// not hold keeps what a new tag has, so that files saved before it was declared still open.
void FillTagParameters(BaseContainer& bc, ParsedContainer&& p, const DeclaredTypes* declared)
{
	std::vector<std::pair<Int32, GeData>> kept;
	if (declared && !declared->empty() && bc.GetCount() > 0)
	{
		std::unordered_set<Int32> stored;
		for (const auto& e : p.entries)
			stored.insert(e.first);
		for (Int i = 0; i < bc.GetCount(); ++i)
		{
			const Int32 id = bc.GetIndexId(i);
			if (declared->count(id) && !stored.count(id))
				kept.emplace_back(id, std::move(*const_cast<GeData*>(bc.GetIndexData(i)))); // bc is ours to change
		}
	}
	Fill(bc, std::move(p));
	for (auto& e : kept)
		bc.AppendUnchecked(e.first, std::move(e.second));
}

class Reader
{
public:
	Reader(bool strict, MemoryBudget& budget) : _strict(strict), _budget(budget) {}
	const std::string& Error() const { return _error; }

	bool Document(HyperFileStream& s, ParsedDocument& doc)
	{
		return Block(s, "document", [&](HyperFileStream& b) {
			if (!Container(b, doc.data, 0, "the document's container", nullptr))
				return false;
			Int32 n = 0;
			if (!Count(b, n, "object count"))
				return false;
			for (Int32 i = 0; i < n; ++i)
			{
				if (!Charge(b.Offset(), sizeof(ParsedObject) + kNodeCost))
					return false;
				doc.objects.emplace_back();
				if (!Object(b, doc.objects.back(), i))
					return false;
			}
			return true;
		});
	}

private:
	template <typename Fn>
	bool Block(HyperFileStream& s, const Label& what, Fn&& body)
	{
		const size_t at = s.Offset();
		const uint8_t* data = nullptr;
		size_t size = 0;
		if (!s.ReadBlock(data, size))
			return Fail(at, "expected the " + what() + " record");
		HyperFileStream b(data, size, at + 5);
		if (!body(b))
			return false;
		if (_strict && b.Remaining() != 0)
			return Fail(b.Offset(), std::to_string(b.Remaining()) + " unexpected bytes at the end of the " + what() + " record");
		return true;
	}

	bool Fail(size_t offset, const std::string& what)
	{
		if (_error.empty())
			_error = "byte " + std::to_string(offset) + ": " + what;
		return false;
	}

	bool Charge(size_t offset, int64_t bytes) { return _budget.Charge(bytes) || Fail(offset, _budget.Refusal()); }

	bool Int(HyperFileStream& s, Int32& v, const Label& what)
	{
		const size_t at = s.Offset();
		return s.ReadInt32(v) || Fail(at, "expected " + what() + " (a 32-bit integer)");
	}

	bool Count(HyperFileStream& s, Int32& n, const Label& what)
	{
		const size_t at = s.Offset();
		if (!Int(s, n, what))
			return false;
		// Every counted item takes at least one byte: a larger count cannot be real.
		if (n < 0 || static_cast<size_t>(n) > s.Remaining())
			return Fail(at, what() + " " + std::to_string(n) + " does not fit the " + std::to_string(s.Remaining()) + " bytes left");
		return true;
	}

	// The declared parameter types of a tag plug-in, looked up once per plug-in.
	const DeclaredTypes* Declared(const TagPlugin& plugin)
	{
		auto [it, added] = _declared.try_emplace(plugin.id);
		if (added && plugin.description)
			for (const DescriptionParameter& p : plugin.description->params)
				it->second.emplace(p.id, p.type);
		return &it->second;
	}

	bool Object(HyperFileStream& s, ParsedObject& o, Int32 index)
	{
		const auto what = [&] { return "object " + std::to_string(index); };
		return Block(s, what, [&](HyperFileStream& b) {
			const size_t at = b.Offset();
			o.at = at;
			std::string_view name;
			if (!b.ReadStringView(name))
				return Fail(at, "expected the name of object " + std::to_string(index));
			// The name is held twice until the document is built, here and by the object made from
			// it: weighed before either copy is made.
			if (!Charge(at, kNameCopies * static_cast<int64_t>(name.size())))
				return false;
			o.name.assign(name);
			// (Two objects of one name are found as the document is built, by its own index of names.)
			if (const Status named = CheckObjectName(o.name); !named)
				return Fail(at, what() + ": " + named.message());
			if (!Container(b, o.data, 0, [&] { return "the container of object " + QuoteText(o.name); }, nullptr))
				return false;
			Int32 n = 0;
			if (!Count(b, n, "tag count"))
				return false;
			for (Int32 i = 0; i < n; ++i)
			{
				if (!Charge(b.Offset(), sizeof(ParsedTag)))
					return false;
				o.tags.emplace_back();
				if (!Tag(b, o.tags.back(), o.name, i))
					return false;
			}
			return true;
		});
	}

	bool Tag(HyperFileStream& s, ParsedTag& t, const std::string& objectName, Int32 index)
	{
		const auto what = [&] { return "tag " + std::to_string(index) + " of object " + QuoteText(objectName); };
		t.at = s.Offset();
		return Block(s, what, [&](HyperFileStream& b) {
			const size_t at = b.Offset();
			if (!Int(b, t.pluginId, "the tag's plug-in id"))
				return false;
			const TagPlugin* plugin = FindTagPlugin(t.pluginId);
			if (!plugin)
				return Fail(at, what() + " needs tag plug-in " + std::to_string(t.pluginId) + ", which is not registered");
			t.declared = Declared(*plugin);
			if (!Container(b, t.params, 0, [&] { return "the parameters of " + what(); }, t.declared))
				return false;
			Int32 n = 0;
			if (!Count(b, n, "track count"))
				return false;
			// The type each parameter holds, for tracks of parameters the description does not declare.
			std::unordered_map<Int32, Int32> held;
			if (n > 0)
				for (const auto& e : t.params.entries)
					held.emplace(e.first, e.second.GetType());
			std::unordered_set<Int32> params;
			for (Int32 i = 0; i < n; ++i)
			{
				const size_t trackAt = b.Offset();
				if (!Charge(trackAt, sizeof(AnimationTrack)))
					return false;
				t.tracks.tracks.emplace_back();
				AnimationTrack& track = t.tracks.tracks.back();
				if (!Track(b, track, what))
					return false;
				if (!params.insert(track.paramId).second)
					return Fail(b.Offset(), what() + " has two tracks for parameter " + std::to_string(track.paramId));
				const auto declared = t.declared->find(track.paramId);
				const auto value = held.find(track.paramId);
				const Int32 type = declared != t.declared->end() ? StoredType(declared->second) : value != held.end() ? value->second : 0;
				if (const Status fits = CheckTrackType(track.paramId, type, track.type); !fits)
					return Fail(trackAt, what() + ": " + fits.message());
			}
			return true;
		});
	}

	bool Track(HyperFileStream& s, AnimationTrack& track, const Label& what)
	{
		return Block(s, [&] { return "track of " + what(); }, [&](HyperFileStream& b) {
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
				if (!Charge(at, sizeof(AnimationKey)) || !Value(b, key.value, 0))
					return false;
				if (key.value.GetType() != track.type)
					return Fail(at, "a key of type " + std::to_string(key.value.GetType()) + " on a track of type " + std::to_string(track.type));
				track.keys.push_back(std::move(key));
			}
			return true;
		});
	}

	// declared: for a tag's parameters, the types its description declares; a declared parameter
	// takes only values of its own type, never an empty one.
	bool Container(HyperFileStream& s, ParsedContainer& c, int depth, const Label& what, const DeclaredTypes* declared)
	{
		if (depth > SCENE_MAX_NESTING)
			return Fail(s.Offset(), "containers nested deeper than " + std::to_string(SCENE_MAX_NESTING));
		Int32 n = 0;
		if (!Int(s, c.id, [&] { return "the id of " + what(); }) || !Count(s, n, [&] { return "entry count of " + what(); }))
			return false;
		std::unordered_set<Int32> ids;
		for (Int32 i = 0; i < n; ++i)
		{
			const size_t at = s.Offset();
			Int32 id = 0;
			if (!Int(s, id, [&] { return "an entry id of " + what(); }))
				return false;
			if (!ids.insert(id).second)
				return Fail(at, what() + " holds id " + std::to_string(id) + " twice");
			if (!Charge(at, sizeof(std::pair<Int32, GeData>)))
				return false;
			GeData v;
			if (!Value(s, v, depth))
				return false;
			if (declared)
				if (const auto it = declared->find(id); it != declared->end() && !FitsDeclaredType(it->second, v.GetType()))
					return Fail(at, what() + ": parameter " + std::to_string(id) + " is declared of type " + std::to_string(it->second) + " but holds " +
						(v.IsEmpty() ? std::string("an empty value") : "a value of type " + std::to_string(v.GetType())));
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
				std::string_view v;
				if (!s.ReadStringView(v))
					return Fail(at, "expected a string value");
				if (!Charge(at, sizeof(String) + kBlockOverhead + static_cast<int64_t>(v.size())))
					return false;
				out = GeData(String(std::string(v)));
				return true;
			}
			case DA_CONTAINER:
			{
				if (!Charge(at, sizeof(BaseContainer) + kBlockOverhead))
					return false;
				ParsedContainer inner;
				if (!Container(s, inner, depth + 1, "a nested container", nullptr))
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
		if (!Int(s, level, [&] { return "the disk level of a value of type " + std::to_string(type); }))
			return false;
		const size_t blockAt = s.Offset();
		const uint8_t* data = nullptr;
		size_t size = 0;
		if (!s.ReadBlock(data, size))
			return Fail(blockAt, "expected the record of a value of type " + std::to_string(type));
		// What the class allocates for the value is the document's too.
		const AllocatorCharge allocated;
		HyperFileStream record(data, size, blockAt + 5);
		if (const Status read = ReadCustomRecord(type, record, level, out); !read)
			return Fail(blockAt, read.message());
		// A class that stops at a failed read may answer true with what it read so far; for the host
		// the record is damaged all the same (cut short, a count past its end, an item of another kind).
		if (record.Failed())
		{
			out.Free();
			return Fail(record.FailedAt(), "the record of a value of type " + std::to_string(type) + " is damaged: a read inside it failed");
		}
		return Charge(at, allocated.Bytes());
	}

	bool _strict;
	MemoryBudget& _budget;
	std::string _error;
	std::unordered_map<Int32, DeclaredTypes> _declared;
};

// Builds the document from what was read. Nothing reaches the caller unless all of it succeeds.
BaseDocument* Build(ParsedDocument&& p, MemoryBudget& budget, std::string& error)
{
	// A document that is not handed out is destroyed, also when memory runs out on the way.
	std::unique_ptr<BaseDocument, void (*)(BaseDocument*)> doc(NewDocument(), &DestroyDocument);
	Fill(*GetNodeContainer(doc.get()), std::move(p.data));
	for (size_t index = 0; index < p.objects.size(); ++index)
	{
		ParsedObject& po = p.objects[index];
		BaseObject* op = AddUniqueObject(doc.get(), po.name);
		if (!op)
		{
			error = "byte " + std::to_string(po.at) + ": object " + std::to_string(index) + ": an object named " + QuoteText(po.name) +
				" exists already";
			return nullptr;
		}
		Fill(*GetNodeContainer(op), std::move(po.data));
		for (size_t i = 0; i < po.tags.size(); ++i)
		{
			ParsedTag& pt = po.tags[i];
			const auto which = [&] { return "byte " + std::to_string(pt.at) + ": object " + QuoteText(po.name) + " tag " + std::to_string(i) + ": "; };
			std::string err;
			// A tag costs what its plug-in allocates (its node data, the defaults it keeps) besides
			// the host's node: charged as it is made, so that a file of many small tags stays in the
			// budget. (The stored values it takes were charged as they were read.)
			const AllocatorCharge allocated;
			BaseTag* tag = CreateTag(op, pt.pluginId, &err);
			if (!tag)
			{
				error = which() + err;
				return nullptr;
			}
			FillTagParameters(*GetTagData(tag), std::move(pt.params), pt.declared);
			GetTagTracks(tag)->tracks = std::move(pt.tracks.tracks);
			if (!budget.Charge(kNodeCost + allocated.Bytes()))
			{
				error = which() + budget.Refusal();
				return nullptr;
			}
		}
	}
	return doc.release();
}
} // namespace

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
		char magic[sizeof SCENE_MAGIC];
		if (!s.ReadRaw(magic, sizeof magic) || std::memcmp(magic, SCENE_MAGIC, sizeof SCENE_MAGIC) != 0)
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
		MemoryBudget budget(size);
		ParsedDocument parsed;
		Reader reader(strict, budget);
		if (!reader.Document(s, parsed))
			return fail(reader.Error());
		if (strict && s.Remaining() != 0)
			return fail("byte " + std::to_string(s.Offset()) + ": " + std::to_string(s.Remaining()) + " unexpected bytes after the document");
		std::string err;
		BaseDocument* doc = Build(std::move(parsed), budget, err);
		if (!doc)
			return fail(err);
		return doc;
	}
	catch (const std::bad_alloc&)
	{
		return fail("out of memory while reading the scene");
	}
}
} // namespace host
