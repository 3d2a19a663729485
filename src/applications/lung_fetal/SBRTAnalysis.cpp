/*
 * Turns a PET image and a nodule mask into one risk per outcome. ReadImages reduces the mask to
 * one label and numbers its connected parts by size; the four feature methods then measure part 1
 * only, and ExtractFeatures joins their results into one vector. GetPredictedRisks checks both
 * model files completely before it calculates: it scales the features by the bounds, multiplies
 * them by the weight rows and puts the result through a Cox formula. The calls must come in that
 * order, since each works on members the one before has filled. Failures of these checks are
 * thrown as SBRTAnalysisError.
 */
#include "SBRTAnalysis.h"

#include "ImageReadError.h"
#include "ImageReading.h"

#include <itkConnectedComponentImageFilter.h>
#include <itkDenseFrequencyContainer2.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkLabelImageToShapeLabelMapFilter.h>
#include <itkLabelImageToStatisticsLabelMapFilter.h>
#include <itkRelabelComponentImageFilter.h>
#include <itkScalarImageToRunLengthFeaturesFilter.h>
#include <itkScalarImageToTextureFeaturesFilter.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

namespace
{
// Grey levels used by both texture families. The bins divide the PET range of component 1, so a
// range of 0 to 16 would give bins 0.5 wide.
constexpr unsigned int textureBins = 32;
// Added to every bound range so that a feature whose bounds are equal still
// gives a number.
constexpr double rangeGuard = 1e-9;

// Rows are counted from 0 in the code and from 1 in messages, so index 2, the first weight row, is
// reported as "row 3".
std::string RowText(std::size_t row)
{
  return "row " + std::to_string(row + 1);
}
} // namespace

// The length of this list is also the number of outcomes GetPredictedRisks demands of the Cox
// file, so a further name here needs two further rows there.
const std::vector<std::string>& SBRTAnalysis::OutcomeNames()
{
  static const std::vector<std::string> names{ "survival", "nodal failure" };
  return names;
}

SBRTAnalysis::SBRTAnalysis(unsigned int labelValue) : m_labelValue(labelValue) {}

void SBRTAnalysis::ReadImages(const std::string& petFile, const std::string& maskFile)
{
  std::cout << "Read images ... " << std::endl;
  try
  {
    m_petImage = ReadImage<ImageType>(petFile);
  }
  catch (const ImageReadError& error)
  {
    throw SBRTAnalysisError("The PET image '" + petFile + "' could not be read. " + error.what());
  }
  ImageType::Pointer mask;
  try
  {
    mask = ReadImage<ImageType>(maskFile);
  }
  catch (const ImageReadError& error)
  {
    throw SBRTAnalysisError("The nodule mask '" + maskFile + "' could not be read. " + error.what());
  }
  // PET and mask voxels are later paired by walking both images in step, which only works when the
  // sizes agree.
  if (mask->GetLargestPossibleRegion().GetSize() != m_petImage->GetLargestPossibleRegion().GetSize())
  {
    throw SBRTAnalysisError("The nodule mask '" + maskFile + "' and the PET image '" + petFile + "' differ in size.");
  }

  // The mask as the label image it is stored as: values outside the label's
  // type count as background.
  m_mask = MaskImageType::New();
  m_mask->CopyInformation(mask);
  m_mask->SetRegions(mask->GetLargestPossibleRegion());
  m_mask->Allocate();
  std::uint64_t labelVoxels = 0;
  {
    itk::ImageRegionConstIterator<ImageType> in(mask, mask->GetLargestPossibleRegion());
    itk::ImageRegionIterator<MaskImageType> out(m_mask, m_mask->GetLargestPossibleRegion());
    for (; !in.IsAtEnd(); ++in, ++out)
    {
      const float value = in.Get();
      // The range is tested before the cast because converting a float that does not fit the
      // integer type is undefined; NaN fails the comparisons and becomes background. The cast
      // drops the fraction, so with label 2 a stored 2.7 still counts as the label.
      const bool isLabel = value >= 0.0F && value < 65536.0F && static_cast<unsigned int>(value) == m_labelValue;
      out.Set(isLabel ? static_cast<MaskImageType::PixelType>(m_labelValue) : 0);
      labelVoxels += isLabel ? 1 : 0;
    }
  }
  // Past this check at least one component exists, which the feature methods rely on when they ask
  // for object 1.
  if (labelVoxels == 0)
  {
    throw SBRTAnalysisError("The nodule mask '" + maskFile + "' holds no voxel of label " +
                            std::to_string(m_labelValue) + ": draw the nodule with label " +
                            std::to_string(m_labelValue) + ".");
  }

  // Voxels connect through their faces only, the filter's default, so parts touching at an edge or
  // a corner stay separate. The relabelling then sorts by size: parts of 40, 900 and 7 voxels
  // become labels 2, 1 and 3.
  auto components = itk::ConnectedComponentImageFilter<MaskImageType, MaskImageType>::New();
  components->SetInput(m_mask);
  auto bySize = itk::RelabelComponentImageFilter<MaskImageType, MaskImageType>::New();
  bySize->SetInput(components->GetOutput());
  bySize->Update();
  m_componentMap = bySize->GetOutput();
  m_componentMap->DisconnectPipeline();

  // The texture filters take their mask in the pixel type of the image they measure, so the
  // component numbers are kept a second time as floats.
  m_componentMapFloat = ImageType::New();
  m_componentMapFloat->CopyInformation(m_componentMap);
  m_componentMapFloat->SetRegions(m_componentMap->GetLargestPossibleRegion());
  m_componentMapFloat->Allocate();
  m_componentMapFloat->FillBuffer(-1.0F);
  itk::ImageRegionConstIterator<MaskImageType> in(m_componentMap, m_componentMap->GetLargestPossibleRegion());
  itk::ImageRegionIterator<ImageType> out(m_componentMapFloat, m_componentMapFloat->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out)
  {
    out.Set(static_cast<float>(in.Get()));
  }
}

