#pragma once

#include "ApplicationRunner.h"

#include <optional>
#include <string>

// What a dialog application needs of the window it runs in: the runner with
// the window's bar, boxes and log, the refusal of parameters that cannot run,
// the help page after a failure, and the loading of the file a run wrote.
class DialogApplicationHost
{
public:
  virtual ~DialogApplicationHost() = default;

  virtual ApplicationRunner DialogApplicationRunner() = 0;
  // The "Error" box with the text, then the help page (none when empty).
  virtual void RefuseRun(const std::string& text, const std::string& helpPage) = 0;
  // The help page of a run that failed.
  virtual void ShowHelp(const std::string& helpPage) = 0;
  // Loads the file a run wrote (nothing when it failed) and shows the done
  // text on the bar.
  virtual void LoadWrittenResult(const std::optional<std::string>& writtenFile, const std::string& doneText) = 0;
};
