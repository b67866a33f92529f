// A describe sink: the DataSerializeInterface the host hands to a type's describe operation. It
// records the members the type declares, in order.
#pragma once
#include <string>
#include <vector>
#include "sdk/datatype.h"

namespace host
{
struct DescribedMember
{
	std::string name;
	std::string typeId; // the member type's id ("float64", "array<vector>")
	Int offset = 0;
	UInt32 flags = 0;
	bool hasAdapter = false;
};

class DescribeSink final : public voduv::DataSerializeInterface
{
public:
	voduv::Result<void> DescribeElement(const char* name, const voduv::DataType& type, Int offset, const voduv::ArrayAdapter* adapter,
		UInt32 flags) override;
	const std::vector<DescribedMember>& Members() const { return _members; }

private:
	std::vector<DescribedMember> _members;
};

// Runs the type's describe operation into a fresh sink: the members, or the error it answered (one
// that throws answers the guard's error, host/core/guard.h).
voduv::Result<void> DescribeDataType(const voduv::DataTypeImpl& type, std::vector<DescribedMember>& members);
} // namespace host
