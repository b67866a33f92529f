// The host allocator: counts live blocks and bytes, records where each block was allocated, and can
// fail on purpose.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host
{
struct LiveBlock
{
	std::string file;
	int line = 0;
	std::string className;
	int64_t size = 0;
};

struct AllocatorStats
{
	int64_t liveBlocks = 0;
	int64_t liveBytes = 0;
	int64_t totalAllocations = 0; // successful and failed allocation requests since start
	int64_t failedAllocations = 0;
};

AllocatorStats GetAllocatorStats();
std::vector<LiveBlock> GetLiveBlocks();

// Fault injection. n counts allocation requests from the call on, starting at 1.
// FailNthOnce(n): only the n-th request fails. FailFromNth(n): the n-th and every later one fail.
void FailNthOnce(int64_t n);
void FailFromNth(int64_t n);
void ClearFaultInjection();
// How many requests failed on purpose since the last FailNthOnce/FailFromNth.
int64_t InjectedFailures();

// Allocations inside this scope may fail without making the caller's result wrong (the code absorbs
// them, e.g. an optional cache). Tests of "error or full result" skip failures that were absorbed.
class AbsorbScope
{
public:
	AbsorbScope();
	~AbsorbScope();
	AbsorbScope(const AbsorbScope&) = delete;
	AbsorbScope& operator=(const AbsorbScope&) = delete;
};
// Injected failures that happened inside an AbsorbScope since the last FailNthOnce/FailFromNth.
int64_t AbsorbedFailures();
} // namespace host
