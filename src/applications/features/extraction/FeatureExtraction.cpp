#include "FeatureExtraction.h"

#include "FeatureParameterCheck.h"
#include "FeatureParameterError.h"
#include "FeatureParameterNames.h"
#include "FeatureParameterRange.h"
#include "FeatureWorkError.h"
#include "FeatureResampling.h"
#include "FileSystem.h"
#include "FilterWindowNeeds.h"
#include "NumberText.h"
#include "ParallelWork.h"
#include "Paths.h"
#include "Processes.h"
#include "Text.h"
#include "TextureQuantization.h"

#include "itkImageRegionConstIterator.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace
{
// Whole number at the start of a ROI value text, blanks skipped and trailing
// characters ignored (as std::stoi reads it); refuses a text without one.
int RoiValue(const std::string& text)
{
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin)
  {
    throw std::invalid_argument("The ROI value '" + text + "' is not a whole number.");
  }
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN)
  {
    throw std::out_of_range("The ROI value '" + text + "' is out of range.");
  }
  return static_cast<int>(value);
}

// The split of a list text at "|" or at ",", whichever has more parts ("|"
// on a tie).
std::vector<std::string> SplitList(const std::string& text)
{
  std::vector<std::string> pipeParts = orvel::stringSplit(text, "|");
  std::vector<std::string> commaParts = orvel::stringSplit(text, ",");
  return commaParts.size() > pipeParts.size() ? commaParts : pipeParts;
}

std::string StripTrailingSlash(std::string folder)
{
  while (folder.size() > 1 && folder.back() == '/')
  {
    folder.pop_back();
  }
  return folder;
}

bool IsGeneralFamily(const std::string& familyName)
{
  return familyName == FeatureFamilyName(FeatureFamily::Generic) ||
         familyName == FeatureFamilyName(FeatureFamily::Lattice);
}
} // namespace

template <class TImage>
FeatureExtraction<TImage>::FeatureExtraction()
{
  m_currentLatticePoint.Fill(0);
  m_currentPatchStart.Fill(0);
  m_latticeWindowSize.Fill(0);
}

template <class TImage>
bool FeatureExtraction<TImage>::IsSafeSubjectID(const std::string& subjectID)
{
  return subjectID.find('/') == std::string::npos && subjectID.find('\\') == std::string::npos &&
         subjectID.find("..") == std::string::npos && subjectID.find('\0') == std::string::npos;
}

template <class TImage>
void FeatureExtraction<TImage>::SetSubjectID(const std::string& subjectID)
{
  if (!IsSafeSubjectID(subjectID))
  {
    throw std::invalid_argument("The subject ID '" + subjectID +
                                "' cannot name a file: it must not contain '/', '\\' or '..'.");
  }
  m_subjectID = subjectID;
}

template <class TImage>
void FeatureExtraction<TImage>::ReportSetUpError(const std::string& logLine, const std::string& errorFileMessage,
                                                 bool errorLine)
{
  if (errorLine)
  {
    m_logger.WriteError(logLine);
  }
  else
  {
    m_logger.Write(logLine);
  }
  WriteErrorFile(errorFileMessage);
}

template <class TImage>
void FeatureExtraction<TImage>::SetInputImages(const std::vector<ImagePointer>& images,
                                               const std::vector<std::string>& modalities)
{
  if (images.size() != modalities.size())
  {
    const std::string message = "Number of Images and number of modalities are not same";
    ReportSetUpError(message + "; SubjectID: " + m_subjectID, message, false);
    throw std::invalid_argument(message + " (" + std::to_string(images.size()) + " images, " +
                                std::to_string(modalities.size()) + " modalities)");
  }
  if (&images != &m_inputImages)
  {
    m_inputImages = images;
  }
  m_modality = modalities;
  m_algorithmDone = false;
}

template <class TImage>
void FeatureExtraction<TImage>::SetRequestedFeatures(const ParameterTable& table,
                                                     const std::map<std::string, bool>& enabled)
{
  for (const auto& [familyName, rows] : table)
  {
    if (rows.empty())
    {
      continue;
    }
    const auto flag = enabled.find(familyName);
    const bool isEnabled = flag != enabled.end() && flag->second;
    std::map<std::string, ParameterRow> params;
    for (const ParameterRow& row : rows)
    {
      const auto nameCell = row.find("ParamName");
      const std::string paramName = nameCell == row.end() ? std::string() : nameCell->second;
      ParameterRow columns;
      for (const auto& [column, cell] : row)
      {
        if (column != "ParamName")
        {
          columns[column] = cell;
        }
      }
      params[paramName] = std::move(columns);
    }
    m_Features[familyName] = FamilyEntry(familyName, isEnabled, std::move(params));
  }
  m_warnings.clear();
  m_algorithmDone = false;
}

template <class TImage>
void FeatureExtraction<TImage>::SetSelectedRois(const std::string& values, const std::string& labels)
{
  std::vector<int> roi = m_roi;
  std::vector<std::string> roiLabels = m_roiLabels;
  if (!values.empty() && values != "all")
  {
    for (const std::string& part : SplitList(values))
    {
      roi.push_back(RoiValue(part));
      if (labels.empty())
      {
        roiLabels.push_back(part);
      }
    }
  }
  if (!labels.empty() && labels != "all")
  {
    roiLabels = SplitList(labels);
  }
  if (roi.size() != roiLabels.size())
  {
    const std::string message = "The selected roi and the provided roi labels doesn't match";
    ReportSetUpError(message, message, true);
    throw std::invalid_argument(message + " (" + std::to_string(roi.size()) + " values, " +
                                std::to_string(roiLabels.size()) + " labels)");
  }
  m_roi = std::move(roi);
  m_roiLabels = std::move(roiLabels);
  m_algorithmDone = false;
}

