#pragma once

#include <string>

// Outcome of one training-module task.
struct TrainingModuleResult
{
  bool success = false;
  std::string message;          // text for the user
  std::string secondaryMessage; // the reason of a failure alone; empty on success
  std::string notes;            // how the input was read (labels 0 and 1 taken as -1 and 1); often empty
  // The task was refused before any work because its feature selection was
  // estimated above the bound (the message names the estimate); a caller
  // that asks the user may run it again with allowLargeSelectionWork.
  bool selectionWorkRefused = false;
};
