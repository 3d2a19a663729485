/*
 * Passes report text to the shared whole-line writer and shows the note it returns, if any, on the
 * error stream.
 */
#include "RFReport.h"

#include "WholeFiles.h"

#include <iostream>

namespace RFSuite
{
void AppendToRFReport(const std::string& path, const std::string& text)
{
  const orvel::AppendOutcome outcome = orvel::appendWholeLines(path, "", text);
  if (!outcome.note.empty())
  {
    std::cerr << "RF Manager:\t " << outcome.note << "\n" << std::flush;
  }
}
} // namespace RFSuite
