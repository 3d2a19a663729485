#pragma once

#include <string>

// Loads one DICOM series of a folder as an image of type TImage: the first
// series, or the series that holds a given file. The first file's header
// decides the reader (one file for a 2-D header, the whole series for a 3-D
// one) and the reading pixel type (unsigned short, short or int as stored,
// every other grey-value type through double, and double too where the
// slices' Rescale Slopes or Intercepts differ or have fractions, so that no
// slice's values are cut to the first one's type; what DicomSeriesPixelProblem
// refuses is refused with its text); the result is converted voxel by voxel
// to TImage. Every refusal and failure throws ImageReadError with its reason.
template <class TImage>
class DicomDirectoryLoader
{
public:
  explicit DicomDirectoryLoader(std::string folder, std::string memberFile = std::string());

  // Reads the series into Result(); throws ImageReadError when it cannot.
  void Load();

  typename TImage::Pointer Result() const { return m_result; }

private:
  template <class TReadImage>
  void ReadAs(unsigned int fileDimension);

  std::string m_folder;
  std::string m_memberFile;
  typename TImage::Pointer m_result;
};
