/*
 * Reads NIfTI images and turns chosen voxels into numeric rows for training or testing a model:
 * image intensities, perfusion values and distances to a tumour mask. Each loader takes one mask
 * or label map as the reference grid, checks the images its flags ask for, collects the voxels,
 * and then appends one entry per voxel in the same order to each requested output. The
 * std::invalid_argument checks run before the first append, so a refused call leaves the outputs
 * as they were. Outputs are appended to and never cleared; callers wanting row k to match voxel k
 * must pass empty lists.
 */
#include "NiftiDataManager.h"

#include "ImageInfo.h"
#include "ImageReading.h"

#include <itkCastImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkSignedMaurerDistanceMapImageFilter.h>

#include <cmath>
#include <stdexcept>

namespace
{
using ImageType = NiftiDataManager::ImageType;
using Image4DType = NiftiDataManager::Image4DType;
using ImagePointer = NiftiDataManager::ImagePointer;
using Image4DPointer = NiftiDataManager::Image4DPointer;
using Rows = NiftiDataManager::Rows;
using VoxelList = std::vector<itk::Index<3>>;

// Halves away from zero, as the models were trained.
double Rounded(float value)
{
  // 2.5 becomes 3 and -2.5 becomes -3, whatever the current floating-point rounding mode.
  return static_cast<double>(std::round(value));
}

// Gives a null pointer when no image IO handles the file, so callers must test the result. A null
// image passed on to a loader that needs it is refused there by Grid, with the image's name in the
// message.
template <class TImage>
typename TImage::Pointer ReadWithHeaderCheck(const std::string& fileName)
{
  try
  {
    // A damaged header throws orvel::ToolkitError here and reaches the caller.
    orvel::ImageInfo header(fileName);
    if (header.GetImageIOBase().IsNull())
    {
      return nullptr;
    }
  }
  catch (const itk::ExceptionObject&)
  {
    return nullptr; // no image IO reads the file
  }
  return ReadImage<TImage>(fileName, ".nii.gz,.nii,.dcm", ",");
}

// The grid every image of one loader call must share: the region of the masks.
class Grid
{
public:
  explicit Grid(const ImagePointer& reference, const char* name)
  {
    if (reference.IsNull())
    {
      throw std::invalid_argument(std::string("The ") + name + " is missing.");
    }
    // The region is copied, so the grid does not depend on the reference image staying alive.
    m_Region = reference->GetLargestPossibleRegion();
  }

  void Require(const ImagePointer& image, const char* name) const
  {
    if (image.IsNull())
    {
      throw std::invalid_argument(std::string("The ") + name + " image is missing.");
    }
    // The buffered region is compared because GetPixel reads the buffer without a bounds check.
    // Start index and size must both match; spacing, origin and direction are not compared.
    if (image->GetBufferedRegion() != m_Region)
    {
      throw std::invalid_argument(std::string("The ") + name + " image does not lie on the grid of the masks.");
    }
  }

  void Require(const Image4DPointer& image, const char* name) const
  {
    if (image.IsNull())
    {
      throw std::invalid_argument(std::string("The ") + name + " series is missing.");
    }
    // Only the three spatial axes have to match. The fourth axis is free, and its size sets the
    // length of a perfusion row.
    const auto region = image->GetBufferedRegion();
    for (unsigned int d = 0; d < 3; ++d)
    {
      if (region.GetIndex(d) != m_Region.GetIndex(d) || region.GetSize(d) != m_Region.GetSize(d))
      {
        throw std::invalid_argument(std::string("The ") + name + " series does not lie on the grid of the masks.");
      }
    }
  }

  void RequireVolumes(const std::vector<ImagePointer>& volumes, std::size_t atLeast, const char* name) const
  {
    // Both loaders that take volume lists pass 0, so an empty list is accepted and each voxel then
    // gets a perfusion row without values.
    if (volumes.size() < atLeast)
    {
      throw std::invalid_argument(std::string("Too few ") + name + " volumes.");
    }
    for (const auto& volume : volumes)
    {
      Require(volume, name);
    }
  }

