#pragma once

#include <QStringList>
#include <cstdint>

// A fixed report of the machine: operating system, processor, memory and
// OpenGL facts, one text line per entry. Start-up writes each line to the
// daily log; the Help menu shows it for the user to copy into a support
// request. The report is collected completely by the constructor.
class SystemInformation
{
public:
  SystemInformation();

  // A copy of the report's lines.
  QStringList GetSystemInformation() const;

  // "RAM: " + bytes in units of 2^30 with two decimals + "GB".
  static QString MemoryLine(std::uint64_t bytes);

private:
  QStringList m_report;
};
