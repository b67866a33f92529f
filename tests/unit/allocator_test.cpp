// The host allocator: block layout, records, live counts, fault injection and bad frees.
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "host/memory/allocator.h"
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "sdk/memory.h"
#include "support/host_test.h"

namespace
{
// Tests call the host's memory service directly, except the last test, which goes through the
// SDK's factory macros.
MemoryService& Memory() { return host::GetMemoryService(); }

void* Alloc(Int size, bool clear = false, const char* className = "Block")
{
	return Memory().Alloc(size, clear, "alloc_site.cpp", 7, className);
}

// Each test starts on a reset host (no armed faults, an empty console) and leaves it reset.
class Allocator : public testsupport::HostTest
{
protected:
	void SetUp() override
	{
		HostTest::SetUp();
		// Every later check is a difference from this snapshot, so blocks left live by the host's
		// own reset do not matter.
		_before = host::GetAllocatorStats();
	}

	host::AllocatorStats _before;
};

// Linear scan of the host's live records. A block matches only when file, line, class name and
// size all agree.
bool HasLiveBlock(const std::string& file, int line, const std::string& className, int64_t size)
{
	for (const auto& b : host::GetLiveBlocks())
		if (b.file == file && b.line == line && b.className == className && b.size == size)
			return true;
	return false;
}
} // namespace

TEST_F(Allocator, BlocksAreAlignedWithAZeroCountWordAndClearedOnRequest)
{
	// The sizes include zero and values on both sides of multiples of 32, to exercise the padding
	// behind the alignment check.
	for (Int size : {0, 1, 7, 8, 31, 32, 33, 48, 100, 4096, 100000})
	{
		SCOPED_TRACE(size);
		for (bool clear : {false, true})
		{
			// Dirty the heap first so a cleared block cannot be zero by luck.
			void* dirty = Alloc(size + 64);
			ASSERT_NE(dirty, nullptr);
			std::memset(dirty, 0xAB, static_cast<size_t>(size + 64));
			Memory().Free(dirty);

			auto* p = static_cast<unsigned char*>(Alloc(size, clear));
			ASSERT_NE(p, nullptr);
			// Each block starts on a 32-byte boundary, and the count word that RefCountWord finds
			// for it reads zero on a new block.
			EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
			EXPECT_EQ(*voduv::RefCountWord(p), 0);
			if (clear)
			{
				for (Int i = 0; i < size; ++i)
					ASSERT_EQ(p[i], 0) << "byte " << i;
			}
			std::memset(p, 0x5A, static_cast<size_t>(size)); // the whole block is writable
			Memory().Free(p);
		}
	}
	// Each pass allocates and frees two blocks (11 sizes by 2 clear flags, 44 blocks in all), and
	// none may stay live.
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _before.liveBlocks);
}

TEST_F(Allocator, RecordsWhereEachBlockCameFromAndCountsLiveBlocksAndBytes)
{
	// The names are copied: a module's strings are gone once it is unloaded.
	char file[] = "module_file.cpp";
	char className[] = "iSplineVisDataType";
	void* a = Memory().Alloc(48, true, file, 42, className);
	void* b = Memory().Alloc(100, false, "other.cpp", 9, "kmw::MeinDataType");
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	// The caller's arrays are overwritten after the call, so the checks below pass only if the
	// records hold copies of the names.
	std::memset(file, 'x', sizeof(file) - 1);
	std::memset(className, 'x', sizeof(className) - 1);

	EXPECT_TRUE(HasLiveBlock("module_file.cpp", 42, "iSplineVisDataType", 48));
	EXPECT_TRUE(HasLiveBlock("other.cpp", 9, "kmw::MeinDataType", 100));
	auto stats = host::GetAllocatorStats();
	EXPECT_EQ(stats.liveBlocks, _before.liveBlocks + 2);
	// liveBytes counts the requested sizes: 48 + 100 = 148, whatever padding the blocks take.
	EXPECT_EQ(stats.liveBytes, _before.liveBytes + 148);
	EXPECT_EQ(stats.totalAllocations, _before.totalAllocations + 2);

	Memory().Free(a);
	EXPECT_FALSE(HasLiveBlock("module_file.cpp", 42, "iSplineVisDataType", 48));
	stats = host::GetAllocatorStats();
	EXPECT_EQ(stats.liveBlocks, _before.liveBlocks + 1);
	// With a freed, only b's 100 bytes remain.
	EXPECT_EQ(stats.liveBytes, _before.liveBytes + 100);

	Memory().Free(b);
	stats = host::GetAllocatorStats();
	EXPECT_EQ(stats.liveBlocks, _before.liveBlocks);
	EXPECT_EQ(stats.liveBytes, _before.liveBytes);
	// Regular frees write no critical line to the console.
	EXPECT_EQ(host::CountCriticalLines(), 0u);
}

