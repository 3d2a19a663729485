#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reading of simple delimited text files: row and column counts, subject lists
// (image paths and numeric labels per subject) and plain tables of texts, and
// the conversion of carriage-return line ends. Only regular files are read: a
// folder or a named pipe counts as a file that does not open.
// Numbers are read in the C notation ('.' as decimal mark) whatever the
// process locale.
namespace orvel
{
// One data row of a subject list.
struct CSVListEntry
{
  // One path per requested image column, in the order the columns were asked for.
  std::vector<std::string> imagePaths;
  // One value per requested label column in request order, or the single
  // value 1.0 when no label column was asked for.
  std::vector<double> labels;
};

// Number of characters equal to the first character of the delimiter; with
// "\n" the number of line ends. 0 when the file does not open.
std::uint64_t numberOfRowsInFile(const std::string& file, const std::string& delimiter = "\n");

// Number of cells of the first line (every '"' removed, split at the first
// character of the delimiter; a delimiter at the very end adds no cell).
// 0 when the file does not open or its first line is empty.
std::uint64_t numberOfColsInFile(const std::string& file, const std::string& delimiter = ",");

// Reads a subject list. Row 0 is the header that names the columns; every
// further row is one subject. Rows end at the row delimiter's first character
// (a last row without it is read too; with "\n" a carriage return before it
// is part of the line end); a UTF-8 byte-order mark at the start is dropped.
// Cells are separated by the column delimiter's first character; a quoted
// cell ('"') may hold the delimiter, and the quotes are removed. The image and
// label column names are lists separated by the name-list delimiter's first
// character. An image cell that does not name a readable entry is prefixed
// with the list's folder (pathsRelativeToList) or the working folder.
// Throws MissingFileError when the list does not open ("Supplied file name,
// '...' wasn't found.", also on the error stream), and ToolkitError with its
// reason (not printed) when it is a folder, when its first line names no column (an
// empty file, a line of delimiters), when no subject row follows the header,
// when a requested column is not in the
// header, when a row has no cell at a requested column, more cells than the
// header or a quote that is never closed, and, with checkFiles, when a listed
// file does not open ("File name in list does not exist. Location: row = r,
// col = c", the header being row 0, also on the error stream).
// Kept for scripts and programs outside Tevra that link the toolkit.
std::vector<CSVListEntry> parseCSVFile(const std::string& file, const std::string& imageColumns,
                                       const std::string& labelColumns, bool checkFiles = true,
                                       bool pathsRelativeToList = false, const std::string& rowDelimiter = "\n",
                                       const std::string& columnDelimiter = ",",
                                       const std::string& nameListDelimiter = ",");

// Reads a comma-separated table of texts, one row per line (a last line
// without a line end included). Every row has at least as many cells as the
// first line (missing cells are empty texts) and keeps every cell it has.
// Quotes are kept; a header line is row 0 like any other. Empty result when
// the file does not open.
// Kept for scripts and programs outside Tevra that link the toolkit.
std::vector<std::vector<std::string>> readCSVDataFile(const std::string& file);

// The same table for the program's own readers, which show why a file could
// not be read: throws ToolkitError naming the file when it does not exist
// ("The file '<file>' does not exist."), is a folder or another entry that is
// not a regular file, does not open (with the system's reason) or cannot be
// read to its end.
std::vector<std::vector<std::string>> readCSVTable(const std::string& file);

// Copies the input into the output without any carriage return (byte 13).
// Returns true when the output was written. An existing output is never
// overwritten: false after "File '<output>' already exists, please try
// another." on the error stream; false after "Error: could not open
// '<input>'" when the input does not open. Throws ToolkitError when the input
// does not exist.
// Kept for scripts and programs outside Tevra that link the toolkit.
bool dos2unixFile(const std::string& inputFile, const std::string& outputFile);

// Converts the input into a new file of the output folder, named
// <base>_<id>-<timestamp>_dos2unix<extension>, and returns its path. Throws
// ToolkitError when the input does not exist or the conversion could not be
// written, with the reason (the input does not open, the output exists or
// cannot be created or written, and what the system said), so the caller
// never reads a file that was not made; the error stream gets the words of
// dos2unixFile as well.
std::string dos2unix(const std::string& inputFile, const std::string& outputFolder);
} // namespace orvel
