/*
 * Lists a data type's declared members by running the type's describe function under a guard into
 * a DescribeSink, then copying the recorded members out.
 */
#include "host/typed/describe_sink.h"
#include <new>
#include "host/core/guard.h"

namespace host
{
voduv::Result<void> DescribeSink::DescribeElement(const char* name, const voduv::DataType& type, Int offset, const voduv::ArrayAdapter* adapter,
	UInt32 flags)
{
	try
	{
		// A null name is recorded as empty; of the adapter, only whether one was given is kept.
		_members.push_back(DescribedMember{name ? name : "", type.GetId().GetCString(), offset, flags, adapter != nullptr});
	}
	catch (const std::bad_alloc&)
	{
		return voduv::OutOfMemoryError(VODUV_SOURCE_LOCATION);
	}
	return voduv::OK();
}

voduv::Result<void> DescribeDataType(const voduv::DataTypeImpl& type, std::vector<DescribedMember>& members)
{
	// Cleared first, so a type without describe, or one that fails, leaves an empty list.
	members.clear();
	if (!type.functions || !type.functions->describe)
		return voduv::OK();
	DescribeSink sink;
	voduv::Result<void> r = GuardedResult("DataTypeFunctions::describe", [&] { return type.functions->describe(&type, sink); });
	if (r.IsError())
		return r;
	members = sink.Members();
	return voduv::OK();
}
} // namespace host
