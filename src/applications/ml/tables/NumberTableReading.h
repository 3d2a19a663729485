#pragma once

#include <string>
#include <vector>

// Strict reading of the training module's comma-separated tables of numbers
// (features, labels, scaling and selection files). Every row holds finite
// numbers in the C notation separated by ","; a final "," ending a row adds
// no column (the row form the module writes), a "\r" before a line end is
// dropped and a last line without a line end is read too. Anything else is
// refused with a std::runtime_error that names the file and the row and
// column (both counted from 1): an empty file, a blank line, an empty cell,
// text (a header row, "12.5x", values separated by ";"), "nan" or "inf",
// and a row with another number of values than the first.
namespace NumberTableReading
{
std::vector<std::vector<double>> ReadTable(const std::string& path);

// Only the first column of each row is read and checked (the labels files
// may carry further columns); rows must not be blank.
std::vector<double> ReadFirstColumn(const std::string& path);
} // namespace NumberTableReading
