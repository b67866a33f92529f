// The typed service on the host table: what the SDK asks when a module (or the host) looks a data
// type up by id.
#include "host/core/host.h"
#include "host/typed/builtin_types.h"
#include "host/typed/typed_registry.h"

namespace host
{
namespace
{
class TypedServiceImpl final : public TypedService
{
public:
	const voduv::DataTypeImpl* FindDataType(const voduv::Id& id) override { return FindTypedDataType(id); }
	const voduv::DataTypeImpl* GetEmptyDataType() override { return &EmptyDataType(); }
};
} // namespace

TypedService& GetTypedService()
{
	static TypedServiceImpl* service = new TypedServiceImpl;
	return *service;
}
} // namespace host
