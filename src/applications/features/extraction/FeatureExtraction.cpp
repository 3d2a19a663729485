// The set-up of a feature extraction run: subject, images, regions, output
// file and the parameter table read family by family with every value
// checked, the mask and the entries of the region construction.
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
#include "WholeFiles.h"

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
  // strtol sets errno on failure but does not clear it on success, so an earlier error would
  // otherwise be taken for this one.
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  // The end pointer stays at the start if no digits were found. "12abc" passes with 12, "abc" is
  // refused.
  if (end == begin)
  {
    throw std::invalid_argument("The ROI value '" + text + "' is not a whole number.");
  }
  // ERANGE covers values beyond long; the two comparisons are needed where long is wider than int.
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
  // "1,2" stays whole at "|" but gives two parts at ",", so the comma split is returned.
  std::vector<std::string> pipeParts = orvel::stringSplit(text, "|");
  std::vector<std::string> commaParts = orvel::stringSplit(text, ",");
  return commaParts.size() > pipeParts.size() ? commaParts : pipeParts;
}

// Lets callers append "/" and a name without doubling the slash. The root folder "/" itself is
// kept by the size test.
std::string StripTrailingSlash(std::string folder)
{
  while (folder.size() > 1 && folder.back() == '/')
  {
    folder.pop_back();
  }
  return folder;
}

// Families whose values SetFeatureParam also stores in m_generalParameters, from which the other
// families start.
bool IsGeneralFamily(FeatureFamily family)
{
  return family == FeatureFamily::Generic || family == FeatureFamily::Lattice;
}
} // namespace

template <class TImage>
FeatureExtraction<TImage>::FeatureExtraction()
{
  m_currentLatticePoint.Fill(0);
  m_currentPatchStart.Fill(0);
  m_latticeWindowSize.Fill(0);
}

// The ID becomes part of the error file's path in WriteErrorFile. A separator or ".." could lead
// out of the output folder, and a zero character would cut the path short where it is passed on as
// a C string. ".." is refused anywhere, so "a..b" fails too; an empty ID passes.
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

// Leaves a trace in both the log and the subject's error file. It does not throw: callers throw
// their own exception afterwards. errorLine picks between an error line and an ordinary line in
// the log.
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

// Images and modalities are paired by position, so unequal counts are refused before any member
// changes. Success marks earlier results as stale.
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
  // A caller may hand over m_inputImages itself; then there is nothing to copy and only the
  // modalities change.
  if (&images != &m_inputImages)
  {
    m_inputImages = images;
  }
  m_modality = modalities;
  m_algorithmDone = false;
}

// Turns each family's list of rows into a map keyed by ParamName, the form SetFeatureParam reads.
// Of two rows with the same name the later one wins, and a row without a name is stored under the
// empty name. Families missing from the table keep the entry of an earlier call, as m_Features is
// not cleared.
template <class TImage>
void FeatureExtraction<TImage>::SetRequestedFeatures(const ParameterTable& table,
                                                     const std::map<FeatureFamily, bool>& enabled)
{
  for (const auto& [familyName, rows] : table)
  {
    if (rows.empty())
    {
      continue;
    }
    // The table's family names are read into families here; a family the
    // program does not know has nothing to compute and is left out.
    FeatureFamily family = FeatureFamily::FeatureMax;
    if (!FeatureFamilyNamed(familyName, family))
    {
      continue;
    }
    const auto flag = enabled.find(family);
    // A family without a flag counts as disabled, but its rows are still stored and later checked.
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
    m_Features[family] = FamilyEntry(familyName, isEnabled, std::move(params));
  }
  // AddWarning drops texts it has already seen, so the list is emptied to let a new table raise
  // them again.
  m_warnings.clear();
  m_algorithmDone = false;
}

