/*
 * Loads a comma-separated parameter file into a table once, at construction. The first line with
 * cells names the columns, and each later one becomes a row filed under its first cell. A file
 * that cannot be opened leaves the table as it was.
 */
#include "ParamFileReader.h"

#include <fstream>
#include <sstream>

namespace
{
std::string Trim(const std::string& text)
{
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
  {
    return "";
  }
  // The last kept index minus the first, plus one, is the length: " a b " keeps 1 to 3, so 3
  // characters.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A stream split at ",": an empty piece before a leading comma or between two
// commas stays, nothing follows a final comma, an empty line has no piece.
std::vector<std::string> SplitCells(const std::string& line)
{
  std::vector<std::string> pieces;
  std::istringstream stream(line);
  std::string piece;
  while (std::getline(stream, piece, ','))
  {
    pieces.push_back(Trim(piece));
  }
  return pieces;
}
} // namespace

ParamFileReader::ParamFileReader(const std::string& path) : m_path(path)
{
  std::ifstream file(path);
  if (!file)
  {
    return;
  }
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(file, line))
  {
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
    // Short rows gain empty cells and long ones lose their extra cells, so each header index is
    // valid below.
    pieces.resize(header.size());
    if (pieces[0].empty() && !rows.empty())
    {
      // The previous row already holds its inherited name, so one name carries down a run of
      // unnamed rows.
      pieces[0] = rows.back()[0];
    }
    rows.push_back(pieces);
  }
  for (const std::vector<std::string>& pieces : rows)
  {
    Row row;
    for (std::size_t column = 1; column < header.size(); ++column)
    {
      row[header[column]] = pieces[column];
      if (header[column] == "Default")
      {
        // The default is also stored as the starting "Value"; a "Value" column further right would
        // overwrite it.
        row["Value"] = pieces[column];
      }
    }
    // Rows sharing a name are kept together in file order.
    m_table[pieces[0]].push_back(row);
  }
}
