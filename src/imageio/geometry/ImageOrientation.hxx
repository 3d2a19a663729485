/*
 * Brings ITK images into a named axis orientation by exchanging and reversing axes, without
 * resampling. MakeOrienter sets up ITK's filter, which ReorientImage runs in full, while the
 * in-place and reading routes first ask it only for the permutation, the flips and the new grid.
 * ReadImageInOrientation hands the reader a callback that turns these into a VoxelPlacement, so
 * that voxels can land in their final place as they are read. If the reader did not use it,
 * ReorientImageInPlace does the work afterwards. The routes that change a grid save the stored
 * one, or the new origin and direction, before overwriting anything.
 */
#pragma once

#include "ImageOrientation.h"
#include "ImageReading.hxx"
#include "OpenImageReader.hxx"

#include "ImageReadError.h"
#include "ParallelWork.h"
#include "Paths.h"
#include "ToolkitError.h"

#include <itkChangeInformationImageFilter.h>
#include <itkOrientImageFilter.h>
#include <itkSpatialOrientationAdapter.h>

#include <algorithm>

namespace imageio_detail
{
// ITK's orientation filter set up to bring the image to the desired
// orientation (its own, after a message, for an unknown name).
template <class TImage>
typename itk::OrientImageFilter<TImage, TImage>::Pointer MakeOrienter(const itk::SmartPointer<TImage>& image,
                                                                     const std::string& desiredOrientation)
{
  using Code = itk::SpatialOrientation::ValidCoordinateOrientationFlags;
  auto orienter = itk::OrientImageFilter<TImage, TImage>::New();
  orienter->SetInput(image);
  orienter->UseImageDirectionOn();
  orienter->SetCoordinateTolerance(0);
  orienter->SetDirectionTolerance(0);

  const Code given = itk::SpatialOrientationAdapter().FromDirectionCosines(image->GetDirection());
  const int desired = OrientationCodeOfName(desiredOrientation);
  // Code 0 marks an unknown name. Asking for the given orientation then means no exchange and no
  // flip, so callers need no separate error path.
  orienter->SetDesiredCoordinateOrientation(desired == 0 ? given : static_cast<Code>(desired));
  return orienter;
}

// Reverses the voxel order of a three-dimensional image along the axes
// flagged, within its buffer: rows are reversed and exchanged slice by slice,
// then slices are exchanged, side by side on ITK's pool.
template <class TImage>
void ReverseAxesInPlace(TImage& image, const itk::FixedArray<bool, 3>& axes)
{
  using Pixel = typename TImage::PixelType;
  // The arithmetic below runs over the buffer, so the buffer must hold the whole image;
  // ReorientImageInPlace checks this before calling.
  const typename TImage::SizeType size = image.GetBufferedRegion().GetSize();
  const std::size_t columns = size[0];
  const std::size_t rows = size[1];
  const std::size_t sliceLength = columns * rows;
  Pixel* const voxels = image.GetBufferPointer();
  if (axes[0] || axes[1])
  {
    // Each job stays within its own slice, so jobs share no voxels.
    orvel::RunJobs(size[2],
                   [&](std::size_t z)
                   {
                     Pixel* const slice = voxels + z * sliceLength;
                     if (axes[0])
                     {
                       for (std::size_t y = 0; y < rows; ++y)
                       {
                         std::reverse(slice + y * columns, slice + (y + 1) * columns);
                       }
                     }
                     if (axes[1])
                     {
                       // Half the rows are enough, as each exchange settles two: of 5 rows, 0 and
                       // 4 then 1 and 3 change places, and row 2 stays.
                       for (std::size_t y = 0; y < rows / 2; ++y)
                       {
                         std::swap_ranges(slice + y * columns, slice + (y + 1) * columns,
                                          slice + (rows - 1 - y) * columns);
                       }
                     }
                   });
  }
  if (axes[2])
  {
    const std::size_t slices = size[2];
    // Job z touches only slices z and slices - 1 - z, so no two jobs meet. Running over all slices
    // would exchange each pair twice and undo the reversal.
    orvel::RunJobs(slices / 2,
                   [&](std::size_t z)
                   {
                     std::swap_ranges(voxels + z * sliceLength, voxels + (z + 1) * sliceLength,
                                      voxels + (slices - 1 - z) * sliceLength);
                   });
  }
  // Writing through the raw pointer leaves ITK's modification time alone; without this, filters
  // fed by the image could keep stale results.
  image.Modified();
}

// Where ITK's orientation filter puts each voxel of an image of the given
// size: its output axis a is the input axis permute[a], reversed when
// flip[a] is set.
inline VoxelPlacement PlacementOfReorientation(const itk::Size<3>& inputSize, const itk::FixedArray<unsigned int, 3>& permute,
                                              const itk::FixedArray<bool, 3>& flip)
{
  // The loop walks the output axes, but steps are stored by input axis. For size 4x3x2, permute
  // {1, 0, 2} and only flip[0] set, the steps become 3, -1, 12 and 24 with first raised by 2:
  // voxel (i, j, k) goes to 2 + 3i - j + 12k.
  VoxelPlacement placement;
  std::ptrdiff_t outputStride = 1;
  for (unsigned int a = 0; a < 3; ++a)
  {
    const auto length = static_cast<std::ptrdiff_t>(inputSize[permute[a]]);
    placement.step[permute[a]] = flip[a] ? -outputStride : outputStride;
    if (flip[a])
    {
      // On a reversed axis input index 0 lands at the far end, and the negative step counts back
      // from there.
      placement.first += (length - 1) * outputStride;
    }
    outputStride *= length;
  }
  // The fourth step is the length of one whole volume, the distance between volumes of a series.
  placement.step[3] = outputStride;
  return placement;
}
} // namespace imageio_detail