// Collects the four families in the fixed order shape (5 values), intensity (7), co-occurrence (8)
// and run length (10). The position in the joined vector is what ties a feature to its column in
// the projection file: index 5, for example, is the PET minimum. Changing the order or the length
// of a family would pair features with the wrong bounds and weights.
void SBRTAnalysis::ExtractFeatures()
{
  std::cout << "Extracting features ..." << std::endl;
  if (!m_componentMap)
  {
    throw SBRTAnalysisError("The images must be read before the features are extracted.");
  }
  m_shapeFeatures.clear();
  m_intensityFeatures.clear();
  m_glcmFeatures.clear();
  m_glrlmFeatures.clear();
  ShapeFeatures();
  IntensityFeatures();
  GLCMFeatures();
  GLRLMFeatures();
  m_features.clear();
  for (const auto* family : { &m_shapeFeatures, &m_intensityFeatures, &m_glcmFeatures, &m_glrlmFeatures })
  {
    for (const float value : *family)
    {
      // Only NaN is replaced; an infinite value passes through to the prediction.
      m_features.push_back(std::isnan(value) ? 0.0F : value);
    }
  }
}

void SBRTAnalysis::ShapeFeatures()
{
  using LabelObject = itk::ShapeLabelObject<unsigned short, 3>;
  auto shapes = itk::LabelImageToShapeLabelMapFilter<MaskImageType, itk::LabelMap<LabelObject>>::New();
  shapes->SetInput(m_componentMap);
  // Roundness is derived from the perimeter, so both features depend on this switch.
  shapes->SetComputePerimeter(true);
  shapes->Update();
  const LabelObject* object = shapes->GetOutput()->GetLabelObject(1);
  m_shapeFeatures = { static_cast<float>(object->GetNumberOfPixels()), static_cast<float>(object->GetElongation()),
                      static_cast<float>(object->GetPerimeter()), static_cast<float>(object->GetRoundness()),
                      static_cast<float>(object->GetFlatness()) };
}

void SBRTAnalysis::IntensityFeatures()
{
  using LabelObject = itk::StatisticsLabelObject<unsigned short, 3>;
  auto statistics =
    itk::LabelImageToStatisticsLabelMapFilter<MaskImageType, ImageType, itk::LabelMap<LabelObject>>::New();
  // The component map says which voxels belong to an object, and the PET image supplies the values
  // measured over them.
  statistics->SetInput(m_componentMap);
  statistics->SetFeatureImage(m_petImage);
  statistics->Update();
  const LabelObject* object = statistics->GetOutput()->GetLabelObject(1);
  m_intensityFeatures = { static_cast<float>(object->GetMinimum()),  static_cast<float>(object->GetMaximum()),
                          static_cast<float>(object->GetMean()),     static_cast<float>(object->GetStandardDeviation()),
                          static_cast<float>(object->GetVariance()), static_cast<float>(object->GetSkewness()),
                          static_cast<float>(object->GetKurtosis()) };
}

