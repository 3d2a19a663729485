/*
 * Checks how a binning type, its parameter and an intensity range become a bin count and the range
 * used for binning. A table covers the ordinary and degenerate ranges, and a second test covers
 * the upper limit on bins. The function under test takes the minimum by reference and may raise
 * it, so the tests look at that variable as well as at the returned struct.
 */
#include "TextureQuantization.h"
#include "FeatureParameterError.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
  QuantizationType type;
  // The number of bins for FixedBinNumber, but the width of one bin for FixedBinSize.
  int binsParameter;
  float minimum;
  float maximum;
  // Replaces the minimum unless it is BinsMinimumUnset.
  float binsMinimum;
  unsigned int bins;
  float expectedMinimum;
  bool rangeGiven;
};

TEST(TextureQuantization, TableOfBinCountsAndRanges)
{
  // For FixedBinSize the count is (maximum - minimum) / width, cut to a whole number and at least
  // 1: 1000 / 30 = 33.3 gives 33, 10 / 25 = 0.4 gives 1, and (100 - 50) / 10 gives 5.
  const std::vector<Case> cases = {
    { QuantizationType::FixedBinNumber, 32, 0, 1000, BinsMinimumUnset, 32, 0, true },
    { QuantizationType::FixedBinSize, 25, 0, 1000, BinsMinimumUnset, 40, 0, true },
    { QuantizationType::FixedBinSize, 30, 0, 1000, BinsMinimumUnset, 33, 0, true }, // truncated toward zero
    { QuantizationType::FixedBinSize, 25, 0, 10, BinsMinimumUnset, 1, 0,
      true }, // width wider than the range: one bin, not zero
    { QuantizationType::FixedBinSize, 25, 7, 7, BinsMinimumUnset, 1, 7, true }, // flat region: one bin
    { QuantizationType::FixedBinSize, 25, 0, 1000, 2000, 1, 2000, true },       // minimum above the maximum: one bin
    { QuantizationType::FixedBinSize, 10, 0, 100, 50, 5, 50, true },            // Bins_Min narrows the range
    { QuantizationType::Equal, 16, 3, 9, BinsMinimumUnset, 16, 3, false },
    { QuantizationType::Unset, 16, 3, 9, BinsMinimumUnset, 10, 3, false }, // no binning given: the defaults stay
  };
  for (const Case& c : cases)
  {
    // A copy, because the call writes to it and the messages below still print the original range.
    float minimum = c.minimum;
    const TextureQuantization q =
      ComputeTextureQuantization(c.type, c.binsParameter, minimum, c.maximum, c.binsMinimum);
    EXPECT_EQ(q.bins, c.bins) << "type " << static_cast<int>(c.type) << ", bins " << c.binsParameter << ", range "
                              << c.minimum << ".." << c.maximum;
    EXPECT_EQ(minimum, c.expectedMinimum) << "type " << static_cast<int>(c.type);
    EXPECT_EQ(q.rangeGiven, c.rangeGiven) << "type " << static_cast<int>(c.type);
    // Without a given range the struct's minimum and maximum are not part of what is promised.
    if (q.rangeGiven)
    {
      EXPECT_EQ(q.minimum, c.expectedMinimum);
      EXPECT_EQ(q.maximum, c.maximum);
    }
  }
  float minimum = 0;
  EXPECT_THROW(ComputeTextureQuantization(QuantizationType::FixedBinNumber, 0, minimum, 1, BinsMinimumUnset),
               FeatureParameterError);
}

TEST(TextureQuantization, FixedBinSizeRefusesMoreBinsThanTheMatricesHold)
{
  float minimum = 0;
  // 8192 / 1 gives exactly the limit, which is still accepted; 8193 below is the first whole count
  // refused.
  EXPECT_EQ(ComputeTextureQuantization(QuantizationType::FixedBinSize, 1, minimum, 8192, BinsMinimumUnset).bins,
            MaximumTextureBins);
  // 3e38 is far beyond any unsigned int, and converting such a float is undefined in C++, so the
  // limit has to be tested before the quotient becomes an integer.
  for (const float maximum : { 8193.0f, 1e9f, 3e38f })
  {
    try
    {
      ComputeTextureQuantization(QuantizationType::FixedBinSize, 1, minimum, maximum, BinsMinimumUnset);
      ADD_FAILURE() << "accepted a bin width of 1 over 0.." << maximum;
    }
    catch (const FeatureParameterError& error)
    {
      EXPECT_EQ(error.parameter(), "Bins");
      // The value reported is the bin width that was passed in, not the count computed from it.
      EXPECT_EQ(error.value(), "1");
      EXPECT_NE(error.problem().find("at most 8192 fit the texture matrices in memory"), std::string::npos)
        << error.what();
    }
  }
}
} // namespace
