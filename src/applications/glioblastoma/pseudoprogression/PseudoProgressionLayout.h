#pragma once

#include <array>
#include <cstddef>

// The fixed orders of the pseudo-progression estimator's 23 histogram reductions. Three orders
// coexist and none may change, since stored model folders depend on them:
// - argument order (the order of the histogram lists and of the 230 PCA feature columns): T1,
//   T1Gd, T1 - T1Gd, T2, FLAIR, T2 - FLAIR, AX, FA, RAD, TR, PH, pSR, RCBV, components 1-10;
// - run order of the PCAs (T2 before T1 - T1Gd);
// - block order of "PCA_Others.csv" and "Mean_Others.csv" (T2 and FLAIR before T1 - T1Gd).
namespace PseudoProgressionLayout
{
constexpr std::size_t HistogramLists = 23;
constexpr std::size_t HistogramBins = 255;
constexpr std::size_t KeptComponents = 10;
constexpr std::size_t PerfusionTimePoints = 45;
constexpr std::size_t RegionBlockColumns = 810;

// Labels in argument order, as the log names the lists.
constexpr std::array<const char*, HistogramLists> HistogramLabels = { "T1",  "TC",  "T1TC", "T2",  "FL",  "T2FL",
                                                                      "AX",  "FA",  "RD",   "TR",  "PH",  "PS",
                                                                      "RC",  "PC1", "PC2",  "PC3", "PC4", "PC5",
                                                                      "PC6", "PC7", "PC8",  "PC9", "PC10" };

// Argument positions in run order and in file block order.
constexpr std::array<std::size_t, HistogramLists> RunOrder = { 0,  1,  3,  2,  4,  5,  6,  7,  8,  9,  10, 11,
                                                               12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22 };
constexpr std::array<std::size_t, HistogramLists> FileBlockOrder = { 0,  1,  3,  4,  2,  5,  6,  7,  8,  9,  10, 11,
                                                                     12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22 };

// The file block of the list at an argument position.
constexpr std::size_t FileBlockOf(std::size_t argument)
{
  for (std::size_t block = 0; block < HistogramLists; ++block)
  {
    if (FileBlockOrder[block] == argument)
    {
      return block;
    }
  }
  return HistogramLists;
}
} // namespace PseudoProgressionLayout
