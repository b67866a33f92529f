// The host allocator.
//
// Block layout: [header | ... | count word][payload ...]. The payload starts on a 32-byte boundary
// and the 64-bit word just before it is the instance's reference count. The header holds a magic
// word and the block's size; where the block came from lives in a table keyed by payload address.
// Free looks a pointer up in that table before it touches the memory around it, so a double free or
// a pointer this allocator never handed out is reported and ignored instead of corrupting the heap.
//
// All state sits in one object that is created on first use and never destroyed, so modules can
// allocate during their static initialisation and free during their static destruction, whenever
// that happens relative to the host's own statics.
#include "host/memory/allocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "host/core/guarded_services.h"
#include "host/core/host.h"
#include "sdk/memory.h"
#include "sdk/string.h"

namespace host
{
namespace
{
constexpr size_t kAlignment = 32;
constexpr size_t kHeaderArea = 64; // multiple of kAlignment; header + count word fit in it
constexpr uint64_t kMagicLive = 0x4b4f4c4d414c4c43ull; // "KOLMALLC"
constexpr uint64_t kMagicFreed = 0x46524545444b4f4cull;
// The largest block the host hands out. Far beyond anything the module needs; a request above it
// comes from a size computed out of bad input and fails like any exhausted allocator would.
constexpr int64_t kMaxBlockSize = int64_t(1) << 32;

struct BlockHeader
{
	uint64_t magic;
	int64_t size;
};
static_assert(sizeof(BlockHeader) + sizeof(int64_t) <= kHeaderArea);

struct BlockInfo
{
	const std::string* file; // interned
	const std::string* className;
	int line;
	int64_t size;
	uint64_t serial; // allocation order, for stable leak lists
};

enum class FaultMode
{
	NONE,
	NTH_ONCE,
	FROM_NTH,
};

struct NameHash
{
	using is_transparent = void;
	size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
};

struct State
{
	std::mutex mutex;
	std::unordered_map<void*, BlockInfo> live;
	// File and class names, copied because a module's own strings go away when it is unloaded while
	// its leaked blocks are still listed. Kept for the life of the process.
	std::unordered_set<std::string, NameHash, std::equal_to<>> names;
	AllocatorStats stats;
	uint64_t serial = 0;

	FaultMode faultMode = FaultMode::NONE;
	int64_t faultAt = 0;       // the request number that fails (first of the failing ones)
	int64_t requestsSince = 0; // requests since the fault was armed
	int64_t injected = 0;
	int64_t absorbed = 0;

	const std::string* Intern(const char* s)
	{
		const std::string_view v = s ? s : "";
		auto it = names.find(v);
		if (it == names.end())
			it = names.emplace(v).first;
		return &*it;
	}
};

State& GetState()
{
	// Never destroyed: see the top of the file.
	static State* state = new State;
	return *state;
}

thread_local int t_absorbDepth = 0;

// Decides, under the lock, whether this request fails on purpose.
bool InjectFailure(State& s)
{
	if (s.faultMode == FaultMode::NONE)
		return false;
	const int64_t n = ++s.requestsSince;
	bool fail = false;
	if (s.faultMode == FaultMode::NTH_ONCE)
	{
		fail = n == s.faultAt;
		if (n >= s.faultAt)
			s.faultMode = FaultMode::NONE;
	}
	else
		fail = n >= s.faultAt;
	if (fail)
	{
		++s.injected;
		if (t_absorbDepth > 0)
			++s.absorbed;
	}
	return fail;
}

void Arm(FaultMode mode, int64_t n)
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	s.faultMode = mode;
	s.faultAt = n < 1 ? 1 : n;
	s.requestsSince = 0;
	s.injected = 0;
	s.absorbed = 0;
}

BlockHeader* HeaderOf(void* payload)
{
	return reinterpret_cast<BlockHeader*>(static_cast<char*>(payload) - kHeaderArea);
}

void Report(const std::string& text)
{
	GetConsoleService().DebugStop(text.c_str(), __FILE__, __LINE__);
}

std::string Hex(const void* p)
{
	return String::HexToString(reinterpret_cast<uintptr_t>(p), true, true, 0).GetStdString();
}

class MemoryServiceImpl final : public MemoryService
{
public:
	void* Alloc(Int size, Bool clear, const char* file, Int32 line, const char* className) override
	{
		State& s = GetState();
		{
			std::lock_guard<std::mutex> lock(s.mutex);
			++s.stats.totalAllocations;
			const bool tooLarge = size < 0 || size > kMaxBlockSize;
			if (tooLarge || InjectFailure(s))
			{
				++s.stats.failedAllocations;
				return nullptr;
			}
		}
		// Round the total up to the alignment, as aligned_alloc requires.
		const size_t total = (kHeaderArea + static_cast<size_t>(size) + kAlignment - 1) & ~(kAlignment - 1);
		// Held until the block is on the books: when recording it runs out of memory, the guard
		// answers null and the block goes back.
		std::unique_ptr<char, void (*)(void*)> raw(static_cast<char*>(std::aligned_alloc(kAlignment, total)), &std::free);
		if (!raw)
		{
			std::lock_guard<std::mutex> lock(s.mutex);
			++s.stats.failedAllocations;
			return nullptr;
		}
		void* payload = raw.get() + kHeaderArea;
		auto* header = reinterpret_cast<BlockHeader*>(raw.get());
		header->magic = kMagicLive;
		header->size = size;
		*voduv::RefCountWord(payload) = 0;
		if (clear && size > 0)
			std::memset(payload, 0, static_cast<size_t>(size));

		std::lock_guard<std::mutex> lock(s.mutex);
		s.live.emplace(payload, BlockInfo{s.Intern(file), s.Intern(className), line, size, s.serial++});
		raw.release();
		++s.stats.liveBlocks;
		s.stats.liveBytes += size;
		return payload;
	}

