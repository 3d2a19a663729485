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
  ImageWriteError(std::string fileName, const std::string& reason, bool refused = false)
    : std::runtime_error("The image could not be written to '" + fileName + "': " + reason),
      m_fileName(std::move(fileName)), m_reason(reason), m_refused(refused)
  {
  }

  // The file that was to be written.
  const std::string& FileName() const { return m_fileName; }
  // Why it was not written.
  const std::string& Reason() const { return m_reason; }
  // True when the image was refused before anything was written, because the
  // file's format cannot hold its values; the reason then says what to do
  // instead (another format), and no folder or disk is to blame.
  bool Refused() const { return m_refused; }

private:
  std::string m_fileName;
  std::string m_reason;
  bool m_refused = false;
};
