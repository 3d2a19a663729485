#include "ParamFileReader.h"

#include "Text.h"

#include <fstream>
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
    pieces.push_back(orvel::trimWhiteSpace(piece));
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
    pieces.resize(header.size());
    if (pieces[0].empty() && !rows.empty())
    {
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
        row["Value"] = pieces[column];
      }
    }
    m_table[pieces[0]].push_back(row);
  }
}
