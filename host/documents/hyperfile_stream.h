// The typed item stream that a HyperFile is on the host side, and the records custom data type
// classes write into it.
//
// Every item is a kind byte, then its payload (little-endian). Every read checks the kind and the
// bytes left, so damaged bytes fail at the first item that does not fit; once a read fails the
// stream stays failed. A block item holds its byte length, so a record's reader that takes too few
// or too many bytes cannot shift what follows it.
//
// The stream knows values and plug-in classes, not documents: scene files are written and read
// through it, and custom values are made from and printed through its records (values.h).
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>
#include "host/core/status.h"
#include "sdk/gedata.h"
#include "sdk/hyperfile.h"

namespace host
{
// A typed item stream, writing into a byte vector or reading from a span. HyperFile pointers handed
// to plug-ins point at one of these and are good only while it exists.
class HyperFileStream
{
public:
	enum Kind : uint8_t
	{
		KIND_INT32 = 1,
		KIND_INT64 = 2,
		KIND_FLOAT64 = 3,
		KIND_VECTOR = 4,
		KIND_STRING = 5,
		KIND_BLOCK = 6,
	};

	explicit HyperFileStream(std::vector<uint8_t>* out);
	// baseOffset: where data starts in the file, so that offsets in messages name file bytes.
	HyperFileStream(const uint8_t* data, size_t size, size_t baseOffset = 0);
	~HyperFileStream();
	HyperFileStream(const HyperFileStream&) = delete;
	HyperFileStream& operator=(const HyperFileStream&) = delete;

	// The live stream a HyperFile pointer points at, or null.
	static HyperFileStream* From(HyperFile* hf);
	HyperFile* AsHyperFile() { return reinterpret_cast<HyperFile*>(this); }

	bool Failed() const { return _failed; }
	// The file offset of the item whose read or write failed first (meaningful once Failed()).
	size_t FailedAt() const { return _failedAt; }
	size_t Remaining() const { return static_cast<size_t>(_end - _pos); }
	// The file offset of the next item (for messages).
	size_t Offset() const { return _base + static_cast<size_t>(_pos - _begin); }
	const uint8_t* Position() const { return _pos; }

	bool WriteInt32(Int32 v) { return Put(KIND_INT32, &v, 4); }
	bool WriteInt64(Int64 v) { return Put(KIND_INT64, &v, 8); }
	bool WriteFloat64(Float64 v) { return Put(KIND_FLOAT64, &v, 8); }
	bool WriteVector(const Vector& v)
	{
		uint8_t b[24];
		Store(b, &v.x, 8);
		Store(b + 8, &v.y, 8);
		Store(b + 16, &v.z, 8);
		return PutRaw(KIND_VECTOR, b, 24);
	}
	bool WriteString(const std::string& s)
	{
		if (!_out || _failed || s.size() > UINT32_MAX)
			return Fail();
		const uint32_t n = static_cast<uint32_t>(s.size());
		if (!Put(KIND_STRING, &n, 4))
			return false;
		return Append(s.data(), s.size());
	}
	// A block: its items go between BeginBlock and EndBlock; EndBlock writes its length.
	bool BeginBlock()
	{
		const uint32_t placeholder = 0;
		if (!Put(KIND_BLOCK, &placeholder, 4))
			return false;
		_open.push_back(_out->size());
		return true;
	}
	bool EndBlock()
	{
		if (!_out || _failed || _open.empty())
			return Fail();
		const size_t start = _open.back();
		_open.pop_back();
		const size_t len = _out->size() - start;
		if (len > UINT32_MAX)
			return Fail();
		const uint32_t n = static_cast<uint32_t>(len);
		Store(_out->data() + start - 4, &n, 4);
		return true;
	}
	bool WriteRaw(const void* p, size_t n) { return Append(p, n); }

