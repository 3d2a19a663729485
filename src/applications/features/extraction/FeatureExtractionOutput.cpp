// The output step of a feature extraction run: the rows of each family
// computation, the lattice statistics, and the one write to the feature file.
#include "FeatureExtraction.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "Text.h"
#include "WholeFiles.h"

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace
{
// Adds no separator of its own, so callers pass the underscores, commas and line ends as parts: {
// "A", "_", "B" } gives "A_B".
std::string Join(const std::vector<std::string>& parts)
{
  std::string text;
  for (const std::string& part : parts)
  {
    text += part;
  }
  return text;
}

// Without an output file the table goes to a fresh private folder; when none
// can be made, the run stops here rather than writing beside the root.
std::string TemporaryFeatureFile(const std::string& subjectID)
{
  const std::string folder = orvel::createTmpDir();
  if (folder.empty())
  {
    throw std::runtime_error("No output file is set for the features of '" + subjectID +
                             "' and no temporary folder could be made for them (under the home folder's "
                             ".orvelTemp): give an output file, or free space or rights in the home folder.");
  }
  // The folder and file name are joined directly, so the folder's path has to end with a
  // separator.
  return folder + subjectID + "_FEOutput.csv";
}

} // namespace

// Collects one family's results in memory; the table itself is written by WriteOutputFile. Values
// of a lattice point go to one list per feature, to be summarised later, while values of a whole
// region become text at once. Empty results change nothing.
template <class TImage>
void FeatureExtraction<TImage>::WriteFeatures(const std::string& modality, const std::string& roiLabel,
                                              const std::string& familyLabel,
                                              const std::map<std::string, double>& results,
                                              const std::string& parameters, float weight, bool isLatticePoint)
{
  if (results.empty())
  {
    return;
  }
  if (m_outputFile.empty())
  {
    SetOutputFilename(TemporaryFeatureFile(m_subjectID));
  }
  if (isLatticePoint)
  {
    // Every window of a family gives the same names in the same order: the
    // lists they go to are found once per family label, not per value.
    LatticeSlots& slots = m_latticeSlots[Join({ modality, "\n", roiLabel, "\n", familyLabel })];
    // The cached lists are reused only when the names agree in number and order. A new label
    // starts with no names, so its first non-empty results fail this test and fill the slots.
    bool same = slots.names.size() == results.size();
    if (same)
    {
      std::size_t i = 0;
      for (const auto& result : results)
      {
        if (result.first != slots.names[i++])
        {
          same = false;
          break;
        }
      }
    }
    if (!same)
    {
      slots.names.clear();
      slots.values.clear();
      for (const auto& result : results)
      {
        slots.names.push_back(result.first);
        // The slots keep the addresses of lists inside m_latticeFeatureValues, so that container
        // must not move or erase its elements while the slots are in use. A name seen before gets
        // its existing list back.
        slots.values.push_back(
          &m_latticeFeatureValues[Join({ modality, "_", roiLabel, "_", familyLabel, "_", result.first })]);
      }
    }
    // With m_PatchBoundary_None, a window whose weight is not exactly 1 adds no values. Otherwise
    // each value is scaled: 8 at a weight of 0.75 is stored as 6.
    if (m_parameters.m_PatchBoundary_None && weight != 1.0f)
    {
      return;
    }
    std::size_t i = 0;
    for (const auto& result : results)
    {
      // Pairing by position works because std::map iterates in key order, the order in which the
      // slots were filled or compared above.
      slots.values[i++]->push_back(result.second * static_cast<double>(weight));
    }
    return;
  }
  for (const auto& [name, value] : results)
  {
    const std::string fullName = Join({ modality, "_", roiLabel, "_", familyLabel, "_", name });
    // A dropped NaN is skipped before any of the texts grow, so the horizontal names and values
    // stay paired. Lattice values have returned earlier and do not pass this test.
    if (std::isnan(value) && !m_parameters.m_NaNHandling)
    {
      continue;
    }
    const std::string valueText = NumberText::Significant(value, 10);
    if (m_verticallyConcatenated)
    {
      m_verticalRows += Join({ m_subjectID, ",", modality, ",", roiLabel, ",", familyLabel, ",", name, ",", valueText,
                               ",", parameters, "\n" });
    }
    // These lists grow in both layouts, but WriteOutputFile writes them only when
    // m_verticallyConcatenated is off. Each entry ends with a comma, which is trimmed there.
    m_horizontalNames += fullName + ",";
    m_horizontalValues += valueText + ",";
  }
}

