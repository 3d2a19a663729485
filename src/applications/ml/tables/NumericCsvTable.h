#pragma once

#include <string>
#include <vector>

// Reading of the comma-separated tables the training code exchanges (model
// parameters, feature and label tables), in the C notation whatever the
// locale. A "," at the end of a line adds no cell; blank lines are skipped.
namespace NumericCsvTable
{
// The cells of every non-blank line, as text. Throws std::runtime_error
// (orvel::ToolkitError) naming the file and why it cannot be read: missing, a
// folder, refused by the system.
std::vector<std::vector<std::string>> ReadCells(const std::string& fileName);

// A cell as a finite number; std::runtime_error naming the file, the line and
// the column (both from 1) otherwise.
double ToFiniteNumber(const std::string& cell, const std::string& fileName, std::size_t line, std::size_t column);

// Every cell of every line as a finite number (ReadCells, then ToFiniteNumber).
std::vector<std::vector<double>> ReadNumbers(const std::string& fileName);
} // namespace NumericCsvTable
