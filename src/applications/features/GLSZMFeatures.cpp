/*
 * Groups the masked voxels into zones, connected sets of voxels that share a grey-value bin,
 * counts the zones by bin and size, and turns the counts into texture features. Update() settles
 * the grey range, walks the mask once to learn the largest zone, then walks it again to fill a
 * matrix of exactly that width before the sums are formed. Both walks must use the same bounds,
 * bin width and offsets, because the first one sizes the matrix that the second one indexes. The
 * offsets have to be set before Update().
 */
#include "GLSZMFeatures.h"

#include "TextureRange.h"

#include "itkImageRegionConstIteratorWithIndex.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{
// Matrix row of a grey value: NaN and infinite quotients (also every value
// when the bin width is 0) fall in row 0; values beyond the range fall in the
// nearest row, so the maximum itself belongs to the top bin and joins its
// zones, as in the co-occurrence family.
int BinOf(float value, double lowerBound, double binWidth, int binCount)
{
  // With a lower bound of 0, a width of 10 and 10 bins, 35 gives bin 3, while 100 gives 10 and is
  // pulled back to row 9.
  const double bin = std::floor((static_cast<double>(value) - lowerBound) / binWidth);
  // Has to come before the clamp: std::min would turn a NaN into the top row, as every comparison
  // with NaN is false.
  if (!std::isfinite(bin))
  {
    return 0;
  }
  return static_cast<int>(std::max(0.0, std::min(static_cast<double>(binCount - 1), bin)));
}
} // namespace

template <class TImage>
void GLSZMFeatures<TImage>::Update()
{
  if (this->m_algorithmDone)
  {
    return;
  }
  this->CheckImageAndMask("GLSZM");
  this->CheckBins("GLSZM");
  if (this->m_offsets.IsNull())
  {
    throw std::invalid_argument("GLSZM features need the neighbourhood offsets.");
  }
  this->m_features.clear();

  // Writes the settled range back into m_minimum and m_maximum, so the bin width below is derived
  // from the final bounds.
  SettleMaskedRange<TImage>(this->m_inputImage, this->m_inputMask, this->m_minimum, this->m_maximum);

  SizeZoneMatrixHolder measuring;
  measuring.lowerBound = this->m_minimum;
  measuring.upperBound = this->m_maximum;
  measuring.binCount = static_cast<int>(this->m_Bins);
  measuring.binWidth = (measuring.upperBound - measuring.lowerBound) / measuring.binCount;
  // Only a starting value: the estimating walk reads neither this size nor the matrix, which is
  // still unallocated here.
  measuring.maximumZoneSize = static_cast<int>(TImage::ImageDimension);
  const int largest = BuildSizeZoneMatrix(true, measuring);

  // Copying the holder carries the same bounds and bin width into the second walk, so it finds the
  // same zones and no size exceeds the column count.
  SizeZoneMatrixHolder counting = measuring;
  counting.maximumZoneSize = largest;
  counting.matrix = Eigen::MatrixXd::Zero(counting.binCount, largest);
  BuildSizeZoneMatrix(false, counting);

  ComputeSizeZoneFeatures(counting);
  this->m_algorithmDone = true;
}

// Flood fill with an explicit stack, so a large zone cannot exhaust the call stack. Returns the
// voxel count of the largest zone, or 0 if no mask voxel is above 0. The image is read at the
// mask's indices, so its buffer must cover the mask's region.
template <class TImage>
int GLSZMFeatures<TImage>::BuildSizeZoneMatrix(bool estimateOnly, SizeZoneMatrixHolder& holder)
{
  constexpr unsigned int D = TImage::ImageDimension;
  using IndexType = typename TImage::IndexType;
  using VisitedImageType = itk::Image<unsigned char, D>;

  const TImage* mask = this->m_inputMask;
  const TImage* image = this->m_inputImage;
  // The mask's region (largest = buffered for every mask a run hands over).
  const auto bounds = mask->GetBufferedRegion();
  // One mark per voxel: a voxel joins exactly one zone.
  auto visited = VisitedImageType::New();
  visited->SetRegions(bounds);
  visited->Allocate();
  visited->FillBuffer(0);

  const auto& offsets = *this->m_offsets;
  std::vector<IndexType> stack;
  int largest = 0;
  itk::ImageRegionConstIteratorWithIndex<TImage> it(mask, mask->GetBufferedRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (!(it.Get() > 0))
    {
      continue;
    }
    const int bin = BinOf(image->GetPixel(it.GetIndex()), holder.lowerBound, holder.binWidth, holder.binCount);
    int count = 0;
    // A seed that already belongs to an earlier zone is dropped at its first pop, which leaves
    // count at 0 and records nothing.
    stack.assign(1, it.GetIndex());
    while (!stack.empty())
    {
      const IndexType q = stack.back();
      stack.pop_back();
      // The bounds test comes first because GetPixel does not check its index. A voxel may be
      // pushed by several neighbours; the visited test on popping counts it once.
      if (!bounds.IsInside(q) || !(mask->GetPixel(q) > 0) || visited->GetPixel(q) != 0 ||
          BinOf(image->GetPixel(q), holder.lowerBound, holder.binWidth, holder.binCount) != bin)
      {
        continue;
      }
      ++count;
      visited->SetPixel(q, 1);
      for (const auto& offset : offsets)
      {
        // Both signs are followed, so the offsets need to hold just one of each opposite pair.
        stack.push_back(q + offset);
        stack.push_back(q - offset);
      }
    }
    if (count > 0)
    {
      largest = std::max(largest, count);
      if (!estimateOnly)
      {
        // Column j holds zones of j + 1 voxels: a zone of 5 goes to column 4.
        const int column = std::min(count, holder.maximumZoneSize) - 1;
        holder.matrix(bin, column) += 1;
      }
    }
  }
  return largest;
}

