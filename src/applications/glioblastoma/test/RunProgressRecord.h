#pragma once

#include "RunProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

// The shares a training or prediction tells its observer.
struct RunProgressRecord
{
  std::vector<double> shares;
  RunProgress Observer()
  {
    return [this](double share) { shares.push_back(share); };
  }
  // Forward only, ending at 1, through at least `steps` distinct shares below
  // 1 (one per subject of each pass), so that a display moves with the run
  // instead of standing until its end.
  void ExpectMovedForward(std::size_t steps) const
  {
    ASSERT_FALSE(shares.empty());
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << ::testing::PrintToString(shares);
    EXPECT_EQ(shares.back(), 1.0);
    EXPECT_GE(shares.front(), 0.0);
    const std::set<double> distinct(shares.begin(), std::lower_bound(shares.begin(), shares.end(), 1.0));
    EXPECT_GE(distinct.size(), steps) << ::testing::PrintToString(shares);
  }
};
