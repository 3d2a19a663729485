#include "Logging.h"

#include "Clock.h"
#include "FileSystem.h"
#include "Paths.h"
#include "Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <iostream>
#include <unistd.h>

namespace orvel
{
namespace
{
// A message is one line of the log: a line break inside it would otherwise
// read as a second line, forged by whoever chose the text. Each run of line
// breaks between words becomes one space; those at either end are dropped.
std::string asOneLine(const std::string& text)
{
  const char* const breaks = "\r\n";
  const std::size_t first = text.find_first_not_of(breaks);
  if (first == std::string::npos)
  {
    return std::string();
  }
  const std::size_t last = text.find_last_not_of(breaks);
  std::string line;
  line.reserve(last - first + 1);
  bool inBreak = false;
  for (std::size_t index = first; index <= last; ++index)
  {
    const bool isBreak = text[index] == '\r' || text[index] == '\n';
    if (!isBreak)
    {
      line += text[index];
    }
    else if (!inBreak)
    {
      line += ' ';
    }
    inBreak = isBreak;
  }
  return line;
}
} // namespace

Logging::Logging(std::string fileName, std::string firstLine) : m_fileName(std::move(fileName))
{
  openLogFile();
  writeLine(firstLine, false);
  closeLogFile();
}

Logging::Logging() : m_consoleLogging(true)
{
  openLogFile();
}

Logging::Logging(const Logging&) {}

Logging::~Logging()
{
  closeLogFile();
}

void Logging::UseNewFile(const std::string& fileName)
{
  m_consoleLogging = false;
  m_fileName = fileName.empty() ? createTmpDir() + getExecutableName() + "-log.txt" : fileName;
  openLogFile();
  closeLogFile();
}

void Logging::EnableTextLogging(const std::string& fileName)
{
  UseNewFile(fileName);
}

void Logging::EnableGMTLogging()
{
  m_gmtLogging = true;
}

void Logging::EnableConsoleLogging()
{
  m_consoleLogging = true;
  openLogFile();
  closeLogFile();
}

bool Logging::openForAppending()
{
  closeLogFile();
  // Private to the user: the log holds patient file names. Non-blocking so a
  // named pipe without a reader is refused instead of waited for.
  m_file = ::open(m_fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600);
  return m_file >= 0;
}

void Logging::closeLogFile()
{
  if (m_file >= 0)
  {
    ::close(m_file);
    m_file = -1;
  }
}

void Logging::openLogFile()
{
  if (!m_consoleLogging)
  {
    if (m_fileName.empty())
    {
      m_fileName = createTmpDir() + "temp.log";
      std::cout << "Blank file name provided. A new file has been created with path: " << m_fileName << "\n";
      std::cout.flush();
    }
    openForAppending();
  }
  if (m_exeName.empty())
  {
    m_exeName = getExecutableName();
  }
  if (m_userName.empty())
  {
    m_userName = getUserName();
  }
}

bool Logging::writeLine(const std::string& message, bool isError)
{
  const std::string line = (m_gmtLogging ? getCurrentGMTDateAndTime() : getCurrentLocalDateAndTime()) + ";" +
                           m_exeName + ";" + m_userName + ";" + asOneLine(message) + "\n";
  if (m_consoleLogging)
  {
    (isError ? std::cerr : std::cout) << line;
    return true;
  }
  // One write call per line, so lines of several writers do not interleave.
  const bool written = m_file >= 0 && writeWholeBuffer(m_file, line.data(), line.size());
  // A log that never got a line (a full disk) is not left behind empty.
  struct stat status = {};
  if (!written && m_file >= 0 && ::fstat(m_file, &status) == 0 && status.st_size == 0)
  {
    ::unlink(m_fileName.c_str());
  }
  return written;
}

void Logging::Write(std::string message)
{
  if (!m_fileName.empty())
  {
    // A file that cannot be opened yet (another writer, a slow share) gets a
    // few more chances; a missing or read-only folder must not stop the
    // program, so the line is given up after the last one. Once a path has
    // lost a line, later lines to it are tried once only, so a broken log
    // does not slow every caller down.
    const int attempts = m_fileName == m_failedFileName ? 1 : MaximumWriteAttempts;
    for (int attempt = 1; !openForAppending() && attempt < attempts; ++attempt)
    {
      orvel::sleep(100);
    }
  }
  const bool written = writeLine(message, false);
  closeLogFile();
  if (!m_consoleLogging)
  {
    m_failedFileName = written ? std::string() : m_fileName;
  }
}

void Logging::WriteError(std::string message)
{
  if (!m_fileName.empty())
  {
    openForAppending();
  }
  writeLine(message, true);
  closeLogFile();
}

std::string Logging::getLoggingFileName()
{
  return m_fileName;
}
} // namespace orvel