  bool Contains(const itk::Index<3>& index) const { return m_Region.IsInside(index); }

private:
  ImageType::RegionType m_Region;
};

// The images of an intensity row, in row order.
struct IntensityImages
{
  // The loaders fill this struct by position, and their own parameters come in a different order
  // (t1ce, flair, t1, t2). Reordering the members would compile but put images into the wrong
  // feature columns.
  ImagePointer t1, t1ce, t2, flair;
  ImagePointer fractional, radial, trace, axial;
};

void RequireIntensityImages(const Grid& grid, const IntensityImages& images, bool conventional, bool diffusion)
{
  // Images of a group that is switched off are not looked at and may be null; IntensityRow skips
  // them under the same two flags.
  if (conventional)
  {
    grid.Require(images.t1, "T1");
    grid.Require(images.t1ce, "T1-Gd");
    grid.Require(images.t2, "T2");
    grid.Require(images.flair, "FLAIR");
  }
  if (diffusion)
  {
    grid.Require(images.fractional, "DTI_FA");
    grid.Require(images.radial, "DTI_RAD");
    grid.Require(images.trace, "DTI_TR");
    grid.Require(images.axial, "DTI_AX");
  }
}

IntensityImages DiffusionFromList(IntensityImages images, const std::vector<ImagePointer>& diffusion, bool useDiffusion)
{
  // The list is read by position: fractional, radial, trace, axial. Volumes after the fourth are
  // ignored, and with the flag off the list may be empty.
  if (useDiffusion && diffusion.size() < 4)
  {
    throw std::invalid_argument("The diffusion list holds fewer than four volumes.");
  }
  if (useDiffusion)
  {
    images.fractional = diffusion[0];
    images.radial = diffusion[1];
    images.trace = diffusion[2];
    images.axial = diffusion[3];
  }
  return images;
}

std::vector<double> IntensityRow(const IntensityImages& images, const itk::Index<3>& index, bool conventional,
                                 bool diffusion)
{
  // The row has 8 values with both groups, 4 with one and none without either; the conventional
  // values come first. A trained model depends on this column order.
  std::vector<double> row;
  if (conventional)
  {
    // The list holds addresses of the smart pointers, so no reference counts change for each
    // voxel.
    for (const auto* image : { &images.t1, &images.t1ce, &images.t2, &images.flair })
    {
      row.push_back(Rounded((*image)->GetPixel(index)));
    }
  }
  if (diffusion)
  {
    for (const auto* image : { &images.fractional, &images.radial, &images.trace, &images.axial })
    {
      row.push_back(Rounded((*image)->GetPixel(index)));
    }
  }
  return row;
}

std::vector<double> SeriesRow(const Image4DPointer& series, const itk::Index<3>& index)
{
  const auto region = series->GetBufferedRegion();
  const auto points = region.GetSize(3);
  std::vector<double> row;
  row.reserve(points);
  itk::Index<4> at;
  for (unsigned int d = 0; d < 3; ++d)
  {
    at[d] = index[d];
  }
  for (itk::SizeValueType t = 0; t < points; ++t)
  {
    // Time positions count from the start index of the buffer, which need not be 0. With start 0
    // and 45 points, t runs over 0 to 44.
    at[3] = region.GetIndex(3) + static_cast<itk::IndexValueType>(t);
    row.push_back(Rounded(series->GetPixel(at)));
  }
  return row;
}

std::vector<double> VolumesRow(const std::vector<ImagePointer>& volumes, const itk::Index<3>& index, bool round)
{
  std::vector<double> row;
  row.reserve(volumes.size());
  for (const auto& volume : volumes)
  {
    const float value = volume->GetPixel(index);
    // The caller chooses the rounding: a voxel value of 12.5 enters the row as 13 with it and as
    // 12.5 without.
    row.push_back(round ? Rounded(value) : static_cast<double>(value));
  }
  return row;
}

// Keeps the order and any duplicates of the coordinates, so entry k of the result belongs to
// coordinate k and a repeated coordinate yields repeated rows. One bad entry refuses the whole
// list.
VoxelList CoordinatesToVoxels(const Rows& coordinates, const Grid& grid, const char* name)
{
  VoxelList voxels;
  voxels.reserve(coordinates.size());
  for (const auto& entry : coordinates)
  {
    // Values after the third are ignored.
    if (entry.size() < 3)
    {
      throw std::invalid_argument(std::string("A ") + name + " voxel coordinate has fewer than three values.");
    }
    itk::Index<3> index;
    for (unsigned int d = 0; d < 3; ++d)
    {
      // Must precede the cast below, because converting NaN or infinity to an integer is
      // undefined. Infinity gets the same message as NaN.
      if (!std::isfinite(entry[d]))
      {
        throw std::invalid_argument(std::string("A ") + name + " voxel coordinate is not a number.");
      }
      // Fractions are cut towards zero: 12.9 gives 12, and -0.5 gives 0.
      index[d] = static_cast<itk::IndexValueType>(std::trunc(entry[d]));
    }
    // The row builders call GetPixel without a bounds check, so an index outside the grid has to
    // be stopped here.
    if (!grid.Contains(index))
    {
      throw std::invalid_argument(std::string("A ") + name + " voxel coordinate lies outside the images.");
    }
    voxels.push_back(index);
  }
  return voxels;
}

// Appends the rows of both regions in the order the recurrence trainer joins
// them: perfusion, intensities, distances; near before far in each.
template <class TPerfusionRow>
void AppendTrainingRows(const VoxelList& nearVoxels, const VoxelList& farVoxels, const TPerfusionRow& perfusionRow,
                        const IntensityImages& images, const ImagePointer& distanceMap, Rows& nearPerfusion,
                        Rows& farPerfusion, Rows& nearIntensities, Rows& farIntensities,
                        std::vector<double>& nearDistances, std::vector<double>& farDistances, bool conventional,
                        bool diffusion, bool perfusion)
{
  // perfusionRow is called only under this flag, so the images behind it may be null when
  // perfusion is off.
  if (perfusion)
  {
    for (const auto& index : nearVoxels)
    {
      nearPerfusion.push_back(perfusionRow(index));
    }
    for (const auto& index : farVoxels)
    {
      farPerfusion.push_back(perfusionRow(index));
    }
  }
  for (const auto& index : nearVoxels)
  {
    // With both intensity groups off this still appends an empty row per voxel, so the list
    // lengths keep matching the voxel counts. AppendTestRows leaves such rows out.
    nearIntensities.push_back(IntensityRow(images, index, conventional, diffusion));
  }
  for (const auto& index : farVoxels)
  {
    farIntensities.push_back(IntensityRow(images, index, conventional, diffusion));
  }
  // A null map is how the callers say that no distances are wanted; the two distance lists then
  // stay as they are.
  if (distanceMap.IsNotNull())
  {
    for (const auto& index : nearVoxels)
    {
      nearDistances.push_back(distanceMap->GetPixel(index));
    }
    for (const auto& index : farVoxels)
    {
      farDistances.push_back(distanceMap->GetPixel(index));
    }
  }
}

// Test counterpart of AppendTrainingRows for a single region. Distances are left to the callers,
// which measure them in different ways.
template <class TPerfusionRow>
void AppendTestRows(const VoxelList& voxels, const TPerfusionRow& perfusionRow, const IntensityImages& images,
                    Rows& perfusionRows, Rows& intensityRows, bool conventional, bool diffusion, bool perfusion)
{
  if (perfusion)
  {
    for (const auto& index : voxels)
    {
      perfusionRows.push_back(perfusionRow(index));
    }
  }
  for (const auto& index : voxels)
  {
    auto row = IntensityRow(images, index, conventional, diffusion);
    // A row is empty only when both intensity groups are off, so either all voxels add a row or
    // none does.
    if (!row.empty())
    {
      intensityRows.push_back(std::move(row));
    }
  }
}

// Exact Euclidean distance in index steps from every voxel to the nearest
// voxel of the mask: the nearest mask voxel of an outside voxel always lies on
// the mask's contour, which is what the signed Maurer transform measures to.
itk::Image<double, 3>::Pointer VoxelStepDistanceMap(const itk::Image<unsigned char, 3>::Pointer& mask)
{
  using Filter = itk::SignedMaurerDistanceMapImageFilter<itk::Image<unsigned char, 3>, itk::Image<double, 3>>;
  auto filter = Filter::New();
  filter->SetInput(mask);
  filter->SetBackgroundValue(0);
  // Voxels outside the mask get positive distances. The caller reads the map only at voxels
  // labelled 2, which are never part of the mask.
  filter->SetInsideIsPositive(false);
  // Spacing is left out: three voxels along an axis count as 3, even if they are 2 mm apart.
  filter->SetUseImageSpacing(false);
  filter->SetSquaredDistance(false);
  filter->Update();
  return filter->GetOutput();
}
} // namespace

