#pragma once

#include <string>

// Stores the recurrence predictor's model parameters as CSV files in an output
// folder and reads them back.
//
// Stand-in: the class and its output folder exist so that the main window and
// the predictors can hold it; writing and reading are not built yet.
class OutputWritingManager
{
public:
  // The folder the parameter files go to; set by the user before each write.
  // Starts as a dot followed by a backslash.
  std::string m_OutputDirectoryPath = ".\\";
};
