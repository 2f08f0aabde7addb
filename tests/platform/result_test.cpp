#include "platform/result.hpp"

#include <gtest/gtest.h>

namespace zv {

TEST(Result, CarriesValueOrSentence) {
  Result<int> good = 5;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5);
  Result<int> bad = fail("That terminal is not running.");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.msg(), "That terminal is not running.");
  Result<void> done;
  EXPECT_TRUE(done.ok());
}

}  // namespace zv