NiftiDataManager::ImagePointer NiftiDataManager::ReadNiftiImage(std::string fileName) const
{
  return ReadWithHeaderCheck<ImageType>(fileName);
}

NiftiDataManager::Image4DPointer NiftiDataManager::Read4DNiftiImage(std::string fileName) const
{
  return ReadWithHeaderCheck<Image4DType>(fileName);
}

NiftiDataManager::ImagePointer NiftiDataManager::GetDistanceMap(ImagePointer tumorMask) const
{
  if (tumorMask.IsNull())
  {
    throw std::invalid_argument("The tumour mask is missing.");
  }
  using MaskType = itk::Image<unsigned char, 3>;
  // The cast drops fractions before the mask is compared with the background, so a mask value of
  // 0.4 becomes 0 and counts as outside.
  auto cast = itk::CastImageFilter<ImageType, MaskType>::New();
  cast->SetInput(tumorMask);
  using Filter = itk::SignedMaurerDistanceMapImageFilter<MaskType, ImageType>;
  auto filter = Filter::New();
  filter->SetInput(cast->GetOutput());
  filter->SetBackgroundValue(0);
  // Distances are measured to the mask's contour: positive outside the mask and negative inside
  // it.
  filter->SetInsideIsPositive(false);
  // Uses the voxel spacing, unlike VoxelStepDistanceMap: three voxels along an axis with spacing 2
  // give 6.
  filter->SetUseImageSpacing(true);
  filter->SetSquaredDistance(false);
  filter->Update();
  ImagePointer distances = filter->GetOutput();
  // Detaches the image from the filter, which ends with this call, so a later update of the image
  // cannot reach back into the pipeline.
  distances->DisconnectPipeline();
  return distances;
}