// Scans both images in step and keeps the extremes of the voxels labelled 1. Without such a voxel
// the start values would come back reversed, minimum above maximum; ReadImages rules that out by
// refusing a mask without the label.
std::pair<float, float> SBRTAnalysis::ComponentRange() const
{
  float minimum = 1000000.0F;
  float maximum = -1000000.0F;
  itk::ImageRegionConstIterator<ImageType> pet(m_petImage, m_petImage->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<MaskImageType> component(m_componentMap, m_componentMap->GetLargestPossibleRegion());
  for (; !pet.IsAtEnd(); ++pet, ++component)
  {
    if (component.Get() == 1)
    {
      minimum = std::min(minimum, pet.Get());
      maximum = std::max(maximum, pet.Get());
    }
  }
  return { minimum, maximum };
}

// Measures how often pairs of grey levels occur next to each other in component 1. The features
// come back in the order they are requested here, so this list fixes indices 12 to 19 of the
// joined vector.
void SBRTAnalysis::GLCMFeatures()
{
  const auto range = ComponentRange();
  using TextureFilter =
    itk::Statistics::ScalarImageToTextureFeaturesFilter<ImageType, itk::Statistics::DenseFrequencyContainer2>;
  using Feature = itk::Statistics::HistogramToTextureFeaturesFilterEnums::TextureFeature;
  auto requested = TextureFilter::FeatureNameVector::New();
  for (const Feature feature :
       { Feature::Energy, Feature::Entropy, Feature::InverseDifferenceMoment, Feature::Inertia, Feature::ClusterShade,
         Feature::ClusterProminence, Feature::Correlation, Feature::HaralickCorrelation })
  {
    requested->push_back(static_cast<TextureFilter::TextureFeatureName>(feature));
  }
  auto texture = TextureFilter::New();
  texture->SetInput(m_petImage);
  texture->SetMaskImage(m_componentMapFloat);
  // Only voxels whose mask value is exactly 1 take part; the background and the smaller components
  // are left out.
  texture->SetInsidePixelValue(1.0F);
  texture->SetPixelValueMinMax(range.first, range.second);
  texture->SetNumberOfBinsPerAxis(textureBins);
  texture->SetRequestedFeatures(requested);
  // With fast calculations off, the features are worked out for each neighbour direction and then
  // averaged; switched on, a single direction would be used and the values would change.
  texture->SetFastCalculations(false);
  texture->Update();
  const auto means = texture->GetFeatureMeans();
  m_glcmFeatures.assign(means->begin(), means->end());
}

// Uses the same mask, range and bins as the co-occurrence features. No features are requested, so
// the filter's default set of ten applies, which brings the 20 values of the other families to
// FeatureCount.
void SBRTAnalysis::GLRLMFeatures()
{
  const auto range = ComponentRange();
  using RunLengthFilter =
    itk::Statistics::ScalarImageToRunLengthFeaturesFilter<ImageType, itk::Statistics::DenseFrequencyContainer2>;
  auto runLength = RunLengthFilter::New();
  runLength->SetInput(m_petImage);
  runLength->SetMaskImage(m_componentMapFloat);
  runLength->SetInsidePixelValue(1.0F);
  runLength->SetPixelValueMinMax(range.first, range.second);
  runLength->SetNumberOfBinsPerAxis(textureBins);
  runLength->Update();
  const auto means = runLength->GetFeatureMeans();
  m_glrlmFeatures.assign(means->begin(), means->end());
}

std::vector<std::vector<float>> SBRTAnalysis::ReadModelRows(const std::string& file)
{
  std::ifstream in(file);
  if (!in)
  {
    throw SBRTAnalysisError("The model file '" + file + "' could not be opened.");
  }
  std::vector<std::vector<float>> rows;
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream values(line);
    // The model files use a decimal point; the classic locale keeps "0.5" readable when the
    // program's global locale expects a comma.
    values.imbue(std::locale::classic());
    std::vector<float> row;
    float value = 0.0F;
    while (values >> value)
    {
      row.push_back(value);
    }
    // A blank line is kept as an empty row, so it shifts the rows after it and is counted in the
    // size checks.
    rows.push_back(std::move(row));
  }
  // Reaching the end of the file also stops getline; only bad() tells a real read error from that.
  if (in.bad())
  {
    throw SBRTAnalysisError("The model file '" + file + "' could not be read to its end.");
  }
  return rows;
}

