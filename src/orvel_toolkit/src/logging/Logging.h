#pragma once

#include <fstream>
#include <string>

namespace orvel
{
// Writes log lines "date,time;executable;user;message" into a file private to
// the user (created with mode 0600). The file is opened,
// appended to and closed for every line, so several objects (in one process or
// several) can share one file and a line is on disk when the call returns.
class Logging
{
public:
  // One-line form: writes the first line to the file at once. An empty file
  // name puts the log into a new temporary folder (announced on stdout).
  // Kept for scripts and programs outside Tevra that link the toolkit.
  Logging(std::string fileName, std::string firstLine);
  // Console mode: lines go to the standard output or error stream.
  Logging();
  // A fresh object with empty names; nothing is taken from the source.
  Logging(const Logging& other);
  Logging& operator=(const Logging&) = delete;
  virtual ~Logging();

  // Switches to file mode on the file (a new temporary "<exe>-log.txt" when
  // empty); the file is created but no line is written.
  void UseNewFile(const std::string& fileName);
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void EnableTextLogging(const std::string& fileName);
  // Time stamps in UTC from now on.
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void EnableGMTLogging();
  // Kept for scripts and programs outside Tevra that link the toolkit.
  void EnableConsoleLogging();

  // One line: each run of line breaks inside the message becomes one space,
  // those at its ends are dropped. Waits for a file that cannot be opened, up
  // to a bounded number of 100 ms retries, then gives the line up. After a lost line, later lines to the same file
  // get one attempt each until a line reaches it again.
  void Write(std::string message);
  // One line; to the error stream in console mode; never waits.
  void WriteError(std::string message);

  std::string getLoggingFileName();

  // Retries of Write before a line is given up (each 100 ms apart).
  static constexpr int MaximumWriteAttempts = 20;

private:
  void openLogFile();
  bool writeLine(const std::string& message, bool isError);
  bool openForAppending();
  void closeLogFile();

  int m_file = -1;              // descriptor of the open log file, -1 when closed
  std::string m_failedFileName; // the file that last lost a line
  std::string m_exeName;
  std::string m_userName;
  std::string m_fileName;
  bool m_consoleLogging = false;
  bool m_gmtLogging = false;
};
} // namespace orvel
