/*
 * Writes computed images with header codes taken from other image files. A derived image is
 * written in its source file's integer type when that type holds each voxel exactly, and otherwise
 * in its own float type; intent comes from the source, transform codes from the grid file or,
 * without one, from the source. The grid functions keep the image's pixel type and take only
 * transform codes from the grid file, plus an intent if the caller gives one. Source and grid
 * headers go through orvel::ImageInfo before their NIfTI codes are read.
 */
#include "DerivedImageWriting.h"

#include "ImageWriting.hxx"
#include "WrittenImageFiles.h"

#include "ImageInfo.h"
#include "NiftiHeader.h"

#include <itkImageRegionConstIterator.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <optional>

namespace
{
using Component = itk::ImageIOBase::IOComponentType;

// The NIfTI header of an image file; false for other formats.
bool niftiHeaderOf(const std::string& file, NiftiHeader& header)
{
  // Without a header file name nothing is read. An Analyze header gives false even though it was
  // read, so header may be filled then and callers may use it only after true.
  const std::string headerFile = NiftiHeaderFileOf(file);
  return !headerFile.empty() && ReadNiftiHeader(headerFile, header) && header.format != NiftiHeader::Format::Analyze;
}

// The transform codes of a NIfTI file (none for other files).
imageio_detail::NiftiHeaderCodes transformCodes(const std::string& file)
{
  imageio_detail::NiftiHeaderCodes codes;
  NiftiHeader header;
  if (niftiHeaderOf(file, header))
  {
    codes.hasTransformCodes = true;
    codes.qformCode = header.qformCode;
    codes.sformCode = header.sformCode;
  }
  return codes;
}

// Intent and transform codes can come from different files: with source a.nii and grid b.nii, the
// intent is that of a.nii and the qform and sform codes are those of b.nii.
imageio_detail::NiftiHeaderCodes sourceCodes(const std::string& sourceFile, const std::string& gridSourceFile)
{
  imageio_detail::NiftiHeaderCodes codes;
  NiftiHeader header;
  if (niftiHeaderOf(sourceFile, header))
  {
    codes.hasIntent = true;
    codes.intentCode = header.intentCode;
    for (int i = 0; i < 3; ++i)
    {
      codes.intentParameters[i] = header.intentParameters[i];
    }
    codes.intentName = header.intentName;
  }
  // A named grid file replaces the source entirely for these codes. If it is not NIfTI, the result
  // has no transform codes, even when the source has some.
  const imageio_detail::NiftiHeaderCodes grid = transformCodes(gridSourceFile.empty() ? sourceFile : gridSourceFile);
  // Copied field by field, because assigning the whole struct would overwrite the intent set
  // above.
  codes.hasTransformCodes = grid.hasTransformCodes;
  codes.qformCode = grid.qformCode;
  codes.sformCode = grid.sformCode;
  return codes;
}

// True when every voxel is a whole number inside TPixel's range, so that the
// stored value reads back as the computed one.
template <class TPixel, class TImage>
bool holdsEveryValue(const TImage* image)
{
  // Limits are compared as doubles, which represent the bounds of the 8, 16 and 32-bit integer
  // types used here exactly.
  const double lowest = static_cast<double>(std::numeric_limits<TPixel>::lowest());
  const double highest = static_cast<double>(std::numeric_limits<TPixel>::max());
  itk::ImageRegionConstIterator<TImage> it(image, image->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const double value = it.Get();
    // The range test is negated so that NaN, for which both comparisons are false, is rejected
    // too. For unsigned char, 255 passes, 256 fails the range and 12.5 fails because its floor is
    // 12.
    if (!(value >= lowest && value <= highest) || value != std::floor(value))
    {
      return false;
    }
  }
  return true;
}

// Why the image could not be written in TPixel; empty when it was.
template <class TPixel, class TImage>
std::string writeAs(const typename TImage::Pointer& image, const std::string& fileName,
                    const imageio_detail::NiftiHeaderCodes& codes, bool* refused)
{
  using Output = itk::Image<TPixel, TImage::ImageDimension>;
  // The only caller, writeIfHeld, has already checked the voxels, so this cast changes no value.
  auto cast = itk::CastImageFilter<TImage, Output>::New();
  cast->SetInput(image);
  cast->Update();
  return imageio_detail::ImageWriteProblem<Output>(typename Output::Pointer(cast->GetOutput()), fileName, &codes, -1,
                                                   refused);
}

// Written in TPixel when it holds every voxel (the reason when that failed);
// no value when it does not hold them.
template <class TPixel, class TImage>
std::optional<std::string> writeIfHeld(const typename TImage::Pointer& image, const std::string& fileName,
                                       const imageio_detail::NiftiHeaderCodes& codes, bool* refused)
{
  // The check must come before the cast: converting a floating-point value outside an integer
  // type's range is undefined in C++.
  if (!holdsEveryValue<TPixel>(image.GetPointer()))
  {
    return std::nullopt;
  }
  return writeAs<TPixel, TImage>(image, fileName, codes, refused);
}

// The reason (empty when written); no value when the source's type does not
// hold the voxels (or is no integer type).
template <class TImage>
std::optional<std::string> writeInSourceType(const typename TImage::Pointer& image, const std::string& fileName,
                                             Component type, const imageio_detail::NiftiHeaderCodes& codes,
                                             bool* refused)
{
  // Only the source's own type is tried, never a wider one: a result of 300 from an unsigned char
  // source gives no value here and is then written as float, not as short.
  switch (type)
  {
    case Component::UCHAR:
      return writeIfHeld<unsigned char, TImage>(image, fileName, codes, refused);
    case Component::CHAR:
      // signed char is spelled out because the signedness of plain char depends on the platform.
      return writeIfHeld<signed char, TImage>(image, fileName, codes, refused);
    case Component::USHORT:
      return writeIfHeld<unsigned short, TImage>(image, fileName, codes, refused);
    case Component::SHORT:
      return writeIfHeld<short, TImage>(image, fileName, codes, refused);
    case Component::UINT:
      return writeIfHeld<unsigned int, TImage>(image, fileName, codes, refused);
    case Component::INT:
      return writeIfHeld<int, TImage>(image, fileName, codes, refused);
    default:
      return std::nullopt;
  }
}

// Why the derived image could not be written; empty when it was. refused as
// for ImageWriteProblem.
template <class TImage>
std::string derivedWriteProblem(const typename TImage::Pointer& image, const std::string& fileName,
                                const std::string& sourceFile, const std::string& gridSourceFile,
                                bool* refused = nullptr)
{
  // A null image goes straight to the writer's own check, before any source header is opened.
  if (image.IsNull())
  {
    return imageio_detail::ImageWriteProblem<TImage>(image, fileName, nullptr);
  }
  Component type = Component::UNKNOWNCOMPONENTTYPE;
  imageio_detail::NiftiHeaderCodes codes;
  try
  {
    // An exception from here, or from the grid check below, ends in the catch block, so a derived
    // image is not written when either header fails.
    type = orvel::ImageInfo(sourceFile).GetComponentType();
    if (!gridSourceFile.empty())
    {
      // Built only for the exception its constructor may raise; the object itself is not used.
      orvel::ImageInfo checked(gridSourceFile);
    }
    codes = sourceCodes(sourceFile, gridSourceFile);
  }
  catch (const std::exception& error)
  {
    return std::string("the header of its source image cannot be read: ") + error.what();
  }
  // Any value ends the attempt, including a reason for failure. Only an absent value, meaning the
  // type does not fit, leads to the float write below, so a failed write is not repeated in
  // another type.
  if (const std::optional<std::string> written = writeInSourceType<TImage>(image, fileName, type, codes, refused))
  {
    return *written;
  }
  // Reached for fractional or out-of-range voxels and for source types outside the switch, such as
  // float; the image keeps its own pixel type, with the same codes.
  return imageio_detail::ImageWriteProblem<TImage>(image, fileName, &codes, -1, refused);
}

// Turns the reason into a printed message followed by an exception; an empty reason means the file
// was written.
template <class TImage>
void writeDerivedOrThrow(const typename TImage::Pointer& image, const std::string& fileName,
                         const std::string& sourceFile, const std::string& gridSourceFile)
{
  // Starts as false because derivedWriteProblem can return before any writer receives the flag,
  // for example when a source header cannot be read.
  bool refused = false;
  const std::string problem = derivedWriteProblem<TImage>(image, fileName, sourceFile, gridSourceFile, &refused);
  if (!problem.empty())
  {
    imageio_detail::PrintImageWriteProblem(fileName, problem);
    throw ImageWriteError(fileName, problem, refused);
  }
}
} // namespace

