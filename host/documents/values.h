// Parameter values made from numbers and from a description's default text, and written as text.
//
// Values know the plug-in registries (a custom data type's class makes and prints its values) and
// the typed stream its records go through, not documents: documents, animation keys and the
// session all build on them.
#pragma once
#include <string>
#include "host/core/status.h"
#include "host/resources/resources.h"
#include "sdk/gedata.h"

namespace host
{
// GeData has no time values of its own: a time parameter holds a Float64.
inline Int32 StoredType(Int32 type) { return type == DA_TIME ? DA_REAL : type; }

// A value of the type made from a number. Plain types take the number; a custom type gets a
// default value (its class's AllocData) that is then set by its ReadData from a one-value record
// holding the number as a Float64, at the type's registered disk level. Else a one-line error.
Status ValueFromNumber(Int32 type, Float64 number, GeData& out);

// The description's default text as a value of the parameter's type: Int32 and Int64 a whole
// number, Float64 and time a number, a vector "X Y Z", a string the text itself, a custom type the
// number made into a value as ValueFromNumber does. An empty text is no default (out stays empty).
// Else a one-line error that names the parameter.
Status ValueFromDefaultText(const DescriptionParameter& param, GeData& out);

// Text of a value for print and eval. Custom values use the printer registered for their type,
// else "custom TYPE:" and the items their class writes to a scene-file record.
using ValuePrinter = std::string (*)(const GeData& value);
void SetValuePrinter(Int32 type, ValuePrinter printer); // null removes
std::string FormatValue(const GeData& value);
// Text in double quotes with quotes, backslashes and control bytes escaped, and every byte that is
// no part of a well-formed UTF-8 character escaped as a control byte is (`\xff`), so that names and
// strings from files keep messages and printed values on one line of valid UTF-8. A text longer
// than QUOTED_TEXT_MAX_BYTES shows at most that many of its first bytes, never half a character, and
// then its size, `"abc"… (200000000 bytes)`: a message stays readable and small whatever a file or a
// user hands in.
constexpr size_t QUOTED_TEXT_MAX_BYTES = 64;
std::string QuoteText(const std::string& text);
} // namespace host
