#pragma once

#include <opencv2/core.hpp>

#include <string>

// The random-forest suite's plain configuration file: whitespace-separated
// values in the order training sample percentage, max depth, min sample count
// percentage, max categories, active var count, number of trees, then one
// prior per class until a 0, the end of the file or a token that is not a
// number. Numbers are read in the C notation.
class ConfigParserRF
{
public:
  // Reads the file into the given variables; a value that cannot be read
  // (missing file, missing or bad token) leaves its variable as it was. Every
  // prior read is appended as one more row to the CV_32F column `priors`.
  static void Parse(std::string path, double& trainingSamplePercentage, int& maxDepth, double& minSampleCountPercentage,
                    int& maxCategories, int& activeVarCount, int& numberOfTrees, cv::Mat& priors);

  // The "RF CONFIG:" block on the standard output.
  static void PrintParseResult(double trainingSamplePercentage, int maxDepth, double minSampleCountPercentage,
                               int maxCategories, int activeVarCount, int numberOfTrees, cv::Mat& priors);

  // The same block added whole to the file (created when missing). Throws
  // std::runtime_error naming the file and the reason when it could not be
  // written; the file then keeps what it held.
  static void PrintParseResultToFile(std::string path, double trainingSamplePercentage, int maxDepth,
                                     double minSampleCountPercentage, int maxCategories, int activeVarCount,
                                     int numberOfTrees, cv::Mat& priors);

  // The text of the block.
  static std::string FormatParseResult(double trainingSamplePercentage, int maxDepth, double minSampleCountPercentage,
                                       int maxCategories, int activeVarCount, int numberOfTrees, const cv::Mat& priors);
};