void SBRTAnalysis::GetPredictedRisks(const std::string& projectionFile, const std::string& coxFile)
{
  std::cout << "Get predicted risks ..." << std::endl;
  if (m_features.size() != static_cast<std::size_t>(FeatureCount))
  {
    throw SBRTAnalysisError("The features must be extracted before the risks are predicted.");
  }
  const std::vector<std::vector<float>> projection = ReadModelRows(projectionFile);
  const std::vector<std::vector<float>> cox = ReadModelRows(coxFile);

  // This always throws, so the code after a call to it can rely on the condition it checked.
  const auto refuse = [](const std::string& file, const std::string& what)
  { throw SBRTAnalysisError("The model file '" + file + "' does not fit the model: " + what + "."); };
  const auto requireFinite = [&refuse](const std::string& file, const std::vector<std::vector<float>>& rows)
  {
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
      for (const float value : rows[r])
      {
        if (!std::isfinite(value))
        {
          refuse(file, RowText(r) + " holds a number that is not finite");
        }
      }
    }
  };
  requireFinite(projectionFile, projection);
  requireFinite(coxFile, cox);
  if (projection.size() < 3)
  {
    refuse(projectionFile, "it has " + std::to_string(projection.size()) +
                             " rows; it needs the lower bounds, the upper bounds and at least one weight row");
  }
  // Bounds rows may be longer than the features, and the surplus is not read. The weight rows
  // below must match exactly.
  for (std::size_t r = 0; r < 2; ++r)
  {
    if (projection[r].size() < static_cast<std::size_t>(FeatureCount))
    {
      refuse(projectionFile, RowText(r) + " holds " + std::to_string(projection[r].size()) +
                               " bounds, fewer than the " + std::to_string(FeatureCount) + " features");
    }
  }
  // The rows after the two bounds each yield one meta-feature, so a file of 5 rows gives 3.
  const std::size_t metaFeatures = projection.size() - 2;
  for (std::size_t r = 2; r < projection.size(); ++r)
  {
    if (projection[r].size() != static_cast<std::size_t>(FeatureCount))
    {
      refuse(projectionFile, RowText(r) + " holds " + std::to_string(projection[r].size()) +
                               " weights instead of one " + "per feature (" + std::to_string(FeatureCount) + ")");
    }
  }
  // Outcome k owns rows 2k (centres) and 2k + 1 (coefficients). The division drops an odd last
  // row, so 5 rows still count as two outcomes.
  const std::size_t outcomes = cox.size() / 2;
  if (outcomes != OutcomeNames().size())
  {
    refuse(coxFile, "it has " + std::to_string(cox.size()) + " rows; it needs a centre row and a coefficient row " +
                      "for each of the two outcomes (survival, nodal failure)");
  }
  for (std::size_t k = 0; k < outcomes; ++k)
  {
    if (cox[2 * k].size() != metaFeatures)
    {
      refuse(coxFile, RowText(2 * k) + " holds " + std::to_string(cox[2 * k].size()) + " centres instead of one per " +
                        "meta-feature of '" + projectionFile + "' (" + std::to_string(metaFeatures) + ")");
    }
    if (cox[2 * k + 1].size() < metaFeatures)
    {
      refuse(coxFile, RowText(2 * k + 1) + " holds " + std::to_string(cox[2 * k + 1].size()) +
                        " coefficients, fewer than its " + std::to_string(metaFeatures) + " centres");
    }
  }

  // Maps each feature to its place between its bounds: 12 between 10 and 14 gives 2 / 4 = 0.5.
  // Nothing is clipped, so 18 gives 2. The sum with the guard is done in double because a float
  // width such as 4 would swallow it.
  std::vector<float> normalised(static_cast<std::size_t>(FeatureCount));
  for (std::size_t j = 0; j < normalised.size(); ++j)
  {
    const float offset = m_features[j] - projection[0][j];
    const float width = projection[1][j] - projection[0][j];
    normalised[j] = static_cast<float>(static_cast<double>(offset) / (static_cast<double>(width) + rangeGuard));
  }
  std::vector<float> meta(metaFeatures);
  for (std::size_t i = 0; i < metaFeatures; ++i)
  {
    float sum = 0.0F;
    for (std::size_t j = 0; j < normalised.size(); ++j)
    {
      // The offset of 2 skips the lower and upper bounds.
      sum += projection[i + 2][j] * normalised[j];
    }
    meta[i] = sum;
  }
  // Risks are replaced only after every check has passed, so a refused model file leaves the
  // earlier ones in place.
  m_risks.assign(outcomes, 0.0F);
  for (std::size_t k = 0; k < outcomes; ++k)
  {
    const std::vector<float>& centre = cox[2 * k];
    const std::vector<float>& coefficient = cox[2 * k + 1];
    float sum = 0.0F;
    // The loop follows the centres, so surplus coefficients are ignored. With meta-features 0.5
    // and 1, centres 0.3 and 1, and coefficients 2 and 5, the sum is 0.4 and the risk exp(0.4),
    // about 1.49. Meta-features equal to their centres give a risk of 1.
    for (std::size_t j = 0; j < centre.size(); ++j)
    {
      sum += (meta[j] - centre[j]) * coefficient[j];
    }
    m_risks[k] = std::exp(sum);
    std::cout << "Predicted risk (" << OutcomeNames()[k] << "): " << std::to_string(m_risks[k]) << std::endl;
  }
}
