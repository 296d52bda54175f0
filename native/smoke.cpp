/*
 * Passes whenever the test program builds, starts and runs its tests.
 */
#include <gtest/gtest.h>
TEST(NativeSmoke, Runs){ EXPECT_EQ(1+1,2); }