// Training rows from two mask images and a 4D perfusion series. Any value other than 0 in a mask
// selects the voxel, and rows follow the image order with the first axis running fastest.
void NiftiDataManager::LoadTrainingData(ImagePointer tumorMask, ImagePointer nearMask, ImagePointer farMask,
                                        ImagePointer t1ce, ImagePointer flair, ImagePointer t1, ImagePointer t2,
                                        Image4DPointer perfusion, ImagePointer axial, ImagePointer fractional,
                                        ImagePointer radial, ImagePointer trace, Rows& nearPerfusion,
                                        Rows& farPerfusion, Rows& nearIntensities, Rows& farIntensities,
                                        std::vector<double>& nearDistances, std::vector<double>& farDistances, int,
                                        bool useConventionalData, bool useDTIData, bool usePerfData,
                                        bool useDistData) const
{
  // The near mask defines the grid. The tumour mask is needed only for distances and may otherwise
  // be null.
  const Grid grid(nearMask, "near mask");
  grid.Require(farMask, "far mask");
  const IntensityImages images{ t1, t1ce, t2, flair, fractional, radial, trace, axial };
  RequireIntensityImages(grid, images, useConventionalData, useDTIData);
  if (usePerfData)
  {
    grid.Require(perfusion, "perfusion");
  }
  if (useDistData)
  {
    grid.Require(tumorMask, "tumour mask");
  }

  VoxelList nearVoxels;
  VoxelList farVoxels;
  // One pass serves both masks: the far mask was checked against the same grid, so the index is
  // valid in it too. A voxel set in both masks enters both lists.
  itk::ImageRegionConstIteratorWithIndex<ImageType> nearIt(nearMask, nearMask->GetLargestPossibleRegion());
  for (; !nearIt.IsAtEnd(); ++nearIt)
  {
    const auto& index = nearIt.GetIndex();
    // NaN counts as different from 0.
    if (!(nearIt.Get() == 0))
    {
      nearVoxels.push_back(index);
    }
    if (!(farMask->GetPixel(index) == 0))
    {
      farVoxels.push_back(index);
    }
  }

  // Computed before anything is appended, so an exception from the distance filter leaves the
  // outputs unchanged.
  const ImagePointer distanceMap = useDistData ? GetDistanceMap(tumorMask) : nullptr;
  AppendTrainingRows(
    nearVoxels, farVoxels, [&perfusion](const itk::Index<3>& index) { return SeriesRow(perfusion, index); }, images,
    distanceMap, nearPerfusion, farPerfusion, nearIntensities, farIntensities, nearDistances, farDistances,
    useConventionalData, useDTIData, usePerfData);
}

