// The typed service on the host table: what the SDK asks when a module (or the host) looks a data
// type up by id.
#include "host/core/guarded_services.h"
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
	// Never destroyed: modules may look types up during the host's own teardown.
	static TypedServiceImpl* service = new TypedServiceImpl;
	static GuardedTypedService<TypedServiceImpl>* guarded = new GuardedTypedService<TypedServiceImpl>(*service);
	return *guarded;
}
} // namespace host
