/*
 * Builds one statistical atlas per positive label in a subject list, plus a table of location
 * features for the listed subjects. RunPopulationAtlas reads and checks the list and the region
 * template before it starts the builder, then writes and loads the maps, and computes and writes
 * the feature table last. A failure shows one error message and ends the run, leaving files
 * already written in place. Identifiers, segmentations and atlas numbers travel as parallel lists,
 * so their order must stay the same from the list to the table.
 */
#include "PopulationAtlasRun.h"

#include "CsvReading.h"
#include "FeatureCsvWriters.h"
#include "FileSystem.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "SubjectModelSupport.h"
#include "Text.h"

#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

namespace GlioblastomaRuns
{
namespace
{
// One subject of the list. A label of 0 or below puts the subject in no atlas, but its
// segmentation still goes to the location features.
struct SubjectRow
{
  std::string identifier, segmentation;
  int label = 0;
};

std::string lowerCase(std::string text)
{
  // std::tolower is undefined for negative values other than EOF, which plain char can hold for
  // non-ASCII bytes, hence the unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A whole decimal number that fits an int, the whole cell read.
bool parseLabel(const std::string& cell, int& label)
{
  // strtol would read an empty cell as 0 with nothing left over, and so accept it as a label.
  if (cell.empty())
    return false;
  // strtol sets errno on overflow but does not clear it, so an older error would otherwise reject
  // a valid label.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(cell.c_str(), &end, 10);
  // Characters left after the number reject the cell: "3" passes, "3.0" and "3 " do not. The int
  // limits matter where long is wider than int.
  if (*end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    return false;
  label = static_cast<int>(value);
  return true;
}

// The data rows of the converted list; false after the message.
bool readSubjectList(const std::string& list, const std::string& converted, ApplicationMessages& messages,
                     std::vector<SubjectRow>& rows)
{
  std::ifstream file(converted);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  // A copy that cannot be opened yields no lines and ends in the same message as an empty one.
  while (std::getline(file, line))
  {
    // Quotes are removed before the split, so a quoted cell must not contain a comma.
    line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    if (!line.empty())
      lines.push_back(orvel::stringSplit(line, ","));
  }
  if (lines.empty())
  {
    messages.Error("There is no data in the given file: " + list + " please re-check");
    return false;
  }
  // The later of two columns with the same name counts.
  long identifierColumn = -1, imageColumn = -1, labelColumn = -1;
  for (std::size_t column = 0; column < lines[0].size(); ++column)
  {
    const std::string name = lowerCase(lines[0][column]);
    if (name == "patient_ids")
      identifierColumn = static_cast<long>(column);
    else if (name == "images")
      imageColumn = static_cast<long>(column);
    else if (name == "atlas_labels")
      labelColumn = static_cast<long>(column);
  }
  if (identifierColumn < 0 || imageColumn < 0 || labelColumn < 0)
  {
    messages.Error("The first line of the given file: " + list +
                   " must name the columns Patient_IDs, Images and Atlas_Labels, please re-check");
    return false;
  }
  // Enough cells to reach the rightmost of the three columns: at positions 0, 1 and 4, a line
  // needs five. Further cells are ignored.
  const std::size_t needed = static_cast<std::size_t>(std::max({ identifierColumn, imageColumn, labelColumn })) + 1;
  std::vector<SubjectRow> all;
  for (std::size_t i = 1; i < lines.size(); ++i)
  {
    const std::vector<std::string>& cells = lines[i];
    // The number counts non-empty lines after the header, so it can be lower than the line number
    // in an editor.
    const std::string where = "Data line " + std::to_string(i) + " of the given file: " + list;
    if (cells.size() < needed)
    {
      messages.Error(where + " has fewer values than its first line names, please re-check");
      return false;
    }
    SubjectRow row{ cells[identifierColumn], cells[imageColumn], 0 };
    if (!parseLabel(cells[labelColumn], row.label))
    {
      messages.Error(where + " has an atlas label that is not a whole number: '" + cells[labelColumn] +
                     "', please re-check");
      return false;
    }
    all.push_back(row);
  }
  // A missing image drops its subject with a console note instead of stopping the run, but this
  // comes after every line has been parsed, so a malformed line is still an error even if its
  // image is missing.
  for (const SubjectRow& row : all)
  {
    if (orvel::fileExists(row.segmentation))
      rows.push_back(row);
    else
      std::cout << "Image does not exist: " << row.segmentation << "\n";
  }
  if (rows.empty())
  {
    messages.Error("The given data in the .csv file does not exist.");
    return false;
  }
  for (const SubjectRow& row : rows)
    std::cout << row.identifier << row.segmentation << row.label << "\n";
  return true;
}

// The largest region number of the template cut to an integer. Throws
// ImageReadError when it cannot be read.
int regionCount(const std::string& regionTemplate)
{
  using ImageType = PopulationAtlases::ImageType;
  const ImageType::Pointer regions = ReadImage<ImageType>(regionTemplate, ".nii.gz,.nii,.dcm", ",");
  int count = 0;
  itk::ImageRegionConstIterator<ImageType> it(regions, regions->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const float value = it.Get();
    // Casting a float beyond the int range is undefined, so such values become INT_MAX. Values 0,
    // 1 and 2.7 give 2; negative values and NaN never exceed count and are passed over.
    if (value > count)
      count = value >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<int>(value);
  }
  return count;
}
} // namespace

void RunPopulationAtlas(PopulationAtlases& atlases, ApplicationMessages& messages, ImageViewer& viewer,
                        const std::string& subjectList, const std::string& regionTemplate,
                        const std::string& outputFolder)
{
  if (!orvel::isFile(subjectList))
    return messages.Error("Input Batch file passed is not a valid file, please re-check");
  if (!orvel::isFile(regionTemplate))
    return messages.Error("Input Atlas passed is not a valid file, please re-check");
  std::string converted;
  try
  {
    // The list is read from this converted copy, while the messages name the file the user chose.
    converted = orvel::dos2unix(subjectList, outputFolder);
  }
  catch (const std::exception& error)
  {
    return messages.Error(std::string("The subject list could not be copied into the output directory: ") +
                          error.what());
  }
  std::vector<SubjectRow> rows;
  if (!readSubjectList(subjectList, converted, messages, rows))
    return;

  // One atlas per label present: a stray large label adds one atlas, not
  // thousands of empty ones. Labels are numbered densely for the builder.
  std::set<int> present;
  for (const SubjectRow& row : rows)
    if (row.label > 0)
      present.insert(row.label);
  // Labels of 0 or below do not count, so a list holding no others stops here.
  if (present.empty())
    return messages.Error("Please specify atleast one label for the atlases.");
  std::cout << "Number of identified atlases: " << present.size() << "\n";
  std::map<int, int> denseNumber;
  // The size is read before the insertion, so numbers start at 1 and follow ascending labels: 2, 5
  // and 9 become 1, 2 and 3.
  for (int label : present)
    denseNumber.emplace(label, static_cast<int>(denseNumber.size()) + 1);

  int regions = 0;
  try
  {
    regions = regionCount(regionTemplate);
  }
  catch (const ImageReadError& error)
  {
    return messages.Error(std::string("Input Atlas passed could not be read as an image, please re-check. ") +
                          error.what());
  }
  if (regions <= 1)
    return messages.Error("There should be atleast two regions in the atlas file.");
  std::vector<std::string> featureNames;
  // One feature name per region number from 1 to the largest, including numbers that no voxel of
  // the template carries.
  for (int i = 1; i <= regions; ++i)
    featureNames.push_back("Location_" + std::to_string(i));

  std::vector<std::string> identifiers, segmentations;
  std::vector<int> numbers;
  for (const SubjectRow& row : rows)
  {
    identifiers.push_back(row.identifier);
    segmentations.push_back(row.segmentation);
    // 0 lies outside the dense numbers and stands for no atlas. Looking such a label up would
    // throw, as it was never entered in the map.
    numbers.push_back(row.label > 0 ? denseNumber.at(row.label) : 0);
  }
  const std::vector<PopulationAtlases::ImageType::Pointer> maps = atlases.GeneratePopualtionAtlas(
    segmentations, numbers, regionTemplate, static_cast<int>(present.size()), outputFolder);
  // The count is checked too because the loop below advances through the labels once per map and
  // would otherwise run past their end.
  if (!atlases.m_LastErrorMessage.empty() || maps.size() != present.size())
    return messages.Error("Error in calculating statistical atlases for the given set of subjects.");

  auto label = present.begin();
  for (const auto& map : maps)
  {
    // File names use the label from the list minus 1, not the dense number: labels 2, 5 and 9 give
    // AtlasMap_1, AtlasMap_4 and AtlasMap_8. This relies on the maps coming back in ascending
    // label order.
    const std::string path = outputFolder + "/AtlasMap_" + std::to_string(*label++ - 1) + ".nii.gz";
    try
    {
      WriteImageFileOrThrow<PopulationAtlases::ImageType>(map, path);
    }
    catch (const ImageWriteError& error)
    {
      return messages.Error("The atlas could not be written to " + path + ": " + error.Reason());
    }
    // The viewer loads by path, so the map must have been written first.
    viewer.LoadImage(path);
  }
  viewer.LoadImage(regionTemplate);

  itk::VariableSizeMatrix<double> features;
  // Segmentations go in the same order as the identifiers, which name the rows of the table below.
  if (!atlases.CalculateSpatialLocationFeatures(segmentations, regionTemplate, regions, features, outputFolder))
    return messages.Error("Error in calculating location features for the given set of subjects.");
  const std::string featureFile = outputFolder + "/locationfeatures.csv";
  ::remove(featureFile.c_str()); // so an old table is never taken for this run's
  const std::string table = featureMatrixCSVText(features, identifiers, featureNames, featureFile);
  try
  {
    // Checked to the last byte: a table cut short (full disk) is no result.
    SubjectModelSupport::WriteTextFile(featureFile, table);
  }
  catch (const std::runtime_error&)
  {
    ::remove(featureFile.c_str());
    // The atlas maps are already written and loaded at this point; what is missing is the table,
    // whose partial file has just been removed.
    return messages.Error("The location features could not be written to " + featureFile);
  }

  messages.Result("Statistical atlases and spatial location features have been saved at the specified location and "
                  "loaded.");
  viewer.Status("Statistical atlases have been saved at the specified location and loaded.");
}
} // namespace GlioblastomaRuns
