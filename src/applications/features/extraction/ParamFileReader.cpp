/*
 * Reads a comma-separated parameter table into rows grouped by the family in the first column. The
 * constructor does all the work in two passes: the first splits and checks each line and collects
 * the rows, the second turns them into maps from column name to cell text. The first line that
 * yields a cell is the header, and later cells get their meaning from its names. Problems in the
 * rows become warnings with a line number; they neither stop the reading nor keep a row out of the
 * table.
 */
#include "ParamFileReader.h"

#include "FeatureParameterNames.h"
#include "Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
// A stream split at ",": an empty piece before a leading comma or between two
// commas stays, nothing follows a final comma, an empty line has no piece.
std::vector<std::string> SplitCells(const std::string& line)
{
  std::vector<std::string> pieces;
  std::istringstream stream(line);
  std::string piece;
  while (std::getline(stream, piece, ','))
  {
    // There is no quoting: a comma inside quotation marks splits the cell too.
    pieces.push_back(orvel::trimWhiteSpace(piece));
  }
  return pieces;
}

// N, the row length of the name table, is deduced; the number of rows is not part of the pointer
// type, so the caller passes it. The match is exact, including case.
template <std::size_t N>

bool KnownName(const std::string& name, const char (*names)[N], int count)
{
  for (int index = 0; index < count; ++index)
  {
    if (name == names[index])
    {
      return true;
    }
  }
  return false;
}

// A finite number as the whole text, in the C notation.
bool WholeNumber(const std::string& text, double& value)
{
  // std::from_chars does not accept a leading plus sign, so it is stepped over here.
  const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const std::from_chars_result read = std::from_chars(first, text.data() + text.size(), value);
  // Reading stops at the first character that does not fit, so "12abc" gives 12 and is refused
  // only by the end check. The finite check refuses "inf" and "nan", which from_chars reads.
  return !text.empty() && read.ec == std::errc() && read.ptr == text.data() + text.size() && std::isfinite(value);
}

// "(min:max)" with two numbers, min <= max, or "[word:word...]" with no empty
// word; an empty range declares nothing.
bool RangeReadable(const std::string& range)
{
  if (range.empty())
  {
    return true;
  }
  const char open = range.front();
  const char close = range.back();
  // The least length of 3 leaves at least one character between the brackets for substr below.
  if (range.size() < 3 || !((open == '(' && close == ')') || (open == '[' && close == ']')))
  {
    return false;
  }
  // "(1:10)" becomes "1:10" and then the parts 1 and 10, while "(10:1)" fails the order check at
  // the end.
  const std::vector<std::string> parts = orvel::stringSplit(range.substr(1, range.size() - 2), ":");
  if (open == '[')
  {
    for (const std::string& part : parts)
    {
      if (part.empty() || part.find_first_of("()[]") != std::string::npos)
      {
        return false;
      }
    }
    return !parts.empty();
  }
  double minimum = 0;
  double maximum = 0;
  return parts.size() == 2 && WholeNumber(parts[0], minimum) && WholeNumber(parts[1], maximum) && minimum <= maximum;
}

// The first column of that name counts. A missing column and an empty cell both give an empty
// string, so the result cannot tell them apart.
std::string Column(const std::vector<std::string>& header, const std::vector<std::string>& pieces,
                   const std::string& name)
{
  for (std::size_t column = 0; column < header.size() && column < pieces.size(); ++column)
  {
    if (header[column] == name)
    {
      return pieces[column];
    }
  }
  return std::string();
}
} // namespace

ParamFileReader::ParamFileReader(const std::string& path) : m_path(path)
{
  std::ifstream file(path, std::ios::in | std::ios::binary);
  // A file that cannot be opened adds no row and no warning.
  if (!file)
  {
    return;
  }
  const auto warn = [this](std::size_t lineNumber, const std::string& what)
  { m_warnings.push_back("The feature parameter file '" + m_path + "', line " + std::to_string(lineNumber) + " " + what); };
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // Family and parameter to the line and the value that first gave it.
  std::map<std::pair<std::string, std::string>, std::pair<std::size_t, std::string>> given;
  std::string line;
  std::size_t lineNumber = 0;
  while (std::getline(file, line))
  {
    // Counted before any line is skipped, so the numbers in warnings match the file, blank lines
    // included.
    ++lineNumber;
    // Binary mode leaves the carriage return of a CRLF ending in the line; left there, it would
    // keep an otherwise blank line from being skipped.
    if (!line.empty() && line.back() == '\r')
    {
      line.pop_back();
    }
    if (line.find('\0') != std::string::npos)
    {
      warn(lineNumber, "holds NUL bytes (the file is damaged or not text); they are left out.");
      line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
    }
    std::vector<std::string> pieces = SplitCells(line);
    if (pieces.empty())
    {
      continue;
    }
    if (header.empty())
    {
      header = pieces;
      continue;
    }
    // Short rows are padded with empty cells and surplus cells are cut, so every stored row can be
    // indexed by any header column.
    pieces.resize(header.size());
    // An empty family cell takes the family of the row before, which may itself have been carried
    // down.
    if (pieces[0].empty() && !rows.empty())
    {
      pieces[0] = rows.back()[0];
    }
    const std::string& family = pieces[0];
    const std::string parameter = Column(header, pieces, "ParamName");
    const std::string type = Column(header, pieces, "Type");
    const std::string range = Column(header, pieces, "Range");
    const bool valueColumn = std::find(header.begin(), header.end(), "Value") != header.end();
    const std::string value = Column(header, pieces, valueColumn ? "Value" : "Default");
    if (!KnownName(family, FeatureFamilyNames, FeatureFamilyCount))
    {
      warn(lineNumber, "names the family '" + family + "', which is no feature family (" +
                         FeatureFamilyNames[0] + ", " + FeatureFamilyNames[1] + ", ... " +
                         FeatureFamilyNames[FeatureFamilyCount - 1] + "); the row is not used.");
    }
    else if (!parameter.empty() && !KnownName(parameter, FeatureParameterNames, FeatureParameterCount))
    {
      warn(lineNumber, "names the parameter '" + parameter + "' of " + family +
                         ", which is no feature parameter; it is not used.");
    }
    if (!type.empty() && type != "Int" && type != "Real" && type != "String")
    {
      warn(lineNumber, "gives the type '" + type + "' (" + parameter + " of " + family +
                         "), which is none of Int, Real and String; the value is checked by the parameter's own rule.");
    }
    if (!RangeReadable(range))
    {
      warn(lineNumber, "gives the range '" + range + "' (" + parameter + " of " + family +
                         "), which is neither (min:max) nor [word:word]; it limits nothing.");
    }
    if (!parameter.empty())
    {
      m_lines[{ family, parameter }] = lineNumber;
      const auto [first, inserted] = given.emplace(std::make_pair(family, parameter), std::make_pair(lineNumber, value));
      if (!inserted && first->second.second != value)
      {
        warn(lineNumber, "gives " + parameter + " of " + family + " the value '" + value + "', and line " +
                           std::to_string(first->second.first) + " gave it '" + first->second.second +
                           "'; keep the one you mean.");
      }
    }
    rows.push_back(pieces);
  }
  for (const std::vector<std::string>& pieces : rows)
  {
    Row row;
    // Starts at 1 because column 0 is the key of the table.
    for (std::size_t column = 1; column < header.size(); ++column)
    {
      row[header[column]] = pieces[column];
      // A table with a Default column and no Value column thus still has its values under "Value".
      if (header[column] == "Default")
      {
        row["Value"] = pieces[column];
      }
    }
    m_table[pieces[0]].push_back(row);
  }
}
