/*
 * Writes log lines, with time, program and user in front, either to a text file or to the console.
 * The mode flag picks the target: openLogFile opens a file only outside console mode, and it also
 * looks up the program and user names that writeLine puts into the prefix. The file is not held
 * open between messages; Write and WriteError open it for appending, write and close it again.
 */
#include "Logging.h"

#include "Clock.h"
#include "FileSystem.h"
#include "Paths.h"

#include <iostream>

namespace orvel
{
Logging::Logging(std::string fileName, std::string firstLine)
  : m_fileName(std::move(fileName))
{
  openLogFile();
  writeLine(firstLine, false);
  m_stream.flush();
  m_stream.close();
}

Logging::Logging()
  : m_consoleLogging(true)
{
  openLogFile();
}

// Takes nothing over from the source object: file name, mode and names start at their defaults.
Logging::Logging(const Logging&)
{
}

Logging::~Logging() = default;

void Logging::UseNewFile(const std::string& fileName)
{
  // Cleared before openLogFile, which opens no file in console mode. Opening and closing creates
  // the file at once, and append mode keeps what an existing one holds.
  m_consoleLogging = false;
  m_fileName = fileName.empty() ? createTmpDir() + getExecutableName() + "-log.txt" : fileName;
  openLogFile();
  m_stream.close();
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
  if (m_stream.is_open())
  {
    m_stream.close();
  }
}

bool Logging::openForAppending()
{
  m_stream.clear();
  m_stream.open(m_fileName, std::ios::out | std::ios::app);
  return m_stream.is_open();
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

void Logging::writeLine(const std::string& message, bool isError)
{
  const std::string prefix = (m_gmtLogging ? getCurrentGMTDateAndTime() : getCurrentLocalDateAndTime()) + ";" +
                             m_exeName + ";" + m_userName + ";";
  if (m_consoleLogging)
  {
    (isError ? std::cerr : std::cout) << prefix << message << "\n";
    return;
  }
  if (m_stream.is_open())
  {
    m_stream << prefix << message << "\n";
  }
}

void Logging::Write(std::string message)
{
  if (!m_fileName.empty())
  {
    // A file that cannot be opened yet (another writer, a slow share) gets a
    // few more chances; a missing or read-only folder must not stop the
    // program, so the line is given up after the last one.
    for (int attempt = 1; !openForAppending() && attempt < MaximumWriteAttempts; ++attempt)
    {
      // The open is tried in the loop test, so N allowed attempts mean at most N opens and N - 1
      // pauses.
      orvel::sleep(100);
    }
  }
  writeLine(message, false);
  m_stream.flush();
  m_stream.close();
}

void Logging::WriteError(std::string message)
{
  if (!m_fileName.empty())
  {
    // One attempt only, unlike Write; when it fails in file mode, writeLine drops the line.
    openForAppending();
  }
  writeLine(message, true);
  m_stream.flush();
  m_stream.close();
}

std::string Logging::getLoggingFileName()
{
  return m_fileName;
}
} // namespace orvel