// Turns the lattice lists into statistics, adds them to the collected text and appends the result
// to the table in one call. It belongs after the last WriteFeatures of a run, and once only: the
// collected texts are not cleared, so a second call would add the statistics again.
template <class TImage>
void FeatureExtraction<TImage>::WriteOutputFile()
{
  // The order must match that of numbers below, since both arrays are read with the same index.
  static const char* const statisticNames[8] = { "Max",      "Min",      "Variance", "StdDev",
                                                 "Skewness", "Kurtosis", "Mean",     "Median" };
  for (const auto& [fullName, values] : m_latticeFeatureValues)
  {
    DescriptiveStatistics<double> statistics;
    statistics.SetInput(values);
    const double numbers[8] = { statistics.GetMaximum(),  statistics.GetMinimum(),
                                statistics.GetVariance(), statistics.GetStandardDeviation(),
                                statistics.GetSkewness(), statistics.GetKurtosis(),
                                statistics.GetMean(),     statistics.GetMedian() };
    const std::string base = m_subjectID + "_" + fullName + "_";
    for (int s = 0; s < 8; ++s)
    {
      const std::string valueText = NumberText::Significant(numbers[s], 10);
      if (m_verticallyConcatenated)
      {
        m_verticalRows += orvel::replaceString(base, "_", ",") + statisticNames[s] + "," + valueText + ",\n";
      }
      else
      {
        m_horizontalNames += orvel::replaceString(base, m_subjectID + "_", "") + statisticNames[s] + ",";
        m_horizontalValues += valueText + ",";
      }
    }
  }
  // WriteFeatures chooses a file only for results that are not empty, so a run without any can
  // arrive here with none set.
  if (m_outputFile.empty())
  {
    SetOutputFilename(TemporaryFeatureFile(m_subjectID));
  }
  std::string header;
  std::string rows;
  if (m_verticallyConcatenated)
  {
    header = "SubjectID,Modality,ROILabel,FeatureFamily,Feature,Value,Parameters\n";
    rows = m_verticalRows;
  }
  else
  {
    // Splitting again finds names that hold a comma: "a,b" beside one value counts as two names,
    // and the columns after it would shift. The check comes before the append, so a mismatch
    // leaves the table untouched.
    const std::size_t names = orvel::stringSplit(m_horizontalNames, ",").size();
    const std::size_t values = orvel::stringSplit(m_horizontalValues, ",").size();
    if (names != values)
    {
      m_logger.WriteError("Something went wrong and the featureNames (" + std::to_string(names) + ") and featureVec (" +
                          std::to_string(values) + ") are not of same size.");
      const std::string message = "featureNames and featureVector are not of the same size";
      WriteErrorFile(message);
      throw std::runtime_error(message + " (a name holds a comma); nothing was written to '" + m_outputFile + "'.");
    }
    // The empty case is tested first because size() - 1 would wrap around for an empty string.
    // "A,B," becomes "A,B".
    auto withoutLastComma = [](const std::string& list)
    { return list.empty() ? list : list.substr(0, list.size() - 1); };
    header = "SubjectID," + withoutLastComma(m_horizontalNames) + "\n";
    rows = m_subjectID + "," + withoutLastComma(m_horizontalValues) + "\n";
  }
  // The table holds its old rows and all of this subject's, or (after a
  // failure or a kill) its old rows only; other runs appending to it wait.
  orvel::AppendOutcome outcome;
  try
  {
    outcome = orvel::appendWholeLines(m_outputFile, header, rows);
  }
  catch (const std::exception& error)
  {
    const std::string message = std::string(error.what()) + " The feature table keeps its earlier rows.";
    ReportError(message);
    throw std::runtime_error(message);
  }
  // Reached only when the append succeeded, so the note is passed on as information and does not
  // stop the run.
  if (!outcome.note.empty())
  {
    std::cout << outcome.note << "\n";
    m_logger.Write(outcome.note);
  }
}

template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