template <class TImage>
void FeatureExtraction<TImage>::SetOutputFilename(const std::string& path)
{
  if (path.empty())
  {
    throw std::invalid_argument("The output file name is empty.");
  }
  if (orvel::isDir(path))
  {
    m_outputFolder = path;
    m_outputFile = StripTrailingSlash(path) + "/results_" + orvel::getCurrentProcessID() + ".csv";
  }
  else if (!orvel::getFilenameExtension(path, false).empty())
  {
    m_outputFile = path;
    m_outputFolder = orvel::getFilenamePath(path, false);
  }
  else
  {
    m_outputFolder = path;
    m_outputFile = StripTrailingSlash(path) + "/results" + orvel::getCurrentProcessID() + ".csv";
  }
  if (!orvel::isDir(m_outputFolder))
  {
    // Parents too: an output path may name a folder several levels deep.
    std::error_code error;
    std::filesystem::create_directories(m_outputFolder, error);
    if (!orvel::isDir(m_outputFolder))
    {
      throw std::runtime_error("The output folder '" + m_outputFolder + "' could not be created.");
    }
  }
}

template <class TImage>
bool FeatureExtraction<TImage>::WriteErrorFile(const std::string& message)
{
  if (m_outputFolder.empty() || !IsSafeSubjectID(m_subjectID))
  {
    return false;
  }
  std::ofstream file(StripTrailingSlash(m_outputFolder) + "/" + m_subjectID + ".error",
                     std::ios::out | std::ios::trunc);
  if (!file)
  {
    return false;
  }
  file << message << '\n';
  return static_cast<bool>(file);
}

template <class TImage>
std::vector<double> FeatureExtraction<TImage>::MaskSpacing() const
{
  std::vector<double> spacing;
  if (m_mask.IsNotNull())
  {
    for (unsigned int i = 0; i < Dimension; ++i)
    {
      spacing.push_back(m_mask->GetSpacing()[i]);
    }
  }
  return spacing;
}

template <class TImage>
void FeatureExtraction<TImage>::ApplyParameter(FeatureParameters& values, const std::string& name,
                                               const std::string& value) const
{
  auto is = [&name](FeatureParameter parameter) { return name == FeatureParameterName(parameter); };
  // Values reach here checked (CheckFeatureParameter): whole numbers and
  // real numbers are the whole text.
  auto integer = [&value]()
  {
    long long number = 0;
    ReadWholeNumber(value, number);
    return static_cast<int>(number);
  };
  auto real = [&value]()
  {
    double number = 0;
    ReadRealNumber(value, number);
    return static_cast<float>(number);
  };

  if (is(FeatureParameter::Dimension))
  {
    values.m_Dimension = Dimension == 2 ? 2 : integer();
  }
  else if (is(FeatureParameter::Axis))
  {
    values.m_Axis = value;
  }
  else if (is(FeatureParameter::Radius))
  {
    values.m_Radius = ParseRadiusValue(value, MaskSpacing());
  }
  else if (is(FeatureParameter::Neighborhood))
  {
    values.m_Neighborhood = integer();
  }
  else if (is(FeatureParameter::Bins))
  {
    values.m_Bins = ParseBinsValue(value);
  }
  else if (is(FeatureParameter::Bins_Min))
  {
    const double minimum = real();
    values.m_Bins_Min = minimum == -666 ? BinsMinimumUnset : static_cast<float>(minimum);
  }
  else if (is(FeatureParameter::Directions))
  {
    if (value.find('|') != std::string::npos)
    {
      values.m_Directions_List = orvel::stringSplit(value, "|");
    }
    else
    {
      values.m_Directions = integer();
    }
  }
  else if (is(FeatureParameter::Offset))
  {
    values.m_Offset = value;
  }
  else if (is(FeatureParameter::Range))
  {
    values.m_Range = real();
  }
  else if (is(FeatureParameter::Window))
  {
    values.m_Window = real();
  }
  else if (is(FeatureParameter::Step))
  {
    values.m_Step = real();
  }
  else if (is(FeatureParameter::Boundary))
  {
    if (value == "FluxNeumann")
    {
      values.m_Boundary_FluxNeumann = true;
    }
    else if (value == "ZeroPadding")
    {
      values.m_Boundary_ZeroPadding = true;
    }
  }
  else if (is(FeatureParameter::PatchBoundary))
  {
    if (value == "ROI")
    {
      values.m_PatchBoundary_ROI = true;
    }
    else if (value == "None")
    {
      values.m_PatchBoundary_ROI = true;
      values.m_PatchBoundary_None = true;
    }
  }
  else if (is(FeatureParameter::FullImage))
  {
    if (value == "1")
    {
      values.m_FullImage = true;
    }
  }
  else if (is(FeatureParameter::FMax))
  {
    values.m_FMax = real();
  }
  else if (is(FeatureParameter::Gamma))
  {
    values.m_Gamma = real();
  }
  else if (is(FeatureParameter::Level))
  {
    values.m_Level = integer();
  }
  else if (is(FeatureParameter::ETA))
  {
    values.m_ETA = real();
  }
  else if (is(FeatureParameter::Epsilon))
  {
    values.m_Epsilon = real();
  }
  else if (is(FeatureParameter::Quantization_Extent))
  {
    values.m_Quantization_Extent = value;
  }
  else if (is(FeatureParameter::Quantization_Type))
  {
    // An unknown word falls back to FixedBinNumber; SetFeatureParam warns.
    bool recognised = false;
    values.m_Quantization_Type = static_cast<int>(QuantizationTypeFromText(value, recognised));
  }
  else if (is(FeatureParameter::Resampling))
  {
    values.m_Resampling = real();
  }
  else if (is(FeatureParameter::ResamplingInterpolator_Image))
  {
    values.m_ResamplingInterpolator_Image = value;
  }
  else if (is(FeatureParameter::ResamplingInterpolator_Mask))
  {
    values.m_ResamplingInterpolator_Mask = value;
  }
  else if (is(FeatureParameter::SliceComputation))
  {
    if (value == "1")
    {
      values.m_SliceComputation = true;
    }
  }
  else if (is(FeatureParameter::NaNHandling))
  {
    if (value == "0")
    {
      values.m_NaNHandling = false;
    }
  }
  else if (is(FeatureParameter::LBPStyle))
  {
    values.m_LBPStyle = integer();
  }
  else if (is(FeatureParameter::Feret))
  {
    // The leading whole number, as stored files have always been read:
    // "1.0" and "1.5" turn it on, "2" and "true" do not.
    if (LeadingInteger(value) == 1)
    {
      values.m_Feret = true;
    }
  }
  // Weight and unknown names carry nothing.
}