// Values are added to the regions already selected, while given labels replace the whole label
// list. After "1|2" with no labels, the regions are 1 and 2 with labels "1" and "2"; a further
// call with value "3" must therefore give three labels or none. "all" adds no values.
template <class TImage>
void FeatureExtraction<TImage>::SetSelectedRois(const std::string& values, const std::string& labels)
{
  // Copies are changed first, so a bad value or a mismatch leaves the current selection as it was.
  std::vector<int> roi = m_roi;
  std::vector<std::string> roiLabels = m_roiLabels;
  if (!values.empty() && values != "all")
  {
    for (const std::string& part : SplitList(values))
    {
      roi.push_back(RoiValue(part));
      // A value serves as its own label only if the label text is empty. The label text "all" adds
      // nothing here, so a first call with explicit values and "all" ends in the mismatch below.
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

// Accepts an existing folder, a file name with an extension, or the name of a folder still to be
// made. For the two folder forms the results file is named after the process ID, which keeps runs
// in the same folder apart.
template <class TImage>
void FeatureExtraction<TImage>::SetOutputFilename(const std::string& path)
{
  if (path.empty())
  {
    throw std::invalid_argument("The output file name is empty.");
  }
  // Tested before the extension, so an existing folder with a dot in its name, such as "run.1", is
  // not taken for a file.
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
    // This overload reports through the error code instead of throwing. The folder test afterwards
    // decides, so a folder that another process made in the meantime counts as success.
    std::filesystem::create_directories(m_outputFolder, error);
    if (!orvel::isDir(m_outputFolder))
    {
      throw std::runtime_error("The output folder '" + m_outputFolder + "' could not be created.");
    }
  }
}

// Returns false instead of passing on a write failure, so that the error being reported still
// reaches the caller. Nothing is written before an output folder is known.
template <class TImage>
bool FeatureExtraction<TImage>::WriteErrorFile(const std::string& message)
{
  if (m_outputFolder.empty() || !IsSafeSubjectID(m_subjectID))
  {
    return false;
  }
  try
  {
    orvel::writeWholeFile(StripTrailingSlash(m_outputFolder) + "/" + m_subjectID + ".error", message + "\n");
    return true;
  }
  catch (const std::runtime_error&)
  {
    return false;
  }
}

// One entry per axis, or an empty list while no mask is set.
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

// Writes one checked value into the given set and changes no member. Several flags move in one
// direction only: FullImage, SliceComputation and Feret can be turned on and NaNHandling off. A
// family's row therefore cannot undo what the general values have already switched.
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
    // The 2D instantiation ignores the text, as its images cannot have another dimension.
    values.m_Dimension = Dimension == 2 ? 2 : integer();
  }
  else if (is(FeatureParameter::Axis))
  {
    values.m_Axis = FeaturePlaneAxisFromText(value);
  }
  else if (is(FeatureParameter::Radius))
  {
    // The mask's spacing takes part in the reading, so a radius read before the mask is set is
    // parsed with an empty spacing list.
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
    // The comparison is exact even after the passage through float, which holds whole numbers of
    // this size without rounding.
    values.m_Bins_Min = minimum == -666 ? BinsMinimumUnset : static_cast<float>(minimum);
  }
  else if (is(FeatureParameter::Directions))
  {
    // A "|" marks a list, kept as text parts until GetOffsets hands it to BuildOffsets; otherwise
    // the value is a single number.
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
    values.m_Offset = TextureOffsetSelectorFromText(value);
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
      // "None" sets both flags, "ROI" just the first. BuildRoiEntries passes them on separately,
      // as m_patchOnRoi and m_patchWeighted.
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
    values.m_Quantization_Extent = QuantizationExtentFromText(value);
  }
  else if (is(FeatureParameter::Quantization_Type))
  {
    // An unknown word falls back to FixedBinNumber; SetFeatureParam warns.
    bool recognised = false;
    values.m_Quantization_Type = QuantizationTypeFromText(value, recognised);
  }
  else if (is(FeatureParameter::Resampling))
  {
    values.m_Resampling = real();
  }
  else if (is(FeatureParameter::ResamplingInterpolator_Image))
  {
    values.m_ResamplingInterpolator_Image = ResamplingInterpolatorFromText(name, value);
  }
  else if (is(FeatureParameter::ResamplingInterpolator_Mask))
  {
    values.m_ResamplingInterpolator_Mask = ResamplingInterpolatorFromText(name, value);
    // The same text also decides whether the resampled mask is rounded, so the two fields have to
    // be set together.
    values.m_RoundResampledMask = RoundsResampledMask(value);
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

// The same family is read more than once, by CheckParameterTable and again for a computation.
// Comparing with the stored texts prints each warning once per table.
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

// Reads one family on top of the general values and makes the result current. m_parameters is
// assigned after the last row has passed, so a refused value leaves it untouched. A family that is
// not in the table changes nothing, and m_parameters then keeps what it held before.
template <class TImage>
void FeatureExtraction<TImage>::SetFeatureParam(FeatureFamily familyToRead)
{
  const auto family = m_Features.find(familyToRead);
  if (family == m_Features.end())
  {
    return;
  }
  const std::string familyName = FeatureFamilyName(familyToRead);
  // A missing column reads as empty text, which leaves the decision to the check below.
  auto cell = [](const ParameterRow& row, const char* column)
  {
    const auto found = row.find(column);
    return found == row.end() ? std::string() : found->second;
  };
  // Every family starts from the general values; the general families add
  // to them (and are read again harmlessly inside a run's family loop).
  const bool general = IsGeneralFamily(familyToRead);
  // Works on a copy: with a general Range of 1 and a Range of 2 for NGTDM, m_parameters gets 2
  // while m_generalParameters keeps 1.
  FeatureParameters values = m_generalParameters;
  for (const auto& [paramName, row] : family->second.params)
  {
    const std::string value = orvel::trimWhiteSpace(cell(row, "Value"));
    const std::string type = cell(row, "Type");
    const std::string range = cell(row, "Range");
    try
    {
      // Has to come before ApplyParameter, which ignores whether its number readers succeed.
      CheckFeatureParameter(familyName, paramName, value, type, range, Dimension);
      const std::string note = FlagReadingNote(familyName, paramName, value);
      if (!note.empty())
      {
        AddWarning(note, note);
      }
      if (paramName == FeatureParameterName(FeatureParameter::Quantization_Type))
      {
        bool recognised = false;
        // The returned type is not needed here; the call is made to learn whether the word was
        // recognised.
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
      const bool pairFamily = familyToRead == FeatureFamily::GLCM || familyToRead == FeatureFamily::GLRLM;
      if (pairFamily && paramName == FeatureParameterName(FeatureParameter::Radius) &&
          std::find(values.m_Radius.begin(), values.m_Radius.end(), 0) != values.m_Radius.end())
      {
        throw FeatureParameterError(paramName, value, "A radius of 0 voxels pairs no voxels.");
      }
    }
    catch (const FeatureParameterError& error)
    {
      // The inner error knows just the parameter, the value and the problem. It is rebuilt with
      // the allowed values, the family, the source and the table line, so that the log, the error
      // file and the exception carry the same text.
      const FeatureParameterError named(
        error.parameter(), error.value(),
        error.problem() + " Allowed: " + AllowedFeatureParameterValues(familyName, paramName, type, range, Dimension) +
          ".",
        familyName, m_parameterSource, ParameterLine(familyName, paramName));
      ReportSetUpError(named.what(), named.what(), true);
      throw named;
    }
  }
  m_parameters = values;
  // A general family's values become the base for every family read after it, so Generic, read
  // after Lattice, keeps Lattice's values where it has no row of its own.
  if (general)
  {
    m_generalParameters = values;
  }
}

// A trial reading of the whole table before any computation, so that a bad value or an excessive
// amount of work is refused early. The parameter members are put back on success and on failure
// alike; warnings raised on the way remain.
template <class TImage>
void FeatureExtraction<TImage>::CheckParameterTable()
{
  auto enabled = [this](FeatureFamily family)
  {
    const auto found = m_Features.find(family);
    return found != m_Features.end() && found->second.enabled;
  };
  const FeatureParameters parameters = m_parameters;
  const FeatureParameters generalParameters = m_generalParameters;
  // Both members are restored because SetFeatureParam writes the general set as well when it reads
  // a general family.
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
        SetFeatureParam(family);
      }
    }
    general = m_parameters;
    for (int f = 1; f < static_cast<int>(FeatureFamily::FeatureMax); ++f)
    {
      // SetFeatureParam returns early for a family without an entry. Without this reset, such a
      // family would be recorded with the values of the one before it.
      m_parameters = general;
      // The enabled flag is not consulted, so a wrong value is refused even in a family that is
      // switched off.
      SetFeatureParam(static_cast<FeatureFamily>(f));
      families[static_cast<FeatureFamily>(f)] = m_parameters;
    }
    CheckResampledGrid(general.m_Resampling);
    CheckWorkBounds(general, families);
  }
  catch (...)
  {
    // Restores first and then rethrows the same exception, so callers still see its original type.
    restore();
    throw;
  }
  restore();
  AddFilterFamilyWarnings(general, families);
}

