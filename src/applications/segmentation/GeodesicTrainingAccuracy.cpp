/*
 * Measures a label image voxel by voxel against a ground truth and turns the counts into overlap
 * percentages, per label and over all labels. CompareWithGroundTruth gathers label-keyed counts in
 * one pass; checkAccuracyInRelationToGroundTruth checks the sizes first, gives the count maps the
 * same keys, derives the figures and builds a readable and a compact report. The figures also go
 * into the run's result.
 */
#include "GeodesicTrainingAccuracy.h"

#include "GeodesicTrainingCoordinator.h"
#include "WholeFiles.h"

#include <iostream>
#include <limits>
#include <sstream>
#include <string>

namespace GeodesicTrainingSegmentation
{
namespace
{
// Default stream formatting keeps six significant digits and drops trailing zeros: 60 stays 60 and
// 200/3 becomes 66.6667, where std::to_string would give 60.000000 and 66.666667.
std::string Number(double value)
{
  std::ostringstream text;
  text << value;
  return text.str();
}
} // namespace

// One index walks the buffers up to output's voxel count, so a smaller truth or difference image
// would be accessed past its end. A label's count starts at 0 when it is first met.
template <unsigned int D>
GroundTruthCounts CompareWithGroundTruth(const itk::Image<int, D>& output, const itk::Image<int, D>& truth,
                                         const std::set<int>& skip, itk::Image<int, D>* difference)
{
  GroundTruthCounts counts;
  const int smallestSkipped = skip.empty() ? 0 : *skip.begin();
  const std::size_t voxels = output.GetLargestPossibleRegion().GetNumberOfPixels();
  const int* predicted = output.GetBufferPointer();
  const int* truthValues = truth.GetBufferPointer();
  int* diff = difference != nullptr ? difference->GetBufferPointer() : nullptr;
  for (std::size_t k = 0; k < voxels; ++k)
  {
    const int p = predicted[k];
    const int t = truthValues[k];
    const bool pSkipped = skip.count(p) != 0;
    const bool tSkipped = skip.count(t) != 0;
    if (!pSkipped)
    {
      ++counts.outputSize[p];
    }
    if (!tSkipped)
    {
      ++counts.truthSize[t];
      if (!pSkipped && p == t)
      {
        ++counts.agreed[p];
      }
    }
    // Only a label placed where the truth is skipped counts here. With 0 skipped, output 1 on
    // truth 0 is a false positive of 1; output 1 on truth 2 only raises outputSize[1] and
    // truthSize[2].
    if (tSkipped && !pSkipped)
    {
      ++counts.falsePositives[p];
    }
    if (diff != nullptr)
    {
      // Two skipped labels count as equal even when they differ. With only 0 skipped, output 1 on
      // truth 2 writes 7, and output 1 on truth 0 writes 5.
      const bool same = (pSkipped && tSkipped) || (!pSkipped && !tSkipped && p == t);
      diff[k] = same ? smallestSkipped : t + 5;
    }
  }
  return counts;
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::checkAccuracyInRelationToGroundTruth(const LabelsPointer& output,
                                                                     std::shared_ptr<Result>& result)
{
  // The null tests come first because the size test dereferences both images. Only the sizes are
  // compared, not spacing or origin.
  if (groundTruth.IsNull() || output.IsNull() || output->GetLargestPossibleRegion().GetSize() != groundTruth->GetLargestPossibleRegion().GetSize())
  {
    result->ok = false;
    result->errorMessage = "The ground truth image must be given and have the size of the labels image.";
    PrintError(result->errorMessage);
    return;
  }
  // 0 is skipped whatever accuracySkipLabels holds, so it never becomes a key of the counts and
  // the compact report can use it to mark the totals.
  std::set<int> skip{ 0 };
  for (int label : accuracySkipLabels)
  {
    if (label != 0)
    {
      ReportProgress("Will skip label " + std::to_string(label) + " at accuracy check.\n", "", -1);
      skip.insert(label);
    }
  }
    auto difference = ZeroImageOnGridOf<LabelsImageType>(output.GetPointer());
  ReportProgress("Checking accuracy...", "Checking accuracy", -1);

  const GroundTruthCounts counts =
    CompareWithGroundTruth<D>(*output, *groundTruth, skip, saveAll ? difference.GetPointer() : nullptr);
  std::map<int, int> outputSize = counts.outputSize;
  std::map<int, int> truthSize = counts.truthSize;
  std::map<int, int> agreed = counts.agreed;
  std::map<int, int> falsePositives = counts.falsePositives;
  ReportProgress("Checking accuracy...", "Checking accuracy", 100);
  saveImage<LabelsImageType>(difference, "labels_diff_to_gt");

  // Indexing a missing key adds it with 0, so after these two loops all four maps hold the same
  // labels. A label found only in the output gets a truth size of 0.
  for (const auto& entry : std::map<int, int>(outputSize))
  {
    truthSize[entry.first];
    agreed[entry.first];
    falsePositives[entry.first];
  }
  for (const auto& entry : std::map<int, int>(truthSize))
  {
    outputSize[entry.first];
    agreed[entry.first];
    falsePositives[entry.first];
  }
  std::map<int, double> dice;
  std::map<int, double> sensitivity;
  for (const auto& entry : outputSize)
  {
    const int l = entry.first;
    if (outputSize[l] + truthSize[l] == 0)
    {
      std::cerr << "Error: checkAccuracyInRelationToGroundTruth: DSC DIV0\n";
      dice[l] = 0;
    }
    else
    {
      // The 2.0 makes the arithmetic floating point before the division. With 80 output voxels,
      // 120 truth voxels and 60 agreed, this is 60 * 2 * 100 / 200 = 60.
      dice[l] = agreed[l] * 2.0 * 100.0 / (outputSize[l] + truthSize[l]);
    }
    if (truthSize[l] == 0)
    {
      std::cerr << "Error: checkAccuracyInRelationToGroundTruth: Sens DIV0\n";
      sensitivity[l] = 0;
    }
    else
    {
      // The share of the truth that was found: 60 agreed of 120 truth voxels give 50. Output
      // voxels outside the truth do not lower it, unlike the Dice figure.
      sensitivity[l] = agreed[l] * 100.0 / truthSize[l];
    }
  }
  ReportProgress("\n", "", -1);

  // The run's part of each report, added whole at the end.
  std::string report;
  // Holds a label and a value per line without naming the quantity, so a reader depends on the
  // order: four counts for each label, four totals, the Dice figures, then the sensitivities.
  std::string compact;
  auto files = [&](const std::string& full, const std::string& brief)
  {
    report += full;
    compact += brief;
  };
  for (const auto& entry : outputSize)
  {
    const int l = entry.first;
    const std::string L = std::to_string(l);
    ReportProgress("|P1| [LABEL " + L + "] (Output labels size):    " + std::to_string(outputSize[l]) + "\n" +
                     "|T1| [LABEL " + L + "] (Ground truth size):     " + std::to_string(truthSize[l]) + "\n" +
                     "|P1| /\\ |T1| [LABEL " + L + "] (Agreed upon):   " + std::to_string(agreed[l]) + "\n\n",
                   "", -1);
    files("|P1| [LABEL " + L + "] (Output labels size):    " + std::to_string(outputSize[l]) + "\n" + "|T1| [LABEL " +
            L + "] (Ground truth size):     " + std::to_string(truthSize[l]) + "\n" + "|P1| /\\ |T1| [LABEL " + L +
            "] (Agreed upon):    " + std::to_string(agreed[l]) + "\n" + "Number of false positives [LABEL " + L +
            "]:    " + std::to_string(falsePositives[l]) + "\n\n",
          L + " " + std::to_string(outputSize[l]) + "\n" + L + " " + std::to_string(truthSize[l]) + "\n" + L + " " +
            std::to_string(agreed[l]) + "\n" + L + " " + std::to_string(falsePositives[l]) + "\n");
  }
  // The totals pool voxels, so large labels weigh more than in a mean of the label figures. Labels
  // with output, truth and agreed counts of 80, 120, 60 and 10, 10, 10 give a pooled Dice of about
  // 63.6, not 80.
  int sumOutput = 0, sumTruth = 0, sumAgreed = 0, sumFalse = 0;
  for (const auto& entry : outputSize)
  {
    sumOutput += outputSize[entry.first];
    sumTruth += truthSize[entry.first];
    sumAgreed += agreed[entry.first];
    sumFalse += falsePositives[entry.first];
  }
  ReportProgress("|P1| [ALL] (Output labels size):        " + std::to_string(sumOutput) + "\n" +
                   "|T1| [ALL] (Ground truth size):         " + std::to_string(sumTruth) + "\n" +
                   "|P1| /\\ |T1| [ALL] (Agreed upon):       " + std::to_string(sumAgreed) + "\n" +
                   "Number of false positives [ALL]:        " + std::to_string(sumFalse) + "\n\n",
                 "", -1);
  files("|P1| [ALL] (Output labels size):    " + std::to_string(sumOutput) + "\n" +
          "|T1| [ALL] (Ground truth size):     " + std::to_string(sumTruth) + "\n" +
          "|P1| /\\ |T1| [ALL] (Agreed upon):   " + std::to_string(sumAgreed) + "\n" +
          "Number of false positives [ALL]:    " + std::to_string(sumFalse) + "\n\n",
        "0 " + std::to_string(sumOutput) + "\n0 " + std::to_string(sumTruth) + "\n0 " + std::to_string(sumAgreed) +
          "\n0 " + std::to_string(sumFalse) + "\n");

  // An overall figure whose divisor is 0 becomes NaN, whereas a single label's figure becomes 0 in
  // that case.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& entry : dice)
  {
    const std::string line = "DSC [" + std::to_string(entry.first) + "]   (%): " + Number(entry.second) + "\n";
    ReportProgress(line, "", -1);
    files(line, std::to_string(entry.first) + " " + Number(entry.second) + "\n");
  }
  const double diceAll = sumOutput + sumTruth == 0 ? nan : sumAgreed * 2.0 * 100.0 / (sumOutput + sumTruth);
  ReportProgress("DSC [ALL] (%): " + Number(diceAll) + "\n", "", -1);
  files("DSC [ALL] (%): " + Number(diceAll) + "\n", "0 " + Number(diceAll) + "\n");
  if (verbose)
  {
    std::cout << "\n";
  }
  for (const auto& entry : sensitivity)
  {
    const std::string line = "Sens [" + std::to_string(entry.first) + "]   (%): " + Number(entry.second) + "\n";
    ReportProgress(line, "", -1);
    files(line, std::to_string(entry.first) + " " + Number(entry.second) + "\n");
  }
  const double sensitivityAll = sumTruth == 0 ? nan : sumAgreed * 100.0 / sumTruth;
  ReportProgress("Sens [ALL] (%): " + Number(sensitivityAll) + "\n", "", -1);
  files("Sens [ALL] (%): " + Number(sensitivityAll) + "\n", "0 " + Number(sensitivityAll) + "\n");
  if (saveAll)
  {
    orvel::appendWholeLines(outputPath + "/accuracy_report.txt", "", report);
    orvel::appendWholeLines(outputPath + "/accuracy_report_compact.txt", "", compact);
  }

  // Set only after a completed comparison; the early return above leaves these fields untouched
  // and ok at false.
  result->diceByLabel = dice;
  result->sensitivityByLabel = sensitivity;
  result->falsePositivesByLabel = falsePositives;
  result->diceAll = diceAll;
  result->sensitivityAll = sensitivityAll;
  result->falsePositivesAll = sumFalse;
  ReportProgress("", "Checking accuracy", 100);
}

// The template bodies live in this source file, so each dimension used elsewhere has to be
// instantiated here.
#define GTS_INSTANTIATE_ACCURACY(D)                                                                                    \
  template GroundTruthCounts CompareWithGroundTruth<D>(const itk::Image<int, D>&, const itk::Image<int, D>&,           \
                                                       const std::set<int>&, itk::Image<int, D>*);                     \
  template void Coordinator<float, D>::checkAccuracyInRelationToGroundTruth(const itk::Image<int, D>::Pointer&,        \
                                                                            std::shared_ptr<Result>&);
GTS_INSTANTIATE_ACCURACY(2)
GTS_INSTANTIATE_ACCURACY(3)
} // namespace GeodesicTrainingSegmentation
