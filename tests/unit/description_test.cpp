// The SDK's classic description and translation record find a parameter or an entry by its id
// through an index of their own; adding and taking the last ones away keeps that index true.
#include "host/memory/allocator.h"
#include "sdk/description.h"
#include "support/host_test.h"

namespace
{
class DescriptionIndex : public testsupport::HostTest
{
protected:
	void SetUp() override
	{
		HostTest::SetUp();
		ExpectNoLeak({Live::Blocks});
	}
};

DescID Place(Int32 i)
{
	return DescID(DescLevel(1000000, DTYPE_SUBCONTAINER, 0), DescLevel(i, DTYPE_SUBCONTAINER, 0));
}

TEST_F(DescriptionIndex, EveryIdIsFoundAtItsPlaceThroughAddsAndRemovals)
{
	constexpr Int32 n = 1000;
	constexpr Int32 step = 37;
	Description description;
	voduv::DescTranslation translation;
	const auto add = [&](Int32 i) {
		ASSERT_TRUE(description.AddParameter(Place(i), BaseContainer(), DescID()).IsSuccess());
		ASSERT_TRUE(translation.AddEntry(Place(i), String("typedattributes")).IsSuccess());
	};
	// Those below kept are found where they were added; the ones above are not found.
	const auto check = [&](Int32 kept) {
		ASSERT_EQ(description.GetCount(), kept);
		ASSERT_EQ(translation.GetEntryCount(), kept);
		for (Int32 i = 0; i < n; ++i)
		{
			const DescParameter* p = description.Find(Place(i));
			const voduv::DescEntryStruct* e = translation.FindEntry(Place(i));
			if (i < kept)
			{
				ASSERT_EQ(p, &description.Get(i)) << i;
				ASSERT_EQ(e, &translation.GetEntry(i)) << i;
			}
			else
			{
				ASSERT_EQ(p, nullptr) << i;
				ASSERT_EQ(e, nullptr) << i;
			}
		}
	};
	for (Int32 i = 0; i < n; ++i)
		add(i);
	check(n);
	EXPECT_EQ(description.AddParameter(Place(n / 2), BaseContainer(), DescID()).GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_ARGUMENT);
	EXPECT_EQ(translation.AddEntry(Place(n / 2), String()).GetError().GetKind(), voduv::ERROR_TYPE::ILLEGAL_ARGUMENT);

	for (Int32 kept = n - step; kept > 0; kept -= step)
	{
		while (description.GetCount() > kept)
			description.RemoveLast();
		while (translation.GetEntryCount() > kept)
			translation.RemoveLastEntry();
		SCOPED_TRACE(kept);
		check(kept);
	}
	while (description.GetCount() > 0)
		description.RemoveLast();
	while (translation.GetEntryCount() > 0)
		translation.RemoveLastEntry();
	description.RemoveLast();
	translation.RemoveLastEntry();
	check(0);
	for (Int32 i = 0; i < n; ++i)
		add(i);
	check(n);
}
TEST_F(DescriptionIndex, TheRecordKnowsAGroupNameOnce)
{
	voduv::DescTranslation translation;
	const DescID group(DescLevel(2000, DTYPE_GROUP, 0));
	ASSERT_TRUE(translation.AddGroup(String("Settings"), group).IsSuccess());
	EXPECT_EQ(translation.AddGroup(String("Settings"), DescID(DescLevel(2001, DTYPE_GROUP, 0))).GetError().GetKind(),
		voduv::ERROR_TYPE::ILLEGAL_ARGUMENT);
	ASSERT_EQ(translation.GetGroupCount(), 1);
	EXPECT_EQ(translation.FindGroup(String("Settings"))->descId, group);
}

// Out of memory at any allocation of an add leaves the description, the record and their indexes as
// they were, and the settings with the caller; the converted parameter is then added with neither
// its parameter nor its entry.
TEST_F(DescriptionIndex, OutOfMemoryAtEveryAllocationOfAnAddChangesNothing)
{
	// Adds to descriptions of 0 to 16 parameters: the arrays and the indexes grow at some of them.
	for (Int32 k = 0; k <= 16; ++k)
	{
		for (int64_t n = 1;; ++n)
		{
			SCOPED_TRACE("after " + std::to_string(k) + " parameters, failing allocation " + std::to_string(n));
			Description description;
			voduv::DescTranslation translation;
			for (Int32 i = 0; i < k; ++i)
			{
				ASSERT_TRUE(description.AddParameter(Place(i), BaseContainer(), DescID()).IsSuccess());
				ASSERT_TRUE(translation.AddEntry(Place(i), String("typedattributes")).IsSuccess());
			}
			BaseContainer settings(7);
			settings.SetInt32(1, 42);
			host::FailNthOnce(n);
			const voduv::Result<void> added = description.AddParameter(Place(100), std::move(settings), DescID());
			const voduv::Result<void> entered = translation.AddEntry(Place(100), String("typedattributes"));
			const voduv::Result<void> converted = voduv::AddConvertedParameter(
				description, translation, Place(101), settings, DescID(), voduv::DataDictionary(), voduv::DataDictionary(), String("typedattributes"));
			const int64_t injected = host::InjectedFailures();
			host::ClearFaultInjection();
			if (added.IsError())
			{
				EXPECT_EQ(added.GetError().GetKind(), voduv::ERROR_TYPE::OUT_OF_MEMORY);
				EXPECT_EQ(settings.GetInt32(1), 42) << "the settings stay with the caller";
			}
			EXPECT_EQ(description.Find(Place(100)) != nullptr, added.IsSuccess());
			EXPECT_EQ(translation.FindEntry(Place(100)) != nullptr, entered.IsSuccess());
			EXPECT_EQ(description.Find(Place(101)) != nullptr, converted.IsSuccess());
			EXPECT_EQ(translation.FindEntry(Place(101)) != nullptr, converted.IsSuccess());
			EXPECT_EQ(description.GetCount(), k + (added.IsSuccess() ? 1 : 0) + (converted.IsSuccess() ? 1 : 0));
			EXPECT_EQ(translation.GetEntryCount(), k + (entered.IsSuccess() ? 1 : 0) + (converted.IsSuccess() ? 1 : 0));
			for (Int32 i = 0; i < k; ++i)
			{
				ASSERT_EQ(description.Find(Place(i)), &description.Get(i)) << i;
				ASSERT_EQ(translation.FindEntry(Place(i)), &translation.GetEntry(i)) << i;
			}
			if (injected == 0)
			{
				EXPECT_TRUE(added.IsSuccess() && entered.IsSuccess() && converted.IsSuccess());
				break;
			}
			ASSERT_LT(n, 100);
		}
	}
}
} // namespace
