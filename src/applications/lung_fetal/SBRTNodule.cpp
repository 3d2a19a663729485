/*
 * Separates a nodule from the rest of a searched region in a PET/CT pair by spreading seed labels
 * over a graph of voxels. ReadImages blanks both images outside the chosen mask label and numbers
 * the voxels inside it as graph nodes; the later steps share those images, that numbering and the
 * seed image. Seeds come from GenerateSeeds or ReadSeeds, PerformSegmentation links neighbouring
 * nodes by similarity and spreads the seeds along the links, and WriteLabel saves the result. The
 * steps must run in that order, and calling one too early throws SBRTNoduleError. Output labels
 * are 1 for nodule, 2 for the rest of the region, 3 for other positive mask values and 0
 * elsewhere.
 */
#include "SBRTNodule.h"

#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"

#include <itkBinaryContourImageFilter.h>
#include <itkBinaryDilateImageFilter.h>
#include <itkBinaryThresholdImageFilter.h>
#include <itkConnectedComponentImageFilter.h>
#include <itkFlatStructuringElement.h>
#include <itkMedianImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <utility>

namespace
{
void Progress(const std::string& line)
{
  // std::endl flushes, so the line shows before the long step it announces has finished.
  std::cout << line << std::endl;
}

// A new image with the reference's regions, spacing, origin and direction,
// every voxel set to the value.
template <class TImage, class TReference>
typename TImage::Pointer NewImageLike(const TReference* reference, typename TImage::PixelType value)
{
  auto image = TImage::New();
  // CopyInformation brings the geometry but not the buffered region that Allocate sizes the memory
  // by, so SetRegions has to come before Allocate.
  image->CopyInformation(reference);
  image->SetRegions(reference->GetLargestPossibleRegion());
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

// Serves as the length of the pixel buffer in the flat loops over voxels.
template <class TImage>
std::size_t VoxelCount(const TImage* image)
{
  return static_cast<std::size_t>(image->GetLargestPossibleRegion().GetNumberOfPixels());
}

std::string SizeText(const itk::Size<3>& size)
{
  std::ostringstream text;
  text << size[0] << " x " << size[1] << " x " << size[2];
  return text.str();
}

// Equal counts on each axis let one flat voxel number address the same grid position in two
// buffers; the loops rely on this and do no range check of their own. Only the size is compared,
// not spacing, origin or direction.
void RequireSize(const itk::Size<3>& size, const itk::Size<3>& expected, const std::string& what,
                 const std::string& file)
{
  if (size != expected)
  {
    throw SBRTNoduleError("The " + what + " '" + file + "' has " + SizeText(size) + " voxels; the PET image has " +
                          SizeText(expected) + ".");
  }
}

std::string ValueText(double value)
{
  std::ostringstream text;
  // The classic locale keeps the decimal point a point whatever the global locale is, so 2.5 never
  // prints as 2,5.
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}
} // namespace

SBRTNodule::SBRTNodule() = default;

// The weights multiply the PET and CT similarity terms of every edge. Scaling both by the same
// positive factor changes nothing but rounding, because the edge weights are later normalised by
// their row sums; the ratio of the two is what counts.
void SBRTNodule::SetChannelWeights(float pet, float ct)
{
  m_channelWeights = { { pet, ct } };
}

// Stored unchecked; ReadImages rejects values below 1. The value takes effect when the images are
// read, since the nodes are numbered there.
void SBRTNodule::SetLabelValue(int labelValue)
{
  m_labelValue = labelValue;
}

void SBRTNodule::SetSeedThresholdDivisor(float divisor)
{
  // Written as a negated comparison so that NaN is refused too. An infinite divisor would give a
  // threshold of 0 and let the blanked voxels outside the region count as hot.
  if (!(divisor > 0.0F) || !std::isfinite(divisor))
  {
    throw SBRTNoduleError("The hot-spot threshold divisor must be a positive number, not " + ValueText(divisor) + ".");
  }
  m_seedThresholdDivisor = divisor;
}

// The radius is in voxels on each axis: 1 takes the median of a 3 x 3 x 3 window of 27 values, 0
// turns the filter off.
void SBRTNodule::SetMedianRadius(int radius)
{
  if (radius < 0)
  {
    throw SBRTNoduleError("The median radius must not be negative.");
  }
  m_medianRadius = radius;
}

// With 0 or less the propagation loop does not run and the label vectors stay equal to the seeds,
// so just the nodule seeds end up as nodule.
void SBRTNodule::SetIterations(int iterations)
{
  m_iterations = iterations;
}

// File name endings are appended directly: the prefix "out/a" gives "out/a_seeds.nii.gz" and
// "out/a_segmentation.nii.gz".
void SBRTNodule::SetOutputPrefix(const std::string& prefix)
{
  m_outputPrefix = prefix;
}

// Expects the PET file first and the CT file second; further names are ignored. An unreadable PET
// or CT file gives the return value 1 with the reason in m_readError, while an unreadable mask, a
// size mismatch or an empty region throws. Returns 0 on success.
int SBRTNodule::ReadImages(const std::vector<std::string>& fileNames, const std::string& maskFileName)
{
  Progress("Read images ... ");
  if (fileNames.size() < 2)
  {
    throw SBRTNoduleError("The nodule segmentation needs a PET and a CT image.");
  }
  if (m_labelValue < 1)
  {
    // 0 marks the voxels outside every drawn region: the whole image, air
    // included, would become the graph.
    throw SBRTNoduleError("The label value of the searched region must be 1 or more, not " +
                          std::to_string(m_labelValue) + ".");
  }
  // Results of an earlier run are dropped only after the arguments have passed, and before any
  // file is read, so a failed read cannot leave old seeds or labels beside new images. The node
  // count must restart at 0 because the numbering below increments it.
  m_images.clear();
  m_nodeIndex = nullptr;
  m_seedImage = nullptr;
  m_uptakeImage = nullptr;
  m_labelImage = nullptr;
  m_numberOfNodes = 0;
  m_readError.clear();

  ImageType::Pointer mask;
  try
  {
    mask = ReadImage<ImageType>(maskFileName);
  }
  catch (const ImageReadError& error)
  {
    throw SBRTNoduleError("The mask '" + maskFileName + "' could not be read. " + error.what());
  }
  for (std::size_t input = 0; input < 2; ++input)
  {
    ImageType::Pointer image;
    try
    {
      image = ReadImage<ImageType>(fileNames[input]);
    }
    catch (const ImageReadError& error)
    {
      m_readError = std::string("The ") + (input == 0 ? "PET" : "CT") + " image '" + fileNames[input] +
                    "' could not be read. " + error.what();
      // Dropping a PET image that was already read makes RequireImages refuse the later steps.
      m_images.clear();
      return 1;
    }
    if (input == 1)
    {
      RequireSize(image->GetLargestPossibleRegion().GetSize(), m_images[0]->GetLargestPossibleRegion().GetSize(),
                  "CT image", fileNames[input]);
    }
    ImageType::Pointer filtered = image;
    // The median runs before the region is cut out, so voxels near the region's edge are filtered
    // with their real neighbours and not with the zeros written below.
    if (m_medianRadius > 0)
    {
      auto median = itk::MedianImageFilter<ImageType, ImageType>::New();
      median->SetInput(image);
      ImageType::SizeType radius;
      radius.Fill(static_cast<itk::SizeValueType>(m_medianRadius));
      median->SetRadius(radius);
      median->Update();
      filtered = median->GetOutput();
      // Detached from the filter because the image outlives it and its voxels are overwritten by
      // hand below.
      filtered->DisconnectPipeline();
    }
    m_images.push_back(filtered);
  }
  const ImageType* reference = m_images[0];
  RequireSize(mask->GetLargestPossibleRegion().GetSize(), reference->GetLargestPossibleRegion().GetSize(), "mask",
              maskFileName);

  const std::size_t voxels = VoxelCount(reference);
  const float* maskValues = mask->GetBufferPointer();
  const float label = static_cast<float>(m_labelValue);
  // Blanking to 0 keeps uptake outside the region from setting the PET maximum or forming a hot
  // spot in GenerateSeeds. The mask value must equal the label exactly.
  for (const ImageType::Pointer& image : m_images)
  {
    float* values = image->GetBufferPointer();
    for (std::size_t v = 0; v < voxels; ++v)
    {
      if (maskValues[v] != label)
      {
        values[v] = 0.0F;
      }
    }
  }

  // Node numbers run from 1 in scan order, so 0 can stand for voxels outside the mask and -1 for
  // voxels with another positive mask value. With label 2, the mask values 0, 2, 3, 2 become 0, 1,
  // -1, 2.
  m_nodeIndex = NewImageLike<NodeIndexImageType>(reference, 0);
  std::int64_t* nodes = m_nodeIndex->GetBufferPointer();
  for (std::size_t v = 0; v < voxels; ++v)
  {
    if (maskValues[v] == label)
    {
      nodes[v] = ++m_numberOfNodes;
    }
    else if (maskValues[v] > 0.0F)
    {
      nodes[v] = -1;
    }
  }
  if (m_numberOfNodes == 0)
  {
    throw SBRTNoduleError("The mask holds no voxel of the label value " + std::to_string(m_labelValue) +
                          ", the region in which the nodule is searched. Choose the label that marks the lung "
                          "fields in the mask (2 after the lung field segmentation).");
  }
  const auto spacing = reference->GetSpacing();
  m_spacing = { { spacing[0], spacing[1], spacing[2] } };
  return 0;
}

// The node index is created after all size checks, so testing it as well as the two images also
// catches a read that stopped at a mask of the wrong size.
void SBRTNodule::RequireImages(const char* operation) const
{
  if (m_images.size() != 2 || !m_nodeIndex)
  {
    throw SBRTNoduleError(std::string(operation) + " needs the images read first.");
  }
}

// Places both kinds of seed from the PET image alone. Voxels near the maximum are grouped into hot
// spots, the rim of each enlarged sizeable hot spot becomes background seeds, and its brightest
// voxels become nodule seeds. The seed image is used as scratch space on the way, so the order of
// the loops matters.
void SBRTNodule::GenerateSeeds()
{
  Progress("Generate seeds...");
  RequireImages("Seed generation");
  // An empty file name marks the seeds as generated, which selects the wording in
  // RequireBothSeedLabels.
  m_seedFile.clear();
  const ImageType* pet = m_images[0];
  const std::size_t voxels = VoxelCount(pet);
  // Both images are created before the early return below, so a region without uptake yields an
  // empty seed image and not a missing one.
  m_seedImage = NewImageLike<ImageType>(pet, 0.0F);
  m_uptakeImage = NewImageLike<LabelImageType>(pet, 0);

  auto range = itk::MinimumMaximumImageCalculator<ImageType>::New();
  range->SetImage(pet);
  range->ComputeMaximum();
  const float largest = range->GetMaximum();
  if (!(largest > 0.0F))
  {
    // No hot spot: without a positive PET value in the region there is
    // nothing to seed (a negative largest value would even make the window
    // empty).
    return;
  }
  auto window = itk::BinaryThresholdImageFilter<ImageType, LabelImageType>::New();
  window->SetInput(pet);
  // The window is relative to the maximum: with a largest value of 12 and a divisor of 3 it takes
  // in the values from 4 to 12.
  window->SetLowerThreshold(largest / m_seedThresholdDivisor);
  window->SetUpperThreshold(largest);
  window->SetInsideValue(1);
  window->SetOutsideValue(0);
  window->Update();
  m_uptakeImage = window->GetOutput();
  m_uptakeImage->DisconnectPipeline();

  // Face-connected hot spots, labelled 1 ... K.
  auto components = itk::ConnectedComponentImageFilter<LabelImageType, LabelImageType>::New();
  components->SetInput(m_uptakeImage);
  components->SetFullyConnected(false);
  components->Update();
  const int* component = components->GetOutput()->GetBufferPointer();
  const std::size_t count = static_cast<std::size_t>(components->GetObjectCount());

  const float* petValues = pet->GetBufferPointer();
  // One list of PET values per hot spot, indexed by its label; entry 0 stays empty because 0 is
  // the background of the labelling.
  std::vector<std::vector<float>> values(count + 1);
  for (std::size_t v = 0; v < voxels; ++v)
  {
    if (component[v] > 0)
    {
      values[static_cast<std::size_t>(component[v])].push_back(petValues[v]);
    }
  }
  const auto sizeable = [&values](int c) { return static_cast<std::int64_t>(values[c].size()) >= SmallestHotSpot; };

  // The sizeable hot spots, grown by the ball and cut at voxels without a
  // positive mask value; their border becomes the background seeds.
  float* seeds = m_seedImage->GetBufferPointer();
  for (std::size_t v = 0; v < voxels; ++v)
  {
    // For now the seed image holds the mask of the sizeable hot spots, as input for the dilation;
    // the real seeds replace it below.
    seeds[v] = component[v] > 0 && sizeable(component[v]) ? 1.0F : 0.0F;
  }
  using Ball = itk::FlatStructuringElement<3>;
  Ball::RadiusType radius;
  radius.Fill(BackgroundSeedDistance);
  auto dilate = itk::BinaryDilateImageFilter<ImageType, ImageType, Ball>::New();
  dilate->SetInput(m_seedImage);
  dilate->SetKernel(Ball::Ball(radius));
  dilate->SetForegroundValue(1.0F);
  dilate->SetBackgroundValue(0.0F);
  dilate->Update();
  ImageType::Pointer grown = dilate->GetOutput();
  // Detached, as the buffer is edited by hand before the contour filter reads it.
  grown->DisconnectPipeline();
  float* grownValues = grown->GetBufferPointer();
  const std::int64_t* nodes = m_nodeIndex->GetBufferPointer();
  // The cut moves the rim inwards where a hot spot lies close to the mask's edge. Voxels with
  // another positive mask value are kept, so part of the rim may fall there; such seeds have no
  // node and do not take part in the segmentation.
  for (std::size_t v = 0; v < voxels; ++v)
  {
    if (nodes[v] == 0)
    {
      grownValues[v] = 0.0F;
    }
  }
  auto contour = itk::BinaryContourImageFilter<ImageType, ImageType>::New();
  contour->SetInput(grown);
  contour->SetFullyConnected(false);
  contour->SetForegroundValue(1.0F);
  contour->SetBackgroundValue(0.0F);
  contour->Update();
  const float* border = contour->GetOutput()->GetBufferPointer();
  for (std::size_t v = 0; v < voxels; ++v)
  {
    // This overwrites the hot-spot mask, which the dilation has already consumed, so every voxel
    // off the rim restarts at 0.
    seeds[v] = border[v] == 1.0F ? BackgroundSeed : 0.0F;
  }

  // The brightest part of each sizeable hot spot: values from the one at
  // position floor(n * SeedQuantile) of its ascending values up.
  std::vector<float> thresholds(count + 1, 0.0F);
  for (std::size_t c = 1; c <= count; ++c)
  {
    std::vector<float>& list = values[c];
    if (list.empty())
    {
      continue;
    }
    std::sort(list.begin(), list.end());
    const auto position = static_cast<std::size_t>(std::floor(static_cast<double>(list.size()) * SeedQuantile));
    // The position is capped at the last index, which keeps it in range even if the product
    // reaches the list's length.
    thresholds[c] = list[std::min(position, list.size() - 1)];
  }
  for (std::size_t v = 0; v < voxels; ++v)
  {
    const int c = component[v];
    // Background seeds win: where the mask's edge cuts a hot spot, the rim runs through the hot
    // spot itself, and those voxels stay background however bright they are. Values equal to the
    // threshold count as nodule, so ties can seed more voxels than the quantile alone suggests.
    if (c > 0 && sizeable(c) && seeds[v] == 0.0F && petValues[v] >= thresholds[static_cast<std::size_t>(c)])
    {
      seeds[v] = NoduleSeed;
    }
  }
}

// Takes the place of GenerateSeeds. The current seeds are replaced only after the size and every
// value have passed, so a rejected file leaves them as they were.
void SBRTNodule::ReadSeeds(const std::string& fileName)
{
  Progress("Read seeds...");
  RequireImages("Reading the seeds");
  ImageType::Pointer seeds;
  try
  {
    seeds = ReadImage<ImageType>(fileName);
  }
  catch (const ImageReadError& error)
  {
    throw SBRTNoduleError("The seed image '" + fileName + "' could not be read. " + error.what());
  }
  RequireSize(seeds->GetLargestPossibleRegion().GetSize(), m_images[0]->GetLargestPossibleRegion().GetSize(),
              "seed image", fileName);
  const float* values = seeds->GetBufferPointer();
  const std::size_t voxels = VoxelCount(seeds.GetPointer());
  for (std::size_t v = 0; v < voxels; ++v)
  {
    // The exact comparisons also refuse NaN and fractions such as 1.5, which the later casts to
    // int would otherwise turn into a label.
    if (values[v] != 0.0F && values[v] != BackgroundSeed && values[v] != NoduleSeed)
    {
      throw SBRTNoduleError("The seed image '" + fileName + "' holds the value " + ValueText(values[v]) +
                            "; a seed image holds 0 (no seed), 1 (background) and 2 (nodule) only.");
    }
  }
  m_seedImage = seeds;
  m_seedFile = fileName;
}

// Counts only seeds on graph nodes, because others have no effect on the result. Without seeds or
// images both counts keep their initial values.
SBRTNodule::SeedCounts SBRTNodule::CountSeedsInRegion() const
{
  SeedCounts counts;
  if (!m_seedImage || !m_nodeIndex)
  {
    return counts;
  }
  const float* seeds = m_seedImage->GetBufferPointer();
  const std::int64_t* nodes = m_nodeIndex->GetBufferPointer();
  const std::size_t voxels = VoxelCount(m_nodeIndex.GetPointer());
  for (std::size_t v = 0; v < voxels; ++v)
  {
    if (nodes[v] > 0)
    {
      const auto seed = static_cast<int>(seeds[v]);
      counts.background += seed == 1 ? 1 : 0;
      counts.nodule += seed == 2 ? 1 : 0;
    }
  }
  return counts;
}

// Belongs between seeding and PerformSegmentation, which itself asks only that a seed image
// exists. Without a nodule seed the second label column would stay 0 and the whole region would
// come out as 2. The message depends on whether the seeds were read or generated.
void SBRTNodule::RequireBothSeedLabels() const
{
  const SeedCounts counts = CountSeedsInRegion();
  const std::string region = "the searched region (mask label " + std::to_string(m_labelValue) + ")";
  if (m_seedFile.empty())
  {
    if (counts.nodule == 0)
    {
      throw SBRTNoduleError("No PET hot spot of " + std::to_string(SmallestHotSpot) + " voxels or more lies in " +
                            region +
                            ", so no nodule seed could be placed. Check that the PET image is loaded and that the "
                            "region holds the nodule, or give a seed image.");
    }
    if (counts.background == 0)
    {
      throw SBRTNoduleError("The hot spots fill " + region +
                            " so that no background seed could be placed around them. Give a seed image.");
    }
    return;
  }
  if (counts.nodule == 0)
  {
    throw SBRTNoduleError("The seed image '" + m_seedFile + "' holds no nodule seed (value 2) inside " + region + ".");
  }
  if (counts.background == 0)
  {
    throw SBRTNoduleError("The seed image '" + m_seedFile + "' holds no background seed (value 1) inside " + region +
                          ".");
  }
}

template <class Function>
void SBRTNodule::ForEachNode(Function fn) const
{
  // Visits the nodes in scan order, the order in which they were numbered, so the zero-based
  // number passed on rises by one per call. The row-by-row filling of the weight matrix depends on
  // this. The function also receives the position and the flat voxel number.
  const auto size = m_nodeIndex->GetLargestPossibleRegion().GetSize();
  const std::int64_t* nodes = m_nodeIndex->GetBufferPointer();
  std::size_t v = 0;
  for (itk::SizeValueType z = 0; z < size[2]; ++z)
  {
    for (itk::SizeValueType y = 0; y < size[1]; ++y)
    {
      for (itk::SizeValueType x = 0; x < size[0]; ++x, ++v)
      {
        if (nodes[v] > 0)
        {
          fn(nodes[v] - 1, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z), v);
        }
      }
    }
  }
}