// The name returned is the orientation the image had before, not the one it was brought to.
template <class TImage>
std::pair<std::string, typename TImage::Pointer> ReorientImage(const itk::SmartPointer<TImage>& image,
                                                               const std::string& desiredOrientation)
{
  if (image.IsNull())
  {
    return { "Unknown", nullptr };
  }
  auto orienter = imageio_detail::MakeOrienter<TImage>(image, desiredOrientation);
  orienter->Update();

  typename TImage::Pointer output = orienter->GetOutput();
  output->DisconnectPipeline();
  return { OrientationNameOfCode(static_cast<int>(orienter->GetGivenCoordinateOrientation())), output };
}

// With reversals alone the caller's image object itself changes, which other holders of it see
// too. Otherwise the pointer is replaced by a new image and other holders keep the old one.
template <class TImage>
std::string ReorientImageInPlace(itk::SmartPointer<TImage>& image, const std::string& desiredOrientation)
{
  if (image.IsNull())
  {
    return "Unknown";
  }
  auto orienter = imageio_detail::MakeOrienter<TImage>(image, desiredOrientation);
  // ITK works out the given orientation, the axes to exchange and to reverse,
  // and the resulting origin and direction without touching the voxels.
  orienter->UpdateOutputInformation();
  const std::string given = OrientationNameOfCode(static_cast<int>(orienter->GetGivenCoordinateOrientation()));
  bool exchanged = false;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    exchanged = exchanged || orienter->GetPermuteOrder()[axis] != axis;
  }
  // Exchanged axes change the row and slice lengths, which reversals cannot do, and a partly
  // filled buffer does not line up with the image's ends. Both cases need the filter's full run
  // and a second buffer.
  if (exchanged || image->GetBufferedRegion() != image->GetLargestPossibleRegion())
  {
    orienter->Update();
    typename TImage::Pointer output = orienter->GetOutput();
    output->DisconnectPipeline();
    image = output;
    return given;
  }
  const itk::FixedArray<bool, 3>& reversed = orienter->GetFlipAxes();
  if (reversed[0] || reversed[1] || reversed[2])
  {
    // The grid must change along with the voxels to keep each one at its physical position: 10
    // columns from origin 0 with spacing 1 and direction +1 become origin 9 with direction -1.
    const typename TImage::PointType origin = orienter->GetOutput()->GetOrigin();
    const typename TImage::DirectionType direction = orienter->GetOutput()->GetDirection();
    imageio_detail::ReverseAxesInPlace(*image, reversed);
    image->SetOrigin(origin);
    image->SetDirection(direction);
  }
  return given;
}

