#pragma once

#include "ModelApplicationRuns.h"

#include <itkImage.h>

#include <functional>
#include <string>
#include <vector>

// The peritumoral heterogeneity index of the subject in the viewer, from its
// perfusion series and the near (label 1) and far (label 2) regions drawn on
// it: the input check, the estimate and the report the main window shows.
namespace GlioblastomaRuns
{
using MaskImage = itk::Image<float, 3>;
using PerfusionSeries = itk::Image<float, 4>;

// What the index needs of the loaded subject.
struct HeterogeneityInputs
{
  bool t1ce = false;
  bool flair = false;
  bool perfusion = false;
  int nearCount = 0; // drawn voxels of label 1
  int farCount = 0;  // drawn voxels of label 2
};

// The missing items, each after a line break, in the order T1-Gd, T2-FLAIR,
// perfusion, near region, far region; empty when nothing is missing.
std::string MissingHeterogeneityInputs(const HeterogeneityInputs& inputs);

// True when nothing is missing; otherwise one "Error" message lists every
// missing item and the help page "Glioblastoma_PHI.html" opens.
bool CheckHeterogeneityInputs(const HeterogeneityInputs& inputs, ApplicationMessages& messages, HelpPresenter& help);

// True when the mask's grid is the spatial grid of the series: the same size,
// spacing and origin (to a thousandth of a voxel). Only then do the mask's
// voxel indices name the series' voxels.
bool SameSpatialGrid(const MaskImage& mask, const PerfusionSeries& series);

// The result text for [index, near peak height, far peak height, near curves
// used, far curves used] and the sizes of the two regions; numbers in the
// general notation with six significant digits.
std::string HeterogeneityReport(const std::vector<double>& result, std::size_t nearSize, std::size_t farSize);

// Collects the near and far voxels of the mask in scan order, estimates the
// index on the series and returns the report. Throws std::invalid_argument
// naming the problem for a missing mask or series or a mask on another grid,
// and passes on the estimator's errors. progress, when set, gets the share of
// the estimate done (0 to 1), forward in several steps, on the thread that
// runs the estimate.
std::string EstimateHeterogeneityIndex(const MaskImage::Pointer& mask, const PerfusionSeries::Pointer& series,
                                       const std::function<void(double)>& progress = {});
} // namespace GlioblastomaRuns
