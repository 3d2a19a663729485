#pragma once

#include "ToolkitError.h"

#include <string>
#include <utility>

namespace orvel
{
// Raised by the whole-file writers when a file could not be written or added
// to; the message names the file and the reason, and the file keeps what it
// held. Carries the path, so a caller can say what to do about that folder.
class FileWriteError : public ToolkitError
{
public:
  FileWriteError(const std::string& message, std::string path) : ToolkitError(message), m_path(std::move(path)) {}

  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};
} // namespace orvel
