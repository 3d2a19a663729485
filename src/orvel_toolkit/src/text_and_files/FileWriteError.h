#pragma once

#include "ToolkitError.h"

#include <string>
#include <utility>

namespace orvel
{
// Raised by the whole-file writers (WholeFiles.h) when a file could not be
// written or added to; the file keeps what it held. The message names the file
// and the reason; the reason alone is carried in a user's words ("the disk is
// full", "the folder is read-only for you"). Its own type, so a caller can tell
// a write that failed (and say what to do about the folder) from its other
// failures, or say in its own words what failed when the file is part of
// something larger.
class FileWriteError : public ToolkitError
{
public:
  FileWriteError(const std::string& message, std::string path, std::string reason)
    : ToolkitError(message), m_path(std::move(path)), m_reason(std::move(reason))
  {
  }

  const std::string& path() const { return m_path; }
  const std::string& reason() const { return m_reason; }

private:
  std::string m_path;
  std::string m_reason;
};
} // namespace orvel
