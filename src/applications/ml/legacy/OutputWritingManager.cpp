/*
 * Moves the recurrence model's parameters between ITK vectors and matrices and CSV files, and
 * prepares the output subfolders. Both directions pass through Table, a list of rows: saving goes
 * from WriteStep through WriteTable to TableText, loading from ReadTable through ReadLine or
 * ReadZScores to ToVector. Shapes are checked before the first file is written or the first output
 * argument is assigned. Saving opens files directly under m_OutputFolder and creates no folder, so
 * that folder must exist beforehand.
 */
#include "OutputWritingManager.h"

#include "FileSystem.h"
#include "Logging.h"
#include "NumericCsvTable.h"
#include "TevraGlobals.h"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace
{
using Table = std::vector<std::vector<double>>;

// One line per row, values as a C++ stream writes them at precision 15 in the
// C notation, "," between values, "\n" after every line.
std::string TableText(const Table& table)
{
  std::ostringstream text;
  // Without this a global locale with a decimal comma would write 0.5 as "0,5", which reads back
  // as two cells.
  text.imbue(std::locale::classic());
  // Fifteen digits hide binary rounding noise (0.1 + 0.2 is written as 0.3), but a value read back
  // can differ from the saved one in its last bits.
  text.precision(15);
  for (const auto& row : table)
  {
    for (std::size_t c = 0; c < row.size(); ++c)
    {
      if (c > 0)
      {
        text << ',';
      }
      text << row[c];
    }
    text << '\n';
  }
  return text.str();
}

// Replaces an existing file completely. Binary mode keeps "\n" as a single byte on every platform.
void WriteTable(const std::string& fileName, const Table& table)
{
  const std::string text = TableText(table);
  std::ofstream file(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file.is_open())
  {
    throw std::runtime_error("Cannot open '" + fileName + "' for writing.");
  }
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the stream's buffer, so a full disk may show up only here; the state is
  // therefore tested after the close, which also covers a failed write.
  file.close();
  if (file.fail())
  {
    throw std::runtime_error("Cannot write all of '" + fileName + "'.");
  }
}

// Writes one step's files; a failure goes to the daily log with the step's
// text and on to the caller.
void WriteStep(const std::string& logText, const std::vector<std::pair<std::string, Table>>& files)
{
  try
  {
    // Files are written in list order and the first failure ends the step, so later files of the
    // list are not touched.
    for (const auto& file : files)
    {
      WriteTable(file.first, file.second);
    }
  }
  catch (const std::exception& error)
  {
    orvel::Logging(dailyLogFile, logText + error.what());
    // Rethrows the same exception object, which keeps its type for the caller and stops
    // SaveModelResults before its next step.
    throw;
  }
}

// Guarantees a rectangular table with at least one row and one column, so callers may take the
// width from the first row and index every other row with it.
Table ReadTable(const std::string& fileName)
{
  Table table = NumericCsvTable::ReadNumbers(fileName);
  if (table.empty() || table.front().empty())
  {
    throw std::runtime_error("The model file '" + fileName + "' is empty.");
  }
  for (const auto& row : table)
  {
    if (row.size() != table.front().size())
    {
      throw std::runtime_error("The model file '" + fileName + "' has lines of different lengths.");
    }
  }
  return table;
}

// For files that hold a single vector. The values must lie side by side: 45 values on 45 lines are
// rejected.
std::vector<double> ReadLine(const std::string& fileName)
{
  Table table = ReadTable(fileName);
  if (table.size() != 1)
  {
    throw std::runtime_error("The model file '" + fileName + "' must hold one line of values, not " +
                             std::to_string(table.size()) + ".");
  }
  return table.front();
}

itk::VariableLengthVector<double> ToVector(const std::vector<double>& values)
{
  itk::VariableLengthVector<double> vector(static_cast<unsigned int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    vector[static_cast<unsigned int>(i)] = values[i];
  }
  return vector;
}

// Fills the caller's vectors before the lengths are compared, so on a mismatch they already hold
// values. Both callers pass local vectors for this reason.
void ReadZScores(const std::string& meanFile, const std::string& deviationFile, std::vector<double>& means,
                 std::vector<double>& deviations)
{
  means = ReadLine(meanFile);
  deviations = ReadLine(deviationFile);
  if (deviations.size() != means.size())
  {
    throw std::runtime_error("The model file '" + deviationFile + "' holds " + std::to_string(deviations.size()) +
                             " deviations for " + std::to_string(means.size()) + " means.");
  }
}

// Makes a one-row table from the start of the vector. The pointer range is not checked here, so
// count must not exceed the vector's size; SaveModelResults establishes that before it calls.
Table FirstValues(const itk::VariableLengthVector<double>& values, unsigned int count)
{
  return { std::vector<double>(values.GetDataPointer(), values.GetDataPointer() + count) };
}
} // namespace