// Returns a flat voxel number with x fastest. In a 10 x 10 x 10 image, the step +1 in x from (9,
// 4, 2) is clamped to x = 9 and gives 9 + 10 * (4 + 10 * 2) = 249, the starting voxel itself. Near
// the border several offsets can therefore name the same voxel.
std::size_t SBRTNodule::NeighbourVoxel(int x, int y, int z, int dx, int dy, int dz) const
{
  const auto size = m_nodeIndex->GetLargestPossibleRegion().GetSize();
  // Positions beyond the border read the nearest voxel inside (zero flux).
  const auto clamp = [](int position, itk::SizeValueType length)
  { return static_cast<std::size_t>(std::min(std::max(position, 0), static_cast<int>(length) - 1)); };
  return clamp(x + dx, size[0]) + size[0] * (clamp(y + dy, size[1]) + size[1] * clamp(z + dz, size[2]));
}

// Turns the stored number into a matrix row: 5 becomes 4, while 0 and -1 both become -1, no node.
std::int64_t SBRTNodule::NodeAt(std::size_t voxel) const
{
  const std::int64_t node = m_nodeIndex->GetBufferPointer()[voxel];
  return node > 0 ? node - 1 : -1;
}

namespace
{
// One neighbourhood slot: its offset in voxels and its squared length in
// physical units. Slots are numbered with x fastest, then y, then z.
struct Slot
{
  int dx = 0;
  int dy = 0;
  int dz = 0;
  double squaredDistance = 0.0;
};

// Lists the (2 * radius + 1)^3 offsets of the cube, the centre included. With a spacing of 2, 2, 3
// the offset (1, 0, 1) has the squared length 4 + 0 + 9 = 13, so thick slices count as farther
// apart.
std::vector<Slot> Neighbourhood(int radius, const std::array<double, 3>& spacing)
{
  std::vector<Slot> slots;
  for (int dz = -radius; dz <= radius; ++dz)
  {
    for (int dy = -radius; dy <= radius; ++dy)
    {
      for (int dx = -radius; dx <= radius; ++dx)
      {
        const double ox = dx * spacing[0];
        const double oy = dy * spacing[1];
        const double oz = dz * spacing[2];
        slots.push_back({ dx, dy, dz, ox * ox + oy * oy + oz * oz });
      }
    }
  }
  return slots;
}

// d / sigma, with 0 / 0 taken as 0: a scale is 0 only when every difference
// of its kind is 0, and then that kind does not tell the nodes apart.
double Ratio(double difference, double sigma)
{
  return sigma > 0.0 ? difference / sigma : 0.0;
}
} // namespace

