#include "NumberTableReading.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "Text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace NumberTableReading
{
namespace
{
std::string Place(const std::string& path, std::size_t row)
{
  return "The file '" + path + "', row " + std::to_string(row);
}

bool IsBlank(const std::string& text)
{
  return text.find_first_not_of(" \t") == std::string::npos;
}

// The whole file; refuses a file that does not open.
std::string WholeText(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open() || orvel::directoryExists(path))
  {
    throw std::runtime_error("The file '" + path + "' cannot be opened.");
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad())
  {
    throw std::runtime_error("The file '" + path + "' could not be read to its end.");
  }
  return text;
}

// The lines of the text without line ends; refuses a file that holds nothing.
std::vector<std::string> Lines(const std::string& path, const std::string& text)
{
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size())
  {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
    {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
    {
      line.pop_back();
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.empty())
  {
    throw std::runtime_error("The file '" + path + "' is empty.");
  }
  return lines;
}

// The table of a text in the form the module writes (plain numbers only,
// separated by ",", a "," ending a row allowed, "\r\n" or "\n" line ends, rows
// of one length), read in place without a string per line or cell. False
// for anything else, which the general reading then reads or refuses with
// its message; where both read a text they give the same numbers.
bool ReadPlainTable(const std::string& text, std::vector<std::vector<double>>& table)
{
  const char* position = text.data();
  const char* const end = text.data() + text.size();
  while (position < end)
  {
    const char* lineEnd = static_cast<const char*>(std::memchr(position, '\n', static_cast<std::size_t>(end - position)));
    const char* const next = lineEnd == nullptr ? end : lineEnd + 1;
    lineEnd = lineEnd == nullptr ? end : lineEnd;
    if (lineEnd > position && lineEnd[-1] == '\r')
    {
      --lineEnd;
    }
    if (position == lineEnd)
    {
      return false; // a blank row
    }
    std::vector<double> row;
    row.reserve(table.empty() ? 16 : table.front().size());
    while (position < lineEnd)
    {
      double value = 0.0;
      const std::from_chars_result read = std::from_chars(position, lineEnd, value);
      if (read.ec != std::errc() || read.ptr == position || !std::isfinite(value) ||
          (read.ptr < lineEnd && *read.ptr != ','))
      {
        return false;
      }
      row.push_back(value);
      position = read.ptr < lineEnd ? read.ptr + 1 : read.ptr;
    }
    if (!table.empty() && row.size() != table.front().size())
    {
      return false;
    }
    table.push_back(std::move(row));
    position = next;
  }
  return !table.empty();
}

// The cells of a line that is not blank; one final empty cell after a
// trailing "," is no cell.
std::vector<std::string> Cells(const std::string& line)
{
  return orvel::stringSplit(line, ",");
}

double Number(const std::string& path, std::size_t row, std::size_t column, const std::string& cell)
{
  // The common cell, a plain number, is read by std::from_chars: correctly
  // rounded like strtod and always in the C notation, but without its
  // per-call cost. Anything else (blanks, a '+' sign, hexadecimal, a value out
  // of range, text) takes the general reading and its checks below.
  double quick = 0.0;
  const std::from_chars_result read = std::from_chars(cell.data(), cell.data() + cell.size(), quick);
  if (read.ec == std::errc() && read.ptr == cell.data() + cell.size() && std::isfinite(quick))
  {
    return quick;
  }
  const std::string place = Place(path, row) + ", column " + std::to_string(column);
  if (IsBlank(cell))
  {
    throw std::runtime_error(place + " is empty.");
  }
  const double value = NumberText::CellToDouble(cell);
  if (!std::isfinite(value))
  {
    std::string message = place + " holds '" + cell + "', which is not a finite number";
    if (cell.find(';') != std::string::npos || cell.find('\t') != std::string::npos)
    {
      message += "; the values must be separated by commas";
    }
    else if (row == 1 && std::isnan(value) &&
             cell.find_first_of("bcdeghjklmopqrstuvwxyzBCDEGHJKLMOPQRSTUVWXYZ_") != std::string::npos)
    {
      message += "; the file must not start with a header row";
    }
    throw std::runtime_error(message + ".");
  }
  return value;
}

void RequireNotBlank(const std::string& path, std::size_t row, const std::string& line)
{
  if (IsBlank(line))
  {
    throw std::runtime_error(Place(path, row) + " is blank; every row must hold numbers.");
  }
}
} // namespace

std::vector<std::vector<double>> ReadTable(const std::string& path)
{
  const std::string text = WholeText(path);
  std::vector<std::vector<double>> table;
  if (ReadPlainTable(text, table))
  {
    return table;
  }
  table.clear();
  const std::vector<std::string> lines = Lines(path, text);
  table.reserve(lines.size());
  for (std::size_t index = 0; index < lines.size(); ++index)
  {
    const std::size_t row = index + 1;
    RequireNotBlank(path, row, lines[index]);
    const std::vector<std::string> cells = Cells(lines[index]);
    if (!table.empty() && cells.size() != table.front().size())
    {
      throw std::runtime_error(Place(path, row) + " has " + std::to_string(cells.size()) + " values where row 1 has " +
                               std::to_string(table.front().size()) + ".");
    }
    std::vector<double> values;
    values.reserve(cells.size());
    for (std::size_t column = 0; column < cells.size(); ++column)
    {
      values.push_back(Number(path, row, column + 1, cells[column]));
    }
    table.push_back(std::move(values));
  }
  return table;
}

std::vector<double> ReadFirstColumn(const std::string& path)
{
  const std::vector<std::string> lines = Lines(path, WholeText(path));
  std::vector<double> values;
  values.reserve(lines.size());
  for (std::size_t index = 0; index < lines.size(); ++index)
  {
    RequireNotBlank(path, index + 1, lines[index]);
    values.push_back(Number(path, index + 1, 1, Cells(lines[index]).front()));
  }
  return values;
}
namespace
{
std::string Trimmed(const std::string& text)
{
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
  {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsNumberCell(const std::string& cell)
{
  return !IsBlank(cell) && std::isfinite(NumberText::CellToDouble(cell));
}

bool IsSubjectIdName(const std::string& name)
{
  std::string lower;
  for (const char c : name)
  {
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower == "subjectid";
}

// The cells of the first line when it is a header row (none of its cells a
// number), else nothing; a first row that mixes names and numbers is
// refused.
std::vector<std::string> HeaderCells(const std::string& path, const std::vector<std::string>& lines)
{
  RequireNotBlank(path, 1, lines.front());
  const std::vector<std::string> cells = Cells(lines.front());
  for (const std::string& cell : cells)
  {
    if (cell.find(';') != std::string::npos || cell.find('\t') != std::string::npos)
    {
      return {}; // values separated by other characters: read, and refused, as numbers
    }
  }
  std::size_t numbers = 0;
  std::size_t firstText = cells.size();
  for (std::size_t column = 0; column < cells.size(); ++column)
  {
    if (IsNumberCell(cells[column]))
    {
      ++numbers;
    }
    else if (firstText == cells.size())
    {
      firstText = column;
    }
  }
  if (numbers == cells.size())
  {
    return {};
  }
  if (numbers > 0)
  {
    throw std::runtime_error(Place(path, 1) + ", column " + std::to_string(firstText + 1) + " holds '" +
                             cells[firstText] +
                             "', which is not a finite number; a header row names every column and holds no "
                             "number, and a row of samples holds only numbers.");
  }
  std::vector<std::string> names;
  for (std::size_t column = 0; column < cells.size(); ++column)
  {
    names.push_back(Trimmed(cells[column]));
    if (names.back().empty())
    {
      throw std::runtime_error(Place(path, 1) + ", the header row, names no column " + std::to_string(column + 1) +
                               ".");
    }
    for (std::size_t earlier = 0; earlier < column; ++earlier)
    {
      if (names[earlier] == names.back())
      {
        throw std::runtime_error(Place(path, 1) + ", the header row, names columns " + std::to_string(earlier + 1) +
                                 " and " + std::to_string(column + 1) + " alike ('" + names.back() +
                                 "'): each column needs a name of its own.");
      }
    }
  }
  if (lines.size() < 2 || (lines.size() == 2 && lines[1].empty()))
  {
    throw std::runtime_error("The file '" + path + "' holds a header row and no sample below it.");
  }
  return names;
}

// A subject cell of a row below a header row.
std::string SubjectOf(const std::string& path, std::size_t row, const std::string& cell)
{
  const std::string subject = Trimmed(cell);
  if (subject.empty())
  {
    throw std::runtime_error(Place(path, row) + ", column 1 names no subject (the SubjectID column).");
  }
  return subject;
}

// The lines below a header row, without the one empty line a final line end
// leaves.
std::size_t SampleLineCount(const std::vector<std::string>& lines)
{
  return !lines.empty() && lines.back().empty() ? lines.size() - 1 : lines.size();
}
} // namespace

NamedTable ReadNamedTable(const std::string& path)
{
  const std::string text = WholeText(path);
  NamedTable table;
  if (ReadPlainTable(text, table.rows))
  {
    return table; // plain numbers: no header row
  }
  table.rows.clear();
  const std::vector<std::string> lines = Lines(path, text);
  std::vector<std::string> header = HeaderCells(path, lines);
  if (header.empty())
  {
    table.rows = ReadTable(path);
    return table;
  }
  const bool subjectColumn = IsSubjectIdName(header.front());
  const std::size_t firstNumber = subjectColumn ? 1 : 0;
  if (header.size() == firstNumber)
  {
    throw std::runtime_error("The file '" + path + "' names no feature column beside its SubjectID column.");
  }
  table.columnNames.assign(header.begin() + static_cast<std::ptrdiff_t>(firstNumber), header.end());
  const std::size_t count = SampleLineCount(lines);
  for (std::size_t index = 1; index < count; ++index)
  {
    const std::size_t row = index + 1;
    RequireNotBlank(path, row, lines[index]);
    const std::vector<std::string> cells = Cells(lines[index]);
    if (cells.size() != header.size())
    {
      throw std::runtime_error(Place(path, row) + " has " + std::to_string(cells.size()) +
                               " values where the header row names " + std::to_string(header.size()) + " columns.");
    }
    if (subjectColumn)
    {
      table.subjects.push_back(SubjectOf(path, row, cells.front()));
    }
    std::vector<double> values;
    values.reserve(cells.size() - firstNumber);
    for (std::size_t column = firstNumber; column < cells.size(); ++column)
    {
      values.push_back(Number(path, row, column + 1, cells[column]));
    }
    table.rows.push_back(std::move(values));
  }
  return table;
}

namespace
{
// A labels row holds its label (beside its subject) and nothing more but
// empty cells (a written column ends its rows with a comma): "1,1" is no
// label.
void RequireNothingAfter(const std::string& path, std::size_t row, const std::vector<std::string>& cells,
                         std::size_t used, const std::string& line)
{
  for (std::size_t cell = used; cell < cells.size(); ++cell)
  {
    if (!IsBlank(cells[cell]))
    {
      throw std::runtime_error(Place(path, row) + " holds '" + line + "': a labels file holds one label per row" +
                               (used > 1 ? " beside its subject" : "") + ", and column " + std::to_string(cell + 1) +
                               " holds '" + Trimmed(cells[cell]) + "'.");
    }
  }
}
} // namespace

NamedColumn ReadLabelColumn(const std::string& path)
{
  const std::vector<std::string> lines = Lines(path, WholeText(path));
  RequireNotBlank(path, 1, lines.front());
  NamedColumn column;
  if (IsNumberCell(Cells(lines.front()).front()))
  {
    column.values = ReadFirstColumn(path);
    for (std::size_t index = 0; index < lines.size(); ++index)
    {
      RequireNothingAfter(path, index + 1, Cells(lines[index]), 1, lines[index]);
    }
    return column;
  }
  const std::vector<std::string> header = HeaderCells(path, lines);
  column.headerName = header.front();
  const bool subjectColumn = IsSubjectIdName(header.front());
  if (subjectColumn && header.size() < 2)
  {
    throw std::runtime_error("The file '" + path + "' names no label column beside its SubjectID column.");
  }
  const std::size_t count = SampleLineCount(lines);
  for (std::size_t index = 1; index < count; ++index)
  {
    const std::size_t row = index + 1;
    RequireNotBlank(path, row, lines[index]);
    const std::vector<std::string> cells = Cells(lines[index]);
    if (subjectColumn)
    {
      if (cells.size() < 2)
      {
        throw std::runtime_error(Place(path, row) + " holds no label beside its subject.");
      }
      column.subjects.push_back(SubjectOf(path, row, cells.front()));
      column.values.push_back(Number(path, row, 2, cells[1]));
      RequireNothingAfter(path, row, cells, 2, lines[index]);
    }
    else
    {
      column.values.push_back(Number(path, row, 1, cells.front()));
      RequireNothingAfter(path, row, cells, 1, lines[index]);
    }
  }
  return column;
}
} // namespace NumberTableReading