TEST_F(Allocator, LiveBlocksAreListedInAllocationOrder)
{
	void* first = Memory().Alloc(1, false, "order.cpp", 1, "First");
	void* second = Memory().Alloc(1, false, "order.cpp", 2, "Second");
	// -1 means not found, so a missing block fails the first expectation rather than comparing by
	// accident.
	int firstAt = -1, secondAt = -1, i = 0;
	for (const auto& b : host::GetLiveBlocks())
	{
		if (b.file == "order.cpp" && b.line == 1) firstAt = i;
		if (b.file == "order.cpp" && b.line == 2) secondAt = i;
		++i;
	}
	EXPECT_GE(firstAt, 0);
	EXPECT_GT(secondAt, firstAt);
	Memory().Free(second);
	Memory().Free(first);
}

TEST_F(Allocator, FaultInjectionCountsRequestsFromTheCall)
{
	struct Case
	{
		const char* name;
		void (*arm)(int64_t);
		int64_t n;
		std::string expected; // one char per request after arming: 'o' succeeds, 'x' fails
	};
	// FailNthOnce(3) fails only the third request after arming, giving ooxoo. FailFromNth(3) fails
	// the third and every later one, giving ooxxx. An n of 0 behaves like 1.
	const Case cases[] = {
		{"once, first", host::FailNthOnce, 1, "xoooo"},
		{"once, third", host::FailNthOnce, 3, "ooxoo"},
		{"from first", host::FailFromNth, 1, "xxxxx"},
		{"from third", host::FailFromNth, 3, "ooxxx"},
		{"n below 1 is the next request", host::FailNthOnce, 0, "xoooo"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Requests made before arming do not count.
		void* before = Alloc(8);
		Memory().Free(before);
		c.arm(c.n);
		std::string got;
		int64_t failures = 0;
		for (size_t i = 0; i < c.expected.size(); ++i)
		{
			void* p = Alloc(16);
			got += p ? 'o' : 'x';
			failures += p ? 0 : 1;
			// For a failed request p is null, and freeing null reports nothing (see
			// BadFreesAreReportedAndIgnored).
			Memory().Free(p);
		}
		EXPECT_EQ(got, c.expected);
		// InjectedFailures counts from the last arming, so it matches this case's own x count.
		EXPECT_EQ(host::InjectedFailures(), failures);
		host::ClearFaultInjection();
		void* after = Alloc(8);
		EXPECT_NE(after, nullptr) << "cleared fault injection still fails";
		Memory().Free(after);
	}
	auto stats = host::GetAllocatorStats();
	EXPECT_EQ(stats.liveBlocks, _before.liveBlocks);
	// The expected strings hold 11 failures in all: 1 + 1 + 5 + 3 + 1.
	EXPECT_GE(stats.failedAllocations - _before.failedAllocations, 11);
}

TEST_F(Allocator, FailedRequestsAreCountedAndLeaveNothingLive)
{
	host::FailFromNth(1);
	EXPECT_EQ(Alloc(32), nullptr);
	// Under injection, even a zero-sized cleared request fails.
	EXPECT_EQ(Alloc(0, true), nullptr);
	host::ClearFaultInjection();
	// After clearing, a negative size and a huge size still fail, on their own. All four requests
	// count as made and as failed.
	EXPECT_EQ(Alloc(-1), nullptr);
	EXPECT_EQ(Alloc(Int(1) << 50), nullptr); // far beyond what the host hands out
	auto stats = host::GetAllocatorStats();
	EXPECT_EQ(stats.totalAllocations - _before.totalAllocations, 4);
	EXPECT_EQ(stats.failedAllocations - _before.failedAllocations, 4);
	EXPECT_EQ(stats.liveBlocks, _before.liveBlocks);
	EXPECT_EQ(stats.liveBytes, _before.liveBytes);
}

TEST_F(Allocator, AbsorbScopeCountsOnlyFailuresInsideIt)
{
	host::FailFromNth(1);
	EXPECT_EQ(Alloc(8), nullptr); // outside
	{
		host::AbsorbScope outer;
		EXPECT_EQ(Alloc(8), nullptr);
		{
			host::AbsorbScope inner;
			EXPECT_EQ(Alloc(8), nullptr);
		}
		EXPECT_EQ(Alloc(8), nullptr); // still inside the outer scope
	}
	EXPECT_EQ(Alloc(8), nullptr); // outside again
	// Five failures were injected. The three made inside at least one scope are absorbed, and
	// nesting does not count a failure twice.
	EXPECT_EQ(host::InjectedFailures(), 5);
	EXPECT_EQ(host::AbsorbedFailures(), 3);

	// Arming again starts both counts afresh.
	host::FailNthOnce(2);
	EXPECT_EQ(host::InjectedFailures(), 0);
	EXPECT_EQ(host::AbsorbedFailures(), 0);
}

TEST_F(Allocator, BadFreesAreReportedAndIgnored)
{
	// Freeing null is allowed and writes no critical line.
	Memory().Free(nullptr);
	EXPECT_EQ(host::CountCriticalLines(), 0u);

	void* keep = Alloc(64, false, "Keep");
	std::memset(keep, 0x11, 64);
	void* p = Alloc(64);
	Memory().Free(p);
	const auto afterFirstFree = host::GetAllocatorStats();

	int onStack = 0;
	std::vector<char> heap(128);
	// The four bad pointers are a block already freed, a stack address, an address inside a heap
	// buffer of the test's own, and an address inside a live block. Each gives one critical line.
	void* const bad[] = {p /* double free */, &onStack, heap.data() + 64, static_cast<char*>(keep) + 32};
	for (void* q : bad)
		Memory().Free(q);

	EXPECT_EQ(host::CountCriticalLines(), 4u);
	const auto& lines = host::GetConsoleLines();
	ASSERT_FALSE(lines.empty());
	EXPECT_TRUE(lines.back().critical);
	EXPECT_NE(lines.back().text.find("not a live block"), std::string::npos) << lines.back().text;

	// Nothing changed: counts, and the other block's content.
	const auto stats = host::GetAllocatorStats();
	EXPECT_EQ(stats.liveBlocks, afterFirstFree.liveBlocks);
	EXPECT_EQ(stats.liveBytes, afterFirstFree.liveBytes);
	// The interior free at keep + 32 must have written nothing into keep's bytes.
	for (int i = 0; i < 64; ++i)
		ASSERT_EQ(static_cast<unsigned char*>(keep)[i], 0x11);
	Memory().Free(keep);
	// A regular free of keep adds no line, so the count stays at 4.
	EXPECT_EQ(host::CountCriticalLines(), 4u);
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _before.liveBlocks);
}

