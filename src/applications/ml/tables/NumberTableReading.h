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

// A table of samples as the users' tools write it: the numbers of its rows,
// and, when its first row names the columns, those names; when that row
// names the first column "SubjectID" (in any letter case), that column holds
// each row's subject, which is no number.
struct NamedTable
{
  std::vector<std::string> columnNames;  // of the number columns; empty without a header row
  std::vector<std::string> subjects;     // one per row; empty without a SubjectID column
  std::vector<std::vector<double>> rows; // one per sample
};

// The samples of a table with or without a header row (the feature
// extraction's horizontal table is one with a header row and a SubjectID
// column). A first row is a header row when none of its cells is a number
// and none holds a ";" or a tab (values separated by those are refused as
// such); a row that mixes names and numbers is refused, naming its first
// text cell; the other rows are read and refused as ReadTable reads them, their
// rows and columns counted as in the file. A header row without a sample
// row below it, a blank or repeated column name and a blank subject are
// refused too.
NamedTable ReadNamedTable(const std::string& path);

// The labels of a labels file: its first column, or, below a header row
// whose first name is "SubjectID", its second column with the subjects in
// the first. A header row is recognised as by ReadNamedTable.
struct NamedColumn
{
  std::vector<std::string> subjects; // empty without a SubjectID column
  std::vector<double> values;
  std::string headerName; // the header row's first name; empty without a header row
};
NamedColumn ReadLabelColumn(const std::string& path);
} // namespace NumberTableReading
