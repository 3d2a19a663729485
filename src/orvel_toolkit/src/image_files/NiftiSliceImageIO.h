#pragma once

#include <itkNiftiImageIO.h>

namespace orvel
{
// ITK's NIfTI image IO, which reads a two-dimensional image as a volume of one
// slice placed in space as its header says.
//
// ITK's own IO gives a two-dimensional image the upper-left two-by-two part of
// its orientation only: a coronal or sagittal slice (rows along the head's
// long axis) gets a singular direction that no ITK image accepts, and every
// slice loses its position along the third axis. This IO reports three
// dimensions instead: the third of size 1, its voxel size pixdim[3] (1 mm when
// unset), and the full direction and origin of the transform ITK chose
// (the quaternion or the affine rows of the header, in ITK's LPS convention).
// Other images are read as ITK's NIfTI IO reads them.
//
// The voxels of a one-file image come from the file named. ITK's NIfTI library
// takes the header from the file named but looks for the voxels by base name,
// ".nii" before ".nii.gz", so "x.nii.gz" beside an "x.nii" would show the other
// file's voxels under its own header; such a file is read through a link to it
// in a private folder of its own, where no other file lies.
class NiftiSliceImageIO : public itk::NiftiImageIO
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(NiftiSliceImageIO);
  using Self = NiftiSliceImageIO;
  using Superclass = itk::NiftiImageIO;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(NiftiSliceImageIO, NiftiImageIO);

  void ReadImageInformation() override;
  void Read(void* buffer) override;

protected:
  NiftiSliceImageIO() = default;
  ~NiftiSliceImageIO() override = default;
};
} // namespace orvel
