#include "NumberTableReading.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "Text.h"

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
} // namespace NumberTableReading