template <class TImage>
void FeatureExtraction<TImage>::AddWarning(const std::string& warning, const std::string& consoleLine)
{
  if (std::find(m_warnings.begin(), m_warnings.end(), warning) != m_warnings.end())
  {
    return;
  }
  m_warnings.push_back(warning);
  std::cerr << consoleLine << "\n";
}

template <class TImage>
void FeatureExtraction<TImage>::SetFeatureParam(const std::string& familyName)
{
  const auto family = m_Features.find(familyName);
  if (family == m_Features.end())
  {
    return;
  }
  auto cell = [](const ParameterRow& row, const char* column)
  {
    const auto found = row.find(column);
    return found == row.end() ? std::string() : found->second;
  };
  // Every family starts from the general values; the general families add
  // to them (and are read again harmlessly inside a run's family loop).
  const bool general = IsGeneralFamily(familyName);
  FeatureParameters values = m_generalParameters;
  for (const auto& [paramName, row] : family->second.params)
  {
    const std::string value = orvel::trimWhiteSpace(cell(row, "Value"));
    const std::string type = cell(row, "Type");
    const std::string range = cell(row, "Range");
    try
    {
      CheckFeatureParameter(familyName, paramName, value, type, range, Dimension);
      const std::string note = FlagReadingNote(familyName, paramName, value);
      if (!note.empty())
      {
        AddWarning(note, note);
      }
      if (paramName == FeatureParameterName(FeatureParameter::Quantization_Type))
      {
        bool recognised = false;
        QuantizationTypeFromText(value, recognised);
        if (!recognised)
        {
          AddWarning("The binning type '" + value + "' of 'Quantization_Type' (family '" + familyName +
                       "') is not one of 'FixedBinNumber', 'FixedBinSize', 'Equal'; the features were computed "
                       "with 'FixedBinNumber'.",
                     "Unsupported binning type selected; defaulting to FixedBinNumber.");
        }
      }
      ApplyParameter(values, paramName, value);
      // Offsets of length 0 pair no voxels: every matrix value would be
      // undefined.
      const bool pairFamily =
        familyName == FeatureFamilyName(FeatureFamily::GLCM) || familyName == FeatureFamilyName(FeatureFamily::GLRLM);
      if (pairFamily && paramName == FeatureParameterName(FeatureParameter::Radius) &&
          std::find(values.m_Radius.begin(), values.m_Radius.end(), 0) != values.m_Radius.end())
      {
        throw FeatureParameterError(paramName, value, "A radius of 0 voxels pairs no voxels.");
      }
    }
    catch (const FeatureParameterError& error)
    {
      const FeatureParameterError named(
        error.parameter(), error.value(),
        error.problem() + " Allowed: " + AllowedFeatureParameterValues(familyName, paramName, type, range, Dimension) +
          ".",
        familyName, m_parameterSource);
      ReportSetUpError(named.what(), named.what(), true);
      throw named;
    }
  }
  m_parameters = values;
  if (general)
  {
    m_generalParameters = values;
  }
}

template <class TImage>
void FeatureExtraction<TImage>::CheckParameterTable()
{
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(FeatureFamilyName(family));
    return found != m_Features.end() && found->second.enabled;
  };
  const FeatureParameters parameters = m_parameters;
  const FeatureParameters generalParameters = m_generalParameters;
  auto restore = [&]()
  {
    m_parameters = parameters;
    m_generalParameters = generalParameters;
  };
  FeatureParameters general;
  std::map<FeatureFamily, FeatureParameters> families;
  try
  {
    // The order of a run: the general families, then every family on top.
    for (const FeatureFamily family : { FeatureFamily::Lattice, FeatureFamily::Generic })
    {
      if (enabled(family))
      {
        SetFeatureParam(FeatureFamilyName(family));
      }
    }
    general = m_parameters;
    for (int f = 1; f < static_cast<int>(FeatureFamily::FeatureMax); ++f)
    {
      m_parameters = general;
      SetFeatureParam(FeatureFamilyName(static_cast<FeatureFamily>(f)));
      families[static_cast<FeatureFamily>(f)] = m_parameters;
    }
    CheckResampledGrid(general.m_Resampling);
    CheckWorkBounds(general, families);
  }
  catch (...)
  {
    restore();
    throw;
  }
  restore();
  AddFilterFamilyWarnings(general, families);
}