void WriteDerivedImageFileOrThrow(const itk::Image<float, 3>::Pointer& image, const std::string& fileName,
                                  const std::string& sourceFile, const std::string& gridSourceFile)
{
  // The image type is given explicitly because the compiler cannot deduce TImage from the nested
  // name TImage::Pointer.
  writeDerivedOrThrow<itk::Image<float, 3>>(image, fileName, sourceFile, gridSourceFile);
}

void WriteDerivedImageFileOrThrow(const itk::Image<float, 2>::Pointer& image, const std::string& fileName,
                                  const std::string& sourceFile, const std::string& gridSourceFile)
{
  writeDerivedOrThrow<itk::Image<float, 2>>(image, fileName, sourceFile, gridSourceFile);
}

namespace
{
// The transform codes of a grid file whose header passes the checks; none
// otherwise.
imageio_detail::NiftiHeaderCodes checkedGridCodes(const std::string& gridFile)
{
  // Unlike the derived writers, a grid file that cannot be read is no error here: the exception is
  // dropped and the image is written without codes from it.
  try
  {
    // The header is checked before its codes are taken at their word.
    if (!gridFile.empty() && orvel::ImageInfo::HasImageIOFor(gridFile))
    {
      orvel::ImageInfo checked(gridFile);
      return transformCodes(gridFile);
    }
  }
  catch (const std::exception&)
  {
  }
  // Reached for an empty name, for a file no image reader accepts, and after an exception.
  return imageio_detail::NiftiHeaderCodes();
}
} // namespace

