/*
 * Always passes, so its run shows only that the test program built.
 */
#include <gtest/gtest.h>
TEST(Engine, Builds) { SUCCEED(); }
