/*
 * Reads the forest settings from a text file by position and formats them as a readable block for
 * the console or the report. Parse overwrites just the values it could read, so the caller's
 * variables act as defaults. Both print functions use FormatParseResult, which keeps their text
 * identical.
 */
#include "ConfigParserRF.h"

#include "NumberText.h"
#include "RFReport.h"

#include <fstream>
#include <iostream>
#include <locale>

namespace
{
template <typename T>
void Extract(std::istream& stream, T& target)
{
  // Read into a local first, because a failed numeric extraction can store zero in its target. The
  // stream then stays failed, so every later value keeps its default too: "80 abc 5" sets only the
  // first one.
  T value{};
  if (stream >> value)
  {
    target = value;
  }
}
} // namespace

void ConfigParserRF::Parse(std::string path, double& trainingSamplePercentage, int& maxDepth,
                           double& minSampleCountPercentage, int& maxCategories, int& activeVarCount,
                           int& numberOfTrees, cv::Mat& priors)
{
  std::ifstream file(path);
  // Keeps the decimal point a point, whatever the program's global locale is.
  file.imbue(std::locale::classic());
  Extract(file, trainingSamplePercentage);
  Extract(file, maxDepth);
  Extract(file, minSampleCountPercentage);
  Extract(file, maxCategories);
  Extract(file, activeVarCount);
  Extract(file, numberOfTrees);
  // Rows can be appended only to a matrix of the same type, so existing priors are converted
  // first. An empty matrix takes the type of its first row.
  if (!priors.empty() && priors.type() != CV_32F)
  {
    cv::Mat converted;
    priors.convertTo(converted, CV_32F);
    priors = converted;
  }
  float prior = 0.0f;
  // "0.5 0.5 0" appends two rows; the closing 0 is not stored.
  while (file >> prior && prior != 0.0f)
  {
    priors.push_back(cv::Mat(1, 1, CV_32F, cv::Scalar(prior)));
  }
}

std::string ConfigParserRF::FormatParseResult(double trainingSamplePercentage, int maxDepth,
                                              double minSampleCountPercentage, int maxCategories, int activeVarCount,
                                              int numberOfTrees, const cv::Mat& priors)
{
  std::string text = "\nRF CONFIG:";
  text += "\n\tTRAINING SAMPLE %:  " + NumberText::Default(trainingSamplePercentage);
  text += "\n\tMAX DEPTH:          " + std::to_string(maxDepth);
  text += "\n\tMIN SAMPLE COUNT %: " + NumberText::Default(minSampleCountPercentage);
  text += "\n\tMAX CATEGORIES:     " + std::to_string(maxCategories);
  text += "\n\tACTIVE VAR COUNT:   " + std::to_string(activeVarCount);
  text += "\n\tNUMBER OF TREES:    " + std::to_string(numberOfTrees);
  text += "\n\tPRIORS:";
  cv::Mat values;
  if (!priors.empty())
  {
    // Converts into a local matrix, since the loop reads floats and the caller's priors must stay
    // unchanged.
    priors.convertTo(values, CV_32F);
  }
  for (int row = 0; row < values.rows; ++row)
  {
    text += " " + NumberText::Default(values.at<float>(row, 0));
  }
  text += "\n\n";
  return text;
}

void ConfigParserRF::PrintParseResult(double trainingSamplePercentage, int maxDepth, double minSampleCountPercentage,
                                      int maxCategories, int activeVarCount, int numberOfTrees, cv::Mat& priors)
{
  std::cout << FormatParseResult(trainingSamplePercentage, maxDepth, minSampleCountPercentage, maxCategories,
                                 activeVarCount, numberOfTrees, priors)
            << std::flush;
}

void ConfigParserRF::PrintParseResultToFile(std::string path, double trainingSamplePercentage, int maxDepth,
                                            double minSampleCountPercentage, int maxCategories, int activeVarCount,
                                            int numberOfTrees, cv::Mat& priors)
{
  RFSuite::AppendToRFReport(path, FormatParseResult(trainingSamplePercentage, maxDepth, minSampleCountPercentage,
                                                    maxCategories, activeVarCount, numberOfTrees, priors));
}
