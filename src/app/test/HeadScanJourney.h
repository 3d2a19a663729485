#pragma once

#include "JourneyImages.h"
#include "JourneyUser.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace tevra_journey
{
// A journey on a real-sized T1 head (256 x 256 x 170, saved as
// "subject 3/t1 scan.nii.gz" in a scratch folder) with the user at the
// desktop; the program is not started yet.
class HeadScanJourney : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(user.Desktop().Started()) << user.Desktop().Failure();
    folder = tevra_testing::MakeScratchDir("journey") + "/subject 3";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    t1 = folder + "/t1 scan.nii.gz";
    JourneyImages::Write(JourneyImages::HeadScan({ 256, 256, 170 }, JourneyImages::T1Contrast, 9), t1);
  }

  JourneyUser user;
  std::string folder;
  std::string t1;
};
} // namespace tevra_journey
