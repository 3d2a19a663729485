#pragma once

#include <optional>
#include <string>

// What the perfusion PCA dialog asks for: the folder of subjects, the output
// folder, the folder of an extracted model (when one is applied) and how many
// components to keep: the count when given, else the share of the variance
// the kept components must explain.
struct PerfusionPCAParameters
{
  std::string inputFolder;
  std::string outputFolder;
  // Used only when a model is applied.
  std::string modelFolder;
  // The number of component images to produce; at least 1.
  std::optional<int> componentCount;
  // The cumulative variance in percent, above 0 and at most 100.
  std::optional<double> variancePercent;
};

// The bounds both the dialog and the runs hold the settings to.
constexpr int minimumPCAComponentCount = 1;
constexpr double maximumPCAVariancePercent = 100.0;
