/*
 * Supports training and applying models built from one feature row per subject. Image-side
 * functions read and rescale the scans, sample them under the tumor labels and turn the samples
 * into statistics and histogram counts; table-side functions build the matrix, scale it, pick
 * columns and write or read the model folder. Training runs from BuildSubjectFeatureRows to
 * WriteTrainingFolder, scoring from ReadStoredModelParameters through ScaleAndSelect to
 * ScoreIntoResults. What binds the two sides is column order: stored means, deviations and
 * selections refer to columns by position, so values and names have to come out in the same order
 * in every run. Most failures are exceptions whose text names the file or image concerned.
 */
#include "SubjectModelSupport.h"

#include "DataDirectory.h"
#include "FeatureCsvWriters.h"
#include "FeatureScalingClass.h"
#include "FileSystem.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "NumberText.h"
#include "NumericCsvTable.h"
#include "RegionStatistics.h"
#include "StoredModelChecks.h"
#include "StoredModelScoring.h"
#include "SvmTrainingHelpers.h"
#include "TrainingModuleLegacyUtils.h"
#include "TumorRegionImages.h"
#include "WholeFiles.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkRescaleIntensityImageFilter.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace SubjectModelSupport
{
// This is the order in which features are output, which differs from the order in which images are
// sampled. Each pair joins an index into the sampled lists with the name used in column headings.
// The trace name is a parameter so that callers can have another heading for the same image.
Sampling::ImageOrder Sampling::OutputImageOrder(const char* traceName)
{
  return { { { SampledT1Gd, "T1CE" },
             { SampledT1, "T1" },
             { SampledT2, "T2" },
             { SampledFlair, "Flair" },
             { SampledPh, "PH" },
             { SampledPsr, "PSR" },
             { SampledRcbv, "RCBV" },
             { SampledFractional, "FA" },
             { SampledAxial, "AX" },
             { SampledRadial, "RAD" },
             { SampledTrace, traceName } } };
}

namespace
{
using namespace Sampling;
// One list per region and image, 3 × 11 = 33. A list's number is region × SampledImageCount +
// image, and the same number picks its configuration row and its bin count.
constexpr int ListCount = RegionCount * SampledImageCount;

const ImageOrder OutputImages = OutputImageOrder("ADC");

// Bins per intensity list (rows of the configuration) that the column names
// of the stored models fix.
constexpr std::array<int, ListCount> BinCounts = {
  2, 2, 2, 3, 2, 2, 2, 2, 3, 4,  3, // enhancing
  9, 9, 4, 9, 2, 2, 2, 2, 3, 10, 8, // edema
  2, 2, 2, 7, 3, 2, 3, 3, 3, 3,  3, // non-enhancing
};

// The null test has to come first because the second test dereferences the pointer. An image
// object that exists but holds no pixels counts as missing too.
void RequireImage(const ImagePointer& image, const char* name)
{
  if (image.IsNull() || image->GetBufferedRegion().GetNumberOfPixels() == 0)
  {
    throw std::invalid_argument(std::string("The subject features need the ") + name + " image; it is missing.");
  }
}

// Blanks and tabs are dropped wherever they stand and case is ignored, so " NaN" matches. Other
// spellings do not match and go on to the strict number parser.
bool IsNotANumberCell(const std::string& cell)
{
  std::string text;
  for (char c : cell)
  {
    if (c != ' ' && c != '\t')
    {
      text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return text == "nan" || text == "-nan";
}
} // namespace

// An absent key and an empty path give the same result, so callers need just one test. The map is
// const, so operator[] could not be used anyway.
std::string SubjectEntry(const Subject& subject, TEVRA::ImageModalityType key)
{
  const auto found = subject.find(key);
  return found == subject.end() ? std::string() : found->second;
}

// The empty path is tested first so that a scan the subject does not have is reported as absent
// and not as unreadable. ImageReadError is reworded with the image's role and path; other
// exceptions pass through unchanged.
ImagePointer ReadSubjectImage(const std::string& path, const std::string& what)
{
  if (path.empty())
  {
    throw std::runtime_error("The subject has no " + what + " image.");
  }
  try
  {
    return ReadImage<ImageType>(path);
  }
  catch (const ImageReadError& error)
  {
    throw std::runtime_error("The " + what + " image '" + path + "' cannot be read. " + error.what());
  }
}

// Maps the image's own minimum to 0 and its maximum to 255, linearly. In a scan running from 100
// to 600, the value 350 lands halfway, at 127.5. The range is taken over the whole image, so one
// extreme voxel outside the tumor shifts the values inside it as well.
ImagePointer RescaledTo255(const ImagePointer& image)
{
  auto rescale = itk::RescaleIntensityImageFilter<ImageType, ImageType>::New();
  rescale->SetInput(image);
  rescale->SetOutputMinimum(0);
  rescale->SetOutputMaximum(255);
  rescale->Update();
  return rescale->GetOutput();
}

vnl_matrix<double> ReadHistogramConfiguration(const std::string& path)
{
  const auto table = NumericCsvTable::ReadNumbers(path);
  // The shape is checked completely before the matrix is filled, because the copy below indexes 33
  // rows of three cells without further tests.
  bool fits = table.size() == ListCount;
  for (const auto& row : table)
  {
    fits = fits && row.size() == 3;
  }
  if (!fits)
  {
    throw std::runtime_error("The histogram configuration '" + path + "' must hold " + std::to_string(ListCount) +
                             " lines of start, step and end.");
  }
  vnl_matrix<double> configuration(ListCount, 3);
  for (unsigned int row = 0; row < ListCount; ++row)
  {
    for (unsigned int column = 0; column < 3; ++column)
    {
      configuration(row, column) = table[row][column];
    }
  }
  return configuration;
}

// An empty argument asks for the search; a given folder is returned as it is, without a test that
// it exists.
std::string DataFolderOr(const std::string& folder)
{
  const std::string found = folder.empty() ? findDataDirectory() : folder;
  if (found.empty())
  {
    throw std::runtime_error("The data folder was not found.");
  }
  return found;
}

vnl_matrix<double> ReadSurvivalHistogramConfiguration(const std::string& folder, std::string& dataFolder)
{
  try
  {
    // The folder is handed back through dataFolder before the configuration is read, so the caller
    // can find other stored files with it. It is already set if the reading then fails.
    dataFolder = DataFolderOr(folder);
    return ReadHistogramConfiguration(dataFolder + "/survival/Survival_HMFeatures_Configuration.csv");
  }
  catch (const std::exception& error)
  {
    // Whatever went wrong, a missing folder or a malformed table, is reported under this one text;
    // the actual cause follows after "Error code :".
    throw std::runtime_error(
      "Cannot find the file 'Survival_HMFeatures_Configuration.csv' in the ../data/survival directory. Error code : " +
      std::string(error.what()));
  }
}

// Extra values on the line are allowed, missing ones are not. Callers index the result up to
// fieldsNeeded - 1 without another check, so they have to ask for as many fields as they use.
std::vector<double> ReadClinicalLine(const std::string& path, std::size_t fieldsNeeded)
{
  if (path.empty())
  {
    throw std::runtime_error("The subject has no clinical file.");
  }
  const auto table = NumericCsvTable::ReadNumbers(path);
  if (table.size() != 1)
  {
    throw std::runtime_error("The clinical file '" + path + "' holds " + std::to_string(table.size()) +
                             " lines; exactly one line is expected.");
  }
  if (table.front().size() < fieldsNeeded)
  {
    throw std::runtime_error("The clinical file '" + path + "' holds " + std::to_string(table.front().size()) +
                             " values; at least " + std::to_string(fieldsNeeded) + " are expected.");
  }
  return table.front();
}

// Reads a file of one value per line, as used for means, deviations and column selections. A
// stored not-a-number is accepted here, so callers that cannot use one have to test for it.
std::vector<double> ReadStoredValues(const std::string& path)
{
  const auto cells = NumericCsvTable::ReadCells(path);
  if (cells.empty())
  {
    throw std::runtime_error("The file '" + path + "' holds no value.");
  }
  // The program ends every stored value with ","; a last value without the
  // "," the others have was cut by a write that did not finish.
  std::ifstream file(path, std::ios::binary);
  // The file is read a second time as raw bytes because the parsed cells no longer show whether
  // the last value had its ",".
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
  {
    text.pop_back();
  }
  // "1.5,\n2.2" is refused since it has a "," but ends in a digit, while "1.5\n2.2\n", which has
  // none at all, is accepted. Finding a "," also proves the text is not empty, which back()
  // requires. A file cut exactly after a "," passes this test; where the number of values is
  // known, RequireValueCount finds the shortage.
  if (text.find(',') != std::string::npos && text.back() != ',')
  {
    // Only the last line goes into the message, not the whole file. Without a line break the text
    // itself is that line.
    const std::size_t lineStart = text.find_last_of('\n');
    throw std::runtime_error("The file '" + path + "' is cut: its last value ('" +
                             text.substr(lineStart == std::string::npos ? 0 : lineStart + 1) +
                             "') lacks the ',' every value is written with, as a write that did not finish "
                             "leaves it. Train the model again or restore the file.");
  }
  std::vector<double> values;
  for (std::size_t line = 0; line < cells.size(); ++line)
  {
    // One cell per line keeps the line number equal to the column number plus one, on which the
    // error messages of ReadStoredSelection rely.
    if (cells[line].size() != 1)
    {
      throw std::runtime_error("Line " + std::to_string(line + 1) + " of the file '" + path + "' holds " +
                               std::to_string(cells[line].size()) + " values; one value per line is expected.");
    }
    const std::string& cell = cells[line].front();
    values.push_back(IsNotANumberCell(cell) ? std::numeric_limits<double>::quiet_NaN()
                                            : NumericCsvTable::ToFiniteNumber(cell, path, line + 1, 1));
  }
  return values;
}

std::vector<double> ReadStoredSelection(const std::string& path, unsigned int columnCount)
{
  const std::vector<double> columns = ReadStoredValues(path);
  for (std::size_t k = 0; k < columns.size(); ++k)
  {
    const double column = columns[k];
    // The range test is written as a negated "inside", so a not-a-number, for which both
    // comparisons are false, is refused too. With 11 columns, 0 to 10 pass, 11 fails the range and
    // 2.5 fails the floor test.
    if (!(column >= 0 && column < columnCount) || column != std::floor(column))
    {
      throw std::runtime_error("Line " + std::to_string(k + 1) + " of the selection file '" + path +
                               "' is not a column number between 0 and " + std::to_string(columnCount - 1) + ".");
    }
  }
  return columns;
}

// The scans are read one after another in this order, so the first missing or unreadable one ends
// the reading and is the one reported. The label map is not among them: rescaling would change the
// label values, which are compared exactly later.
IntensityImages ReadRescaledScans(const Subject& subject)
{
  const auto scan = [&](TEVRA::ImageModalityType key, const char* name)
  { return RescaledTo255(ReadSubjectImage(SubjectEntry(subject, key), name)); };
  IntensityImages images;
  images.rcbv = scan(TEVRA::RCBV, "RCBV");
  images.ph = scan(TEVRA::PH, "PH");
  images.t1ce = scan(TEVRA::T1Gd, "T1Gd");
  images.flair = scan(TEVRA::FLAIR, "FLAIR");
  images.t1 = scan(TEVRA::T1, "T1");
  images.t2 = scan(TEVRA::T2, "T2");
  images.axial = scan(TEVRA::DTI_AX, "DTI_AX");
  images.radial = scan(TEVRA::DTI_RAD, "DTI_RAD");
  images.fractional = scan(TEVRA::DTI_FA, "DTI_FA");
  images.trace = scan(TEVRA::DTI_TR, "DTI_TR");
  images.psr = scan(TEVRA::pSR, "pSR");
  return images;
}

// Gathers the features that do not depend on a particular model. The label map must be on the same
// grid as the scans, and the configuration must have the 33 × 3 shape.
SharedSubjectFeatures ComputeSharedSubjectFeatures(const ImagePointer& labels, const IntensityImages& images,
                                                   const vnl_matrix<double>& configuration)
{
  constexpr int SizeLimit = 99;
  // Sampling goes first because it also checks that the label map and all scans are present and on
  // one grid; the later steps use the label map without testing it again.
  const TumorIntensitySamples samples = SampleTumorIntensities(labels, images);
  SharedSubjectFeatures shared;
  shared.masks = TumorRegionImages::TumorRegionMasks(labels, SizeLimit);
  // The edema size is the number of voxels with label 2, whereas the enhancing and non-enhancing
  // sizes below are counted in the masks. Those two can therefore differ from the number of voxels
  // carrying their labels.
  shared.edema = static_cast<double>(samples.regions[RegionEdema].size());
  shared.enhancing = static_cast<double>(CountOnes(shared.masks[1]));
  shared.nonEnhancing = static_cast<double>(CountOnes(shared.masks[2]));
  shared.brain = static_cast<double>(samples.brainCount);
  // The argument order matters: the distance map of label 2, then that of the first mask, then
  // that of label 7. All three are images of the same type, so a swap would compile and quietly
  // change the features.
  shared.distances = TumorRegionImages::DistanceFeatures(
    TumorRegionImages::DistanceMapOfLabel(labels, 2), TumorRegionImages::DistanceMapOfMask(shared.masks[0]),
    TumorRegionImages::DistanceMapOfMask(LabelMask(labels, 7.0f)), false);
  shared.intensities = EnhancingStatisticsAndHistograms(samples, configuration);
  return shared;
}

// The pointers must be non-null and their vectors must outlive the call. The order of the blocks
// becomes the column order.
std::vector<double> Concatenate(const std::vector<const std::vector<double>*>& blocks, std::size_t count)
{
  std::vector<double> values;
  for (const auto* block : blocks)
  {
    values.insert(values.end(), block->begin(), block->end());
  }
  // A wrong total means that the code building the blocks and the expected column count disagree,
  // not that the data is bad, hence logic_error.
  if (values.size() != count)
  {
    throw std::logic_error("The feature vector came out with " + std::to_string(values.size()) + " values instead of " +
                           std::to_string(count) + ".");
  }
  return values;
}

// Returns per region the voxel positions and, per region and image, the values at those positions
// in the same order.
TumorIntensitySamples SampleTumorIntensities(const ImagePointer& labels, const IntensityImages& images)
{
  // The position of an entry here is its image number. It has to agree with the Sampled...
  // constants, since both the PH test below and OutputImages index by them.
  const std::array<std::pair<ImagePointer, const char*>, SampledImageCount> sampled = { {
    { images.t1, "T1" },
    { images.t2, "T2" },
    { images.t1ce, "T1Gd" },
    { images.flair, "FLAIR" },
    { images.axial, "DTI_AX" },
    { images.fractional, "DTI_FA" },
    { images.radial, "DTI_RAD" },
    { images.trace, "DTI_TR" },
    { images.rcbv, "RCBV" },
    { images.psr, "pSR" },
    { images.ph, "PH" },
  } };
  RequireImage(labels, "label map");
  // All images are checked before any voxel is sampled. GetPixel does not check its index, so an
  // image on a smaller grid would otherwise be read outside its buffer.
  for (const auto& image : sampled)
  {
    RequireImage(image.first, image.second);
    TumorRegionImages::RequireSameGrid(labels, "label map", image.first, image.second);
  }

  TumorIntensitySamples samples;
  for (itk::ImageRegionConstIterator<ImageType> it(labels, labels->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    const float label = it.Get();
    // Labels are compared exactly: 4 is enhancing, 1 non-enhancing and 2 edema. Other values enter
    // no region.
    if (label == 4.0f)
    {
      samples.regions[RegionEnhancing].push_back(it.GetIndex());
    }
    else if (label == 1.0f)
    {
      samples.regions[RegionNonEnhancing].push_back(it.GetIndex());
    }
    else if (label == 2.0f)
    {
      samples.regions[RegionEdema].push_back(it.GetIndex());
    }
    // Every positive label counts as brain, including those outside the three regions. Labels 0,
    // 1, 2 and 7 on four voxels give a count of 3.
    samples.brainCount += label > 0 ? 1 : 0;
  }
  for (int region = 0; region < RegionCount; ++region)
  {
    for (const auto& index : samples.regions[region])
    {
      for (int image = 0; image < SampledImageCount; ++image)
      {
        const float value = sampled[image].first->GetPixel(index);
        // List 14, for instance, belongs to region 1 and image 3 (1 × 11 + 3). Values are rounded
        // to whole intensities, with halves going away from zero (127.5 becomes 128). PH alone
        // keeps its fraction. The histogram edges of the configuration are applied to these
        // values.
        samples.intensities[region * SampledImageCount + image].push_back(
          image == SampledPh ? static_cast<double>(value) : static_cast<double>(std::round(value)));
      }
    }
  }
  return samples;
}

// Puts the statistics of the enhancing region for all images first, then the histogram counts
// image by image and, within an image, region by region. IntensityFeatureNames repeats these
// loops, so a change of order has to be made in both.
std::vector<double> EnhancingStatisticsAndHistograms(const TumorIntensitySamples& samples,
                                                     const vnl_matrix<double>& configuration)
{
  if (configuration.rows() != ListCount || configuration.cols() != 3)
  {
    throw std::invalid_argument("The histogram configuration must hold 33 rows of start, step and end.");
  }
  std::vector<double> values;
  for (const auto& image : OutputImages)
  {
    const auto statistics =
      RegionStatistics::StatisticalFeatures(samples.intensities[RegionEnhancing * SampledImageCount + image.first]);
    values.insert(values.end(), statistics.begin(), statistics.end());
  }
  for (const auto& image : OutputImages)
  {
    for (const auto& region : HistogramRegions)
    {
      // The same number selects the intensity list, its configuration row and its expected bin
      // count.
      const int list = region.first * SampledImageCount + image.first;
      const auto row = static_cast<unsigned int>(list);
      const auto counts = RegionStatistics::HistogramFeatures(samples.intensities[list], configuration(row, 0),
                                                              configuration(row, 1), configuration(row, 2));
      // The number of bins follows from start, step and end in the configuration, while the column
      // names are fixed. One bin more or less would shift all later columns against the stored
      // means and selections, so a mismatch stops the calculation.
      if (counts.size() != static_cast<std::size_t>(BinCounts[list]))
      {
        throw std::invalid_argument("Row " + std::to_string(list + 1) + " of the histogram configuration gives " +
                                    std::to_string(counts.size()) + " bins; " + std::to_string(BinCounts[list]) +
                                    " are expected.");
      }
      values.insert(values.end(), counts.begin(), counts.end());
    }
  }
  return values;
}

// Must follow the loops of EnhancingStatisticsAndHistograms exactly. The first two names are
// "Mean_ET_T1CE" and "STD_ET_T1CE"; bins are numbered from 1.
std::vector<std::string> IntensityFeatureNames()
{
  std::vector<std::string> names;
  for (const auto& image : OutputImages)
  {
    names.push_back(std::string("Mean_ET_") + image.second);
    names.push_back(std::string("STD_ET_") + image.second);
  }
  for (const auto& image : OutputImages)
  {
    for (const auto& region : HistogramRegions)
    {
      const int list = region.first * SampledImageCount + image.first;
      for (int bin = 1; bin <= BinCounts[list]; ++bin)
      {
        names.push_back(std::string(region.second) + "_" + image.second + "_Bin" + std::to_string(bin));
      }
    }
  }
  return names;
}

// The order counts, not just the wording: NamesOf looks up names by column number, so moving an
// entry would put its heading over another column.
std::vector<std::string> LocationFeatureNames()
{
  return { "Frontal", "Temporal", "Parietal", "Basal G", "Insula", "CC_Fornix", "Occipital", "Cere", "Brain stem" };
}

// CopyInformation carries over spacing, origin and direction, so that distances measured on the
// mask match those on the label map. Allocate leaves the pixels unset, but the loop writes each
// one. The two iterators can advance together because both images have the same region.
ImagePointer LabelMask(const ImagePointer& labels, float label)
{
  auto mask = ImageType::New();
  mask->CopyInformation(labels);
  mask->SetRegions(labels->GetLargestPossibleRegion());
  mask->Allocate();
  itk::ImageRegionConstIterator<ImageType> in(labels, labels->GetLargestPossibleRegion());
  itk::ImageRegionIterator<ImageType> out(mask, mask->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out)
  {
    out.Set(in.Get() == label ? 1.0f : 0.0f);
  }
  return mask;
}

std::size_t CountOnes(const ImagePointer& mask)
{
  std::size_t count = 0;
  for (itk::ImageRegionConstIterator<ImageType> it(mask, mask->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    // Just pixels equal to 1 count, so the function is meant for masks of zeros and ones such as
    // LabelMask returns.
    count += it.Get() == 1.0f ? 1 : 0;
  }
  return count;
}

// Not-a-numbers arise when scaling divides zero by zero, as can happen for a column with the same
// value in every row. Setting them to 0 makes such a column neutral. Infinite values are left as
// they are.
void ZeroNotANumbers(Matrix& matrix)
{
  for (unsigned int row = 0; row < matrix.Rows(); ++row)
  {
    for (unsigned int column = 0; column < matrix.Cols(); ++column)
    {
      if (std::isnan(matrix(row, column)))
      {
        matrix(row, column) = 0;
      }
    }
  }
}

// Ranks the columns by how strongly they separate the labels and returns the column numbers of the
// top fifth, strongest first. This order is kept in the selection file and in the model's training
// matrix, so it must not be sorted afterwards.
std::vector<double> SelectColumnsByEffectSize(const Matrix& scaled, const std::vector<double>& labels)
{
  TrainingModuleLegacyUtils utils;
  std::vector<double> effects = utils.EffectSizeFeatureSelection(scaled, labels);
  for (double& effect : effects)
  {
    // The sign tells just the direction of the difference; a strong negative effect is as useful
    // as a strong positive one.
    effect = std::fabs(effect);
  }
  const auto order = sortIndexesDescending(effects);
  std::vector<double> selected;
  // A position counts while it is below a fifth of the column number, so the share is rounded up:
  // 161 columns give 32.2, hence positions 0 to 32 and 33 columns, while 10 columns give 2.
  for (std::size_t position = 0; position < order.size() && position < 0.2 * scaled.Cols(); ++position)
  {
    selected.push_back(static_cast<double>(order[position]));
  }
  return selected;
}

std::vector<std::string> NamesOf(const std::vector<std::string>& names, const std::vector<double>& columns)
{
  std::vector<std::string> picked;
  for (double column : columns)
  {
    // at() throws for a column beyond the names, so a list of names that is too short does not go
    // unnoticed.
    picked.push_back(names.at(static_cast<std::size_t>(column)));
  }
  return picked;
}

// The label goes into the last column, behind the features, which is the layout TrainLinearModel
// hands on. The features keep their columns.
Matrix WithLabelColumn(const Matrix& features, const std::vector<double>& labels)
{
  if (labels.size() != features.Rows())
  {
    throw std::invalid_argument("One label per feature row is needed.");
  }
  Matrix training(features.Rows(), features.Cols() + 1);
  for (unsigned int row = 0; row < features.Rows(); ++row)
  {
    for (unsigned int column = 0; column < features.Cols(); ++column)
    {
      training(row, column) = features(row, column);
    }
    training(row, features.Cols()) = labels[row];
  }
  return training;
}

void TrainLinearModel(const Matrix& training, const std::string& modelPath)
{
  // A stale model of an earlier run must not pass for this one.
  std::remove(modelPath.c_str());
  trainOpenCVSVM(training, modelPath, false, 2);
  // Success is judged by the presence of the file, which proves something just because any older
  // one was removed before the training.
  if (!orvel::fileExists(modelPath))
  {
    throw std::runtime_error("The model '" + modelPath + "' was not written.");
  }
}

void WriteTextFile(const std::string& path, const std::string& text)
{
  orvel::writeWholeFile(path, text);
}

void WriteFeatureTable(const Matrix& matrix, const std::vector<std::string>& subjectNames,
                       const std::vector<std::string>& columnNames, const std::string& path)
{
  // The whole text is built before the file is touched, so an error while building it leaves an
  // existing file as it was.
  WriteTextFile(path, featureMatrixCSVText(matrix, subjectNames, columnNames, path));
}

void SetFeatureRow(Matrix& matrix, unsigned int row, double age, const std::vector<double>& features)
{
  // Adding 1 on the left avoids a subtraction that would wrap around for a matrix without columns.
  // For a matrix of 162 columns the vector must hold 161 values, the age taking column 0.
  if (features.size() + 1 != matrix.Cols())
  {
    throw std::invalid_argument("The feature vector holds " + std::to_string(features.size()) + " values; " +
                                std::to_string(matrix.Cols() - 1) + " are expected.");
  }
  matrix(row, 0) = age;
  for (unsigned int k = 0; k < features.size(); ++k)
  {
    matrix(row, k + 1) = features[k];
  }
}

// Fills one row per subject, with the age from the clinical file first and the computed features
// after it. The first failing subject ends the run: the function returns false with the error
// text, and rows is then filled just in part, with the failing subject already in the names.
// clinicalFields must be at least 1, as the age is read in any case; with 2 or more the second
// value is collected as the outcome.
bool BuildSubjectFeatureRows(const std::vector<Subject>& subjects, unsigned int columnCount, std::size_t clinicalFields,
                             const std::function<std::vector<double>(const Subject&)>& subjectFeatures,
                             SubjectFeatureRows& rows, std::string& error,
                             const std::function<void(std::size_t done)>& subjectDone)
{
  // Assigning a new object drops whatever an earlier call left in rows, so names and outcomes
  // start empty and stay in step with the matrix.
  rows = SubjectFeatureRows{ Matrix(static_cast<unsigned int>(subjects.size()), columnCount), {}, {} };
  for (std::size_t i = 0; i < subjects.size(); ++i)
  {
    const std::string id = SubjectEntry(subjects[i], TEVRA::SUDOID);
    std::cout << "Subject No:" << i << " Name: " << id << std::endl;
    rows.names.push_back(id);
    try
    {
      // The clinical line is read before the features are computed, so a bad file is found before
      // the costly image work for that subject starts.
      const std::vector<double> clinical = ReadClinicalLine(SubjectEntry(subjects[i], TEVRA::FEAT), clinicalFields);
      SetFeatureRow(rows.features, static_cast<unsigned int>(i), clinical[0], subjectFeatures(subjects[i]));
      if (clinicalFields > 1)
        rows.outcomes.push_back(clinical[1]);
    }
    catch (const std::exception& exception)
    {
      error = "Error in calculating the features for patient ID = " + id + "Error code : " + exception.what();
      return false;
    }
    // Calling an empty std::function would throw, so the callback is optional. It gets the number
    // of subjects finished, from 1 up to the total, and runs outside the try block: an exception
    // from it reaches the caller directly.
    if (subjectDone)
    {
      subjectDone(i + 1);
    }
  }
  return true;
}

// Failures go to the fail callback, not to the caller as exceptions, and an empty result is
// returned. As both steps can fail on their own, the callback may run twice in one call.
std::vector<double> ScoreIntoResults(const std::string& header, const std::string& outputFolder,
                                     const std::function<std::vector<double>(std::string& lines)>& score,
                                     const std::function<void(const std::string&)>& fail)
{
  std::string results = header;
  std::vector<double> values;
  try
  {
    // The text is passed by reference, so lines that score added before an exception are kept. The
    // file is written in either case and then holds the header and those lines.
    values = score(results);
  }
  catch (const std::exception& error)
  {
    fail("Error caught during testing: " + std::string(error.what()));
    values.clear();
  }
  try
  {
    WriteTextFile(outputFolder + "/results.csv", results);
  }
  catch (const std::exception& error)
  {
    fail(error.what());
    return {};
  }
  return values;
}

void RequireValueCount(const std::vector<double>& values, std::size_t count, const std::string& path)
{
  if (values.size() != count)
  {
    throw std::runtime_error("The file '" + path + "' holds " + std::to_string(values.size()) + " values; " +
                             std::to_string(count) + " are expected.");
  }
}

itk::VariableLengthVector<double> ToVariableLength(const std::vector<double>& values)
{
  itk::VariableLengthVector<double> result(static_cast<unsigned int>(values.size()));
  for (unsigned int k = 0; k < values.size(); ++k)
  {
    result[k] = values[k];
  }
  return result;
}

// Writes the tables and value files of all models first and trains afterwards. A failure in the
// first stage, in a calculation as well as in writing, comes out as OutputWriteError and one in
// training as ModelTrainingError, so the caller can tell the stages apart. Each model's labels
// pointer must be valid and its list must hold one label per feature row.
void WriteTrainingFolder(const Matrix& features, const std::vector<std::string>& subjectNames,
                         const std::vector<std::string>& names, const std::string& meanFile,
                         const std::string& deviationFile, const std::vector<TrainedModel>& models,
                         const std::string& folder, ZScoreFileForm zScoreForm)
{
  std::vector<Matrix> training;
  try
  {
    WriteFeatureTable(features, subjectNames, names, folder + "/RawFeatures.csv");
    Matrix scaled;
    itk::VariableLengthVector<double> means;
    itk::VariableLengthVector<double> deviations;
    FeatureScalingClass().ScaleGivenTrainingFeatures(features, scaled, means, deviations);
    // Replaced before the table is written and the columns are ranked, so that ScaledFeatures.csv,
    // the selection and the training all work on the same numbers.
    ZeroNotANumbers(scaled);
    const std::pair<std::string, std::vector<double>> lists[] = {
      { meanFile, StoredModelScoring::ToStdVector(means) },
      { deviationFile, StoredModelScoring::ToStdVector(deviations) },
    };
    WriteFeatureTable(scaled, subjectNames, names, folder + "/ScaledFeatures.csv");
    for (const auto& list : lists)
    {
      // The two forms treat undefined values differently: the round-trip line replaces a
      // not-a-number by 0, the other form hands the values on unchanged. ReadStoredValues wants
      // one value per line and therefore does not accept a round-trip line of several values.
      if (zScoreForm == ZScoreFileForm::RoundTripLine)
      {
        std::vector<double> values = list.second;
        for (double& value : values)
        {
          value = std::isnan(value) ? 0.0 : value;
        }
        WriteTextFile(folder + "/" + list.first, RoundTripValueLine(values));
        continue;
      }
      writeValuesCSV(list.second, folder + "/" + list.first, true);
    }
    for (const TrainedModel& model : models)
    {
      // Each model ranks the columns against its own labels, so two models of one run can use
      // different columns of the same scaled matrix.
      const std::vector<double> selected = SelectColumnsByEffectSize(scaled, *model.labels);
      writeValuesCSV(selected, folder + "/" + model.selectionFile, true);
      const Matrix selectedFeatures = StoredModelScoring::SelectColumns(scaled, selected);
      WriteFeatureTable(selectedFeatures, subjectNames, NamesOf(names, selected), folder + "/" + model.selectedTable);
      // Stored in the order of models, so that training[k] belongs to models[k] in the second
      // stage.
      training.push_back(WithLabelColumn(selectedFeatures, *model.labels));
    }
  }
  catch (const OutputWriteError&)
  {
    // This handler must stand before the general one, which would otherwise wrap the exception in
    // a new one.
    throw;
  }
  catch (const std::exception& error)
  {
    throw OutputWriteError(error.what());
  }
  std::cout << std::endl << "Building model....." << std::endl;
  for (std::size_t k = 0; k < models.size(); ++k)
  {
    try
    {
      // A failure here ends the loop. Models already trained stay in the folder, together with the
      // tables of all models.
      TrainLinearModel(training[k], folder + "/" + models[k].modelFile);
    }
    catch (const std::exception& error)
    {
      throw ModelTrainingError(error.what());
    }
  }
}

// Each value, the last included, is followed by ",", and the line ends with a line break. An empty
// list gives just the line break.
std::string RoundTripValueLine(const std::vector<double>& values)
{
  std::string text;
  for (const double value : values)
  {
    text += NumberText::Shortest(value);
    text += ',';
  }
  return text + "\n";
}

// failedFile is set before each step, so when an exception leaves the function the caller can
// still tell which file was being handled. It is empty after success.
StoredModelParameters ReadStoredModelParameters(const std::string& meanFile, const std::string& deviationFile,
                                                const std::vector<std::string>& selectionFiles,
                                                unsigned int columnCount, std::string& failedFile)
{
  StoredModelParameters parameters;
  failedFile = meanFile;
  parameters.means = ReadStoredValues(meanFile);
  RequireValueCount(parameters.means, columnCount, meanFile);
  failedFile = deviationFile;
  parameters.deviations = ReadStoredValues(deviationFile);
  RequireValueCount(parameters.deviations, columnCount, deviationFile);
  std::vector<std::size_t> usedColumns;
  for (const std::string& file : selectionFiles)
  {
    failedFile = file;
    parameters.selections.push_back(ReadStoredSelection(file, columnCount));
    for (const double column : parameters.selections.back())
    {
      // The cast loses nothing, since ReadStoredSelection has let through whole numbers within the
      // column range only. A column used by several models is listed several times.
      usedColumns.push_back(static_cast<std::size_t>(column));
    }
  }
  // The loop above left the name of a selection file here. The joint check of means and deviations
  // is reported under the mean file. It has to wait until the selections are read, because it is
  // given the columns they use.
  failedFile = meanFile;
  StoredModelChecks::RequireScalingValues(parameters.means, meanFile, parameters.deviations, deviationFile,
                                          usedColumns);
  failedFile.clear();
  return parameters;
}

// Element k of the result holds the columns of selection k in the stored order, ready for the
// model trained on them. selectedTables needs a name for each selection, as it is indexed without
// a check.
std::vector<Matrix> ScaleAndSelect(const Matrix& features, const std::vector<std::string>& subjectNames,
                                   const std::vector<std::string>& names, const StoredModelParameters& parameters,
                                   const std::vector<std::string>& selectedTables, const std::string& folder)
{
  WriteFeatureTable(features, subjectNames, names, folder + "/RawFeatures.csv");
  // New subjects are scaled with the means and deviations stored at training, not with their own.
  // Otherwise their values would not be comparable with those the model was trained on, and a
  // single subject could not be scaled at all.
  Matrix scaled = FeatureScalingClass().ScaleGivenTestingFeatures(features, ToVariableLength(parameters.means),
                                                                  ToVariableLength(parameters.deviations));
  // The same replacement as in training, so that a column without a usable deviation is 0 in both.
  ZeroNotANumbers(scaled);
  WriteFeatureTable(scaled, subjectNames, names, folder + "/ScaledFeatures.csv");
  std::vector<Matrix> selected;
  for (std::size_t k = 0; k < parameters.selections.size(); ++k)
  {
    selected.push_back(StoredModelScoring::SelectColumns(scaled, parameters.selections[k]));
    WriteFeatureTable(selected.back(), subjectNames, NamesOf(names, parameters.selections[k]),
                      folder + "/" + selectedTables[k]);
  }
  return selected;
}
} // namespace SubjectModelSupport
