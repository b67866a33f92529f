/*
 * Checks that FourCC packs its four characters with the first one in the most significant byte.
 */
#include <gtest/gtest.h>
#include "sdk/types.h"
TEST(Types, FourCCIsBigEndian) { EXPECT_EQ(FourCC("bACT"), 0x62414354); }