namespace
{
// The grid file's transform codes with the intent given.
imageio_detail::NiftiHeaderCodes checkedGridCodes(const std::string& gridFile, const NiftiIntent& intent)
{
  // The intent is set whether or not the grid file gave any codes, so it does not depend on a
  // usable grid.
  imageio_detail::NiftiHeaderCodes codes = checkedGridCodes(gridFile);
  codes.hasIntent = true;
  codes.intentCode = intent.code;
  for (int i = 0; i < 3; ++i)
  {
    codes.intentParameters[i] = intent.parameters[i];
  }
  codes.intentName = intent.name;
  return codes;
}
} // namespace

// The image is written in its own pixel type, with no attempt at the grid file's type. The codes
// are a local whose address is passed on, valid for the duration of the call.
template <class TImage>
bool WriteImageFileOnGridOf(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                            const std::string& gridFile)
{
  const imageio_detail::NiftiHeaderCodes codes = checkedGridCodes(gridFile);
  return imageio_detail::WriteImageFileWithCodes<TImage>(image, fileName, &codes);
}

// Same path with the caller's intent added to the codes; an intent stored in the grid file is not
// used.
template <class TImage>
bool WriteImageFileOnGridOf(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                            const std::string& gridFile, const NiftiIntent& intent)
{
  const imageio_detail::NiftiHeaderCodes codes = checkedGridCodes(gridFile, intent);
  return imageio_detail::WriteImageFileWithCodes<TImage>(image, fileName, &codes);
}

// Differs from the bool form only in how a failed write is reported; an unreadable grid file still
// just means no codes.
template <class TImage>
void WriteImageFileOnGridOfOrThrow(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                                   const std::string& gridFile)
{
  const imageio_detail::NiftiHeaderCodes codes = checkedGridCodes(gridFile);
  imageio_detail::WriteImageFileWithCodesOrThrow<TImage>(image, fileName, &codes);
}

template <class TImage>
void WriteImageFileOnGridOfOrThrow(const itk::SmartPointer<TImage>& image, const std::string& fileName,
                                   const std::string& gridFile, const NiftiIntent& intent)
{
  const imageio_detail::NiftiHeaderCodes codes = checkedGridCodes(gridFile, intent);
  imageio_detail::WriteImageFileWithCodesOrThrow<TImage>(image, fileName, &codes);
}

// Gives false for a file whose header fails the check and for one that is not NIfTI. In both cases
// intent keeps its previous contents, since it is assigned only after both tests have passed.
bool ReadNiftiIntent(const std::string& file, NiftiIntent& intent)
{
  try
  {
    orvel::ImageInfo checked(file);
  }
  catch (const std::exception&)
  {
    return false;
  }
  NiftiHeader header;
  if (!niftiHeaderOf(file, header))
  {
    return false;
  }
  intent.code = header.intentCode;
  for (int i = 0; i < 3; ++i)
  {
    intent.parameters[i] = header.intentParameters[i];
  }
  intent.name = header.intentName;
  return true;
}

// The templates are defined in this source file, so other files can link only to the instances
// made here. Each use creates four functions for 3D images of one pixel type: the bool and the
// throwing form, each with and without an intent.
#define TEVRA_WRITE_ON_GRID_INSTANCE(pixel)                                                                            \
  template bool WriteImageFileOnGridOf<itk::Image<pixel, 3>>(const itk::SmartPointer<itk::Image<pixel, 3>>&,           \
                                                             const std::string&, const std::string&);                  \
  template bool WriteImageFileOnGridOf<itk::Image<pixel, 3>>(                                                          \
    const itk::SmartPointer<itk::Image<pixel, 3>>&, const std::string&, const std::string&, const NiftiIntent&);       \
  template void WriteImageFileOnGridOfOrThrow<itk::Image<pixel, 3>>(const itk::SmartPointer<itk::Image<pixel, 3>>&,    \
                                                                    const std::string&, const std::string&);           \
  template void WriteImageFileOnGridOfOrThrow<itk::Image<pixel, 3>>(                                                   \
    const itk::SmartPointer<itk::Image<pixel, 3>>&, const std::string&, const std::string&, const NiftiIntent&);
// A further pixel type needs its own line in this list.
TEVRA_WRITE_ON_GRID_INSTANCE(short)
TEVRA_WRITE_ON_GRID_INSTANCE(unsigned short)
TEVRA_WRITE_ON_GRID_INSTANCE(char)
TEVRA_WRITE_ON_GRID_INSTANCE(unsigned char)
TEVRA_WRITE_ON_GRID_INSTANCE(int)
TEVRA_WRITE_ON_GRID_INSTANCE(unsigned int)
TEVRA_WRITE_ON_GRID_INSTANCE(float)
TEVRA_WRITE_ON_GRID_INSTANCE(double)
