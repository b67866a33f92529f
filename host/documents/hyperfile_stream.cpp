/*
 * Connects the plug-in side HyperFile service to HyperFileStream and builds custom data type
 * records on it. Each stream enters a process-wide live set when it is made and leaves it when it
 * is destroyed, so From turns a HyperFile pointer from a plug-in into a stream only while that
 * stream exists, and it caches the last stream found to skip the set lookup. The service entries
 * resolve the pointer through From, then call the stream's typed item accessors inside Guarded.
 * WriteCustomRecord and ReadCustomRecord run a data type class's WriteData or ReadData over a
 * stream of the record, and DescribeRecord reads a record back item by item as text.
 */
#include "host/documents/hyperfile_stream.h"
#include <unordered_set>
#include "host/core/guard.h"
#include "host/core/host.h"
#include "host/plugins/registry.h"
#include "sdk/plugins.h"

namespace host
{
namespace
{
// A function-local static, so the set exists before the first stream is made, whenever that is.
std::unordered_set<const HyperFileStream*>& Live()
{
	static std::unordered_set<const HyperFileStream*> live;
	return live;
}

// A live stream (it is forgotten when it is destroyed), or null.
const HyperFileStream*& LastChecked()
{
	static const HyperFileStream* last = nullptr;
	return last;
}

// Each entry guards itself rather than sitting behind a guarding wrapper (host/core/guarded_services.h):
// a stream is called once per item, and a second indirect call per item shows in every scene read
// and write.
class HyperFileServiceImpl final : public HyperFileService
{
public:
	Bool WriteInt32(HyperFile* hf, Int32 v) override
	{
		return Guarded("HyperFileService::WriteInt32", false, [&] { auto* s = HyperFileStream::From(hf); return s && s->WriteInt32(v); });
	}
	Bool WriteInt64(HyperFile* hf, Int64 v) override
	{
		return Guarded("HyperFileService::WriteInt64", false, [&] { auto* s = HyperFileStream::From(hf); return s && s->WriteInt64(v); });
	}
	Bool WriteFloat64(HyperFile* hf, Float64 v) override
	{
		return Guarded("HyperFileService::WriteFloat64", false, [&] { auto* s = HyperFileStream::From(hf); return s && s->WriteFloat64(v); });
	}
	Bool WriteVector(HyperFile* hf, const Vector& v) override
	{
		return Guarded("HyperFileService::WriteVector", false, [&] { auto* s = HyperFileStream::From(hf); return s && s->WriteVector(v); });
	}
	Bool ReadInt32(HyperFile* hf, Int32* v) override
	{
		// A null out-pointer fails the read without touching the stream, just as a dead or unknown
		// HyperFile does.
		return Guarded("HyperFileService::ReadInt32", false, [&] { auto* s = HyperFileStream::From(hf); return s && v && s->ReadInt32(*v); });
	}
	Bool ReadInt64(HyperFile* hf, Int64* v) override
	{
		return Guarded("HyperFileService::ReadInt64", false, [&] { auto* s = HyperFileStream::From(hf); return s && v && s->ReadInt64(*v); });
	}
	Bool ReadFloat64(HyperFile* hf, Float64* v) override
	{
		return Guarded("HyperFileService::ReadFloat64", false, [&] { auto* s = HyperFileStream::From(hf); return s && v && s->ReadFloat64(*v); });
	}
	Bool ReadVector(HyperFile* hf, Vector* v) override
	{
		return Guarded("HyperFileService::ReadVector", false, [&] { auto* s = HyperFileStream::From(hf); return s && v && s->ReadVector(*v); });
	}
};
} // namespace

HyperFileStream::HyperFileStream(std::vector<uint8_t>* out) : _out(out) { Live().insert(this); }

HyperFileStream::HyperFileStream(const uint8_t* data, size_t size, size_t baseOffset)
	: _begin(data), _pos(data), _end(data + size), _base(baseOffset)
{
	Live().insert(this);
}

HyperFileStream::~HyperFileStream()
{
	Live().erase(this);
	// Without this, From would answer a stale HyperFile pointer with the destroyed stream, since
	// the cache is compared before the live set is asked.
	if (LastChecked() == this)
		LastChecked() = nullptr;
}

HyperFileStream* HyperFileStream::From(HyperFile* hf)
{
	auto* s = reinterpret_cast<HyperFileStream*>(hf);
	if (!hf)
		return nullptr;
	// A reader or writer hands the same stream back item after item: remembering the last one
	// found live spares a set lookup per item, which would cost more than the item itself.
	if (s == LastChecked())
		return s;
	// A pointer that is not a live stream answers null and leaves the cache as it was.
	if (!Live().count(s))
		return nullptr;
	LastChecked() = s;
	return s;
}

HyperFileService& GetHyperFileService()
{
	static HyperFileServiceImpl service;
	return service;
}

Status WriteCustomRecord(const GeData& value, std::vector<uint8_t>& record)
{
	// Cleared first, so the record holds only this value's items; after an error it may still hold
	// part of them.
	record.clear();
	const Int32 type = value.GetType();
	CustomDataTypeClass* cls = FindDataTypeClass(type);
	if (!cls)
		return Status::Error("no data type " + std::to_string(type) + " is registered");
	HyperFileStream s(&record);
	if (!Guarded("CustomDataTypeClass::WriteData", false, [&] { return cls->WriteData(value.GetCustomDataType(type), s.AsHyperFile()); }))
		return Status::Error("data type " + std::to_string(type) + " could not write its value");
	// WriteData can answer true after one of its items failed, so the stream's own failed flag is
	// checked as well.
	if (s.Failed())
		return Status::Error("out of memory");
	return Status::Ok();
}

Status ReadCustomRecord(Int32 type, HyperFileStream& record, Int32 level, GeData& out)
{
	CustomDataTypeClass* cls = FindDataTypeClass(type);
	if (!cls)
		return Status::Error("no data type " + std::to_string(type) + " is registered");
	// A value whose type differs afterwards means that no value of this type could be made.
	GeData value(type, DEFAULTVALUE);
	if (value.GetType() != type)
		return Status::Error("out of memory: no new value of data type " + std::to_string(type));
	if (!Guarded("CustomDataTypeClass::ReadData", false, [&] { return cls->ReadData(value.GetCustomDataType(type), record.AsHyperFile(), level); }))
		return Status::Error("data type " + std::to_string(type) + " could not read its value");
	// out is replaced only on success; after any error it keeps what it held.
	out = std::move(value);
	return Status::Ok();
}

Status ReadCustomRecord(Int32 type, const uint8_t* data, size_t size, Int32 level, GeData& out)
{
	// Offsets in this stream count from the record's first byte (base 0).
	HyperFileStream s(data, size);
	return ReadCustomRecord(type, s, level, out);
}

std::vector<uint8_t> Float64Record(Float64 v)
{
	std::vector<uint8_t> record;
	HyperFileStream s(&record);
	s.WriteFloat64(v);
	return record;
}

std::string DescribeRecord(const std::vector<uint8_t>& record, size_t maxItems)
{
	auto num = [](Float64 v) { return String::FloatToString(v, -1, -6).GetStdString(); };
	HyperFileStream s(record.data(), record.size());
	std::string out;
	size_t items = 0;
	while (s.Remaining() > 0)
	{
		// With maxItems 0, a non-empty record gives just " ...".
		if (items == maxItems)
		{
			out += " ...";
			break;
		}
		std::string item;
		// Strings, blocks and unknown kinds leave item empty, and so does a read that finds too
		// few payload bytes; both end the text with a question mark.
		switch (s.PeekKind())
		{
			case HyperFileStream::KIND_INT32: { Int32 v = 0; if (s.ReadInt32(v)) item = std::to_string(v); break; }
			case HyperFileStream::KIND_INT64: { Int64 v = 0; if (s.ReadInt64(v)) item = std::to_string(v); break; }
			case HyperFileStream::KIND_FLOAT64: { Float64 v = 0; if (s.ReadFloat64(v)) item = num(v); break; }
			case HyperFileStream::KIND_VECTOR:
			{
				Vector v;
				if (s.ReadVector(v))
					item = "(" + num(v.x) + ", " + num(v.y) + ", " + num(v.z) + ")";
				break;
			}
			default: break;
		}
		if (item.empty())
		{
			// For example, an Int32 of 3 followed by a block gives "3 ?"; a record that starts
			// with a block gives "?".
			out += items ? " ?" : "?";
			break;
		}
		out += (items ? " " : "") + item;
		++items;
	}
	// Only an empty record gives "(no data)", since every pass of the loop adds something to out.
	return items || !out.empty() ? out : "(no data)";
}
} // namespace host