// Training rows from voxel coordinates and separate 3D volumes, with one perfusion value per
// volume in list order. Perfusion values are rounded, as in the mask variant.
void NiftiDataManager::LoadTrainingData(ImagePointer tumorMask, Rows nearCoordinates, Rows farCoordinates,
                                        ImagePointer t1ce, ImagePointer flair, ImagePointer t1, ImagePointer t2,
                                        std::vector<ImagePointer> perfusion, std::vector<ImagePointer> diffusion,
                                        Rows& nearPerfusion, Rows& farPerfusion, Rows& nearIntensities,
                                        Rows& farIntensities, std::vector<double>& nearDistances,
                                        std::vector<double>& farDistances, int, bool useConventionalData,
                                        bool useDTIData, bool usePerfData, bool useDistData) const
{
  // Here the tumour mask is required even without distances, because coordinates carry no grid of
  // their own to check the images against.
  const Grid grid(tumorMask, "tumour mask");
  // The four diffusion members start as null and are filled from the list only when diffusion data
  // is requested.
  const IntensityImages images = DiffusionFromList({ t1, t1ce, t2, flair, {}, {}, {}, {} }, diffusion, useDTIData);
  RequireIntensityImages(grid, images, useConventionalData, useDTIData);
  if (usePerfData)
  {
    grid.RequireVolumes(perfusion, 0, "perfusion");
  }
  const VoxelList nearVoxels = CoordinatesToVoxels(nearCoordinates, grid, "near");
  const VoxelList farVoxels = CoordinatesToVoxels(farCoordinates, grid, "far");

  const ImagePointer distanceMap = useDistData ? GetDistanceMap(tumorMask) : nullptr;
  AppendTrainingRows(
    nearVoxels, farVoxels, [&perfusion](const itk::Index<3>& index) { return VolumesRow(perfusion, index, true); },
    images, distanceMap, nearPerfusion, farPerfusion, nearIntensities, farIntensities, nearDistances, farDistances,
    useConventionalData, useDTIData, usePerfData);
}