template <class TImage>
void FeatureExtraction<TImage>::CheckWorkBounds(const FeatureParameters& general,
                                                const std::map<FeatureFamily, FeatureParameters>& families)
{
  m_estimatedMatrixVoxels = 0;
  m_largeWorkNotice.clear();
  if (m_mask.IsNull() || m_mask->GetBufferedRegion().GetNumberOfPixels() == 0)
  {
    return;
  }
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(FeatureFamilyName(family));
    return found != m_Features.end() && found->second.enabled;
  };
  // The selected regions' voxels and boxes on the mask's grid (only values
  // above 0 belong to a region, as the region construction counts them).
  struct Extent
  {
    std::size_t voxels = 0;
    IndexType low, high;
  };
  std::map<int, Extent> regions;
  {
    // Plane by plane on several threads (x fastest within a plane), each
    // plane's extents merged afterwards.
    const auto buffered = m_mask->GetBufferedRegion();
    const float* values = m_mask->GetBufferPointer();
    const std::size_t planes = buffered.GetSize()[Dimension - 1];
    const std::size_t planePixels = buffered.GetNumberOfPixels() / std::max<std::size_t>(1, planes);
    std::vector<std::map<int, Extent>> planeRegions(planes);
    orvel::RunJobs(
      planes,
      [&](std::size_t plane)
      {
        std::map<int, Extent>& found = planeRegions[plane];
        IndexType index = buffered.GetIndex();
        index[Dimension - 1] += static_cast<itk::IndexValueType>(plane);
        int lastLabel = 0;
        Extent* extent = nullptr;
        const float* planeValues = values + plane * planePixels;
        for (std::size_t p = 0; p < planePixels; ++p)
        {
          if (planeValues[p] > 0)
          {
            const int label = static_cast<int>(planeValues[p]);
            if (extent == nullptr || label != lastLabel)
            {
              const bool selected = m_roi.empty() || std::find(m_roi.begin(), m_roi.end(), label) != m_roi.end();
              extent = selected ? &found[label] : nullptr;
              lastLabel = label;
            }
            if (extent != nullptr)
            {
              if (extent->voxels++ == 0)
              {
                extent->low = index;
                extent->high = index;
              }
              for (unsigned int a = 0; a < Dimension; ++a)
              {
                extent->low[a] = std::min(extent->low[a], index[a]);
                extent->high[a] = std::max(extent->high[a], index[a]);
              }
            }
          }
          for (unsigned int a = 0; a + 1 < Dimension; ++a)
          {
            if (++index[a] < buffered.GetIndex()[a] + static_cast<itk::IndexValueType>(buffered.GetSize()[a]))
            {
              break;
            }
            index[a] = buffered.GetIndex()[a];
          }
        }
      },
      orvel::WorkersForVoxels(buffered.GetNumberOfPixels()));
    for (const auto& found : planeRegions)
    {
      for (const auto& [label, extent] : found)
      {
        Extent& whole = regions[label];
        if (whole.voxels == 0)
        {
          whole = extent;
          continue;
        }
        whole.voxels += extent.voxels;
        for (unsigned int a = 0; a < Dimension; ++a)
        {
          whole.low[a] = std::min(whole.low[a], extent.low[a]);
          whole.high[a] = std::max(whole.high[a], extent.high[a]);
        }
      }
    }
  }
  // On the run's grid: resampling scales the voxel counts by the ratio of
  // the voxel volumes and the sides by the ratio of the spacings.
  const ImagePointer grid = RunGrid(general.m_Resampling);
  double volumeRatio = 1;
  std::vector<double> sideRatio(Dimension, 1.0);
  for (unsigned int a = 0; a < Dimension; ++a)
  {
    sideRatio[a] = m_mask->GetSpacing()[a] / grid->GetSpacing()[a];
    volumeRatio *= sideRatio[a];
  }
  const auto lattice = ROIConstruction<TImage>::PlanLattice(grid.GetPointer(), general.m_Window, general.m_Step);
  const bool latticeOn = enabled(FeatureFamily::Lattice) && lattice.enabled;
  // The samples on the run's grid, counted once for the bounds below and the
  // estimate: every selected region's voxels, the largest region's, and a
  // lattice window's.
  double regionVoxels = 0, largestRegion = 0, windowVoxels = 1;
  for (const auto& entry : regions)
  {
    const double voxels = std::floor(static_cast<double>(entry.second.voxels) * volumeRatio);
    regionVoxels += voxels;
    largestRegion = std::max(largestRegion, voxels);
  }
  double largestSample = 0, largestSide = 0;
  std::string sampleWords;
  if (latticeOn)
  {
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      windowVoxels *= 2.0 * lattice.radius[a] + 1;
      largestSide = std::max(largestSide, 2.0 * lattice.radius[a] + 1);
    }
    largestSample = windowVoxels;
    sampleWords = "a lattice window holds " + std::to_string(std::llround(windowVoxels)) + " voxels";
  }
  if (!latticeOn || general.m_FullImage)
  {
    if (largestRegion > largestSample)
    {
      largestSample = largestRegion;
      sampleWords = "the largest region holds " + std::to_string(std::llround(largestRegion)) + " voxels";
    }
    for (const auto& [label, extent] : regions)
    {
      for (unsigned int a = 0; a < Dimension; ++a)
      {
        largestSide =
          std::max(largestSide, std::ceil(static_cast<double>(extent.high[a] - extent.low[a] + 1) * sideRatio[a]));
      }
    }
  }
  if (largestSample < 1)
  {
    return;
  }
  auto refuse =
    [&](FeatureFamily family, FeatureParameter parameter, const std::string& problem, const std::string& allowed)
  {
    std::string value;
    const auto found = m_Features.find(FeatureFamilyName(family));
    if (found != m_Features.end())
    {
      const auto row = found->second.params.find(FeatureParameterName(parameter));
      if (row != found->second.params.end() && row->second.count("Value") != 0)
      {
        value = orvel::trimWhiteSpace(row->second.at("Value"));
      }
    }
    const FeatureParameterError error(FeatureParameterName(parameter), value, problem + " Allowed: " + allowed + ".",
                                      FeatureFamilyName(family), m_parameterSource);
    ReportSetUpError(error.what(), error.what(), true);
    throw error;
  };
  for (const FeatureFamily family : { FeatureFamily::Histogram, FeatureFamily::GLCM, FeatureFamily::GLRLM,
                                      FeatureFamily::GLSZM, FeatureFamily::NGTDM })
  {
    if (!enabled(family))
    {
      continue;
    }
    const FeatureParameters& parameters = families.at(family);
    // With FixedBinSize the Bins value is a bin width, not a count.
    // Up to AlwaysAllowedBins the matrices stay small whatever the sample, so
    // a preset's bin count also runs on a region of a few voxels.
    if (parameters.m_Quantization_Type != static_cast<int>(QuantizationType::FixedBinSize))
    {
      const double most = std::min<double>(std::max<double>(largestSample, AlwaysAllowedBins), MaximumTextureBins);
      for (const int bins : parameters.m_Bins)
      {
        if (bins > most)
        {
          refuse(family, FeatureParameter::Bins,
                 "A bin count of " + std::to_string(bins) + " is more than the voxels of any sample of this run (" +
                   sampleWords + "): the bins beyond them stay empty, and up to " + std::to_string(AlwaysAllowedBins) +
                   " bins are always allowed.",
                 "a whole number from 1 to " + std::to_string(std::llround(most)));
        }
      }
    }
    if (family == FeatureFamily::Histogram)
    {
      continue;
    }
    const long sides = std::max(1L, static_cast<long>(largestSide) - 1);
    for (const int radius : parameters.m_Radius)
    {
      if (radius > sides)
      {
        refuse(family, FeatureParameter::Radius,
               "A radius of " + std::to_string(radius) + " voxels reaches past every sample of this run (the " +
                 "longest side is " + std::to_string(static_cast<long>(largestSide)) +
                 " voxels), so it pairs no "
                 "voxels.",
               "a whole number of voxels from " +
                 std::string(family == FeatureFamily::GLCM || family == FeatureFamily::GLRLM ? "1" : "0") + " to " +
                 std::to_string(sides));
      }
    }
  }
  CheckWorkEstimate(general, families, grid, regionVoxels, latticeOn ? windowVoxels : 0);
}