// Works on m_parameters, so the general families must have been read before. All missing settings
// are printed first, which shows the user the full list in one run; after that, a missing
// quantisation extent or type ends the set-up, while the other gaps only leave their message.
template <class TImage>
void FeatureExtraction<TImage>::CheckRequiredParameters()
{
  if (m_parameters.m_Quantization_Type == QuantizationType::Unset)
  {
    std::cerr << "Histogram binning type needs to be defined in the parameter file, please see default parameter "
                 "file for example.\n";
  }
  // A negative rate stands for a missing one, since 0 is a valid setting that turns resampling
  // off.
  if (m_parameters.m_Resampling < 0)
  {
    std::cerr << "Resampling rate needs to be defined in the parameter file (use '0' to disable), please see default "
                 "parameter file for example.\n";
  }
  if (m_parameters.m_Quantization_Extent == QuantizationExtent::Unset)
  {
    std::cerr << "Quantization extent needs to be defined in the parameter file, please see default parameter file "
                 "for example.\n";
  }
  // Image and mask interpolators are tested in turn, so the message appears twice if both are
  // missing.
  for (const ResamplingInterpolator interpolator :
       { m_parameters.m_ResamplingInterpolator_Image, m_parameters.m_ResamplingInterpolator_Mask })
  {
    if (interpolator == ResamplingInterpolator::Unset)
    {
      std::cerr << "Image resampling interpolator type needs to be defined in the parameter file, please see default "
                   "parameter file for example.\n";
    }
  }
  // Without the quantisation no texture family can bin grey values: refused.
  const char* const general = FeatureFamilyName(FeatureFamily::Generic);
  // The extent is tested before the type, so with both missing the error file and the exception
  // name the extent.
  if (m_parameters.m_Quantization_Extent == QuantizationExtent::Unset)
  {
    const FeatureParameterError error(FeatureParameterName(FeatureParameter::Quantization_Extent), "",
                                      "'Quantization_Extent' needs to be defined under 'Generic'.", general);
    ReportSetUpError(error.what(), error.what(), true);
    throw error;
  }
  if (m_parameters.m_Quantization_Type == QuantizationType::Unset)
  {
    const FeatureParameterError error(FeatureParameterName(FeatureParameter::Quantization_Type), "",
                                      "'Quantization_Type' needs to be defined under 'Generic'.", general);
    ReportSetUpError(error.what(), error.what(), true);
    throw error;
  }
}