// Whichever route the read takes, adjustStoredGrid runs before the orientation is worked out, so a
// direction it changes counts. It may be given an image without voxels and must touch only the
// grid.
template <class TImage>
typename TImage::Pointer ReadImageInOrientation(const std::string& fileName, const std::string& desiredOrientation,
                                                std::string& fileOrientation, typename TImage::Pointer& storedGrid,
                                                const std::function<void(TImage&)>& adjustStoredGrid)
{
  fileOrientation = "Unknown";
  storedGrid = nullptr;
  const auto reorient = [&](TImage& grid)
  {
    // Copied first, because grid itself is overwritten with the reoriented grid below.
    storedGrid = TImage::New();
    storedGrid->CopyInformation(&grid);
    if (adjustStoredGrid)
    {
      adjustStoredGrid(*storedGrid);
    }
    // ITK works out the orientation the image has, the axes to exchange and
    // reverse and the grid they give, without any voxel.
    auto orienter = imageio_detail::MakeOrienter<TImage>(storedGrid, desiredOrientation);
    orienter->UpdateOutputInformation();
    fileOrientation = OrientationNameOfCode(static_cast<int>(orienter->GetGivenCoordinateOrientation()));
    grid.CopyInformation(orienter->GetOutput());
    // The size has to come from storedGrid: the permutation refers to stored axes, and grid
    // already has the exchanged sizes.
    return imageio_detail::PlacementOfReorientation(storedGrid->GetLargestPossibleRegion().GetSize(),
                                                    orienter->GetPermuteOrder(), orienter->GetFlipAxes());
  };
  bool placed = false;
  typename TImage::Pointer image;
  try
  {
    image = imageio_detail::ReadImagePlaced<TImage>(fileName, reorient, placed);
  }
  catch (const ImageReadError&)
  {
    // The callback may have filled both before the voxels failed to read, so they are cleared
    // again.
    fileOrientation = "Unknown";
    storedGrid = nullptr;
    throw;
  }
  // Reached for DICOM input, for example, where ReadImagePlaced leaves placed false and the voxels
  // are still in stored order.
  if (!placed)
  {
    if (adjustStoredGrid)
    {
      adjustStoredGrid(*image);
    }
    // Must precede the reorientation, which changes the image's grid or replaces the image.
    storedGrid = TImage::New();
    storedGrid->CopyInformation(image);
    fileOrientation = ReorientImageInPlace<TImage>(image, desiredOrientation);
  }
  return image;
}

// In ITK's naming RAI is the orientation of an identity direction. An oblique image gets only the
// nearest axis order and keeps its tilt.
template <class TImage>
typename TImage::Pointer OrientImageToRAI(const itk::SmartPointer<TImage>& image)
{
  if (image.IsNull())
  {
    return nullptr;
  }
  auto orienter = itk::OrientImageFilter<TImage, TImage>::New();
  orienter->UseImageDirectionOn();
  orienter->SetDesiredCoordinateOrientation(itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_RAI);
  orienter->SetInput(image);
  orienter->Update();
  typename TImage::Pointer output = orienter->GetOutput();
  output->DisconnectPipeline();
  return output;
}

template <class TImage>
typename TImage::Pointer ReadImageAsRAI(const std::string& fileName)
{
  try
  {
    // Called only for its check that the file can be read; the extension is not used.
    orvel::getFilenameExtension(fileName, true);
  }
  catch (const orvel::MissingFileError& error)
  {
    // The error stream has the check's own message; the caller gets the file
    // named in a sentence.
    throw ImageReadError(fileName, "The file '" + error.path() + "' does not exist or cannot be read.");
  }
  // The reader must outlive the Update inside OrientImageToRAI, which pulls the voxels through it;
  // as a temporary it lasts until this statement ends.
  return OrientImageToRAI<TImage>(OpenImageReader<TImage>(fileName)->GetOutput());
}

// Voxel order, spacing and origin stay, so voxels of a rotated image move in physical space. The
// result shares its voxel buffer with the input, so writing to one shows in the other.
template <class TImage>
typename TImage::Pointer ResetImageDirection(const itk::SmartPointer<TImage>& image)
{
  if (image.IsNull())
  {
    return nullptr;
  }
  typename TImage::DirectionType identity;
  identity.SetIdentity();
  auto change = itk::ChangeInformationImageFilter<TImage>::New();
  change->SetInput(image);
  change->SetOutputDirection(identity);
  // Without this switch the filter ignores the direction set above.
  change->ChangeDirectionOn();
  change->Update();
  typename TImage::Pointer output = change->GetOutput();
  output->DisconnectPipeline();
  return output;
}
