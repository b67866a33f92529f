// voduv::Error keeps its data in a record that copies share: what an error reads back, that copies,
// moves and assignments keep the record alive exactly as long as some Error holds it (the sanitizer
// run reports a leak or a double free), that copies may be dropped on several threads at once, and
// that an error made when no memory is left is still reported, as out of memory, without throwing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "sdk/voduv.h"

// clang's thread sanitizer links its own operator new into the executable, so this one cannot
// replace it there; the test that needs it is skipped in that build.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVO_OWN_NOTHROW_NEW 0
#endif
#endif
#ifndef TARVO_OWN_NOTHROW_NEW
#define TARVO_OWN_NOTHROW_NEW 1
#endif

namespace
{
// Lets this thread's next nothrow allocations fail; every other allocation goes the ordinary way.
thread_local int t_failNothrowNew = 0;
} // namespace

#if TARVO_OWN_NOTHROW_NEW
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	if (t_failNothrowNew > 0)
	{
		--t_failNothrowNew;
		return nullptr;
	}
	try
	{
		return ::operator new(size);
	}
	catch (...)
	{
		return nullptr;
	}
}
#endif

namespace
{
bool EndsWith(const char* s, const char* tail)
{
	const std::size_t n = std::strlen(s), m = std::strlen(tail);
	return n >= m && std::strcmp(s + n - m, tail) == 0;
}

TEST(ErrorTest, AnErrorReadsBackWhatItWasMadeWithAndNoErrorReadsEmpty)
{
	const voduv::Error none;
	EXPECT_FALSE(none);
	EXPECT_EQ(none.GetKind(), voduv::ERROR_TYPE::NONE);
	EXPECT_STREQ(none.GetClassId(), "");
	EXPECT_TRUE(none.GetMessage().IsEmpty());
	EXPECT_EQ(none.GetLocation().file, nullptr);
	EXPECT_EQ(none.GetLocation().line, 0);
	EXPECT_TRUE(none == voduv::Error());

	struct Case
	{
		voduv::Error error;
		voduv::ERROR_TYPE kind;
		const char* classId;
		const char* message;
	};
	const Case cases[] = {
		{voduv::OutOfMemoryError({"a.cpp", 1}), voduv::ERROR_TYPE::OUT_OF_MEMORY, "net.voduv.error.outofmemory", "Out of memory."},
		{voduv::IllegalStateError({"b.cpp", 2}, "not now"), voduv::ERROR_TYPE::ILLEGAL_STATE, "net.voduv.error.illegalstate", "not now"},
		{voduv::IllegalArgumentError({"c.cpp", 3}, "no such id"), voduv::ERROR_TYPE::ILLEGAL_ARGUMENT, "net.voduv.error.illegalargument", "no such id"},
		// Longer than any string's own buffer: the message itself lives on the heap.
		{voduv::Error(voduv::ERROR_TYPE::IO, String(std::string(200, 'x')), {"d.cpp", 4}), voduv::ERROR_TYPE::IO, "net.voduv.error.io", nullptr},
	};
	int line = 1;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.classId);
		EXPECT_TRUE(c.error);
		EXPECT_EQ(c.error.GetKind(), c.kind);
		EXPECT_STREQ(c.error.GetClassId(), c.classId);
		EXPECT_EQ(c.error.GetMessage().GetStdString(), c.message ? std::string(c.message) : std::string(200, 'x'));
		EXPECT_EQ(c.error.GetLocation().line, line++);
		EXPECT_FALSE(c.error == none);
	}
	// Errors are equal by their content, not by their record.
	EXPECT_TRUE(voduv::IllegalStateError({"b.cpp", 2}, "not now") == cases[1].error);
	EXPECT_FALSE(voduv::IllegalStateError({"b.cpp", 3}, "not now") == cases[1].error);
	EXPECT_FALSE(voduv::IllegalStateError({"e.cpp", 2}, "not now") == cases[1].error);
	EXPECT_FALSE(voduv::IllegalStateError({"b.cpp", 2}, "not then") == cases[1].error);
	EXPECT_FALSE(voduv::IllegalArgumentError({"b.cpp", 2}, "not now") == cases[1].error);
}