	void Free(void* p) override
	{
		if (!p)
			return;
		State& s = GetState();
		std::unique_lock<std::mutex> lock(s.mutex);
		auto it = s.live.find(p);
		if (it == s.live.end())
		{
			lock.unlock();
			Report("Host allocator: free of " + Hex(p) +
				", which is not a live block (double free or foreign pointer); ignored.");
			return;
		}
		BlockHeader* header = HeaderOf(p);
		if (header->magic != kMagicLive || header->size != it->second.size)
		{
			// Something wrote over the block's header. The block stays allocated: giving corrupted
			// memory back to the system heap could take the process down with it.
			const BlockInfo info = it->second;
			lock.unlock();
			Report("Host allocator: the header of block " + Hex(p) + " (" + *info.className + ", " +
				std::to_string(info.size) + " bytes, allocated at " + *info.file + ":" + std::to_string(info.line) +
				") is overwritten; block not freed.");
			return;
		}
		s.stats.liveBytes -= it->second.size;
		--s.stats.liveBlocks;
		s.live.erase(it);
		lock.unlock();
		header->magic = kMagicFreed;
		std::free(header);
	}
};
} // namespace

MemoryService& GetMemoryService()
{
	static MemoryService* service = new GuardedMemoryService<MemoryServiceImpl>(*new MemoryServiceImpl);
	return *service;
}

AllocatorStats GetAllocatorStats()
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	return s.stats;
}

std::vector<LiveBlock> GetLiveBlocks()
{
	State& s = GetState();
	std::vector<std::pair<uint64_t, LiveBlock>> ordered;
	{
		std::lock_guard<std::mutex> lock(s.mutex);
		ordered.reserve(s.live.size());
		for (const auto& [ptr, info] : s.live)
			ordered.push_back({info.serial, LiveBlock{*info.file, info.line, *info.className, info.size}});
	}
	std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
	std::vector<LiveBlock> blocks;
	blocks.reserve(ordered.size());
	for (auto& entry : ordered)
		blocks.push_back(std::move(entry.second));
	return blocks;
}

void FailNthOnce(int64_t n) { Arm(FaultMode::NTH_ONCE, n); }

void FailFromNth(int64_t n) { Arm(FaultMode::FROM_NTH, n); }

void ClearFaultInjection()
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	s.faultMode = FaultMode::NONE;
}

int64_t InjectedFailures()
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	return s.injected;
}

int64_t AbsorbedFailures()
{
	State& s = GetState();
	std::lock_guard<std::mutex> lock(s.mutex);
	return s.absorbed;
}

AbsorbScope::AbsorbScope() { ++t_absorbDepth; }

AbsorbScope::~AbsorbScope() { --t_absorbDepth; }
} // namespace host