template <class TImage>
void FeatureExtraction<TImage>::CheckWorkEstimate(const FeatureParameters& general,
                                                  const std::map<FeatureFamily, FeatureParameters>& families,
                                                  const ImagePointer& grid, double regionVoxels, double windowVoxels)
{
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(FeatureFamilyName(family));
    return found != m_Features.end() && found->second.enabled;
  };
  // The voxels the texture matrices of one family value visit: every region
  // voxel once, and on a lattice every window voxel of every point (the
  // points lie a step apart inside the regions).
  const bool latticeOn = windowVoxels > 0;
  double sampleVoxels = 0;
  std::string sampleWords;
  if (latticeOn)
  {
    const auto step = ROIConstruction<TImage>::ComputeLatticeStepVoxels(grid.GetPointer(), general.m_Step);
    double stepVoxels = 1;
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      stepVoxels *= static_cast<double>(step[a]);
    }
    const double points = std::max(1.0, std::ceil(regionVoxels / stepVoxels));
    sampleVoxels += points * windowVoxels;
    sampleWords = "about " + NumberText::CountInWords(points) + " lattice windows of " +
                  NumberText::CountInWords(windowVoxels) + " voxels";
  }
  if (!latticeOn || general.m_FullImage)
  {
    sampleVoxels += regionVoxels;
    sampleWords += (sampleWords.empty() ? "" : " and ") + NumberText::CountInWords(regionVoxels) + " region voxels";
  }
  const double images = static_cast<double>(std::max<std::size_t>(1, m_inputImages.size()));
  double matrices = 0;
  std::string product;
  for (const FeatureFamily family :
       { FeatureFamily::GLCM, FeatureFamily::GLRLM, FeatureFamily::GLSZM, FeatureFamily::NGTDM })
  {
    if (!enabled(family))
    {
      continue;
    }
    const FeatureParameters& parameters = families.at(family);
    const double count = static_cast<double>(parameters.m_Bins.size() * parameters.m_Radius.size());
    matrices += count;
    if (count > 1)
    {
      auto valueOf = [&](FeatureParameter parameter, std::size_t values)
      {
        std::string value;
        const auto found = m_Features.find(FeatureFamilyName(family));
        if (found != m_Features.end())
        {
          const auto row = found->second.params.find(FeatureParameterName(parameter));
          if (row != found->second.params.end() && row->second.count("Value") != 0)
          {
            value = orvel::trimWhiteSpace(row->second.at("Value"));
          }
        }
        return std::string(FeatureParameterName(parameter)) + " '" + value + "' (" + std::to_string(values) +
               (values == 1 ? " value)" : " values)");
      };
      product += std::string(product.empty() ? "" : "; ") + FeatureFamilyName(family) + " " +
                 valueOf(FeatureParameter::Bins, parameters.m_Bins.size()) + " x " +
                 valueOf(FeatureParameter::Radius, parameters.m_Radius.size()) + " = " +
                 std::to_string(std::llround(count)) + " matrices";
    }
  }
  m_estimatedMatrixVoxels = matrices * sampleVoxels * images;
  if (m_estimatedMatrixVoxels <= MaximumMatrixVoxels)
  {
    return;
  }
  m_largeWorkNotice =
    "The parameter" + (m_parameterSource.empty() ? std::string("s") : " file '" + m_parameterSource + "'") + " ask" +
    (m_parameterSource.empty() ? "" : "s") + " for " + NumberText::CountInWords(matrices) +
    " texture matrices per image (" + (product.empty() ? "one per family" : product) + "), each built over the " +
    sampleWords + " of this run, for " + NumberText::CountInWords(images) + (images == 1 ? " image" : " images") +
    ": an estimated " + NumberText::CountInWords(m_estimatedMatrixVoxels) + " matrix voxels, above the " +
    NumberText::CountInWords(MaximumMatrixVoxels) +
    " a run does without asking (the work grows with the product of the value counts). Give fewer values to "
    "the Bins or Radius ranges named, or a smaller region.";
  if (!m_largeWorkAllowed)
  {
    ReportSetUpError(m_largeWorkNotice, m_largeWorkNotice, true);
    throw FeatureWorkError(m_largeWorkNotice, m_estimatedMatrixVoxels, MaximumMatrixVoxels);
  }
}

