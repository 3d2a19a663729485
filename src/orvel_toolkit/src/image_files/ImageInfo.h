#pragma once

#include <itkImageIOBase.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvel
{
// The header of an image file, read without its pixels: dimensions, size,
// spacing, origin, direction and pixel type, so that a caller can choose how to
// read the image (or compare two images) before any voxel is loaded. A folder
// holding a DICOM series stands for its first file in sorted order.
//
// Every format that ITK's image IO factory knows is accepted; the readers are
// registered when this library is linked. This is the program's one way to
// read an image header: product code asks no ITK image IO for a header
// itself, and reads voxels with the image IO this class hands out (see
// ImageReading.h), so that every file passes the checks below first. A
// two-dimensional NIfTI image reads as a volume of one slice placed in space
// as its header says (see NiftiSliceImageIO).
class ImageInfo
{
public:
  // Reads the header. Throws itk::ExceptionObject when no image IO can read the
  // file (or the path names nothing), and orvel::ToolkitError naming the file,
  // header field and value for a NIfTI or Analyze header holding damaged
  // values (see NiftiHeaderProblem; any name of a ".hdr"/".img" pair checks
  // the header the reader would take). An empty folder or a folder whose first
  // file is not DICOM gives a message on the error stream and an object with
  // nothing read (zero dimensions, no reader).
  explicit ImageInfo(const std::string& path);
  virtual ~ImageInfo();

  // True when an image IO takes the file by its name and first bytes (a
  // damaged DICOM file is taken by none), without reading its header: a quick
  // look before the header is read with the checks above.
  static bool HasImageIOFor(const std::string& path);

  // The image IO that read the header; null when nothing was read. Readers of
  // the same file should use it: GDCM's image IO is offered only sound DICOM
  // files (see DicomFileCheck.h).
  itk::ImageIOBase::Pointer GetImageIOBase();

  std::vector<itk::SizeValueType> GetImageSize();
  std::vector<double> GetImageSpacings();
  std::vector<double> GetImageOrigins();
  // One direction vector (a column of the direction matrix) per dimension.
  std::vector<std::vector<double>> GetImageDirections();

  itk::ImageIOBase::IOComponentType GetComponentType();
  // ITK's name of the component type, for example "unsigned_char".
  std::string GetComponentTypeAsString();
  itk::ImageIOBase::IOPixelType GetPixelType();
  // ITK's name of the pixel type, for example "scalar".
  // Kept for scripts and programs outside Tevra that link the toolkit.
  std::string GetPixelTypeAsString();

  std::uint32_t GetImageDimensions() const { return m_dimensions; }
  // The file whose header was read (the first file of a DICOM folder).
  const std::string& GetFileName() const { return m_fileName; }

private:
  std::string m_fileName;
  itk::ImageIOBase::Pointer m_itkImageIOBase;
  std::vector<double> m_spacings;
  std::vector<double> m_origins;
  std::vector<std::vector<double>> m_directions;
  std::vector<itk::SizeValueType> m_size;
  std::uint32_t m_dimensions = 0;
  std::string m_pixelType_asString;
  std::string m_componentType_asString;
  itk::ImageIOBase::IOComponentType m_componentType = itk::ImageIOBase::IOComponentType::UNKNOWNCOMPONENTTYPE;
  itk::ImageIOBase::IOPixelType m_pixelType = itk::ImageIOBase::IOPixelType::UNKNOWNPIXELTYPE;
};
} // namespace orvel
