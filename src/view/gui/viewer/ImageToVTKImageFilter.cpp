/*
 * Wraps the pixel buffer of an ITK image in a new vtkImageData, so both libraries work on the same
 * memory. Update checks the input, translates its buffered region, origin and spacing, and hands
 * the buffer to a VTK array together with a free function. The link between the two lifetimes is a
 * process-wide table guarded by a mutex: each Update with voxels adds one entry holding a
 * reference to the pixel container, and the free function takes one entry out again. SetInput must
 * come before Update, and GetOutput gives the new image only after it.
 */
#include "ImageToVTKImageFilter.h"

#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkType.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <type_traits>

namespace
{
// VTK calls its free function with the buffer pointer only. Every shared
// buffer is therefore registered here with the ITK object that owns it; the
// free function drops that reference when VTK no longer needs the buffer.
std::mutex& KeeperMutex()
{
  static std::mutex mutex;
  return mutex;
}

// A multimap, because one buffer can be shared several times: two Updates on the same image make
// two VTK arrays and two entries under one key. Each array's release removes one entry, so the
// container stays referenced until the last array is gone.
std::multimap<void*, itk::LightObject::ConstPointer>& Keepers()
{
  static std::multimap<void*, itk::LightObject::ConstPointer> keepers;
  return keepers;
}

void ReleaseSharedBuffer(void* buffer)
{
  // Declared outside the locked block so that it is destroyed after the mutex is released;
  // dropping the last reference can free a whole volume.
  itk::LightObject::ConstPointer released;
  {
    std::lock_guard<std::mutex> lock(KeeperMutex());
    auto found = Keepers().find(buffer);
    if (found != Keepers().end())
    {
      // The reference is copied before the erase; otherwise the erase itself could destroy the
      // container while the lock is held.
      released = found->second;
      Keepers().erase(found);
    }
  }
  // The owner (and with it possibly the buffer) goes away here, outside the lock.
}

template <typename TPixel>
constexpr int VtkScalarType()
{
  // The final static_assert depends on TPixel, so it fires only when the function is instantiated
  // for a type that has no branch.
  if constexpr (std::is_same_v<TPixel, float>)
    return VTK_FLOAT;
  else if constexpr (std::is_same_v<TPixel, double>)
    return VTK_DOUBLE;
  else if constexpr (std::is_same_v<TPixel, short>)
    return VTK_SHORT;
  else if constexpr (std::is_same_v<TPixel, unsigned short>)
    return VTK_UNSIGNED_SHORT;
  else if constexpr (std::is_same_v<TPixel, unsigned char>)
    return VTK_UNSIGNED_CHAR;
  else if constexpr (std::is_same_v<TPixel, char>)
    return VTK_CHAR;
  else if constexpr (std::is_same_v<TPixel, int>)
    return VTK_INT;
  else if constexpr (std::is_same_v<TPixel, unsigned int>)
    return VTK_UNSIGNED_INT;
  else
    static_assert(sizeof(TPixel) == 0, "pixel type without a VTK scalar type");
}
} // namespace

template <typename TImage>
ImageToVTKImageFilter<TImage>::ImageToVTKImageFilter() : mOutput(vtkSmartPointer<vtkImageData>::New())
{
}

template <typename TImage>
ImageToVTKImageFilter<TImage>::~ImageToVTKImageFilter() = default;

template <typename TImage>
void ImageToVTKImageFilter<TImage>::SetInput(const TImage* image)
{
  // Setting the same image again leaves the modification time alone. Update does not look at that
  // time and rebuilds the VTK image at every call.
  if (mInput.GetPointer() != image)
  {
    mInput = image;
    this->Modified();
  }
}

template <typename TImage>
vtkImageData* ImageToVTKImageFilter<TImage>::GetOutput() const
{
  return mOutput;
}

template <typename TImage>
void ImageToVTKImageFilter<TImage>::Update()
{
  if (!mInput)
  {
    throw std::invalid_argument("ImageToVTKImageFilter: no input image");
  }
  using PixelType = typename TImage::PixelType;
  constexpr unsigned int dimension = TImage::ImageDimension;
  static_assert(dimension >= 1 && dimension <= 3, "VTK images have at most three dimensions");

  const auto* container = mInput->GetPixelContainer();
  const typename TImage::RegionType region = mInput->GetBufferedRegion();
  const std::size_t voxels = region.GetNumberOfPixels();
  // An empty region passes this test even with a null buffer pointer; it gives an image whose
  // scalar array has no values.
  if (!container || container->Size() < voxels || (voxels > 0 && !mInput->GetBufferPointer()))
  {
    throw std::invalid_argument("ImageToVTKImageFilter: the input image has no pixel buffer");
  }

  // These defaults remain for axes the image does not have: a 2D image becomes one slice with
  // extent 0..0, origin 0 and spacing 1 along the third axis.
  int extent[6] = { 0, 0, 0, 0, 0, 0 };
  double origin[3] = { 0.0, 0.0, 0.0 };
  double spacing[3] = { 1.0, 1.0, 1.0 };
  for (unsigned int k = 0; k < dimension; ++k)
  {
    extent[2 * k] = static_cast<int>(region.GetIndex(k));
    // VTK extents include their last index, hence the minus one: index 5 with size 10 gives 5..14.
    extent[2 * k + 1] = static_cast<int>(region.GetIndex(k) + static_cast<long>(region.GetSize(k))) - 1;
    origin[k] = mInput->GetOrigin()[k];
    spacing[k] = mInput->GetSpacing()[k];
  }

  auto output = vtkSmartPointer<vtkImageData>::New();
  output->SetExtent(extent);
  output->SetOrigin(origin);
  output->SetSpacing(spacing);

  vtkSmartPointer<vtkDataArray> scalars;
  // CreateDataArray returns an object the caller already owns; TakeReference adopts that
  // reference, where a plain assignment would add a second one and leak the array.
  scalars.TakeReference(vtkDataArray::CreateDataArray(VtkScalarType<PixelType>()));
  scalars->SetNumberOfComponents(1);
  scalars->SetName("scalars");
  if (voxels > 0)
  {
    // VTK's array interface is not const; VTK only reads this buffer unless a
    // caller writes into the viewer's image on purpose.
    void* buffer = const_cast<PixelType*>(mInput->GetBufferPointer());
    {
      // The entry is made before the array learns of the buffer, so the free function finds it
      // whenever VTK calls it.
      std::lock_guard<std::mutex> lock(KeeperMutex());
      Keepers().emplace(buffer, itk::LightObject::ConstPointer(container));
    }
    scalars->SetVoidArray(buffer, static_cast<vtkIdType>(voxels), 0, vtkAbstractArray::VTK_DATA_ARRAY_USER_DEFINED);
    scalars->SetArrayFreeFunction(&ReleaseSharedBuffer);
  }
  output->GetPointData()->SetScalars(scalars);
  // The previous output is replaced, not changed: a pipeline still holding it keeps the old image,
  // and callers must fetch GetOutput again. When Update throws, the previous output stays.
  mOutput = output;
}

// These must match the extern template declarations in the header; another image type needs a line
// in both places and a branch in VtkScalarType for its pixels.
template class ImageToVTKImageFilter<itk::Image<float, 3>>;
template class ImageToVTKImageFilter<itk::Image<float, 2>>;
template class ImageToVTKImageFilter<itk::Image<short, 3>>;
template class ImageToVTKImageFilter<itk::Image<unsigned char, 3>>;