// Mean squared PET, CT and spatial differences over all node and neighbour slots, used to make the
// three kinds comparable in the edge weights. Each node's own slot is counted with difference 0.
// With unit spacing, radius 1 and complete neighbourhoods, the spatial mean is 54 / 27 = 2.
SBRTNodule::GraphScales SBRTNodule::ComputeGraphScales() const
{
  RequireImages("The graph");
  const std::vector<Slot> slots = Neighbourhood(m_graphRadius, m_spacing);
  const float* pet = m_images[0]->GetBufferPointer();
  const float* ct = m_images[1]->GetBufferPointer();
  GraphScales scales;
  ForEachNode(
    [&](std::int64_t, int x, int y, int z, std::size_t v)
    {
      for (const Slot& slot : slots)
      {
        const std::size_t w = NeighbourVoxel(x, y, z, slot.dx, slot.dy, slot.dz);
        if (NodeAt(w) < 0)
        {
          continue;
        }
        const double dp = static_cast<double>(pet[v]) - pet[w];
        const double dc = static_cast<double>(ct[v]) - ct[w];
        scales.pet += dp * dp;
        scales.ct += dc * dc;
        scales.space += slot.squaredDistance;
        ++scales.pairCount;
      }
    });
  // The sums become means; the test avoids dividing by 0 when no pair was found.
  if (scales.pairCount > 0)
  {
    const auto pairs = static_cast<double>(scales.pairCount);
    scales.pet /= pairs;
    scales.ct /= pairs;
    scales.space /= pairs;
  }
  return scales;
}

