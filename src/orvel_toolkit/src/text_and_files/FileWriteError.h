#pragma once

#include "ToolkitError.h"

#include <string>

namespace orvel
{
// Raised by the whole-file writers when a file could not be written or added
// to; the message names the file and the reason, and the file keeps what it
// held. Its own type, so a caller can tell a write that failed (and say what
// to do about the folder) from its other failures.
class FileWriteError : public ToolkitError
{
public:
  explicit FileWriteError(const std::string& message) : ToolkitError(message) {}
};
} // namespace orvel
