/*
 * Turns the time curves of labelled voxels from many subjects' 4-D perfusion series into principal
 * component scores and writes each score as a 3-D image. Subjects are first gathered from a
 * folder, then LoadData reads them into one curve matrix per subject, keyed by the subject's
 * position in m_ValidSubjects. From there training fits the PCA on all subjects' curves stacked
 * together and stores its parameters, while applying reads such parameter files back. Both routes
 * split the scores per subject again and end in WriteComponentImages. They share
 * m_NumberOfTimePoints, set by the first series loaded, and m_NumberOfPCs, which must be settled
 * before scores are split. Failures leave their text in m_ErrorMessage.
 */
#include "PerfusionPCA.h"
#include "ImageReadError.h"
#include "PerfusionSeriesFile.h"

#include "CsvWriters.h"
#include "DicomFileCheck.h"
#include "ExtractImagesAlongAxis.h"
#include "FeatureReductionClass.h"
#include "FileSystem.h"
#include "ImageInfo.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "NumberTableReading.h"
#include "NumberText.h"
#include "Paths.h"
#include "TevraGlobals.h"

#include <itkImageRegionConstIteratorWithIndex.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>

namespace
{
using Rows = FeatureReductionClass::Rows;

std::string ToLower(std::string text)
{
  // The cast to unsigned char matters: std::tolower is undefined for a negative char, which a
  // non-ASCII byte in a path can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "a x b x c" of three sizes.
std::string SizeText(std::size_t x, std::size_t y, std::size_t z)
{
  return std::to_string(x) + " x " + std::to_string(y) + " x " + std::to_string(z);
}

// The number of time points (the fourth axis; 1 for fewer axes) a series
// file's header gives; 0 when the header cannot be read.
unsigned int SeriesTimePoints(const std::string& file)
{
  try
  {
    orvel::ImageInfo header(file);
    return header.GetImageDimensions() >= 4 ? static_cast<unsigned int>(header.GetImageSize()[3]) : 1u;
  }
  catch (const std::exception&)
  {
    return 0;
  }
}

// The comparison is exact, leading dot and lower case included, so the caller's extension must
// come in that form.
bool IsAcceptedExtension(const std::string& extension)
{
  return extension == ".hdr" || extension == ".nii" || extension == ".nii.gz";
}

// The curve rows of all subjects in key order, each cut to the first count
// values, and how many rows each subject gave.
Rows StackRows(const PerfusionPCA::PerfusionMapType& data, unsigned int count, std::vector<unsigned int>& rowCounts)
{
  Rows rows;
  for (const auto& entry : data)
  {
    const auto& matrix = entry.second.second;
    // A matrix narrower than count keeps its own width, so the loop below never reads past its
    // columns.
    const unsigned int columns = std::min(count, matrix.Cols());
    for (unsigned int r = 0; r < matrix.Rows(); ++r)
    {
      std::vector<double> row(columns);
      for (unsigned int t = 0; t < columns; ++t)
      {
        row[t] = matrix(r, t);
      }
      rows.push_back(std::move(row));
    }
    // Pushed for a subject without rows as well, so that the n-th count belongs to the n-th map
    // entry; SplitScores relies on that.
    rowCounts.push_back(matrix.Rows());
  }
  return rows;
}

// Per subject: its region indices and its rows of the first count scores,
// scaled within the subject.
template <class ScoreAt>
PerfusionPCA::PerfusionMapType SplitScores(const PerfusionPCA::PerfusionMapType& data,
                                           const std::vector<unsigned int>& rowCounts, unsigned int count,
                                           ScoreAt scoreAt)
{
  PerfusionPCA::PerfusionMapType result;
  // The offset is the row at which the current subject starts in the stacked matrix. With row
  // counts 3 and 2, the first subject takes rows 0 to 2 and the second rows 3 and 4. This holds
  // only because the map is walked in the same key order as in StackRows.
  unsigned int offset = 0;
  std::size_t subject = 0;
  for (const auto& entry : data)
  {
    const unsigned int rows = rowCounts[subject++];
    itk::VariableSizeMatrix<double> scores(rows, count);
    for (unsigned int r = 0; r < rows; ++r)
    {
      for (unsigned int k = 0; k < count; ++k)
      {
        scores(r, k) = scoreAt(offset + r, k);
      }
    }
    offset += rows;
    // The region indices travel with the scores unchanged: row r of the scores still belongs to
    // voxel indices[r].
    result[entry.first] = std::make_pair(entry.second.first, PerfusionPCA::ColumnWiseScaling(scores));
  }
  return result;
}

// True when the file holds a table of exactly rows x columns numbers (columns
// 0: one value per line): the check that a written parameter file is whole.
bool TableIsWhole(const std::string& path, std::size_t rows, std::size_t columns)
{
  try
  {
    if (columns == 0)
    {
      return NumberTableReading::ReadFirstColumn(path).size() == rows;
    }
    const auto table = NumberTableReading::ReadTable(path);
    // Comparing the first line's width is enough, since the reader refuses a table whose lines
    // differ in length. With no rows there is no front() to ask.
    return table.size() == rows && (rows == 0 || table.front().size() == columns);
  }
  catch (const std::exception&)
  {
    return false;
  }
}
} // namespace

PerfusionPCA::PerfusionPCA()
{
  m_Logger.UseNewFile(dailyLogFile);
}

// A fixed count takes precedence over a variance threshold, whichever was set last. It is cut to
// the available components only later, in DetermineNumberOfPCs.
void PerfusionPCA::SetNumberOfPCs(int count)
{
  m_NumberOfPCs = count;
  m_UseFixedNumberOfPCs = true;
}

// Taken in percent, so 95 means a cumulative variance above 0.95. It has an effect only while no
// fixed count is set.
void PerfusionPCA::SetVarianceThreshold(float percent)
{
  m_VarianceThreshold = percent;
  m_UseVarianceThreshold = true;
}

void PerfusionPCA::RequestPerfusionDataWholePopulation(bool write)
{
  m_WriteWholePopulationData = write;
}

// Each subfolder is one subject and is valid when it yields both a label image and a perfusion
// series; otherwise it goes to m_LeftOutSubjects with what it lacks. When several files of a
// folder match the same role, the last one listed is kept. Subjects are appended, so a second call
// adds to the earlier ones.
void PerfusionPCA::SortValidSubjectsFromGivenDirectory(std::string folder)
{
  auto subjects = orvel::subdirectoriesInDirectory(folder, false, false);
  // The order fixes each subject's position, which later serves as its key in the perfusion data
  // and decides whose series sets the number of time points. Sorting makes it independent of the
  // directory listing.
  std::sort(subjects.begin(), subjects.end());
  for (const auto& subject : subjects)
  {
    std::string labelPath;
    std::string perfusionPath;
    for (const auto& entry : orvel::filesInDirectory(folder + "/" + subject, false))
    {
      const std::string path = folder + "/" + subject + "/" + entry;
      const std::string extension = orvel::getFilenameExtension(path, false);
      if (!IsAcceptedExtension(extension))
      {
        continue;
      }
      const std::string lower = ToLower(path);
      // The label words are tested first, so a name holding both, such as "perf_label.nii.gz",
      // counts as the label image and not as the series.
      if (lower.find("label") != std::string::npos || lower.find("segmentation") != std::string::npos)
      {
        labelPath = path;
      }
      else if (lower.find("perf") != std::string::npos)
      {
        perfusionPath = path;
      }
    }
    if (labelPath.empty() || perfusionPath.empty())
    {
      const std::string lacking = labelPath.empty() && perfusionPath.empty() ? "no perfusion series and no label image"
                                  : labelPath.empty()                          ? "no label image"
                                                                               : "no perfusion series";
      m_LeftOutSubjects.push_back({ subject, lacking });
    }
    else
    {
      m_ValidSubjects.push_back(
        { { TEVRA::PERFUSION, perfusionPath }, { TEVRA::SEG, labelPath }, { TEVRA::SUDOID, subject } });
    }
  }
}

bool PerfusionPCA::HasValidSubjects() const
{
  return !m_ValidSubjects.empty();
}

// Builds m_ErrorMessage and returns the file to blame. With counts 45, 45 and 40 the usual count
// is 45, shared by two, and only the third subject is named. With 45 and 40 alone neither is
// usual, so both are named and the file of the current subject is returned.
std::string PerfusionPCA::DescribeTimePointMismatch(std::size_t current, unsigned int currentTimePoints)
{
  // The subjects loaded so far share the first one's count; the rest are
  // looked up in their headers (0: unreadable, left out of the count).
  std::vector<unsigned int> counts(m_ValidSubjects.size(), 0);
  for (std::size_t j = 0; j < counts.size(); ++j)
  {
    counts[j] = j < current    ? m_NumberOfTimePoints
                : j == current ? currentTimePoints
                               : SeriesTimePoints(m_ValidSubjects[j][TEVRA::PERFUSION]);
  }
  std::map<unsigned int, std::size_t> subjectsWith;
  for (const unsigned int count : counts)
  {
    if (count != 0)
    {
      ++subjectsWith[count];
    }
  }
  // The count most subjects share is the norm when no other count is as common.
  unsigned int usual = 0;
  std::size_t most = 0;
  for (const auto& [count, number] : subjectsWith)
  {
    if (number > most)
    {
      usual = count;
      most = number;
    }
  }
  // More than one count reaching the maximum means there is no majority to measure the others
  // against. The loop above would then have kept just the smallest such count, because the map is
  // ordered by count.
  const bool tie = std::count_if(subjectsWith.begin(), subjectsWith.end(),
                                 [most](const auto& entry) { return entry.second == most; }) > 1;
  auto describe = [this, &counts](std::size_t j)
  {
    return "subject '" + m_ValidSubjects[j][TEVRA::SUDOID] + "' ('" + m_ValidSubjects[j][TEVRA::PERFUSION] +
           "') has " + std::to_string(counts[j]);
  };
  std::string odd;
  std::string firstOddFile;
  for (std::size_t j = 0; j < counts.size(); ++j)
  {
    // In a tie every subject with a readable header is listed; otherwise only those that differ
    // from the usual count. A count of 0 is skipped because it means unknown, not different.
    if (counts[j] != 0 && (tie || counts[j] != usual))
    {
      odd += (odd.empty() ? "" : ", ") + describe(j);
      if (firstOddFile.empty())
      {
        firstOddFile = m_ValidSubjects[j][TEVRA::PERFUSION];
      }
    }
  }
  if (tie)
  {
    m_ErrorMessage = "The perfusion series do not all have the same number of time points: " + odd + ".";
    return m_ValidSubjects[current][TEVRA::PERFUSION];
  }
  m_ErrorMessage = "The perfusion series do not all have the same number of time points: " + odd +
                   ", while the other " + std::to_string(most) + (most == 1 ? " subject has " : " subjects have ") +
                   std::to_string(usual) + ".";
  return firstOddFile;
}

// Returns 2 when all subjects are loaded, 0 when an image could not be read and 1 when images do
// not fit together. For 0 and 1 the error argument gets the path of the file to blame and
// m_ErrorMessage the full sentence. Loading stops at the first failure, and subjects stored before
// it stay in m_PerfusionData.
int PerfusionPCA::LoadData(std::string& error)
{
  m_ErrorMessage.clear();
  // A file the screening could not finish last time (a busy machine) is
  // tried again by every run; within it every read takes the same answer.
  orvel::forgetUnfinishedDicomScreenings();
  for (std::size_t i = 0; i < m_ValidSubjects.size(); ++i)
  {
    std::cout << "Loading Perfusion Image: " << i << "\n";
    auto& subject = m_ValidSubjects[i];
    LabelImageType::Pointer label;
    try
    {
      label = ReadImage<LabelImageType>(subject[TEVRA::SEG]);
    }
    catch (const ImageReadError& readError)
    {
      error = subject[TEVRA::SEG];
      m_ErrorMessage = "The label image '" + error + "' could not be read. " + readError.what();
      return 0;
    }
    itk::Image<float, 4>::Pointer series;
    try
    {
      series = ReadPerfusionSeries(subject[TEVRA::PERFUSION]);
    }
    catch (const ImageReadError& readError)
    {
      error = subject[TEVRA::PERFUSION];
      m_ErrorMessage = "The perfusion series '" + error + "' could not be read. " + readError.what();
      return 0;
    }
    const auto seriesSize = series->GetLargestPossibleRegion().GetSize();
    const auto timePoints = static_cast<unsigned int>(seriesSize[3]);
    // Only a count of 0 is replaced, so the first series loaded sets the number that every later
    // one must match.
    if (m_NumberOfTimePoints == 0)
    {
      m_NumberOfTimePoints = timePoints;
    }
    const auto labelSize = label->GetLargestPossibleRegion().GetSize();
    // Compares voxel counts along the three spatial axes. This is checked before the time points,
    // so a subject failing both is reported for its label image.
    const bool sameGrid =
      labelSize[0] == seriesSize[0] && labelSize[1] == seriesSize[1] && labelSize[2] == seriesSize[2];
    if (!sameGrid)
    {
      // The label image is the odd one: the series' own grid is what the
      // region must be drawn on.
      error = subject[TEVRA::SEG];
      m_ErrorMessage = "The label image '" + error + "' of subject '" + subject[TEVRA::SUDOID] + "' has " +
                       SizeText(labelSize[0], labelSize[1], labelSize[2]) +
                       " voxels, so it does not lie on the grid of its perfusion series '" +
                       subject[TEVRA::PERFUSION] + "' (" + SizeText(seriesSize[0], seriesSize[1], seriesSize[2]) +
                       " voxels).";
      return 1;
    }
    if (timePoints != m_NumberOfTimePoints)
    {
      error = DescribeTimePointMismatch(i, timePoints);
      return 1;
    }
    IndexList indices;
    auto curves = LoadRegionPerfusionCurves(label, series, indices);
    // The key is the position in m_ValidSubjects; WriteComponentImages looks the scores up by the
    // same number to find the series and the subject's name.
    m_PerfusionData[static_cast<int>(i)] = std::make_pair(std::move(indices), std::move(curves));
  }
  return 2;
}

// Gives one row per region voxel and one column per time point. The voxel indices are appended to
// the caller's list in the same order, which is what lets scores be put back in their places
// later. An empty region gives a matrix with no rows.
itk::VariableSizeMatrix<double> PerfusionPCA::LoadRegionPerfusionCurves(const LabelImageType::Pointer& label,
                                                                        const SeriesType::Pointer& series,
                                                                        IndexList& indices)
{
  if (label.IsNull() || series.IsNull())
  {
    throw std::invalid_argument("Region curves need both a label image and a perfusion series.");
  }
  const auto seriesSize = series->GetLargestPossibleRegion().GetSize();
  const auto labelSize = label->GetLargestPossibleRegion().GetSize();
  if (labelSize[0] != seriesSize[0] || labelSize[1] != seriesSize[1] || labelSize[2] != seriesSize[2])
  {
    throw std::invalid_argument("The label image does not lie on the grid of the perfusion series.");
  }
  // The list may already hold entries. Only those added from here on belong to this label, and row
  // 0 of the curves is the entry at firstNew.
  const auto firstNew = indices.size();
  itk::ImageRegionConstIteratorWithIndex<LabelImageType> it(label, label->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    // The region is the label with the value exactly 1; voxels with other labels stay outside it.
    if (it.Get() == 1.0f)
    {
      indices.push_back(it.GetIndex());
    }
  }
  const auto labelStart = label->GetLargestPossibleRegion().GetIndex();
  const auto seriesStart = series->GetLargestPossibleRegion().GetIndex();
  const auto timePoints = static_cast<unsigned int>(seriesSize[3]);
  itk::VariableSizeMatrix<double> curves(static_cast<unsigned int>(indices.size() - firstNew), timePoints);
  for (std::size_t r = firstNew; r < indices.size(); ++r)
  {
    SeriesType::IndexType index;
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      // The two images may start at different indices, so voxels are matched by their distance
      // from the start. With a label starting at 0 and a series starting at 5, label index 2 reads
      // series index 7.
      index[axis] = indices[r][axis] - labelStart[axis] + seriesStart[axis];
    }
    for (unsigned int t = 0; t < timePoints; ++t)
    {
      index[3] = seriesStart[3] + t;
      curves(static_cast<unsigned int>(r - firstNew), t) = static_cast<double>(series->GetPixel(index));
    }
  }
  return curves;
}

