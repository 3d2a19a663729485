#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace orvel
{
// Raised by toolkit calls that cannot do their job where a command-line tool
// would simply stop: a folder that must exist is missing, a file that must be
// read is absent. The message is the one the call also writes to the error
// stream, so a caller can show it as it stands.
class ToolkitError : public std::runtime_error
{
public:
  explicit ToolkitError(const std::string& message) : std::runtime_error(message) {}
};

// Raised by the path calls with their check flag when the file does not exist
// or cannot be read; carries the path, so a caller can name the file in its
// own words rather than show the call's message.
class MissingFileError : public ToolkitError
{
public:
  MissingFileError(const std::string& message, std::string path) : ToolkitError(message), m_path(std::move(path)) {}

  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

// Raised by the whole-file writers (WholeFiles.h) when a file could not be
// written: carries the file and the reason in a user's words ("the disk is
// full", "the folder is read-only for you"), so a caller that writes the file
// as part of something larger can say what failed in its own words.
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

// Raised when a program started by the toolkit could not be started or ended
// with a nonzero status; carries what it wrote to its standard output.
class CommandError : public ToolkitError
{
public:
  CommandError(const std::string& message, int exitStatus, std::string output)
    : ToolkitError(message), m_exitStatus(exitStatus), m_output(std::move(output))
  {
  }

  int exitStatus() const { return m_exitStatus; }
  const std::string& output() const { return m_output; }

private:
  int m_exitStatus;
  std::string m_output;
};
} // namespace orvel