	bool ReadInt32(Int32& v) { return Get(KIND_INT32, &v, 4); }
	bool ReadInt64(Int64& v) { return Get(KIND_INT64, &v, 8); }
	bool ReadFloat64(Float64& v) { return Get(KIND_FLOAT64, &v, 8); }
	bool ReadVector(Vector& v)
	{
		uint8_t b[24];
		if (!Get(KIND_VECTOR, b, 24))
			return false;
		Load(&v.x, b, 8);
		Load(&v.y, b + 8, 8);
		Load(&v.z, b + 16, 8);
		return true;
	}
	bool ReadString(std::string& s)
	{
		std::string_view v;
		if (!ReadStringView(v))
			return false;
		s.assign(v);
		return true;
	}
	// A string's bytes (not copied, so that a reader can weigh its size before it makes a copy);
	// the stream moves past them.
	bool ReadStringView(std::string_view& s)
	{
		uint32_t n = 0;
		if (!Get(KIND_STRING, &n, 4))
			return false;
		if (n > Remaining())
			return Fail();
		s = std::string_view(reinterpret_cast<const char*>(_pos), n);
		_pos += n;
		return true;
	}
	// A block's bytes (not copied); the stream moves past it.
	bool ReadBlock(const uint8_t*& data, size_t& size)
	{
		uint32_t n = 0;
		if (!Get(KIND_BLOCK, &n, 4))
			return false;
		if (n > Remaining())
			return Fail();
		data = _pos;
		size = n;
		_pos += n;
		return true;
	}
	bool ReadRaw(void* p, size_t n)
	{
		if (_failed || !_pos || n > Remaining())
			return Fail();
		std::memcpy(p, _pos, n);
		_pos += n;
		return true;
	}
	// The kind of the next item, 0 at the end.
	uint8_t PeekKind() const { return (_failed || !_pos || _pos == _end) ? 0 : *_pos; }

private:
	// The item accessors stay inline: a record is read and written item by item, and a call per
	// item would cost more than the item itself.
	static void Store(uint8_t* dst, const void* src, size_t n)
	{
		// Little-endian on disk, whatever the machine. On a little-endian machine that is a plain copy;
		// the byte loop is not compiled into one and costs more per item than the stream's own work.
		if constexpr (std::endian::native == std::endian::little)
		{
			std::memcpy(dst, src, n);
			return;
		}
		uint64_t v = 0;
		std::memcpy(&v, src, n);
		for (size_t i = 0; i < n; ++i)
			dst[i] = static_cast<uint8_t>(v >> (8 * i));
	}
	static void Load(void* dst, const uint8_t* src, size_t n)
	{
		if constexpr (std::endian::native == std::endian::little)
		{
			std::memcpy(dst, src, n);
			return;
		}
		uint64_t v = 0;
		for (size_t i = 0; i < n; ++i)
			v |= static_cast<uint64_t>(src[i]) << (8 * i);
		std::memcpy(dst, &v, n);
	}
	bool Fail()
	{
		if (!_failed)
			_failedAt = Offset();
		_failed = true;
		return false;
	}
	bool Append(const void* p, size_t n)
	{
		if (!_out || _failed)
			return Fail();
		try
		{
			const auto* b = static_cast<const uint8_t*>(p);
			_out->insert(_out->end(), b, b + n);
		}
		catch (const std::bad_alloc&)
		{
			return Fail();
		}
		return true;
	}
	bool Put(uint8_t kind, const void* v, size_t n)
	{
		uint8_t b[8];
		Store(b, v, n);
		return PutRaw(kind, b, n);
	}
	bool PutRaw(uint8_t kind, const uint8_t* payload, size_t n)
	{
		uint8_t b[25];
		b[0] = kind;
		std::memcpy(b + 1, payload, n);
		return Append(b, n + 1);
	}
	bool Get(uint8_t kind, void* v, size_t n)
	{
		if (_failed || !_pos || Remaining() < n + 1 || *_pos != kind)
			return Fail();
		if (n <= 8)
			Load(v, _pos + 1, n);
		else
			std::memcpy(v, _pos + 1, n);
		_pos += n + 1;
		return true;
	}

	std::vector<uint8_t>* _out = nullptr;
	std::vector<size_t> _open;
	const uint8_t* _begin = nullptr;
	const uint8_t* _pos = nullptr;
	const uint8_t* _end = nullptr;
	size_t _base = 0;
	size_t _failedAt = 0;
	bool _failed = false;
};

// One custom data type value as the record its class writes (WriteData), or an error.
Status WriteCustomRecord(const GeData& value, std::vector<uint8_t>& record);
// A new value of a custom type (AllocData) set by its class's ReadData from a record, at level.
Status ReadCustomRecord(Int32 type, const uint8_t* data, size_t size, Int32 level, GeData& out);
// The same on a stream the caller made over the record, so that it can see afterwards whether a read
// of the class failed inside the record (the class may stop there and still answer true).
Status ReadCustomRecord(Int32 type, HyperFileStream& record, Int32 level, GeData& out);
// A record holding one Float64.
std::vector<uint8_t> Float64Record(Float64 v);
// The items of a record as text ("3 (1, 2, 0) 2.5"), at most maxItems of them.
std::string DescribeRecord(const std::vector<uint8_t>& record, size_t maxItems);
} // namespace host