template <class TImage>
typename FeatureExtraction<TImage>::ImagePointer FeatureExtraction<TImage>::RunGrid(float rate) const
{
  auto grid = TImage::New();
  if (m_mask.IsNull())
  {
    return grid;
  }
  grid->SetOrigin(m_mask->GetOrigin());
  grid->SetDirection(m_mask->GetDirection());
  if (rate > 0)
  {
    grid->SetRegions(ResampledGridRegion<TImage>(m_mask.GetPointer(), rate));
    typename TImage::SpacingType spacing;
    spacing.Fill(rate);
    grid->SetSpacing(spacing);
  }
  else
  {
    grid->SetRegions(m_mask->GetLargestPossibleRegion());
    grid->SetSpacing(m_mask->GetSpacing());
  }
  return grid;
}

template <class TImage>
void FeatureExtraction<TImage>::AddFilterFamilyWarnings(const FeatureParameters& general,
                                                        const std::map<FeatureFamily, FeatureParameters>& families)
{
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(FeatureFamilyName(family));
    return found != m_Features.end() && found->second.enabled;
  };
  std::string requested;
  int count = 0;
  for (const FeatureFamily family :
       { FeatureFamily::FractalDimension, FeatureFamily::GaborWavelets, FeatureFamily::Laws,
         FeatureFamily::EdgeEnhancement, FeatureFamily::PowerSpectrum })
  {
    if (enabled(family))
    {
      requested += (requested.empty() ? "" : ", ") + std::string(FeatureFamilyName(family));
      ++count;
    }
  }
  if (count == 0)
  {
    return;
  }
  const std::string these =
    count > 1 ? "The families " + requested + " compute" : "The family " + requested + " computes";
  if (!enabled(FeatureFamily::Lattice) || general.m_Window == 0)
  {
    AddWarning(these + " on lattice windows only, and this run lays no lattice, so " +
                 (count > 1 ? "none of their" : "none of its") + " features are written. To compute " +
                 (count > 1 ? "them" : "it") +
                 ", tick 'Lattice Computation' and give the Lattice family a Window and a Step in mm "
                 "(Customization -> Advanced ...).",
               "Filter families requested without a lattice: " + requested + ".");
    return;
  }
  const ImagePointer grid = RunGrid(general.m_Resampling);
  if (grid->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
  {
    return;
  }
  const auto setUp = ROIConstruction<TImage>::PlanLattice(grid.GetPointer(), general.m_Window, general.m_Step);
  if (!setUp.enabled)
  {
    double shortest = std::numeric_limits<double>::max();
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      shortest = std::min(shortest, grid->GetSpacing()[a] * (grid->GetLargestPossibleRegion().GetSize()[a] - 1.0));
    }
    AddWarning(these + " on lattice windows only, and the lattice does not fit this image (" +
                 (setUp.problems.empty() ? std::string("no window") : setUp.problems.front()) + "), so " +
                 (count > 1 ? "none of their" : "none of its") +
                 " features are written. Make the Lattice Window and Step smaller than the image's shortest side (" +
                 NumberText::Shortest(shortest) + " mm).",
               "Filter families requested, but the lattice does not fit the image: " + requested + ".");
    return;
  }
  // A family's 2-D window in pixels (in 3-D the plane normal to its Axis),
  // the spacing of its two axes, and the least Window (mm) whose windows
  // hold `need` pixels a side: a window of W mm has 2 round(W / (2 s)) + 1
  // pixels on an axis of spacing s.
  struct Plane
  {
    itk::Size<2> window;
    double spacing[2] = { 0, 0 };
    std::string size;
    double LeastWindow(long need) const
    {
      return (2.0 * static_cast<double>(need / 2) - 1.0) * std::max(spacing[0], spacing[1]) * 1.0001;
    }
  };
  auto planeOf = [&](FeatureFamily family)
  {
    Plane plane;
    const unsigned int normal = Dimension == 2 ? 2u : NormalAxis(families.at(family).m_Axis);
    for (unsigned int a = 0, p = 0; a < Dimension && p < 2; ++a)
    {
      if (a != normal)
      {
        plane.window[p] = 2 * setUp.radius[a] + 1;
        plane.spacing[p] = grid->GetSpacing()[a];
        ++p;
      }
    }
    plane.size = std::to_string(plane.window[0]) + " x " + std::to_string(plane.window[1]);
    return plane;
  };
  if (enabled(FeatureFamily::GaborWavelets))
  {
    const Plane plane = planeOf(FeatureFamily::GaborWavelets);
    for (const int radius : families.at(FeatureFamily::GaborWavelets).m_Radius)
    {
      const long need = GaborWindowNeed(radius);
      if (!WindowFits(plane.window, need))
      {
        const long largest = std::min<long>(plane.window[0], plane.window[1]) - 2;
        AddWarning("GaborWavelets is skipped for radius " + std::to_string(radius) + ": the lattice windows are " +
                     plane.size + " pixels, and it needs at least " + std::to_string(need) + " x " +
                     std::to_string(need) + " pixels (the radius plus 2 a side). Make the Lattice Window at least " +
                     NumberText::Significant(plane.LeastWindow(need), 3) + " mm" +
                     (largest >= 1 ? ", or the GaborWavelets Radius at most " + std::to_string(largest) : "") + ".",
                   "GaborWavelets radius " + std::to_string(radius) + " skipped: windows of " + plane.size +
                     " pixels.");
      }
    }
  }
  if (enabled(FeatureFamily::Laws))
  {
    const Plane plane = planeOf(FeatureFamily::Laws);
    if (!WindowFits(plane.window, LawsWindowNeed))
    {
      AddWarning("Laws is skipped: the lattice windows are " + plane.size +
                   " pixels, and its 5 x 5 kernels need at least " + std::to_string(LawsWindowNeed) + " x " +
                   std::to_string(LawsWindowNeed) + " pixels. Make the Lattice Window at least " +
                   NumberText::Significant(plane.LeastWindow(LawsWindowNeed), 3) + " mm.",
                 "Laws skipped: windows of " + plane.size + " pixels.");
    }
    else if (LawsResponseValues(plane.window) < LawsLeastResponseValues)
    {
      const long values = LawsResponseValues(plane.window);
      AddWarning("Laws computes on windows of " + plane.size + " pixels, which leave " + std::to_string(values) +
                   (values == 1 ? " response value" : " response values") +
                   " per kernel, and its kurtosis needs at least " + std::to_string(LawsLeastResponseValues) +
                   (values == 3 ? " (the kurtosis of 3 values is the constant -7/3 whatever they are)"
                                : " (1 value has no spread)") +
                   ", so every window's Laws statistics but the mean say little. Windows of at least " +
                   std::to_string(LawsLeastSquareWindow) + " x " + std::to_string(LawsLeastSquareWindow) +
                   " pixels leave enough: make the Lattice Window at least " +
                   NumberText::Significant(plane.LeastWindow(LawsLeastSquareWindow), 3) + " mm.",
                 "Laws: windows of " + plane.size + " pixels leave " + std::to_string(values) + " response values.");
    }
  }
  if (enabled(FeatureFamily::PowerSpectrum))
  {
    const Plane plane = planeOf(FeatureFamily::PowerSpectrum);
    if (!WindowFits(plane.window, PowerSpectrumWindowNeed))
    {
      AddWarning("PowerSpectrum computes on windows of " + plane.size + " pixels, whose shorter side gives " +
                   (std::min(plane.window[0], plane.window[1]) / 2 == 1 ? "1 ring" : "no ring") +
                   " of frequencies to fit, and its slope Beta needs at least 2, so every window's Beta is not a "
                   "number. Windows of at least " +
                   std::to_string(PowerSpectrumWindowNeed + 1) + " x " + std::to_string(PowerSpectrumWindowNeed + 1) +
                   " pixels (the lattice's sides are odd) give 2: make the Lattice Window at least " +
                   NumberText::Significant(plane.LeastWindow(PowerSpectrumWindowNeed + 1), 3) + " mm.",
                 "PowerSpectrum: windows of " + plane.size + " pixels give no slope.");
    }
  }
  if (enabled(FeatureFamily::EdgeEnhancement))
  {
    const Plane plane = planeOf(FeatureFamily::EdgeEnhancement);
    const long pixels = static_cast<long>(plane.window[0] * plane.window[1]);
    if (pixels < EdgeEnhancementLeastPixels)
    {
      AddWarning("EdgeEnhancement computes on windows of " + plane.size + " pixels, " + std::to_string(pixels) +
                   " values, and its kurtosis needs at least " + std::to_string(EdgeEnhancementLeastPixels) +
                   ", so its skewness and kurtosis say little. Make the Lattice Window at least " +
                   NumberText::Significant(plane.LeastWindow(3), 3) + " mm (3 x 3 pixels).",
                 "EdgeEnhancement: windows of " + plane.size + " pixels hold " + std::to_string(pixels) + " values.");
    }
  }
}