TEST(ErrorTest, CopiesMovesAndAssignmentsKeepTheErrorAsLongAsOneHoldsIt)
{
	voduv::Error copy;
	{
		const voduv::Error original = voduv::IllegalStateError({"f.cpp", 7}, std::string(100, 'm'));
		copy = original;
	}
	EXPECT_EQ(copy.GetMessage().GetStdString(), std::string(100, 'm'));
	EXPECT_EQ(copy.GetLocation().line, 7);

	voduv::Error moved(std::move(copy));
	EXPECT_FALSE(copy); // NOLINT(bugprone-use-after-move): a moved-from error is no error
	EXPECT_EQ(moved.GetKind(), voduv::ERROR_TYPE::ILLEGAL_STATE);

	voduv::Error& self = moved;
	moved = self;
	EXPECT_EQ(moved.GetMessage().GetStdString(), std::string(100, 'm'));
	moved = std::move(self);
	EXPECT_EQ(moved.GetMessage().GetStdString(), std::string(100, 'm'));

	// Assigning over an error releases the one it held; assigning no error empties it.
	voduv::Error other = voduv::IllegalArgumentError({"g.cpp", 8}, std::string(100, 'o'));
	other = moved;
	EXPECT_TRUE(other == moved);
	other = voduv::Error();
	EXPECT_FALSE(other);
	EXPECT_TRUE(other.GetMessage().IsEmpty());
	EXPECT_TRUE(moved);

	// Results carry their error the same way.
	voduv::Result<int> failed(moved);
	voduv::Result<int> failedCopy = failed;
	moved = voduv::Error();
	EXPECT_TRUE(failedCopy.IsError());
	EXPECT_EQ(failedCopy.GetError().GetMessage().GetStdString(), std::string(100, 'm'));
	const voduv::Result<int> fine(5);
	EXPECT_TRUE(fine.IsSuccess());
	EXPECT_TRUE(fine.GetError().GetMessage().IsEmpty());
}

TEST(ErrorTest, CopiesOfOneErrorMayBeMadeAndDroppedOnSeveralThreads)
{
	const voduv::Error shared = voduv::IllegalStateError({"h.cpp", 9}, std::string(64, 's'));
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&shared] {
			for (int i = 0; i < 20000; ++i)
			{
				voduv::Error a = shared;
				voduv::Error b;
				b = a;
				voduv::Error c(std::move(a));
			}
		});
	for (std::thread& t : threads)
		t.join();
	EXPECT_EQ(shared.GetMessage().GetStdString(), std::string(64, 's'));
}

TEST(ErrorTest, AnErrorMadeWithoutMemoryIsReportedAsOutOfMemoryAndDoesNotThrow)
{
	if (!TARVO_OWN_NOTHROW_NEW)
		GTEST_SKIP() << "the thread sanitizer's operator new cannot be replaced";
	voduv::Error errors[2];
	t_failNothrowNew = 1;
	errors[0] = voduv::IllegalStateError({"i.cpp", 10}, "refused");
	EXPECT_EQ(t_failNothrowNew, 0) << "the error did not ask for memory";
	t_failNothrowNew = 1;
	errors[1] = voduv::OutOfMemoryError({"j.cpp", 11});
	t_failNothrowNew = 0;
	for (const voduv::Error& e : errors)
	{
		EXPECT_TRUE(e);
		EXPECT_EQ(e.GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
		EXPECT_STREQ(e.GetClassId(), "net.voduv.error.outofmemory");
		EXPECT_EQ(e.GetMessage().GetStdString(), "Out of memory.");
		ASSERT_NE(e.GetLocation().file, nullptr);
		EXPECT_TRUE(EndsWith(e.GetLocation().file, "voduv.cpp")) << e.GetLocation().file;
	}
	// The fallback is shared and never freed: copies and drops leave it intact.
	{
		voduv::Error copy = errors[0];
		voduv::Result<void> r(copy);
		EXPECT_TRUE(r.IsError());
	}
	EXPECT_TRUE(errors[0] == errors[1]);
	EXPECT_EQ(errors[1].GetMessage().GetStdString(), "Out of memory.");

	// "No error" needs no memory and stays no error.
	t_failNothrowNew = 1;
	const voduv::Error none(voduv::ERROR_TYPE::NONE, "", {"k.cpp", 12});
	t_failNothrowNew = 0;
	EXPECT_FALSE(none);
}
} // namespace
