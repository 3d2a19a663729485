#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// Thrown by the image readers when a file or folder cannot be read as the
// image asked for. what() is the reason the reader found, in words for a
// user: it names the file (or the folder, or the slice of a series) and what
// is wrong with it, so a caller shows it as it is (an "Error" box, the command
// line's message) and never asks again why.
class ImageReadError : public std::runtime_error
{
public:
  ImageReadError(std::string fileName, const std::string& reason)
    : std::runtime_error(reason), m_fileName(std::move(fileName))
  {
  }

  // The path that was asked for (a file, or a DICOM folder).
  const std::string& FileName() const { return m_fileName; }

private:
  std::string m_fileName;
};
