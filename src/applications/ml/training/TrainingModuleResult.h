#pragma once

#include <string>

// Outcome of one training-module task.
struct TrainingModuleResult
{
  bool success = false;
  std::string message;          // text for the user
  std::string secondaryMessage; // the reason of a failure alone; empty on success
};