// Test rows selected by one label map: label 2 marks the voxels to describe, labels 1 and 4
// together form the tumour that distances are measured to, and other values are ignored. The
// returned voxels are in row order, so results can be written back to their places.
std::vector<itk::Index<3>> NiftiDataManager::LoadTestData(ImagePointer t1ce, ImagePointer flair, ImagePointer t1,
                                                          ImagePointer t2, Image4DPointer perfusion, ImagePointer axial,
                                                          ImagePointer fractional, ImagePointer radial,
                                                          ImagePointer trace, ImagePointer labelMap, ImagePointer,
                                                          Rows& perfusionRows, Rows& intensityRows,
                                                          std::vector<double>& distances, int, bool useConventionalData,
                                                          bool useDTIData, bool usePerfData, bool useDistData) const
{
  const Grid grid(labelMap, "label map");
  const IntensityImages images{ t1, t1ce, t2, flair, fractional, radial, trace, axial };
  RequireIntensityImages(grid, images, useConventionalData, useDTIData);
  if (usePerfData)
  {
    grid.Require(perfusion, "perfusion");
  }

  VoxelList edema;
  auto tumour = itk::Image<unsigned char, 3>::New();
  tumour->CopyInformation(labelMap);
  tumour->SetRegions(labelMap->GetLargestPossibleRegion());
  // The argument zero-fills the buffer; the loop below sets only the tumour voxels and relies on
  // the rest being 0.
  tumour->Allocate(true);
  bool anyTumour = false;
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(labelMap, labelMap->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const float label = it.Get();
    // Labels are compared exactly, so a value such as 1.9, which interpolation can produce,
    // matches none of them.
    if (label == 2)
    {
      edema.push_back(it.GetIndex());
    }
    else if (label == 4 || label == 1)
    {
      tumour->SetPixel(it.GetIndex(), 1);
      anyTumour = true;
    }
  }

  if (!edema.empty())
  {
    AppendTestRows(
      edema, [&perfusion](const itk::Index<3>& index) { return SeriesRow(perfusion, index); }, images, perfusionRows,
      intensityRows, useConventionalData, useDTIData, usePerfData);
  }
  if (useDistData)
  {
    // The map is built only when there are both voxels to measure from and a tumour to measure to.
    // Without label 1 or 4 the pointer is null and each voxel gets the distance 0.
    const auto distanceMap = anyTumour && !edema.empty() ? VoxelStepDistanceMap(tumour) : nullptr;
    for (const auto& index : edema)
    {
      distances.push_back(distanceMap.IsNull() ? 0.0 : distanceMap->GetPixel(index));
    }
  }
  return edema;
}

// Test rows selected by an edema mask, with separate 3D perfusion volumes whose values are not
// rounded. The returned voxels are in row order, as in the label map variant.
std::vector<itk::Index<3>> NiftiDataManager::LoadTestData(ImagePointer t1ce, ImagePointer flair, ImagePointer t1,
                                                          ImagePointer t2, std::vector<ImagePointer> perfusion,
                                                          std::vector<ImagePointer> diffusion, ImagePointer tumorMask,
                                                          ImagePointer edemaMask, Rows& perfusionRows,
                                                          Rows& intensityRows, std::vector<double>& distances, int,
                                                          bool useConventionalData, bool useDTIData, bool usePerfData,
                                                          bool useDistData) const
{
  const Grid grid(edemaMask, "edema mask");
  const IntensityImages images = DiffusionFromList({ t1, t1ce, t2, flair, {}, {}, {}, {} }, diffusion, useDTIData);
  RequireIntensityImages(grid, images, useConventionalData, useDTIData);
  if (usePerfData)
  {
    grid.RequireVolumes(perfusion, 0, "perfusion");
  }
  if (useDistData)
  {
    // The distance loop reads this map at edema indices, so the tumour mask must share the edema
    // mask's grid. It may be null when distances are off.
    grid.Require(tumorMask, "tumour mask");
  }

  VoxelList edema;
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(edemaMask, edemaMask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    // Only the exact value 1 selects a voxel, whereas the training masks accept anything other
    // than 0.
    if (it.Get() == 1)
    {
      edema.push_back(it.GetIndex());
    }
  }

  if (!edema.empty())
  {
    AppendTestRows(
      edema, [&perfusion](const itk::Index<3>& index) { return VolumesRow(perfusion, index, false); }, images,
      perfusionRows, intensityRows, useConventionalData, useDTIData, usePerfData);
  }
  if (useDistData)
  {
    // These distances use the voxel spacing, and an edema voxel that lies inside the tumour mask
    // gets a negative one. The map is computed even when no edema voxel was found.
    const ImagePointer distanceMap = GetDistanceMap(tumorMask);
    for (const auto& index : edema)
    {
      distances.push_back(distanceMap->GetPixel(index));
    }
  }
  return edema;
}
