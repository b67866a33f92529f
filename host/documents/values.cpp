/*
 * Makes parameter values from numbers and from a description's default text, and turns values and
 * texts into one-line message text. Plain types are handled by the switches here; a custom type
 * goes through its registered class, read from a record with ReadCustomRecord or written with
 * WriteCustomRecord. Printers() is the one piece of shared state: SetValuePrinter fills it, and
 * FormatValue consults it before falling back to a custom value's record.
 */
#include "host/documents/values.h"
#include <charconv>
#include <cmath>
#include <map>
#include <vector>
#include "host/core/utf8.h"
#include "host/documents/hyperfile_stream.h"
#include "host/plugins/registry.h"

namespace host
{
namespace
{
// A function-local static, so the map exists from its first use and SetValuePrinter and
// FormatValue see the same one.
std::map<Int32, ValuePrinter>& Printers()
{
	static std::map<Int32, ValuePrinter> printers;
	return printers;
}

// Whole and inside the closed range: 2.5 fails on floor, 2147483648.0 fails against an upper bound
// of 2147483647.0.
bool IsIntegral(Float64 v, Float64 lo, Float64 hi) { return std::floor(v) == v && v >= lo && v <= hi; }

// The whole text must be consumed, so "1.5x" fails because ptr stops before e; a parse that yields
// inf or nan is refused too.
bool ParseNumber(const std::string& text, Float64& v)
{
	const char* b = text.data();
	const char* e = b + text.size();
	auto r = std::from_chars(b, e, v);
	return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

// An out-of-range text such as "3000000000" for Int32 gives result_out_of_range and fails;
// trailing characters fail as in ParseNumber.
template <typename T>
bool ParseInteger(const std::string& text, T& v)
{
	const char* b = text.data();
	const char* e = b + text.size();
	auto r = std::from_chars(b, e, v);
	return r.ec == std::errc() && r.ptr == e;
}
} // namespace

Status ValueFromNumber(Int32 type, Float64 number, GeData& out)
{
	if (!std::isfinite(number))
		return Status::Error("the value must be a finite number");
	// StoredType maps DA_TIME to DA_REAL, so a time parameter takes the number as a Float64.
	switch (StoredType(type))
	{
		case DA_LONG:
			if (!IsIntegral(number, -2147483648.0, 2147483647.0))
				return Status::Error("an Int32 parameter needs a whole number in the Int32 range");
			out = GeData(static_cast<Int32>(number));
			return Status::Ok();
		case DA_LLONG:
			// Bounded at 2^53 because beyond it a Float64 no longer holds every whole number, so
			// the cast could land on a neighbour.
			if (!IsIntegral(number, -9007199254740992.0, 9007199254740992.0))
				return Status::Error("an Int64 parameter needs a whole number (at most 2^53 in size)");
			out = GeData(static_cast<Int64>(number));
			return Status::Ok();
		case DA_REAL: out = GeData(number); return Status::Ok();
		case DA_VECTOR: out = GeData(Vector(number)); return Status::Ok();
		default: break;
	}
	// Plain types with no case above, such as strings and containers, cannot come from a number.
	if (type < DA_CUSTOMDATATYPE_FIRST)
		return Status::Error("values of type " + std::to_string(type) + " cannot be made from a number");
	if (!FindDataTypeClass(type))
		return Status::Error("no data type " + std::to_string(type) + " is registered");
	const std::vector<uint8_t> record = Float64Record(number);
	return ReadCustomRecord(type, record.data(), record.size(), GetDataTypeDiskLevel(type), out);
}

Status ValueFromDefaultText(const DescriptionParameter& p, GeData& out)
{
	// Freed first, so an empty default text leaves out empty rather than holding an earlier value.
	out.Free();
	if (p.defaultText.empty())
		return Status::Ok();
	const std::string bad = "parameter " + std::to_string(p.id) + ": default " + QuoteText(p.defaultText) + " does not fit its type";
	switch (p.type)
	{
		case DA_LONG:
		{
			Int32 v = 0;
			if (!ParseInteger(p.defaultText, v))
				return Status::Error(bad);
			out = GeData(v);
			return Status::Ok();
		}
		case DA_LLONG:
		{
			Int64 v = 0;
			if (!ParseInteger(p.defaultText, v))
				return Status::Error(bad);
			out = GeData(v);
			return Status::Ok();
		}
		case DA_REAL:
		case DA_TIME:
		{
			Float64 v = 0.0;
			if (!ParseNumber(p.defaultText, v))
				return Status::Error(bad);
			out = GeData(v);
			return Status::Ok();
		}
		case DA_VECTOR:
		{
			Float64 c[3];
			size_t pos = 0;
			for (int i = 0; i < 3; ++i)
			{
				const size_t end = p.defaultText.find(' ', pos);
				// Exactly one space must separate each pair of components: for "1 2 3", finds give
				// 1, 3 and npos; "1 2" fails at the second component and "1 2 3 4" at the third,
				// and a double space yields an empty piece that ParseNumber refuses.
				if ((end == std::string::npos) != (i == 2))
					return Status::Error(bad);
				if (!ParseNumber(p.defaultText.substr(pos, end == std::string::npos ? std::string::npos : end - pos), c[i]))
					return Status::Error(bad);
				pos = end + 1;
			}
			out = GeData(Vector(c[0], c[1], c[2]));
			return Status::Ok();
		}
		case DA_STRING: out = GeData(String(p.defaultText)); return Status::Ok();
		default: break;
	}
	if (p.type >= DA_CUSTOMDATATYPE_FIRST)
	{
		Float64 v = 0.0;
		if (!ParseNumber(p.defaultText, v))
			return Status::Error(bad);
		const Status err = ValueFromNumber(p.type, v, out);
		// A custom type's error is prefixed with the parameter id so that the one-line message
		// names it.
		return err.ok() ? err : Status::Error("parameter " + std::to_string(p.id) + ": " + err.message());
	}
	return Status::Error(bad);
}

std::string QuoteText(const std::string& text)
{
	static const char* hex = "0123456789abcdef";
	// A longer text is cut before a UTF-8 character that would not fit whole, so that the message
	// stays valid text.
	const size_t shown = Utf8CutLength(text, QUOTED_TEXT_MAX_BYTES);
	std::string out = "\"";
	// Writes a byte as \x and two lowercase hex digits, for example 0xff as \xff.
	const auto escape = [&](unsigned char c) { out += std::string("\\x") + hex[c >> 4] + hex[c & 15]; };
	for (size_t i = 0; i < shown;)
	{
		const unsigned char c = static_cast<unsigned char>(text[i]);
		if (c >= 0x80)
		{
			// A byte of no well-formed character is escaped as a control byte is: a file may hold
			// any bytes, and the message must stay valid UTF-8.
			if (const size_t length = Utf8CharLength(text, i))
			{
				out.append(text, i, length);
				i += length;
			}
			else
			{
				escape(c);
				++i;
			}
			continue;
		}
		switch (c)
		{
			case '"': out += "\\\""; break;
			case '\\': out += "\\\\"; break;
			case '\n': out += "\\n"; break;
			case '\t': out += "\\t"; break;
			default:
				if (c < 0x20 || c == 0x7f)
					escape(c);
				else
					out += static_cast<char>(c);
		}
		++i;
	}
	out += '"';
	// The ellipsis and the full byte count mark a cut; an uncut text ends at the closing quote.
	if (shown < text.size())
		out += "\u2026 (" + std::to_string(text.size()) + " bytes)";
	return out;
}

void SetValuePrinter(Int32 type, ValuePrinter printer)
{
	// A null printer erases the entry, so the type falls back to its record text.
	if (printer)
		Printers()[type] = printer;
	else
		Printers().erase(type);
}

std::string FormatValue(const GeData& value)
{
	const Int32 type = value.GetType();
	switch (type)
	{
		case DA_NIL: return "empty";
		case DA_LONG: return std::to_string(value.GetInt32());
		case DA_LLONG: return std::to_string(value.GetInt64());
		case DA_REAL: return String::FloatToString(value.GetFloat(), -1, -6).GetStdString();
		case DA_VECTOR:
		{
			const Vector v = value.GetVector();
			return "(" + String::FloatToString(v.x, -1, -6).GetStdString() + ", " + String::FloatToString(v.y, -1, -6).GetStdString() +
				", " + String::FloatToString(v.z, -1, -6).GetStdString() + ")";
		}
		case DA_STRING: return QuoteText(value.GetString().GetStdString());
		case DA_CONTAINER:
		{
			const BaseContainer* bc = value.GetContainer();
			return "container " + std::to_string(bc->GetId()) + " (" + std::to_string(bc->GetCount()) + " entries)";
		}
		default: break;
	}
	// A registered printer takes precedence over the record fallback; a failed write still yields
	// a line that names the type and the error.
	if (auto it = Printers().find(type); it != Printers().end())
		return it->second(value);
	std::vector<uint8_t> record;
	const Status err = WriteCustomRecord(value, record);
	if (!err.ok())
		return "custom " + std::to_string(type) + " (" + err.message() + ")";
	return "custom " + std::to_string(type) + ": " + DescribeRecord(record, 32);
}
} // namespace host
