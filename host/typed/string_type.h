// The host's text type "string": values of voduv::String. Typed attributes name their group with it.
#pragma once
#include "sdk/datatype.h"

namespace host
{
const voduv::DataTypeImpl& StringDataType();
} // namespace host