void OutputWritingManager::SaveModelResults(itk::VariableSizeMatrix<double>, itk::VariableLengthVector<double> means,
                                            itk::VariableLengthVector<double> deviations,
                                            itk::VariableLengthVector<double> pcaMean,
                                            itk::VariableSizeMatrix<double> pcaTransformation, bool useConventionalData,
                                            bool useDTIData, bool usePerfData, bool useDistData, int featureCount)
{
  constexpr unsigned int perfusionPoints = 45;
  // Outside 1 to 14 the size check below is skipped too, and z-score files already in the folder
  // stay as they are.
  const bool writeZScores = featureCount >= 1 && featureCount <= 14;
  // The range test comes first, so the casts only see a positive count. Longer vectors are
  // accepted: with 14 means and a feature count of 8, the first 8 are written.
  if (writeZScores && (means.Size() < static_cast<unsigned int>(featureCount) ||
                       deviations.Size() < static_cast<unsigned int>(featureCount)))
  {
    throw std::invalid_argument("The model has " + std::to_string(featureCount) + " features but " +
                                std::to_string(means.Size()) + " means and " + std::to_string(deviations.Size()) +
                                " deviations.");
  }
  // The mean vector may be longer than 45, since only its start is written, but the axes must
  // match exactly.
  if (usePerfData && (pcaMean.Size() < perfusionPoints || pcaTransformation.Rows() != perfusionPoints ||
                      pcaTransformation.Cols() != perfusionPoints))
  {
    throw std::invalid_argument("The perfusion PCA needs 45 means and 45 x 45 axes.");
  }

  const std::string folder = m_OutputFolder + "/";
  if (writeZScores)
  {
    WriteStep(
      "Exception detected while trying to write mean and std values: '",
      { { folder + "Recurrence_ZScore_Mean.csv", FirstValues(means, static_cast<unsigned int>(featureCount)) },
        { folder + "Recurrence_ZScore_Std.csv", FirstValues(deviations, static_cast<unsigned int>(featureCount)) } });
  }
  if (usePerfData)
  {
    // Line r of the file is row r of the matrix, the same orientation ReadModelParameters
    // restores.
    Table axes(perfusionPoints, std::vector<double>(perfusionPoints));
    for (unsigned int r = 0; r < perfusionPoints; ++r)
    {
      for (unsigned int c = 0; c < perfusionPoints; ++c)
      {
        axes[r][c] = pcaTransformation(r, c);
      }
    }
    WriteStep("Exception detected while trying to write perfusion measures: '",
              { { folder + "Recurrence_COEF.csv", axes },
                { folder + "Recurrence_MR.csv", FirstValues(pcaMean, perfusionPoints) } });
  }
  // Positions 5 to 7 are reserved and written as 0.
  const Table modalities = { { 0.0, useConventionalData ? 1.0 : 0.0, useDTIData ? 1.0 : 0.0, usePerfData ? 1.0 : 0.0,
                               useDistData ? 1.0 : 0.0, 0.0, 0.0 } };
  // Conventional and perfusion data alone give the line "0,1,0,1,0,0,0". This step runs last, so
  // it is reached only when the earlier files were written.
  WriteStep("Exception detected while trying to write modality information: '",
            { { folder + "Recurrence_SVM_Modalities.csv", modalities } });
}