// Requires a mask with at least one voxel other than 0 and stops at the first one found. Just an
// all-zero mask costs a full pass, and it is refused because no region could be built from it.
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

// Hands the current mask, regions and lattice parameters to the construction member, runs it and
// takes over its entries. Two results flow back into this object: whether the lattice is in use
// and the window size. The parameters must have been read before, as step, window and patch
// settings come from m_parameters.
template <class TImage>
std::vector<typename FeatureExtraction<TImage>::Entry> FeatureExtraction<TImage>::BuildRoiEntries()
{
  ROIConstruction<TImage>& construction = m_roiConstruction;
  construction.m_mask = m_mask;
  // The construction object is kept between calls, so its done flag is cleared to make Update()
  // work again with the new settings.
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
  // Reset because flag and radius are read back after Update(); values from an earlier call must
  // not pass for results of this one.
  construction.m_latticeEnabled = false;
  construction.m_latticeRadius.Fill(0);
  construction.m_output.clear();
  construction.m_latticeStep = m_parameters.m_Step;
  if (m_mask.IsNotNull())
  {
    // The step in voxels depends on the mask, so it is computed only when there is one.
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
  // A moved-from vector is valid but its content is unspecified; clearing it makes it certain that
  // no entries stay behind.
  construction.m_output.clear();
  m_LatticeComputation = construction.m_latticeEnabled;
  for (unsigned int i = 0; i < Dimension; ++i)
  {
    // A radius counts the voxels on one side of the centre, so a radius of 2 gives a window of 5.
    m_latticeWindowSize[i] = 2 * construction.m_latticeRadius[i] + 1;
  }
  return entries;
}

// Uses the parameters of the family read last. The overload below takes them as an argument, for a
// set that is not the current one.
template <class TImage>
std::vector<OffsetVectorPointer<TImage::ImageDimension>> FeatureExtraction<TImage>::GetOffsets(int radius,
                                                                                               int directions)
{
  return GetOffsets(radius, directions, m_parameters);
}

// Builds the direction offsets from the given direction list, m_Radius_Float and the mask's
// spacing. A direction list that does not fit the image dimension is reported on the console and
// in the error file but does not throw, so the caller still receives the sets that BuildOffsets
// returned.
template <class TImage>
std::vector<OffsetVectorPointer<TImage::ImageDimension>>
FeatureExtraction<TImage>::GetOffsets(int radius, int directions, const FeatureParameters& parameters)
{
  itk::Vector<double, Dimension> spacing;
  // Without a mask every axis counts as 1 unit per voxel.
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

// The member definitions live in this source file, so other sources can link against just these
// two image types.
template class FeatureExtraction<itk::Image<float, 2>>;
template class FeatureExtraction<itk::Image<float, 3>>;
