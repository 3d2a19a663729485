/*
 * Checks the label voting functor and the histogram matching on small synthetic images. The voting
 * is called first directly on vectors of channel values and then through ITK's n-ary filter, whose
 * modification time shows whether setting a functor counted as a change. The matching runs on
 * images drawn from a generator with a fixed seed. It is judged by the output's upper quantiles,
 * by the grid it returns and by the exact message it throws for a constant image.
 */
#include "HistogramMatching.h"
#include "NaryLabelVotingFunctor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#include <itkNaryFunctorImageFilter.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Channels = itk::Image<float, 3>;
using Labels = itk::Image<short, 3>;
using Voting = NaryLabelVotingFunctor<Channels, Labels>;

// The 2 x 2 x 2 grid gives 8 voxels, the count the filter test walks in the output buffer, so the
// two have to change together.
Channels::Pointer Channel(float value)
{
  auto image = Channels::New();
  Channels::SizeType size = { { 2, 2, 2 } };
  image->SetRegions(size);
  image->Allocate();
  image->FillBuffer(value);
  return image;
}
} // namespace

TEST(NaryLabelVotingFunctor, VotesForTheLargestChannel)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    std::vector<short> labels;
    std::vector<float> values;
    short expected;
  };
  const std::vector<Case> cases = {
    { { 4 }, { 0.1f }, 4 },                   // a single label wins whatever the value
    { { 0, 1 }, { 0.5f, 0.5f }, 0 },          // ties keep the lowest label
    { { 0, 2, 5 }, { 0.2f, 0.7f, 0.7f }, 2 }, // tie between later channels
    { { 0, 2, 5 }, { 0.2f, 0.1f, 0.9f }, 5 },
    { { -3, 0, 7 }, { 0.9f, 0.1f, 0.0f }, -3 }, // negative labels pass through
    { { 0, 1, 2 }, { 0.3f, nan, 0.2f }, 0 },    // NaN never becomes the maximum
    { { 0, 1, 2 }, { nan, 0.1f, 0.2f }, 2 },
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(Voting(c.labels)(c.values), c.expected);
  }
  EXPECT_EQ(Voting({ 1, 2 }), Voting({ 1, 2 }));
  // The order of the labels is part of a functor's identity, because label i stands for channel i.
  EXPECT_NE(Voting({ 1, 2 }), Voting({ 2, 1 }));
}

TEST(NaryLabelVotingFunctor, DrivesTheNaryFilter)
{
  auto filter = itk::NaryFunctorImageFilter<Channels, Labels, Voting>::New();
  filter->SetInput(0, Channel(0.2f));
  filter->SetInput(1, Channel(0.7f));
  filter->SetInput(2, Channel(0.7f));
  Voting first({ 0, 2, 5 });
  filter->SetFunctor(first);
  filter->Update();
  const Labels::Pointer out = filter->GetOutput();
  const short* begin = out->GetBufferPointer();
  // Channels 1 and 2 tie at 0.7, so every voxel takes the label at position 1, which is 2.
  EXPECT_TRUE(std::all_of(begin, begin + 8, [](short v) { return v == 2; }));
  const auto stamp = filter->GetMTime();
  Voting same({ 0, 2, 5 });
  filter->SetFunctor(same);
  // ITK's SetFunctor marks the filter modified only if the new functor compares unequal, so this
  // rests on the functor's comparison operators; an equal functor must not cause a rerun.
  EXPECT_EQ(filter->GetMTime(), stamp);
  Voting other({ 0, 3, 5 });
  filter->SetFunctor(other);
  EXPECT_GT(filter->GetMTime(), stamp);
}

TEST(HistogramMatching, AlignsQuantilesAndKeepsTheInputGrid)
{
  using ImageType = itk::Image<float, 3>;
  std::mt19937 random(7);
  // All images draw from the one generator in buffer order, so swapping the calls that make them
  // changes their values.
  auto make = [&](itk::SizeValueType n, double spacing, auto draw)
  {
    auto image = ImageType::New();
    ImageType::SizeType size = { { n, n, n } };
    image->SetRegions(size);
    ImageType::SpacingType s;
    s.Fill(spacing);
    image->SetSpacing(s);
    image->Allocate();
    for (float* p = image->GetBufferPointer(); p != image->GetBufferPointer() + n * n * n; ++p)
    {
      *p = draw();
    }
    return image;
  };
  std::uniform_real_distribution<float> inputValues(100, 200);
  std::normal_distribution<float> referenceValues(1000, 100);
  const auto input = make(20, 1.0, [&] { return inputValues(random); });
  const auto reference = make(24, 0.8, [&] { return referenceValues(random); });
  const auto output = MatchHistograms(input, reference);
  EXPECT_EQ(output->GetLargestPossibleRegion(), input->GetLargestPossibleRegion());
  EXPECT_EQ(output->GetSpacing(), input->GetSpacing());

  auto quantiles = [](const ImageType::Pointer& image)
  {
    const auto n = image->GetLargestPossibleRegion().GetNumberOfPixels();
    std::vector<float> v(image->GetBufferPointer(), image->GetBufferPointer() + n);
    std::sort(v.begin(), v.end());
    std::vector<float> q;
    for (double p : { 0.6, 0.7, 0.8, 0.9 })
    {
      // The position is cut down to a whole index: for the 8,000 input voxels, 0.6 * 7999 = 4799.4
      // reads element 4799.
      q.push_back(v[static_cast<std::size_t>(p * (n - 1))]);
    }
    return q;
  };
  // Above the mean (the part the matching uses) the quantiles agree.
  const auto want = quantiles(reference);
  const auto got = quantiles(output);
  for (std::size_t i = 0; i < want.size(); ++i)
  {
    // The tolerance is 0.15 of the reference's standard deviation of 100, while unmatched input
    // values end at 200, far below quantiles above 1000.
    EXPECT_NEAR(got[i], want[i], 15.0) << i;
  }

  // A constant image has no histogram to match or to match to.
  const auto constant = make(20, 1.0, [] { return 3.0f; });
  // The constant image takes each role once, so the message has to name the right one of the two.
  for (const auto& [source, target, named] : { std::make_tuple(constant, reference, "the input image"),
                                               std::make_tuple(input, constant, "the reference image") })
  {
    try
    {
      MatchHistograms(source, target);
      ADD_FAILURE() << named << " is constant but was matched";
    }
    catch (const std::invalid_argument& error)
    {
      EXPECT_EQ(std::string(error.what()),
                std::string(named) + " holds the one value 3 in every voxel, so its histogram has nothing to match");
    }
  }
}