void OutputWritingManager::ReadModelParameters(std::string meanFile, std::string deviationFile,
                                               std::string pcaMatrixFile, std::string pcaMeanFile,
                                               itk::VariableLengthVector<double>& means,
                                               itk::VariableLengthVector<double>& deviations,
                                               itk::VariableSizeMatrix<double>& pcaMatrix,
                                               itk::VariableLengthVector<double>& pcaMean)
{
  // Everything is read into locals first, so an exception from any of the four files leaves the
  // caller's outputs unchanged.
  std::vector<double> readMeans;
  std::vector<double> readDeviations;
  ReadZScores(meanFile, deviationFile, readMeans, readDeviations);
  const std::vector<double> readPcaMean = ReadLine(pcaMeanFile);
  const Table axes = ReadTable(pcaMatrixFile);
  // Testing the first row's width is enough because ReadTable has made all rows equally long. A
  // mean of 45 values needs 45 lines of 45.
  if (axes.size() != readPcaMean.size() || axes.front().size() != readPcaMean.size())
  {
    throw std::runtime_error("The model file '" + pcaMatrixFile + "' must hold " + std::to_string(readPcaMean.size()) +
                             " x " + std::to_string(readPcaMean.size()) + " values to match '" + pcaMeanFile + "'.");
  }

  means = ToVector(readMeans);
  deviations = ToVector(readDeviations);
  pcaMean = ToVector(readPcaMean);
  // The matrix must have its size before elements are assigned; the check above made it square, so
  // the row count serves for both dimensions.
  pcaMatrix.SetSize(static_cast<unsigned int>(axes.size()), static_cast<unsigned int>(axes.size()));
  for (std::size_t r = 0; r < axes.size(); ++r)
  {
    for (std::size_t c = 0; c < axes.size(); ++c)
    {
      pcaMatrix(static_cast<unsigned int>(r), static_cast<unsigned int>(c)) = axes[r][c];
    }
  }
}

void OutputWritingManager::ReadModelParameters(std::string meanFile, std::string deviationFile,
                                               itk::VariableLengthVector<double>& means,
                                               itk::VariableLengthVector<double>& deviations)
{
  std::vector<double> readMeans;
  std::vector<double> readDeviations;
  ReadZScores(meanFile, deviationFile, readMeans, readDeviations);
  means = ToVector(readMeans);
  deviations = ToVector(readDeviations);
}

// Accepts any rectangular table; the modality file written by SaveModelResults gives a 1 x 7
// matrix.
vnl_matrix<double> OutputWritingManager::ReadNumberOfModalities(std::string fileName)
{
  const Table table = ReadTable(fileName);
  vnl_matrix<double> matrix(static_cast<unsigned int>(table.size()), static_cast<unsigned int>(table.front().size()));
  for (std::size_t r = 0; r < table.size(); ++r)
  {
    for (std::size_t c = 0; c < table[r].size(); ++c)
    {
      matrix(static_cast<unsigned int>(r), static_cast<unsigned int>(c)) = table[r][c];
    }
  }
  return matrix;
}

bool OutputWritingManager::SetupOutputFolders()
{
  // The folder holding the output folder: the name up to its last separator.
  std::string name = m_OutputFolder;
  // Trailing separators would make the folder its own parent: "/data/out/" must become "/data/out"
  // first. The size test keeps a lone "/" from becoming empty.
  while (name.size() > 1 && name.back() == '/')
  {
    name.pop_back();
  }
  const auto separator = name.find_last_of('/');
  // "/data/out" gives "/data", "/out" gives "/", and a name without "/" gives the current
  // directory.
  const std::string parent = separator == std::string::npos ? "." : (separator == 0 ? "/" : name.substr(0, separator));
  // Also fails when the parent does not exist, so false covers that case as well.
  if (::access(parent.c_str(), W_OK) != 0)
  {
    return false;
  }
  for (const char* subfolder :
       { "/T1", "/T2", "/T1CE", "/T2Flair", "/Perfusion", "/DTI", "/RecurrenceOutput", "/Masks" })
  {
    const std::string path = m_OutputFolder + subfolder;
    // Existing subfolders are left alone, so the method can be called again on the same folder.
    if (!orvel::directoryExists(path))
    {
      orvel::createDir(path);
    }
  }
  return true;
}