template <class TImage>
void FeatureExtraction<TImage>::CheckResampledGrid(float spacing)
{
  if (!(spacing > 0) || m_inputImages.empty() || m_inputImages.front().IsNull() || m_mask.IsNull())
  {
    return;
  }
  std::string value = NumberText::Shortest(spacing);
  for (const FeatureFamily family : { FeatureFamily::Generic, FeatureFamily::Lattice })
  {
    const auto found = m_Features.find(FeatureFamilyName(family));
    if (found != m_Features.end())
    {
      const auto row = found->second.params.find(FeatureParameterName(FeatureParameter::Resampling));
      if (row != found->second.params.end() && row->second.count("Value") != 0)
      {
        value = orvel::trimWhiteSpace(row->second.at("Value"));
        break;
      }
    }
  }
  for (const ImagePointer& image : { m_inputImages.front(), m_mask })
  {
    const auto size = image->GetLargestPossibleRegion().GetSize();
    double voxels = 1;
    double volume = 1;
    for (unsigned int a = 0; a < Dimension; ++a)
    {
      const double extent = image->GetSpacing()[a] * static_cast<double>(size[a]);
      const double count = std::round(extent / spacing);
      volume *= extent;
      voxels *= count;
      if (count < 1)
      {
        const FeatureParameterError error(
          FeatureParameterName(FeatureParameter::Resampling), value,
          "A spacing of " + value + " mm leaves no voxel along axis " + std::to_string(a) + " of the image, which is " +
            NumberText::Shortest(extent) + " mm long. Allowed: 0 (keep the image's grid) or a spacing up to " +
            NumberText::Shortest(extent) + " mm.",
          FeatureFamilyName(FeatureFamily::Generic), m_parameterSource);
        ReportSetUpError(error.what(), error.what(), true);
        throw error;
      }
    }
    if (voxels > static_cast<double>(MaximumResampledVoxels))
    {
      const double finest = std::pow(volume / static_cast<double>(MaximumResampledVoxels), 1.0 / Dimension);
      const FeatureParameterError error(
        FeatureParameterName(FeatureParameter::Resampling), value,
        "A spacing of " + value + " mm gives a grid of " + std::to_string(std::llround(voxels)) + " voxels; at most " +
          std::to_string(MaximumResampledVoxels) + " fit in memory. Allowed: 0 (keep the image's grid) or a spacing " +
          "of at least " + NumberText::Significant(finest * 1.001, 3) + " mm.",
        FeatureFamilyName(FeatureFamily::Generic), m_parameterSource);
      ReportSetUpError(error.what(), error.what(), true);
      throw error;
    }
  }
}

