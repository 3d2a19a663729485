#include "CsvReading.h"

#include "Clock.h"
#include "FileSystem.h"
#include "NumberText.h"
#include "Paths.h"
#include "Processes.h"
#include "Text.h"
#include "ToolkitError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel
{
namespace
{
// The first character of a delimiter text; an empty text delimits at NUL
// bytes, which a text file does not hold.
char firstCharacter(const std::string& delimiter)
{
  return delimiter.empty() ? '\0' : delimiter[0];
}

std::string withoutQuotes(std::string text)
{
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

// The stops that the error stream is told of as well as the caller; a
// missing list's path goes with it.
// Kept for parseCSVFile, which scripts and programs outside Tevra call.
[[noreturn]] void throwWithMessage(const std::string& message, const std::string* missingFile = nullptr)
{
  std::cerr << message << std::endl;
  if (missingFile != nullptr)
  {
    throw MissingFileError(message, *missingFile);
  }
  throw ToolkitError(message);
}

// Only a regular file is read: a folder makes the stream library throw its
// own failure, and a named pipe waits for a writer for ever.
bool isRegularFile(const std::string& file)
{
  struct stat status;
  return ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The whole content of a regular file; false when it cannot be read.
bool readWholeFile(const std::string& file, std::string& content)
{
  if (!isRegularFile(file))
  {
    return false;
  }
  std::ifstream stream(file, std::ios::binary);
  if (!stream.is_open())
  {
    return false;
  }
  content.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return !stream.bad();
}

// Cells of one row. A cell may be quoted ('"'): a delimiter inside quotes
// belongs to the cell and a doubled quote inside them is one quote; the quotes
// themselves are dropped. Like stringSplit, a delimiter at the very end adds
// no cell. False for a quote that is never closed.
bool splitCells(const std::string& row, char separator, std::vector<std::string>& cells)
{
  cells.clear();
  std::string cell;
  bool quoted = false;
  std::size_t cellStart = 0;
  for (std::size_t i = 0; i < row.size(); ++i)
  {
    const char c = row[i];
    if (c == '"')
    {
      if (quoted && i + 1 < row.size() && row[i + 1] == '"')
      {
        cell += '"';
        ++i;
      }
      else
      {
        quoted = !quoted;
      }
    }
    else if (c == separator && !quoted)
    {
      cells.push_back(cell);
      cell.clear();
      cellStart = i + 1;
    }
    else
    {
      cell += c;
    }
  }
  if (cellStart < row.size())
  {
    cells.push_back(cell);
  }
  return !quoted;
}

// The rows of a text split at the row delimiter. The text after the last
// delimiter is a row too when it is not empty, so a file without a final line
// end keeps its last row.
std::vector<std::string> splitRows(const std::string& content, char rowDelimiter)
{
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < content.size())
  {
    std::size_t end = content.find(rowDelimiter, start);
    if (end == std::string::npos)
    {
      rows.push_back(content.substr(start));
      break;
    }
    rows.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

// Index of the first header cell equal to the name, byte for byte.
// Kept for parseCSVFile, which scripts and programs outside Tevra call.
std::size_t columnIndex(const std::vector<std::string>& header, const std::string& name, const std::string& file)
{
  const auto found = std::find(header.begin(), header.end(), name);
  if (found == header.end())
  {
    throw ToolkitError("Column '" + name + "' was not found in the header of '" + file + "'.");
  }
  return static_cast<std::size_t>(found - header.begin());
}

// Kept for parseCSVFile, which scripts and programs outside Tevra call.
const std::string& cellAt(const std::vector<std::string>& row, std::size_t column, std::size_t rowNumber,
                          const std::string& file)
{
  if (column >= row.size())
  {
    throw ToolkitError("Row " + std::to_string(rowNumber) + " of '" + file + "' has no cell in column " +
                     std::to_string(column) + "; it has " + std::to_string(row.size()) + " cells.");
  }
  return row[column];
}
} // namespace

std::uint64_t numberOfRowsInFile(const std::string& file, const std::string& delimiter)
{
  std::string content;
  if (!readWholeFile(file, content))
  {
    return 0;
  }
  return static_cast<std::uint64_t>(std::count(content.begin(), content.end(), firstCharacter(delimiter)));
}

std::uint64_t numberOfColsInFile(const std::string& file, const std::string& delimiter)
{
  if (!isRegularFile(file))
  {
    return 0;
  }
  std::ifstream stream(file, std::ios::binary);
  if (!stream.is_open())
  {
    return 0;
  }
  std::string firstLine;
  std::getline(stream, firstLine, '\n');
  return stringSplit(withoutQuotes(firstLine), std::string(1, firstCharacter(delimiter))).size();
}

std::vector<CSVListEntry> parseCSVFile(const std::string& file, const std::string& imageColumns,
                                       const std::string& labelColumns, bool checkFiles, bool pathsRelativeToList,
                                       const std::string& rowDelimiter, const std::string& columnDelimiter,
                                       const std::string& nameListDelimiter)
{
  if (directoryExists(file))
  {
    throw ToolkitError("The subject list '" + file + "' is a folder, not a file.");
  }
  std::string content;
  if (!readWholeFile(file, content))
  {
    throwWithMessage("Supplied file name, '" + file + "' wasn't found.", &file);
  }
  // A byte-order mark some editors put before UTF-8 text is no part of the
  // first column's name.
  const std::string byteOrderMark = "\xEF\xBB\xBF";
  if (content.compare(0, byteOrderMark.size(), byteOrderMark) == 0)
  {
    content.erase(0, byteOrderMark.size());
  }

  const char rowSeparator = firstCharacter(rowDelimiter);
  const char cellSeparator = firstCharacter(columnDelimiter);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::size_t> rowNumbers; // position in the file, header = 0
  const std::vector<std::string> rowTexts = splitRows(content, rowSeparator);
  for (std::size_t r = 0; r < rowTexts.size(); ++r)
  {
    std::string rowText = rowTexts[r];
    if (rowSeparator == '\n' && !rowText.empty() && rowText.back() == '\r')
    {
      rowText.pop_back(); // a Windows line end
    }
    if (r > 0 && rowText.empty())
    {
      continue;
    }
    std::vector<std::string> cells;
    if (!splitCells(rowText, cellSeparator, cells))
    {
      throw ToolkitError("Row " + std::to_string(r) + " of '" + file + "' has a quote that is never closed.");
    }
    if (!rows.empty() && cells.size() > rows[0].size())
    {
      // Cells beyond the header belong to no column: the row was written
      // with another layout or a delimiter inside a cell.
      throw ToolkitError("Row " + std::to_string(r) + " of '" + file + "' has " + std::to_string(cells.size()) +
                       " cells; the header has " + std::to_string(rows[0].size()) + ".");
    }
    rows.push_back(std::move(cells));
    rowNumbers.push_back(r);
  }
  // A list without a named column or without a subject row is no list to
  // run on: a caller would otherwise report success for zero subjects.
  const bool namesAColumn =
    !rows.empty() && std::any_of(rows[0].begin(), rows[0].end(),
                                 [](const std::string& cell)
                                 { return cell.find_first_not_of(" \t") != std::string::npos; });
  if (!namesAColumn)
  {
    throw ToolkitError("The subject list '" + file +
                     "' names no column: its first line must name the columns, each further line one subject.");
  }
  if (rows.size() < 2)
  {
    throw ToolkitError("The subject list '" + file + "' holds no subject: there is no line after its header.");
  }
  std::vector<CSVListEntry> entries;

  const std::vector<std::string>& header = rows[0];
  const std::string nameSeparator(1, firstCharacter(nameListDelimiter));
  std::vector<std::size_t> imageIndices;
  for (const std::string& name : stringSplit(imageColumns, nameSeparator))
  {
    imageIndices.push_back(columnIndex(header, name, file));
  }
  std::vector<std::size_t> labelIndices;
  if (!labelColumns.empty())
  {
    for (const std::string& name : stringSplit(labelColumns, nameSeparator))
    {
      labelIndices.push_back(columnIndex(header, name, file));
    }
  }

  // A path that does not open as it stands is taken relative to the list's
  // folder or to the working folder. Absolute paths are never prefixed.
  std::string prefix;
  if (pathsRelativeToList)
  {
    prefix = getFilenamePath(file, true);
  }
  else
  {
    prefix = getCWD();
  }
  if (!prefix.empty() && prefix.back() != '/')
  {
    prefix += '/';
  }

  entries.reserve(rows.size() - 1);
  for (std::size_t j = 1; j < rows.size(); ++j)
  {
    const std::vector<std::string>& row = rows[j];
    const std::size_t rowNumber = rowNumbers[j];
    CSVListEntry entry;
    for (const std::size_t column : imageIndices)
    {
      std::string path = cellAt(row, column, rowNumber, file);
      if (!isReadablePath(path) && !isabs(path))
      {
        path = prefix + path;
      }
      if (checkFiles && !isReadablePath(path))
      {
        throwWithMessage("File name in list does not exist. Location: row = " + std::to_string(rowNumber) +
                         ", col = " + std::to_string(column));
      }
      entry.imagePaths.push_back(path);
    }
    if (labelIndices.empty())
    {
      entry.labels.push_back(1.0);
    }
    for (const std::size_t column : labelIndices)
    {
      entry.labels.push_back(leadingDouble(cellAt(row, column, rowNumber, file)));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::vector<std::string>> readCSVTable(const std::string& file)
{
  struct stat status;
  if (::stat(file.c_str(), &status) != 0)
  {
    const int failure = errno;
    throw ToolkitError(failure == ENOENT ? "The file '" + file + "' does not exist."
                                         : "The file '" + file + "' cannot be opened: " + std::strerror(failure) + ".");
  }
  if (S_ISDIR(status.st_mode))
  {
    throw ToolkitError("'" + file + "' is a folder, not a table file.");
  }
  if (!S_ISREG(status.st_mode))
  {
    throw ToolkitError("The file '" + file + "' cannot be opened: it is not a regular file.");
  }
  std::ifstream stream(file, std::ios::binary);
  if (!stream.is_open())
  {
    throw ToolkitError("The file '" + file + "' cannot be opened: " + std::strerror(errno) + ".");
  }
  std::vector<std::vector<std::string>> table;
  const std::size_t columns = numberOfColsInFile(file, ",");
  table.reserve(numberOfRowsInFile(file, "\n") + 1);
  std::string line;
  while (std::getline(stream, line, '\n'))
  {
    std::vector<std::string> cells = stringSplit(line, ",");
    if (cells.size() < columns)
    {
      cells.resize(columns);
    }
    table.push_back(std::move(cells));
  }
  if (stream.bad())
  {
    throw ToolkitError("The file '" + file + "' could not be read to its end.");
  }
  return table;
}

std::vector<std::vector<std::string>> readCSVDataFile(const std::string& file)
{
  try
  {
    return readCSVTable(file);
  }
  catch (const ToolkitError&)
  {
    return {};
  }
}

namespace
{
// Why a conversion stopped: the words dos2unixFile writes on the error stream
// and the reason a caller shows (with what the system said).
struct ConversionFailure
{
  std::string printed;
  std::string reason;
};

// Copies the input without carriage returns into a new output; nothing when
// every byte reached the output, otherwise why not (no output is left then).
std::optional<ConversionFailure> convertLineEnds(const std::string& inputFile, const std::string& outputFile)
{
  std::ifstream input(inputFile, std::ios::binary);
  if (!input.is_open() || directoryExists(inputFile))
  {
    const std::string why = directoryExists(inputFile) ? std::string("it is a folder") : std::strerror(errno);
    return ConversionFailure{ "Error: could not open '" + inputFile + "'",
                              "The file '" + inputFile + "' could not be opened: " + why + "." };
  }
  // O_EXCL: an existing output is never overwritten, even one that appears
  // between a check and the creation.
  const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (output < 0)
  {
    if (errno == EEXIST)
    {
      return ConversionFailure{ "File '" + outputFile + "' already exists, please try another.",
                                "The file '" + outputFile + "' already exists; it is never overwritten." };
    }
    return ConversionFailure{ "Error: could not create '" + outputFile + "'",
                              "The file '" + outputFile + "' could not be created: " + std::strerror(errno) + "." };
  }
  bool written = true;
  int failure = 0;
  char buffer[65536];
  while (written && input)
  {
    input.read(buffer, sizeof(buffer));
    const std::streamsize count = input.gcount();
    char* end = std::remove(buffer, buffer + count, '\r');
    written = writeWholeBuffer(output, buffer, static_cast<std::size_t>(end - buffer));
    failure = written ? 0 : errno;
  }
  std::string why = written ? std::string() : std::string(std::strerror(failure));
  if (written && input.bad())
  {
    written = false;
    why = "the file '" + inputFile + "' could not be read to its end";
  }
  if (::close(output) != 0 && written)
  {
    written = false;
    why = std::strerror(errno);
  }
  if (!written)
  {
    ::unlink(outputFile.c_str());
    return ConversionFailure{ "Error: could not write '" + outputFile + "'",
                              "The file '" + outputFile + "' could not be written: " + why + "." };
  }
  return std::nullopt;
}
} // namespace

bool dos2unixFile(const std::string& inputFile, const std::string& outputFile)
{
  getFilenameBase(inputFile, true); // throws for a missing input
  if (const std::optional<ConversionFailure> failure = convertLineEnds(inputFile, outputFile))
  {
    std::cerr << failure->printed << std::endl;
    return false;
  }
  return true;
}

std::string dos2unix(const std::string& inputFile, const std::string& outputFolder)
{
  const std::string base = getFilenameBase(inputFile, true); // throws for a missing input
  std::string folder, name, extension;
  splitFileName(inputFile, folder, name, extension);
  const std::string outputFile = outputFolder + "/" + base + "_" + getCurrentProcessID() + "-" +
                                 getCurrentLocalTimestamp() + "_dos2unix" + extension;
  // The reason the conversion stopped reaches the caller, and the error
  // stream gets the words dos2unixFile writes.
  if (const std::optional<ConversionFailure> failure = convertLineEnds(inputFile, outputFile))
  {
    std::cerr << failure->printed << std::endl;
    throw ToolkitError(failure->reason);
  }
  return outputFile;
}
} // namespace orvel
