/*
 * Runs the tests in a child with a scratch HOME; the parent returns its exit status.
 */
#include "ScratchHome.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  const int status = tevra_testing::RunInScratchHome(argc, argv);
  if (status >= 0)
  {
    return status;
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  return RUN_ALL_TESTS();
}
