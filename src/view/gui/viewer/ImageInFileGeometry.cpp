#include "ImageInFileGeometry.h"

#include "ImageModality.h"
#include "ImageOrientation.h"
#include "SlicerManager.h"

#include <itkChangeInformationImageFilter.h>

#include <stdexcept>

itk::Image<float, 3>::Pointer ImageInFileGeometry(const itk::Image<float, 3>::Pointer& displayed,
                                                  const SlicerManager& source)
{
  using Image = itk::Image<float, 3>;
  if (source.mImageType == TEVRA::PERFUSION)
  {
    return displayed;
  }
  const Image::Pointer reoriented = ReorientImage<Image>(displayed, source.mFileOrientation).second;
  if (!reoriented)
  {
    throw std::runtime_error("the result could not be put back into the orientation '" + source.mFileOrientation +
                             "' of the source file");
  }
  // The voxel order is the file's now; the direction and origin are taken
  // from the file itself, so an oblique file keeps its exact axes.
  auto change = itk::ChangeInformationImageFilter<Image>::New();
  change->SetInput(reoriented);
  change->ChangeDirectionOn();
  change->SetOutputDirection(source.mFileDirection);
  change->ChangeOriginOn();
  Image::PointType origin;
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    origin[axis] = source.mFileOrigin[axis];
  }
  change->SetOutputOrigin(origin);
  change->Update();
  Image::Pointer output = change->GetOutput();
  output->DisconnectPipeline();
  return output;
}
