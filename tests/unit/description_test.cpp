// The SDK's classic description and translation record find a parameter or an entry by its id
// through an index of their own; adding and taking the last ones away keeps that index true.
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
} // namespace