// Without a fixed count or a threshold the answer is 0 components, as it is for a null or empty
// variance array. A negative fixed count is raised to 0.
int PerfusionPCA::DetermineNumberOfPCs(vtkSmartPointer<vtkDoubleArray> cumulativeVariance) const
{
  const vtkIdType count = cumulativeVariance ? cumulativeVariance->GetNumberOfValues() : 0;
  if (m_UseFixedNumberOfPCs)
  {
    // No component beyond the number of time points exists.
    return std::max(0, std::min<int>(m_NumberOfPCs, static_cast<int>(count)));
  }
  if (!m_UseVarianceThreshold)
  {
    return 0;
  }
  const double threshold = static_cast<double>(m_VarianceThreshold) / 100.0;
  for (vtkIdType k = 0; k < count; ++k)
  {
    // The values are cumulative fractions, so the first one above the threshold gives the smallest
    // sufficient count. With a threshold of 95 percent and 0.70, 0.90, 0.97, index 2 passes and 3
    // is returned. Exactly 0.95 would not pass, and when no value does, all components are kept.
    if (cumulativeVariance->GetValue(k) > threshold)
    {
      return static_cast<int>(k + 1);
    }
  }
  return static_cast<int>(count);
}

// Stores the count and marks it as fixed, so later calls no longer consult the variance threshold.
// They can only lower the count when fewer components are available.
void PerfusionPCA::FixNumberOfPCs(vtkSmartPointer<vtkDoubleArray> cumulativeVariance)
{
  m_NumberOfPCs = DetermineNumberOfPCs(cumulativeVariance);
  m_UseFixedNumberOfPCs = true;
}

