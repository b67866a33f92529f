// Seam: the host's typed registry. Newer than the rest of the table: the SDK uses it only when the
// table's size covers it (sdk::TypedHost), and a host without it has no typed data types.
#pragma once
#include "sdk/types.h"

namespace voduv
{
class Id;
struct DataTypeImpl;
} // namespace voduv

class TypedService
{
public:
	virtual ~TypedService() = default;
	// The data type registered under id: a built-in type, or a module type the host resolves (its
	// init callback runs once). Null when the host knows none.
	virtual const voduv::DataTypeImpl* FindDataType(const voduv::Id& id) = 0;
	// The shared empty data type.
	virtual const voduv::DataTypeImpl* GetEmptyDataType() = 0;
};