// Builds a sparse similarity graph over the nodes, spreads the two seed labels along its edges and
// gives each node the stronger label. Memory grows with the number of nodes times the
// neighbourhood size.
void SBRTNodule::PerformSegmentation()
{
  Progress("Perform segmentation...");
  Progress("  create graph ...");
  RequireImages("The segmentation");
  if (!m_seedImage)
  {
    throw SBRTNoduleError("The segmentation needs the seeds placed or read first.");
  }
  const GraphScales scales = ComputeGraphScales();
  const std::vector<Slot> slots = Neighbourhood(m_graphRadius, m_spacing);
  const auto size = m_nodeIndex->GetLargestPossibleRegion().GetSize();
  const int r = m_graphRadius;
  const float* pet = m_images[0]->GetBufferPointer();
  const float* ct = m_images[1]->GetBufferPointer();
  const double petWeight = m_channelWeights[0];
  const double ctWeight = m_channelWeights[1];
  const std::int64_t n = m_numberOfNodes;

  // The edge weights W (no self loops) and the inverse square roots of their
  // row sums. A node j met at several slots of node i (only where the
  // neighbourhood is clamped at the image border) counts once per slot, each
  // time with the spatial distance of its last slot.
  GraphMatrix weights(n, n);
  // An upper bound per node, as its own slot is never stored: 26 entries for radius 1.
  weights.reserve(n * static_cast<std::int64_t>(slots.size() - 1));
  Eigen::VectorXd degree = Eigen::VectorXd::Zero(n);
  std::vector<std::size_t> slotVoxel(slots.size());
  std::vector<std::int64_t> slotNode(slots.size());
  std::vector<std::pair<std::int64_t, double>> row;
  row.reserve(slots.size());
  ForEachNode(
    [&](std::int64_t i, int x, int y, int z, std::size_t v)
    {
      // Away from the border no offset is clamped, so every slot names a different voxel and the
      // search for repeated nodes below can be skipped.
      const bool interior = x >= r && y >= r && z >= r && x + r < static_cast<int>(size[0]) &&
                            y + r < static_cast<int>(size[1]) && z + r < static_cast<int>(size[2]);
      for (std::size_t k = 0; k < slots.size(); ++k)
      {
        slotVoxel[k] = NeighbourVoxel(x, y, z, slots[k].dx, slots[k].dy, slots[k].dz);
        slotNode[k] = NodeAt(slotVoxel[k]);
      }
      row.clear();
      for (std::size_t k = 0; k < slots.size(); ++k)
      {
        const std::int64_t j = slotNode[k];
        // Skips neighbours outside the region and the node itself, including slots that clamping
        // has folded back onto it.
        if (j < 0 || j == i)
        {
          continue;
        }
        std::size_t last = k;
        // Searches from the end for the highest slot holding the same node. At x = 0 with radius
        // 1, the offsets (-1, 1, 0) and (0, 1, 0) both reach the voxel above in y; both then use
        // the distance of (0, 1, 0), the later slot.
        for (std::size_t later = slots.size() - 1; !interior && later > k; --later)
        {
          if (slotNode[later] == j)
          {
            last = later;
            break;
          }
        }
        const std::size_t w = slotVoxel[k];
        const double dp = static_cast<double>(pet[v]) - pet[w];
        const double dc = static_cast<double>(ct[v]) - ct[w];
        // Nearness scales the weighted sum of the PET and CT similarities. With a spatial scale of
        // 2, a face neighbour at squared distance 1 gets the factor exp(-0.5), about 0.61, and a
        // corner at 3 gets exp(-1.5), about 0.22.
        const double weight =
          std::exp(-Ratio(slots[last].squaredDistance, scales.space)) *
          (petWeight * std::exp(-Ratio(dp * dp, scales.pet)) + ctWeight * std::exp(-Ratio(dc * dc, scales.ct)));
        row.emplace_back(j, weight);
      }
      // Eigen's insertBack needs the columns of a row in ascending order, and sorting also puts
      // repeated nodes side by side so that the loop below can add them up into one entry.
      std::sort(row.begin(), row.end(),
                [](const std::pair<std::int64_t, double>& a, const std::pair<std::int64_t, double>& b)
                { return a.first < b.first; });
      weights.startVec(i);
      double sum = 0.0;
      for (std::size_t e = 0; e < row.size();)
      {
        const std::int64_t j = row[e].first;
        double value = 0.0;
        for (; e < row.size() && row[e].first == j; ++e)
        {
          value += row[e].second;
        }
        weights.insertBack(i, j) = value;
        sum += value;
      }
      // A row sum of 4 gives 0.5. A node without neighbours gets 0, which avoids a division by 0
      // and leaves it with nothing but its own seed.
      degree[i] = sum > 0.0 ? 1.0 / std::sqrt(sum) : 0.0;
    });
  weights.finalize();

  Progress("  label initialization ...");
  // Column 0 is the background and column 1 the nodule; nodes without a seed start with 0 in both.
  LabelVectors seeds = LabelVectors::Zero(n, 2);
  const float* seedValues = m_seedImage->GetBufferPointer();
  ForEachNode(
    [&](std::int64_t i, int, int, int, std::size_t v)
    {
      // A seed outside the searched region has no node and is ignored.
      const auto seed = static_cast<int>(seedValues[v]);
      if (seed == 1)
      {
        seeds(i, 0) = 1.0;
      }
      else if (seed == 2)
      {
        seeds(i, 1) = 1.0;
      }
    });

  // Label spreading: F <- alpha D W D F + (1 - alpha) Y, a fixed number of
  // times from F = Y.
  Progress("  label propagation ...");
  const double alpha = m_alpha;
  LabelVectors labels = seeds;
  LabelVectors scaled(n, 2);
  LabelVectors spread(n, 2);
  for (int t = 1; t <= m_iterations; ++t)
  {
    // The product is taken in three steps through two buffers, so no target appears on its own
    // right-hand side, as noalias requires. The seeds are mixed in again on each pass, so they
    // keep feeding the spread and are not averaged away.
    scaled.noalias() = degree.asDiagonal() * labels;
    spread.noalias() = weights * scaled;
    labels.noalias() = alpha * (degree.asDiagonal() * spread) + (1.0 - alpha) * seeds;
    if (t % 50 == 0)
    {
      Progress("    iteration " + std::to_string(t) + " in " + std::to_string(m_iterations) + " completed");
    }
  }
  m_labelVectors = labels;

  Progress("  get segmentation label ...");
  // Voxels outside the mask keep the initial 0.
  m_labelImage = NewImageLike<LabelImageType>(m_images[0].GetPointer(), 0);
  int* output = m_labelImage->GetBufferPointer();
  const std::int64_t* nodes = m_nodeIndex->GetBufferPointer();
  const std::size_t voxels = VoxelCount(m_labelImage.GetPointer());
  for (std::size_t v = 0; v < voxels; ++v)
  {
    if (nodes[v] > 0)
    {
      const auto vector = labels.row(nodes[v] - 1);
      // Ties, and two values at or below 0, go to the background side.
      output[v] = vector(1) > std::max(vector(0), 0.0) ? 1 : 2;
    }
    else if (nodes[v] < 0)
    {
      output[v] = 3;
    }
  }
}

// Seeds read from a file are not written again. Generated seeds are written first, so a failure
// there throws before the segmentation file is started.
void SBRTNodule::WriteLabel(bool seedsFromFile)
{
  Progress("Write label");
  if (!m_labelImage)
  {
    throw SBRTNoduleError("There are no labels to write before the segmentation has run.");
  }
  if (!seedsFromFile && m_seedImage)
  {
    const std::string seedsFile = m_outputPrefix + "_seeds.nii.gz";
    try
    {
      WriteImageFileOrThrow<ImageType>(m_seedImage, seedsFile);
    }
    catch (const ImageWriteError& error)
    {
      throw SBRTNoduleError("The seed image '" + seedsFile + "' could not be written: " + error.Reason());
    }
  }
  const std::string labelsFile = m_outputPrefix + "_segmentation.nii.gz";
  try
  {
    WriteImageFileOrThrow<LabelImageType>(m_labelImage, labelsFile);
  }
  catch (const ImageWriteError& error)
  {
    throw SBRTNoduleError("The segmentation '" + labelsFile + "' could not be written: " + error.Reason());
  }
}
