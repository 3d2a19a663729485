#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// Thrown by the image writers' throwing forms when an image file could not be
// written. Reason() is what the writer found, in words for a user ("the file
// cannot be created or replaced in '/data/out'.", "there is no image to
// write."), so that a caller appends it to a sentence of its own naming the
// file; what() names the file and gives the reason. The writer has printed the
// same reason on the error stream.
class ImageWriteError : public std::runtime_error
{
public:
  ImageWriteError(std::string fileName, const std::string& reason)
    : std::runtime_error("The image could not be written to '" + fileName + "': " + reason),
      m_fileName(std::move(fileName)), m_reason(reason)
  {
  }

  // The file that was to be written.
  const std::string& FileName() const { return m_fileName; }
  // Why it was not written.
  const std::string& Reason() const { return m_reason; }

private:
  std::string m_fileName;
  std::string m_reason;
};
