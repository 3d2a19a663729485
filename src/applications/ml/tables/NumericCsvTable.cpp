/*
 * Turns a comma-separated file into rows of cleaned text cells, or of doubles converted cell by
 * cell, where the first cell that is not finite throws and no partial table is returned.
 */
#include "NumericCsvTable.h"

#include "CsvReading.h"
#include "NumberText.h"

#include <cmath>
#include <stdexcept>

namespace NumericCsvTable
{
std::vector<std::vector<std::string>> ReadCells(const std::string& fileName)
{
  // The reader says why a file cannot be read (missing, a folder, refused).
  std::vector<std::vector<std::string>> lines;
  for (auto cells : orvel::readCSVTable(fileName))
  {
    for (auto& cell : cells)
    {
      // A line end written by another system.
      if (!cell.empty() && cell.back() == '\r')
      {
        cell.pop_back();
      }
    }
    // Runs after the line ends are cut, so a last cell that held only '\r' counts as blank too.
    // The cells 1, 2, blank, blank leave two, while a blank between filled cells stays and keeps
    // the later columns in place.
    while (!cells.empty() && cells.back().find_first_not_of(" \t") == std::string::npos)
    {
      cells.pop_back();
    }
    if (!cells.empty())
    {
      lines.push_back(std::move(cells));
    }
  }
  return lines;
}

double ToFiniteNumber(const std::string& cell, const std::string& fileName, std::size_t line, std::size_t column)
{
  const double value = NumberText::CellToDouble(cell);
  if (!std::isfinite(value))
  {
    throw std::runtime_error("The file '" + fileName + "' holds '" + cell + "' at line " + std::to_string(line) +
                             ", column " + std::to_string(column) + ", which is not a finite number.");
  }
  return value;
}

std::vector<std::vector<double>> ReadNumbers(const std::string& fileName)
{
  std::vector<std::vector<double>> table;
  const auto lines = ReadCells(fileName);
  for (std::size_t l = 0; l < lines.size(); ++l)
  {
    // Rows keep their own lengths; nothing here checks that they match.
    std::vector<double> row;
    row.reserve(lines[l].size());
    for (std::size_t c = 0; c < lines[l].size(); ++c)
    {
      row.push_back(ToFiniteNumber(lines[l][c], fileName, l + 1, c + 1));
    }
    table.push_back(std::move(row));
  }
  return table;
}
} // namespace NumericCsvTable