TEST_F(Allocator, OverwrittenHeaderIsReportedAndTheBlockIsNotFreed)
{
	auto* p = static_cast<unsigned char*>(Alloc(16, false, "Victim"));
	ASSERT_NE(p, nullptr);
	// An underrun that runs over the count word and the header in front of it.
	unsigned char saved[64];
	// The 64 bytes are saved so that the header can be put back and the block freed the regular
	// way afterwards.
	std::memcpy(saved, p - 64, sizeof(saved));
	std::memset(p - 64, 0xEE, 64);

	Memory().Free(p);
	EXPECT_EQ(host::CountCriticalLines(), 1u);
	// The report names the class given at allocation, even though the header in front of the block
	// is overwritten.
	EXPECT_NE(host::GetConsoleLines().back().text.find("Victim"), std::string::npos);
	// The refused free leaves the block live and counted.
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _before.liveBlocks + 1);

	std::memcpy(p - 64, saved, sizeof(saved));
	// With the header restored, the same pointer frees normally and writes no new line.
	Memory().Free(p);
	EXPECT_EQ(host::CountCriticalLines(), 1u);
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _before.liveBlocks);
}

TEST_F(Allocator, ConcurrentAllocationsKeepTheCountsRight)
{
	constexpr int kThreads = 4, kRounds = 500;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([] {
			std::vector<void*> blocks;
			for (int i = 0; i < kRounds; ++i)
			{
				blocks.push_back(Alloc(1 + i % 64, true));
				if (i % 3 == 2)
				{
					Memory().Free(blocks.front());
					blocks.erase(blocks.begin());
				}
			}
			for (void* p : blocks)
				Memory().Free(p);
		});
	for (auto& t : threads)
		t.join();
	const auto stats = host::GetAllocatorStats();
	EXPECT_EQ(stats.liveBlocks, _before.liveBlocks);
	EXPECT_EQ(stats.liveBytes, _before.liveBytes);
	EXPECT_EQ(stats.totalAllocations - _before.totalAllocations, kThreads * kRounds);
	EXPECT_EQ(host::CountCriticalLines(), 0u);
}

TEST_F(Allocator, SdkFactoriesRecordTheirCallSite)
{
	host::InitHost();
	struct Probe
	{
		int a = 1;
	};
	// The expected line is that of the NewObjClear call just below, since the macro records the
	// line where it is used.
	const int line = __LINE__ + 1;
	Probe* probe = NewObjClear(Probe);
	ASSERT_NE(probe, nullptr);
	// The record carries the type name Probe and its size, not a fixed label.
	EXPECT_TRUE(HasLiveBlock(__FILE__, line, "Probe", sizeof(Probe)));
	DeleteObj(probe);
	// DeleteObj also sets the caller's pointer to null.
	EXPECT_EQ(probe, nullptr);
	EXPECT_EQ(host::GetAllocatorStats().liveBlocks, _before.liveBlocks);

	host::FailNthOnce(1);
	// With the next request failed, NewObj yields null instead of an object.
	EXPECT_EQ(NewObj(Probe), nullptr);
}
