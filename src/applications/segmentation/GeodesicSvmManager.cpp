#include "GeodesicSvmManager.h"

#include "GeodesicTrainingProcessing.h"
#include "ParallelWork.h"
#include "ZeroRegion.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace GeodesicTrainingSegmentation
{
template <typename PixelType, unsigned int D>
std::shared_ptr<typename SvmManagerGTS<PixelType, D>::ResultSvmGTS>
SvmManagerGTS<PixelType, D>::TrainAndTest(std::shared_ptr<ParserGTS::Result> data, const FeatureTable<D>& features,
                                          const typename itk::Image<int, D>::Pointer& labels, bool pseudoProbabilities,
                                          const std::function<void(double)>& progress)
{
  using IntImage = itk::Image<int, D>;
  using FloatImage = itk::Image<float, D>;
  const std::size_t voxels = labels->GetLargestPossibleRegion().GetNumberOfPixels();
  if (features.GridVoxels() != voxels)
  {
    throw std::invalid_argument("The features differ in size from the labels image.");
  }
  auto result = std::make_shared<ResultSvmGTS>();
  if (pseudoProbabilities)
  {
    result->pseudoProbability1 = ZeroImageOnGridOf<FloatImage>(labels.GetPointer());
    result->pseudoProbability2 = ZeroImageOnGridOf<FloatImage>(labels.GetPointer());
  }
  else
  {
    result->labelsImage = ZeroImageOnGridOf<IntImage>(labels.GetPointer());
  }
  // Training takes the first half of the reports, the predictions the rest
  // in proportion to the voxels predicted.
  const auto report = [&progress](double fraction)
  {
    if (progress)
    {
      progress(std::min(1.0, std::max(0.0, fraction)));
    }
  };
  SetTrainData(data->trainingMat, data->labelsMat, data->weightsMat);
  SetTrainingProgress([&report](double fraction) { report(0.5 * fraction); });
  Train();
  SetTrainingProgress({});

  // The voxels in blocks of testing rows made from the feature images, so
  // that the whole testing matrix (voxels x features) never exists at once.
  // The block's own reports are one report for all blocks.
  const bool timing = m_timerEnabled;
  const bool verbose = m_verbose;
  startTimer();
  message("Testing...");
  m_timerEnabled = false;
  m_verbose = false;
  std::size_t toPredict = 0;
  for (std::size_t r = 0; r < features.NumberOfRows(); ++r)
  {
    toPredict += features.Predicted(r);
  }
  // Blocks of testing rows are independent and handed out one at a time (the
  // outside of a head costs nothing, so neighbouring blocks differ much in
  // cost).
  constexpr std::size_t blockRows = std::size_t{ 1 } << 14;
  const std::size_t blocks = (voxels + blockRows - 1) / blockRows;
  const int threads = m_numberOfThreads;
  try
  {
    {
      m_numberOfThreads = 1;
      std::mutex reportMutex;
      std::size_t predicted = 0;
      std::vector<int> firstPositive(blocks, 0), firstNegative(blocks, 0);
      const auto testBlock = [&](std::size_t block)
      {
        const std::size_t start = block * blockRows;
        const std::size_t count = std::min(blockRows, voxels - start);
        cv::Mat rows;
        cv::Mat marks;
        ParserGTS::TestingRows<D>(features, start, count, rows, marks);
        const auto tested = Test(rows, marks, pseudoProbabilities, true);
        if (pseudoProbabilities)
        {
          std::copy_n(tested->posteriorProbabilityPositive.ptr<float>(), count,
                      result->pseudoProbability1->GetBufferPointer() + start);
          std::copy_n(tested->posteriorProbabilityNegative.ptr<float>(), count,
                      result->pseudoProbability2->GetBufferPointer() + start);
          firstPositive[block] = tested->positiveLabel;
          firstNegative[block] = tested->negativeLabel;
        }
        else
        {
          std::copy_n(tested->labels.ptr<int>(), count, result->labelsImage->GetBufferPointer() + start);
        }
        const std::size_t rowsPredicted = static_cast<std::size_t>(cv::countNonZero(marks));
        std::lock_guard<std::mutex> lock(reportMutex);
        predicted += rowsPredicted;
        if (rowsPredicted > 0 && toPredict > 0)
        {
          report(0.5 + 0.5 * static_cast<double>(predicted) / static_cast<double>(toPredict));
        }
      };
      orvel::RunJobs(blocks, testBlock, static_cast<std::size_t>(std::max(1, threads)));
      m_numberOfThreads = threads;
      // The classes of the first positive and negative decisions in voxel order.
      for (std::size_t block = 0; block < blocks; ++block)
      {
        result->pseudoLabel1 = result->pseudoLabel1 != 0 ? result->pseudoLabel1 : firstPositive[block];
        result->pseudoLabel2 = result->pseudoLabel2 != 0 ? result->pseudoLabel2 : firstNegative[block];
      }
    }
  }
  catch (...)
  {
    m_numberOfThreads = threads;
    m_timerEnabled = timing;
    m_verbose = verbose;
    throw;
  }
  m_timerEnabled = timing;
  m_verbose = verbose;
  // The zero region's class as drawn, with certainty (the labels of a
  // label result are given to it on the scan's grid, after the
  // postprocessing).
  if (pseudoProbabilities && !data->zeroRegionLabels.empty())
  {
    auto zeroRegion = ZeroImageOnGridOf<IntImage>(labels.GetPointer());
    LabelZeroRegion<D>(features.ZeroRegion(), *labels, data->zeroRegionLabels, *zeroRegion);
    const int* claimed = zeroRegion->GetBufferPointer();
    float* first = result->pseudoProbability1->GetBufferPointer();
    float* second = result->pseudoProbability2->GetBufferPointer();
    for (std::size_t k = 0; k < voxels; ++k)
    {
      if (claimed[k] != 0)
      {
        first[k] = claimed[k] == result->pseudoLabel1 ? 1.0f : 0.0f;
        second[k] = claimed[k] == result->pseudoLabel2 ? 1.0f : 0.0f;
      }
    }
  }
  stopTimerAndReport("SVM predictions");
  message("", false, true);
  return result;
}

template class SvmManagerGTS<float, 2>;
template class SvmManagerGTS<float, 3>;
} // namespace GeodesicTrainingSegmentation
