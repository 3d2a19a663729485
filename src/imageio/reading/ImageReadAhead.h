#pragma once

#include <itkImage.h>

#include <cstdint>
#include <future>
#include <string>

// One image file read on a thread of its own, started when the object is
// made, for a caller that will ask for the same file later: the first image
// named on the program's command line is read while the window is made and
// shown. Only a three-dimensional NIfTI file is read ahead (what
// ReadImageInOrientation reads into float in the given orientation, with
// the same checks and the same errors); any other file is left alone. The
// read runs with the C conventions for numbers, whatever the process's
// locale.
class ImageReadAhead
{
public:
  using Image = itk::Image<float, 3>;

  ImageReadAhead(const std::string& fileName, const std::string& orientation);
  // Waits for the read; what nobody took is released.
  ~ImageReadAhead();
  ImageReadAhead(const ImageReadAhead&) = delete;
  ImageReadAhead& operator=(const ImageReadAhead&) = delete;

  // Whether Take would hand over a read of this file (named as it was given)
  // in this orientation: the read was started for it, is not taken yet, and
  // the file's size and modification time are still those seen before the
  // read. Waits for the read to end.
  bool Holds(const std::string& fileName, const std::string& orientation);
  // The read's result as ReadImageInOrientation gives it: waits for the read
  // to end and throws the exception the read threw (ImageReadError with the
  // reason, ...). Only once, and only after Holds said true.
  Image::Pointer Take(std::string& fileOrientation, Image::Pointer& storedGrid);

private:
  struct Result
  {
    bool read = false;
    Image::Pointer image;
    Image::Pointer storedGrid;
    std::string fileOrientation;
  };
  struct FileState
  {
    bool exists = false;
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
  };
  static FileState StateOf(const std::string& fileName);
  Result Read() const;

  std::string m_fileName;
  std::string m_orientation;
  FileState m_stateBefore;
  std::shared_future<Result> m_result;
  bool m_taken = false;
};