// Takes one count matrix, with grey levels as rows and zone sizes as columns, both numbered from 1
// so that the divisions by squares are defined. Two single-voxel zones in row 0 and one zone of 3
// in row 1 give 3 zones and 5 voxels, so ZonePercentage is 0.6 and LargeZoneEmphasis is (2 + 9) /
// 3.
template <class TImage>
void GLSZMFeatures<TImage>::ComputeSizeZoneFeatures(const SizeZoneMatrixHolder& holder)
{
  const Eigen::MatrixXd& m = holder.matrix;
  const Eigen::Index rows = m.rows();
  const Eigen::Index columns = m.cols();
  const double zones = m.sum();
  Eigen::MatrixXd p = m / zones;
  p = p.unaryExpr([](double value) { return std::isnan(value) ? 0.0 : value; });
  const Eigen::VectorXd perGreyLevel = m.rowwise().sum();
  const Eigen::RowVectorXd perZoneSize = m.colwise().sum();

  double smallZone = 0, largeZone = 0, lowGrey = 0, highGrey = 0;
  double smallLow = 0, smallHigh = 0, largeLow = 0, largeHigh = 0;
  double greyNonUniformity = 0, sizeNonUniformity = 0, voxels = 0;
  double greyMean = 0, sizeMean = 0, entropy = 0;
  for (Eigen::Index i = 0; i < rows; ++i)
  {
    const double g = static_cast<double>(i) + 1;
    for (Eigen::Index j = 0; j < columns; ++j)
    {
      const double s = static_cast<double>(j) + 1;
      const double count = m(i, j);
      smallLow += count / (g * g) / (s * s);
      smallHigh += count * (g * g) / (s * s);
      largeLow += count * (s * s) / (g * g);
      largeHigh += count * (g * g) * (s * s);
      voxels += count * s;
      greyMean += g * p(i, j);
      sizeMean += s * p(i, j);
      // Empty cells are skipped, as 0 times the logarithm of 0 is NaN. Two cells of 0.5 add 0.5
      // each and give an entropy of 1.
      if (p(i, j) > 0)
      {
        entropy += p(i, j) * std::log(p(i, j)) / (-0.6931471805599453);
      }
    }
  }
  for (Eigen::Index i = 0; i < rows; ++i)
  {
    const double g = static_cast<double>(i) + 1;
    lowGrey += perGreyLevel(i) / (g * g);
    highGrey += perGreyLevel(i) * (g * g);
    greyNonUniformity += perGreyLevel(i) * perGreyLevel(i);
  }
  for (Eigen::Index j = 0; j < columns; ++j)
  {
    const double s = static_cast<double>(j) + 1;
    smallZone += perZoneSize(j) / (s * s);
    largeZone += perZoneSize(j) * (s * s);
    sizeNonUniformity += perZoneSize(j) * perZoneSize(j);
  }
  // The variances need the finished means, hence a second pass over the cells.
  double greyVariance = 0, sizeVariance = 0;
  for (Eigen::Index i = 0; i < rows; ++i)
  {
    for (Eigen::Index j = 0; j < columns; ++j)
    {
      const double g = static_cast<double>(i) + 1 - greyMean;
      const double s = static_cast<double>(j) + 1 - sizeMean;
      greyVariance += g * g * p(i, j);
      sizeVariance += s * s * p(i, j);
    }
  }

  auto& features = this->m_features;
  features["SmallZoneEmphasis"] = smallZone / zones;
  features["LargeZoneEmphasis"] = largeZone / zones;
  features["LowGreyLevelEmphasis"] = lowGrey / zones;
  features["HighGreyLevelEmphasis"] = highGrey / zones;
  features["SmallZoneLowGreyLevelEmphasis"] = smallLow / zones;
  features["SmallZoneHighGreyLevelEmphasis"] = smallHigh / zones;
  features["LargeZoneLowGreyLevelEmphasis"] = largeLow / zones;
  features["LargeZoneHighGreyLevelEmphasis"] = largeHigh / zones;
  features["GreyLevelNonUniformity"] = greyNonUniformity / zones;
  features["GreyLevelNonUniformityNormalized"] = greyNonUniformity / (zones * zones);
  features["ZoneSizeNonUniformity"] = sizeNonUniformity / zones;
  features["ZoneSizeNoneUniformityNormalized"] = sizeNonUniformity / (zones * zones);
  features["ZonePercentage"] = zones / voxels;
  features["GreyLevelMean"] = greyMean;
  features["GreyLevelVariance"] = greyVariance;
  features["ZoneSizeMean"] = sizeMean;
  features["ZoneSizeVariance"] = sizeVariance;
  features["ZoneSizeEntropy"] = entropy;
}

// The template bodies live in this source file, so other sources can link against just these two
// image types.
template class GLSZMFeatures<itk::Image<float, 2>>;
template class GLSZMFeatures<itk::Image<float, 3>>;
