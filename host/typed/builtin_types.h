// The host's own data types: the shared empty data type, "float64", "array<vector>" (a
// voduv::BaseArray of Vector) and "string" (host/typed/string_type.h). Static records, pinned on
// first use, never torn down.
#pragma once
#include "sdk/datatype.h"

namespace host
{
// The built-in type registered under id, null for any other id.
const voduv::DataTypeImpl* FindBuiltinDataType(const voduv::Id& id);
const voduv::DataTypeImpl& EmptyDataType();
} // namespace host
