#include "host/typed/registries.h"
#include <algorithm>
#include <map>
#include <mutex>

namespace host
{
namespace
{
struct State
{
	std::mutex mutex;
	std::map<std::string, std::vector<RegistryValue>> registries;
};

State& GetState()
{
	// Never destroyed: a module torn down at process exit may still drop its values.
	static State* state = new State;
	return *state;
}
} // namespace

void AddRegistryValue(const std::string& registryId, const std::string& entryId, const voduv::ObjectRef& value, const void* owner)
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	s.registries[registryId].push_back(RegistryValue{entryId, value, owner});
}

std::vector<RegistryValue> GetRegistryValues(const std::string& registryId)
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	auto it = s.registries.find(registryId);
	return it == s.registries.end() ? std::vector<RegistryValue>() : it->second;
}

void DropRegistryValues(const void* owner)
{
	std::vector<RegistryValue> dropped;
	{
		State& s = GetState();
		std::lock_guard<std::mutex> lock(s.mutex);
		for (auto it = s.registries.begin(); it != s.registries.end();)
		{
			auto& values = it->second;
			auto keep = std::stable_partition(values.begin(), values.end(), [owner](const RegistryValue& v) { return v.owner != owner; });
			std::move(keep, values.end(), std::back_inserter(dropped));
			values.erase(keep, values.end());
			it = values.empty() ? s.registries.erase(it) : std::next(it);
		}
	}
	// Released outside the lock: the last release of an object runs its class's code.
}
} // namespace host