template <class TImage>
void FeatureExtraction<TImage>::CheckRequiredParameters()
{
  if (m_parameters.m_Quantization_Type < 0)
  {
    std::cerr << "Histogram binning type needs to be defined in the parameter file, please see default parameter "
                 "file for example.\n";
  }
  if (m_parameters.m_Resampling < 0)
  {
    std::cerr << "Resampling rate needs to be defined in the parameter file (use '0' to disable), please see default "
                 "parameter file for example.\n";
  }
  if (m_parameters.m_Quantization_Extent.empty())
  {
    std::cerr << "Quantization extent needs to be defined in the parameter file, please see default parameter file "
                 "for example.\n";
  }
  for (const std::string* interpolator :
       { &m_parameters.m_ResamplingInterpolator_Image, &m_parameters.m_ResamplingInterpolator_Mask })
  {
    if (interpolator->empty())
    {
      std::cerr << "Image resampling interpolator type needs to be defined in the parameter file, please see default "
                   "parameter file for example.\n";
    }
  }
  // Without the quantisation no texture family can bin grey values: refused.
  const char* const general = FeatureFamilyName(FeatureFamily::Generic);
  if (m_parameters.m_Quantization_Extent.empty())
  {
    const FeatureParameterError error(FeatureParameterName(FeatureParameter::Quantization_Extent), "",
                                      "'Quantization_Extent' needs to be defined under 'Generic'.", general);
    ReportSetUpError(error.what(), error.what(), true);
    throw error;
  }
  if (m_parameters.m_Quantization_Type < 0)
  {
    const FeatureParameterError error(FeatureParameterName(FeatureParameter::Quantization_Type), "",
                                      "'Quantization_Type' needs to be defined under 'Generic'.", general);
    ReportSetUpError(error.what(), error.what(), true);
    throw error;
  }
}

template <class TImage>
void FeatureExtraction<TImage>::CheckMask()
{
  if (m_mask.IsNull())
  {
    const std::string message = "The mask image is not defined or has not been read properly.";
    ReportSetUpError(message, message, true);
    throw std::runtime_error(message);
  }
  itk::ImageRegionConstIterator<TImage> it(m_mask, m_mask->GetBufferedRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (it.Get() != 0)
    {
      return;
    }
  }
  const std::string message = "Mask hasn't been initialized";
  ReportSetUpError(message, message, true);
  throw std::runtime_error(message + ": every voxel of the mask is 0.");
}

template <class TImage>
std::vector<typename FeatureExtraction<TImage>::Entry> FeatureExtraction<TImage>::BuildRoiEntries()
{
  ROIConstruction<TImage>& construction = m_roiConstruction;
  construction.m_mask = m_mask;
  construction.m_algorithmDone = false;
  // The construction writes where the run writes; a console run keeps it on
  // the console rather than in a file nobody is told about.
  const std::string logFile = m_logger.getLoggingFileName();
  if (!logFile.empty())
  {
    construction.m_logger.UseNewFile(logFile);
  }
  construction.m_roi = m_roi;
  construction.m_roiLabels = m_roiLabels;
  construction.m_latticeEnabled = false;
  construction.m_latticeRadius.Fill(0);
  construction.m_output.clear();
  construction.m_latticeStep = m_parameters.m_Step;
  if (m_mask.IsNotNull())
  {
    construction.m_latticeStepVoxels = ROIConstruction<TImage>::ComputeLatticeStepVoxels(m_mask, m_parameters.m_Step);
  }
  construction.m_latticeWindow = m_parameters.m_Window;
  construction.m_patchOnRoi = m_parameters.m_PatchBoundary_ROI;
  construction.m_patchWeighted = m_parameters.m_PatchBoundary_None;
  // A whole region's voxels are read from the mask where they are needed,
  // not listed: a brain-sized region's list is over forty megabytes.
  construction.m_listRegionVoxels = false;

  // The entries are taken over rather than copied: a brain-sized region's
  // voxel list is over a hundred megabytes.
  construction.Update();
  std::vector<Entry> entries = std::move(construction.m_output);
  construction.m_output.clear();
  m_LatticeComputation = construction.m_latticeEnabled;
  for (unsigned int i = 0; i < Dimension; ++i)
  {
    m_latticeWindowSize[i] = 2 * construction.m_latticeRadius[i] + 1;
  }
  return entries;
}

template <class TImage>
std::vector<OffsetVectorPointer<TImage::ImageDimension>> FeatureExtraction<TImage>::GetOffsets(int radius,
                                                                                               int directions)
{
  return GetOffsets(radius, directions, m_parameters);
}

template <class TImage>
std::vector<OffsetVectorPointer<TImage::ImageDimension>>
FeatureExtraction<TImage>::GetOffsets(int radius, int directions, const FeatureParameters& parameters)
{
  itk::Vector<double, Dimension> spacing;
  spacing.Fill(1.0);
  if (m_mask.IsNotNull())
  {
    for (unsigned int i = 0; i < Dimension; ++i)
    {
      spacing[i] = m_mask->GetSpacing()[i];
    }
  }
  bool matched = true;
  auto sets =
    BuildOffsets<Dimension>(radius, directions, parameters.m_Directions_List, m_Radius_Float, spacing, matched);
  if (!matched)
  {
    const std::string message = "Offset provided does not match input image/mask dimension";
    std::cerr << message << "; SubjectID: '" << m_subjectID << "'\n";
    WriteErrorFile(message);
  }
  return sets;
}

template <class TImage>
float FeatureExtraction<TImage>::GetROIDiagonal(const ImagePointer& image, const ImagePointer& mask)
{
  return GetRoiPhysicalDiagonal<TImage>(image.GetPointer(), mask.GetPointer());
}

template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
