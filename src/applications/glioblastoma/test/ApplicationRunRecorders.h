#pragma once

// Recording stand-ins for the message boxes and the help dialog of the
// application runs: each request is kept in order for the test to compare.
#include "ModelApplicationRuns.h"

#include <string>
#include <vector>

namespace glioblastoma_testing
{
struct RecordedMessages : GlioblastomaRuns::ApplicationMessages
{
  std::vector<std::string> errors, results, logs;
  void Error(const std::string& text) override { errors.push_back(text); }
  void Result(const std::string& text) override { results.push_back(text); }
  void Log(const std::string& line) override { logs.push_back(line); }
};

struct RecordedHelp : GlioblastomaRuns::HelpPresenter
{
  std::vector<std::string> pages;
  void ShowHelpPage(const std::string& page) override { pages.push_back(page); }
};
} // namespace glioblastoma_testing