// Stretches each column to 0 to 255 by its own minimum and maximum: 2, 4, 6 becomes 0, 127.5, 255.
// Since SplitScores passes one subject at a time, equal values in two subjects' images do not
// stand for equal scores. The matrix is taken by value and the scaled copy returned.
itk::VariableSizeMatrix<double> PerfusionPCA::ColumnWiseScaling(itk::VariableSizeMatrix<double> matrix)
{
  for (unsigned int column = 0; column < matrix.Cols(); ++column)
  {
    if (matrix.Rows() == 0)
    {
      break;
    }
    double minimum = matrix(0, column);
    double maximum = matrix(0, column);
    for (unsigned int row = 1; row < matrix.Rows(); ++row)
    {
      minimum = std::min(minimum, matrix(row, column));
      maximum = std::max(maximum, matrix(row, column));
    }
    const double range = maximum - minimum;
    for (unsigned int row = 0; row < matrix.Rows(); ++row)
    {
      // A column without range carries no contrast within the subject; 0
      // keeps the image free of NaN.
      matrix(row, column) = range > 0 ? (matrix(row, column) - minimum) * 255.0 / range : 0.0;
    }
  }
  return matrix;
}

// Writes one value per line, the layout ApplyExistingPCAModel reads back as a first column. A null
// array gives an empty file and still counts as written.
bool PerfusionPCA::WritevtkArray(vtkSmartPointer<vtkDoubleArray> values, std::string fileName)
{
  std::string text;
  if (values)
  {
    const vtkIdType count = values->GetNumberOfValues();
    for (vtkIdType i = 0; i < count; ++i)
    {
      text += NumberText::Fixed6(values->GetValue(i));
      text += '\n';
    }
  }
  // Binary mode keeps the line ends as a bare newline on every platform.
  FILE* file = std::fopen(fileName.c_str(), "wb");
  if (!file)
  {
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The output is buffered, so a full disk may show only when the file is closed. The close also
  // runs after a short write, so the handle is not leaked.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

// Fits one PCA on the curves of all subjects together, so that component k means the same for each
// of them. The transformation, mean, projected scores and cumulative variance go back to the
// caller, who stores them as the model.
PerfusionPCA::PerfusionMapType PerfusionPCA::CombineAndCalculatePerfusionPCA(
  PerfusionMapType data, itk::VariableSizeMatrix<double>& transformation, itk::VariableLengthVector<double>& mean,
  vtkSmartPointer<vtkTable>& projected, vtkSmartPointer<vtkDoubleArray>& cumulativeVariance)
{
  std::vector<unsigned int> rowCounts;
  Rows rows = StackRows(data, m_NumberOfTimePoints, rowCounts);
  FeatureReductionClass reduction;
  projected = reduction.GetDiscerningPerfusionTimePointsDynamic(rows, transformation, mean, cumulativeVariance);
  // A fixed count stays (within the number of components there are).
  FixNumberOfPCs(cumulativeVariance);
  // Also limited by the columns the projection really has, since SplitScores reads every column
  // below this count.
  const auto components = static_cast<unsigned int>(
    std::max(0, std::min<int>(m_NumberOfPCs, static_cast<int>(projected->GetNumberOfColumns()))));
  return SplitScores(data, rowCounts, components,
                     [&projected](unsigned int row, unsigned int column)
                     { return projected->GetValue(row, column).ToDouble(); });
}

// Projects the curves with a given model instead of fitting one. m_NumberOfPCs must be settled
// beforehand, as nothing here derives it; ApplyExistingPCAModel does so through FixNumberOfPCs.
PerfusionPCA::PerfusionMapType PerfusionPCA::CombineAndCalculatePerfusionPCAForTestData(
  PerfusionMapType data, itk::VariableSizeMatrix<double>& transformation, itk::VariableLengthVector<double>& mean)
{
  std::vector<unsigned int> rowCounts;
  Rows rows = StackRows(data, m_NumberOfTimePoints, rowCounts);
  FeatureReductionClass reduction;
  const Rows scores = reduction.ApplyPCAOnTestDataWithGivenTransformations(rows, transformation, mean);
  const auto components =
    static_cast<unsigned int>(std::max(0, std::min<int>(m_NumberOfPCs, static_cast<int>(m_NumberOfTimePoints))));
  return SplitScores(data, rowCounts, components,
                     [&scores](unsigned int row, unsigned int column) { return scores[row][column]; });
}

// Puts each score back at its voxel and writes one image per component, named by subject and
// component number from 0. The training flag changes only the console text. On failure it sets
// m_ErrorMessage and leaves the logging to the caller.
bool PerfusionPCA::WriteComponentImages(const PerfusionMapType& result, const std::string& outputFolder, bool training)
{
  const std::size_t subjects = m_ValidSubjects.size();
  std::vector<std::vector<LabelImageType::Pointer>> images(subjects);
  for (std::size_t s = 0; s < subjects; ++s)
  {
    if (training)
    {
      std::cout << "Revising current perfusion image: " << s << "\n";
    }
    else
    {
      std::cout << "Revising Perfusion Image number: " << s << "\n size: " << subjects << "\n";
    }
    // A subject without an entry in the result gets no images; its list stays empty and the
    // writing loop passes over it.
    const auto found = result.find(static_cast<int>(s));
    if (found == result.end())
    {
      continue;
    }
    const std::string seriesPath = m_ValidSubjects[s].at(TEVRA::PERFUSION);
    itk::Image<float, 4>::Pointer series;
    try
    {
      series = ReadPerfusionSeries(seriesPath);
    }
    catch (const ImageReadError& error)
    {
      m_ErrorMessage = "The perfusion series '" + seriesPath + "' could not be read again. " + error.what();
      return false;
    }
    // The series is read again only for its grid: its single volumes serve as ready-made 3-D
    // images whose contents are overwritten. This also caps the components at the number of
    // volumes.
    auto volumes = ExtractImagesAlongAxis<SeriesType, LabelImageType>(series, 3, false);
    const auto& indices = found->second.first;
    const auto& scores = found->second.second;
    // A subject without region voxels still gets its (all-zero) images.
    const unsigned int components =
      std::min(static_cast<unsigned int>(std::max(0, m_NumberOfPCs)), static_cast<unsigned int>(volumes.size()));
    for (unsigned int i = 0; i < components; ++i)
    {
      auto image = volumes[i];
      image->FillBuffer(0.0f);
      // Voxels outside the region stay 0. Inside it the lowest score of a component is 0 too,
      // because of the scaling, so 0 alone does not mark the background.
      for (std::size_t r = 0; r < indices.size() && r < scores.Rows() && i < scores.Cols(); ++r)
      {
        image->SetPixel(indices[r], static_cast<float>(scores(static_cast<unsigned int>(r), i)));
      }
      images[s].push_back(image);
    }
  }
  // Writing begins only after all images are built, so a series that cannot be read again leaves
  // no component image behind. A failed write, in contrast, leaves the images written before it.
  for (std::size_t s = 0; s < subjects; ++s)
  {
    std::cout << (training ? "Writing Perfusion Image: " : "Writing Perfusion Image number: ") << s << "\n";
    for (std::size_t i = 0; i < images[s].size(); ++i)
    {
      const std::string fileName =
        outputFolder + "/" + m_ValidSubjects[s].at(TEVRA::SUDOID) + "_PCA_" + std::to_string(i) + ".nii.gz";
      try
      {
        WriteImageFileOrThrow(images[s][i], fileName);
      }
      catch (const ImageWriteError& error)
      {
        m_ErrorMessage = "The component image '" + fileName + "' could not be written: " + error.Reason();
        return false;
      }
    }
  }
  return true;
}

// Needs the curves from LoadData. A failed calculation ends the run before anything is written,
// but a parameter file that fails does not: the other files and the images are still attempted,
// and all failures are reported together.
bool PerfusionPCA::TrainNewPerfusionModel(std::string outputFolder)
{
  m_ErrorMessage.clear();
  itk::VariableSizeMatrix<double> transformation;
  itk::VariableLengthVector<double> mean;
  vtkSmartPointer<vtkTable> projected;
  vtkSmartPointer<vtkDoubleArray> cumulativeVariance;
  PerfusionMapType result;
  try
  {
    result = CombineAndCalculatePerfusionPCA(m_PerfusionData, transformation, mean, projected, cumulativeVariance);
  }
  catch (const std::exception& error)
  {
    m_ErrorMessage = std::string("The perfusion PCA could not be trained: ") + error.what();
    m_Logger.WriteError(m_ErrorMessage);
    return false;
  }

  const std::string transformationFile = outputFolder + "/PCA_PERF.csv";
  const std::string meanFile = outputFolder + "/Mean_PERF.csv";
  const std::string dataFile = outputFolder + "/PCA_Data.csv";
  const std::string varianceFile = outputFolder + "/PCCumulativeVariance.csv";
  std::vector<std::string> unwritten;
  // A writer throws when not every byte reached its file.
  const auto written = [](const std::function<void()>& write)
  {
    try
    {
      write();
      return true;
    }
    catch (const std::runtime_error&)
    {
      return false;
    }
  };
  // Each table is read back after writing, so a file that was cut short counts as unwritten even
  // if the writer raised no error. The short-circuit skips the reading when the writer has already
  // failed.
  if (!written([&] { writeMatrixCSV(transformation, transformationFile); }) ||
      !TableIsWhole(transformationFile, transformation.Rows(), transformation.Cols()))
  {
    unwritten.push_back(transformationFile);
  }
  // The mean is expected back as a single line with one value per time point.
  if (!written([&] { writeValuesCSV(mean, meanFile, false); }) || !TableIsWhole(meanFile, 1, mean.Size()))
  {
    unwritten.push_back(meanFile);
  }
  if (m_WriteWholePopulationData)
  {
    // The projected scores are copied from the table into a matrix because the CSV writer is given
    // a matrix. These are the unscaled scores of all stacked rows, with every component and not
    // just the chosen ones.
    const auto rows = static_cast<unsigned int>(projected->GetNumberOfRows());
    const auto columns = static_cast<unsigned int>(projected->GetNumberOfColumns());
    itk::VariableSizeMatrix<double> data(rows, columns);
    for (unsigned int r = 0; r < rows; ++r)
    {
      for (unsigned int c = 0; c < columns; ++c)
      {
        data(r, c) = projected->GetValue(r, c).ToDouble();
      }
    }
    if (!written([&] { writeMatrixCSV(data, dataFile); }) || !TableIsWhole(dataFile, rows, columns))
    {
      unwritten.push_back(dataFile);
    }
  }
  if (!WritevtkArray(cumulativeVariance, varianceFile))
  {
    unwritten.push_back(varianceFile);
  }

  // This may set m_ErrorMessage itself; the block below puts the list of unwritten files in front
  // of that text rather than replacing it.
  const bool imagesWritten = WriteComponentImages(result, outputFolder, true);
  if (!unwritten.empty())
  {
    std::string files;
    for (const auto& file : unwritten)
    {
      files += (files.empty() ? "'" : ", '") + file + "'";
    }
    m_ErrorMessage = "The PCA parameter file(s) " + files + " could not be written." +
                     (m_ErrorMessage.empty() ? "" : " " + m_ErrorMessage);
  }
  if (!m_ErrorMessage.empty())
  {
    m_Logger.WriteError(m_ErrorMessage);
    return false;
  }
  return imagesWritten;
}

// Returns 2 on success, 1 when the model was made for another number of time points, and 0 for an
// unreadable or incomplete model, a failed calculation or images that could not be read or
// written. LoadData must have run first, since both the curves and the expected number of time
// points come from it.
int PerfusionPCA::ApplyExistingPCAModel(std::string outputFolder, std::string modelFolder)
{
  m_ErrorMessage.clear();
  const unsigned int T = m_NumberOfTimePoints;
  itk::VariableSizeMatrix<double> transformation;
  itk::VariableLengthVector<double> mean;
  auto cumulativeVariance = vtkSmartPointer<vtkDoubleArray>::New();
  try
  {
    const std::string transformationFile = modelFolder + "/PCA_PERF.csv";
    const auto table = NumberTableReading::ReadTable(transformationFile);
    // The transformation has one line per time point, so its line count tells which series length
    // the model fits. This is tested before the other files, giving a mismatch its own return
    // value instead of a general read error.
    if (table.size() != T)
    {
      m_ErrorMessage = "The model '" + transformationFile + "' was made for " + std::to_string(table.size()) +
                       " time points, the data have " + std::to_string(T) + ".";
      return 1;
    }
    // Every line has the length of the first (the reader refuses others).
    if (T > 0 && table.front().size() < T)
    {
      throw std::runtime_error("The file '" + transformationFile + "' holds lines of " +
                               std::to_string(table.front().size()) + " values, " + std::to_string(T) + " are needed.");
    }
    // Only the first T values of each line are used; longer lines are accepted and their rest is
    // ignored.
    transformation.SetSize(T, T);
    for (unsigned int t = 0; t < T; ++t)
    {
      for (unsigned int k = 0; k < T; ++k)
      {
        transformation(t, k) = table[t][k];
      }
    }

    const std::string meanFile = modelFolder + "/Mean_PERF.csv";
    std::vector<double> meanValues;
    // All lines are joined, so the mean may stand on one line, as training writes it, or be spread
    // over several. Only the total number of values counts.
    for (const auto& row : NumberTableReading::ReadTable(meanFile))
    {
      meanValues.insert(meanValues.end(), row.begin(), row.end());
    }
    if (meanValues.size() != T)
    {
      throw std::runtime_error("The file '" + meanFile + "' holds " + std::to_string(meanValues.size()) +
                               " mean values, " + std::to_string(T) + " are needed.");
    }
    mean.SetSize(T);
    for (unsigned int t = 0; t < T; ++t)
    {
      mean[t] = meanValues[t];
    }

    const std::string varianceFile = modelFolder + "/PCCumulativeVariance.csv";
    const auto variance = NumberTableReading::ReadFirstColumn(varianceFile);
    // One cumulative value per component is required, and there are as many components as time
    // points.
    if (variance.size() != T)
    {
      throw std::runtime_error("The file '" + varianceFile + "' holds " + std::to_string(variance.size()) +
                               " values, " + std::to_string(T) + " are needed.");
    }
    for (const double value : variance)
    {
      cumulativeVariance->InsertNextValue(value);
    }
  }
  catch (const std::exception& error)
  {
    m_ErrorMessage = error.what();
    m_Logger.WriteError(m_ErrorMessage);
    return 0;
  }

  // Must come before the projection, which reads m_NumberOfPCs. A threshold is thus judged by the
  // variance stored with the model, not by the new data.
  FixNumberOfPCs(cumulativeVariance);
  PerfusionMapType result;
  try
  {
    result = CombineAndCalculatePerfusionPCAForTestData(m_PerfusionData, transformation, mean);
  }
  catch (const std::exception& error)
  {
    m_ErrorMessage = std::string("The perfusion PCA could not be applied: ") + error.what();
    m_Logger.WriteError(m_ErrorMessage);
    return 0;
  }
  if (!WriteComponentImages(result, outputFolder, false))
  {
    m_Logger.WriteError(m_ErrorMessage);
    return 0;
  }
  return 2;
}
