/*
 * Reads the time curve of each region voxel from a four-dimensional series and runs the whole
 * index estimate on them. EstimatePhiFromRegions checks the series, has LoadPerfusionCurves fill
 * one curve set per region, filters out constant curves, takes the signal drops from the averages,
 * and reduces each region to three-value score points whose distance is the index. The order
 * matters, because averages, scores and reported counts must rest on the same filtered curves.
 */
#pragma once

#include "EGFRStatusPredictor.h"

#include "FeatureReductionClass.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

template <class TPerfusionImage>
void EGFRStatusPredictor::LoadPerfusionCurves(typename TPerfusionImage::Pointer perfusion, const Indices& nearIndices,
                                              const Indices& farIndices, Curves& nearCurves, Curves& farCurves)
{
  if (perfusion.IsNull())
  {
    throw std::invalid_argument("The perfusion series is missing.");
  }
  const auto region = perfusion->GetLargestPossibleRegion();
  const auto timePoints = region.GetSize()[3];
  // Both lists are checked in full before loading starts, so a bad index leaves the output curves
  // untouched and GetPixel is not called outside the series.
  for (const Indices* indices : { &nearIndices, &farIndices })
  {
    for (const auto& index : *indices)
    {
      for (unsigned int d = 0; d < 3; ++d)
      {
        // The region need not start at index 0, so the limits are relative to its start. With
        // start 0 and size 128, index 127 passes and 128 throws.
        if (index[d] < region.GetIndex()[d] ||
            index[d] >= region.GetIndex()[d] + static_cast<itk::IndexValueType>(region.GetSize()[d]))
        {
          throw std::invalid_argument("The region voxel (" + std::to_string(index[0]) + ", " +
                                      std::to_string(index[1]) + ", " + std::to_string(index[2]) +
                                      ") lies outside the perfusion series.");
        }
      }
    }
  }
  auto load = [&](const Indices& indices, Curves& curves)
  {
    for (const auto& index : indices)
    {
      std::vector<double> curve;
      curve.reserve(timePoints);
      typename TPerfusionImage::IndexType at;
      at[0] = index[0];
      at[1] = index[1];
      at[2] = index[2];
      for (itk::SizeValueType t = 0; t < timePoints; ++t)
      {
        at[3] = region.GetIndex()[3] + static_cast<itk::IndexValueType>(t);
        // Rounding also affects which voxels count: a signal moving between 100.1 and 100.4
        // becomes a constant 100, which CalculateQualifiedIndices then drops.
        curve.push_back(std::round(static_cast<double>(perfusion->GetPixel(at))));
      }
      curves.push_back(std::move(curve));
    }
  };
  load(nearIndices, nearCurves);
  load(farIndices, farCurves);
}

template <class TPerfusionImage>
std::vector<double> EGFRStatusPredictor::EstimatePhiFromRegions(typename TPerfusionImage::Pointer perfusion,
                                                                const Indices& nearIndices, const Indices& farIndices,
                                                                const std::function<void(double)>& progress)
{
  const auto report = [&progress](double share)
  {
    // Calling an empty std::function would throw std::bad_function_call.
    if (progress)
    {
      progress(share);
    }
  };
  // Tested here as well as in LoadPerfusionCurves, because the time point count is read from the
  // series before that call.
  if (perfusion.IsNull())
  {
    throw std::invalid_argument("The perfusion series is missing.");
  }
  const auto timePoints = perfusion->GetLargestPossibleRegion().GetSize()[3];
  if (timePoints < MinimumTimePoints)
  {
    throw std::invalid_argument("The perfusion series has " + std::to_string(timePoints) +
                                " time points; the heterogeneity index needs at least " +
                                std::to_string(MinimumTimePoints) + ".");
  }
  std::vector<double> result(5, 0.0);
  Curves nearCurves;
  Curves farCurves;
  LoadPerfusionCurves<TPerfusionImage>(perfusion, nearIndices, farIndices, nearCurves, farCurves);
  report(0.1);
  double nearPercentage = 0;
  double farPercentage = 0;
  CalculateQualifiedIndices(nearCurves, farCurves, nearPercentage, farPercentage);
  // Left with the five zeros before averaging: without curves the average would be empty and
  // CalculateMaximumDrop would throw.
  if (nearCurves.empty() || farCurves.empty())
  {
    return result;
  }
  std::vector<double> nearAverage;
  std::vector<double> farAverage;
  CalculateAveragePerfusionSignal(nearCurves, nearAverage);
  CalculateAveragePerfusionSignal(farCurves, farAverage);
  result[1] = CalculateMaximumDrop(nearAverage);
  result[2] = CalculateMaximumDrop(farAverage);

  // Each region gets its own principal component analysis; the points are the
  // curves' centred scores on the three strongest axes. The analyses take
  // the time, in proportion to their curves: from 10 % to 95 %.
  const double allCurves = static_cast<double>(nearCurves.size() + farCurves.size());
  // Progress completed so far, shared by both analyses. With 300 near and 100 far curves the
  // shares are 0.6375 and 0.2125, which take it from 0.1 to 0.95.
  double done = 0.1;
  // Takes the curves by value, so whatever the analysis does to its input, the sets counted for
  // the result keep their sizes.
  auto scores = [&](Curves curves)
  {
    const double share = 0.85 * static_cast<double>(curves.size()) / allCurves;
    FeatureReductionClass reduction;
    itk::VariableSizeMatrix<double> transformation;
    itk::VariableLengthVector<double> mean;
    vtkSmartPointer<vtkDoubleArray> explained;
    const auto table = reduction.GetDiscerningPerfusionTimePointsDynamic(
      curves, transformation, mean, explained, [&](double part) { report(done + share * part); });
    done += share;
    Curves points;
    for (vtkIdType row = 0; row < table->GetNumberOfRows(); ++row)
    {
      points.push_back(
        { table->GetValue(row, 0).ToDouble(), table->GetValue(row, 1).ToDouble(), table->GetValue(row, 2).ToDouble() });
    }
    return points;
  };
  // C++ does not fix which argument is evaluated first. Progress still moves forward, since each
  // analysis adds its own share to done, and each score set reaches its own parameter either way.
  result[0] = CalculateBhattacharyaCoefficient(scores(nearCurves), scores(farCurves));
  result[3] = static_cast<double>(nearCurves.size());
  result[4] = static_cast<double>(farCurves.size());
  report(1.0);
  return result;
}
