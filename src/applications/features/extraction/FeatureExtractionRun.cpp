// The driver of a feature extraction run: Update runs its steps in order,
// each from what the steps before it gave (the input checks and resampling,
// the entries, the plan, the pairs of entries and images with their family
// jobs, the family rows of every pair on all cores, and the output file).
#include "FeatureExtraction.h"

#include "ConsoleProgressBar.h"
#include "ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>

template <class TImage>
void FeatureExtraction<TImage>::Update()
{
  if (m_algorithmDone)
  {
    return;
  }
  const auto startTime = std::chrono::steady_clock::now();
  // A run configured again writes its own rows only.
  m_verticalRows.clear();
  m_horizontalNames.clear();
  m_horizontalValues.clear();
  m_latticeFeatureValues.clear();
  m_latticeSlots.clear();
  m_warnings.clear();
  CheckRoisAndImages();
  // Every value of the table is checked before any work.
  CheckParameterTable();

  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(family);
    return found != m_Features.end() && found->second.enabled;
  };
  if (enabled(FeatureFamily::Lattice))
  {
    m_LatticeComputation = true;
    SetFeatureParam(FeatureFamily::Lattice);
  }
  if (enabled(FeatureFamily::Generic))
  {
    SetFeatureParam(FeatureFamily::Generic);
  }
  CheckRequiredParameters();
  const std::size_t wholeGridPixels = ResampleAndCheckGeometry();
  const std::vector<Entry> entries = BuildRoiEntries();
  const Plan plan = PlanFamilies(entries, wholeGridPixels);
  std::vector<Pair> pairs = MakePairs(entries, plan);
  ComputePairs(pairs, plan);

  WriteOutputFile();
  m_algorithmDone = true;
  const auto elapsed =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime).count();
  std::cout << "Total computation time: " << elapsed << " milliseconds\n";
}

template <class TImage>
std::vector<typename FeatureExtraction<TImage>::Pair>
FeatureExtraction<TImage>::MakePairs(const std::vector<Entry>& entries, const Plan& plan) const
{
  // A lattice run computes its whole regions too only with FullImage.
  std::size_t first = 0;
  if (plan.lattice && !plan.general.m_FullImage && entries.size() > m_roi.size())
  {
    first = m_roi.size();
  }
  std::vector<Pair> pairs;
  for (std::size_t e = first; e < entries.size(); ++e)
  {
    for (std::size_t i = 0; i < m_inputImages.size(); ++i)
    {
      Pair pair;
      pair.entry = &entries[e];
      pair.imageIndex = i;
      pair.latticePair = plan.lattice && entries[e].isLatticePoint;
      pair.fullImage = m_inputImages[i];
      pairs.push_back(std::move(pair));
    }
  }
  return pairs;
}

template <class TImage>
void FeatureExtraction<TImage>::ComputePairs(std::vector<Pair>& pairs, const Plan& plan)
{
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(family);
    return found != m_Features.end() && found->second.enabled;
  };
  // The family computations of every pair, in the order their rows are
  // written.
  struct Job
  {
    std::size_t pair;
    FeatureFamily family;
  };
  std::vector<Job> jobs;
  std::vector<int> jobsPerPair(pairs.size(), 0);
  for (std::size_t p = 0; p < pairs.size(); ++p)
  {
    const Entry& entry = *pairs[p].entry;
    // The first-order features of every pair, first.
    jobs.push_back({ p, FeatureFamily::Intensity });
    ++jobsPerPair[p];
    for (int f = static_cast<int>(FeatureFamily::Histogram); f < static_cast<int>(FeatureFamily::FeatureMax); ++f)
    {
      const auto family = static_cast<FeatureFamily>(f);
      if (!enabled(family) || family == FeatureFamily::Lattice || family == FeatureFamily::NGLDM)
      {
        continue;
      }
      const bool shape = family == FeatureFamily::Volumetric || family == FeatureFamily::Morphologic;
      if (shape && pairs[p].imageIndex != 0)
      {
        continue;
      }
      if (family == FeatureFamily::Collage && entry.isLatticePoint)
      {
        continue;
      }
      // The 2-D filter families describe lattice windows (in 3-D, their
      // planes) only.
      if (f >= static_cast<int>(FeatureFamily::FractalDimension) && !entry.isLatticePoint)
      {
        continue;
      }
      jobs.push_back({ p, family });
      ++jobsPerPair[p];
    }
  }

  std::cout << "Starting computation of selected features.\n";
  ConsoleProgressBar progress(static_cast<double>(pairs.size()));
  progress.Draw();
  std::unique_ptr<std::atomic<int>[]> remaining(new std::atomic<int>[pairs.size()]);
  for (std::size_t p = 0; p < pairs.size(); ++p)
  {
    remaining[p] = jobsPerPair[p] + 1;
  }
  auto pairStep = [&](std::size_t p)
  {
    if (--remaining[p] == 0)
    {
      progress.Step();
    }
  };
  // Pairs are computed a block at a time and their rows written in order
  // before the next block starts, so a lattice run of thousands of windows
  // never holds every window's results at once.
  constexpr std::size_t BlockPairs = 512;
  std::size_t firstJob = 0;
  for (std::size_t blockStart = 0; blockStart < pairs.size(); blockStart += BlockPairs)
  {
    const std::size_t blockEnd = std::min(pairs.size(), blockStart + BlockPairs);
    orvel::RunJobs(
      blockEnd - blockStart,
      [&](std::size_t k)
      {
        PreparePair(pairs[blockStart + k], plan);
        pairStep(blockStart + k);
      },
      m_threads);
    std::size_t lastJob = firstJob;
    while (lastJob < jobs.size() && jobs[lastJob].pair < blockEnd)
    {
      ++lastJob;
    }
    std::vector<std::vector<FeatureRows>> results(lastJob - firstJob);
    orvel::RunJobs(
      results.size(),
      [&](std::size_t k)
      {
        const Job& job = jobs[firstJob + k];
        results[k] = job.family == FeatureFamily::Intensity ? ComputeIntensity(pairs[job.pair], plan)
                                                            : ComputeFamily(job.family, pairs[job.pair], plan);
        pairStep(job.pair);
      },
      m_threads);
    std::size_t j = firstJob;
    for (std::size_t p = blockStart; p < blockEnd; ++p)
    {
      for (; j < lastJob && jobs[j].pair == p; ++j)
      {
        for (const FeatureRows& rows : results[j - firstJob])
        {
          WriteFeatures(rows.modality, rows.roiLabel, rows.familyLabel, rows.results, rows.parameters, rows.weight,
                        rows.isLatticePoint);
        }
      }
      // The pair's images and sample are no longer needed.
      pairs[p] = Pair();
    }
    firstJob = lastJob;
  }
  progress.Finish();
  std::cout << "Finished calculating features, writing the output.\n";
}

template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
