#pragma once

#include <map>
#include <string>
#include <vector>

// Reads one feature parameter file at construction: comma-separated lines
// without quoting, every piece trimmed of white space. The first line with a
// piece names the columns; every later one is a row whose first piece is its
// family (an empty one continues the family of the row above). A "Default"
// cell is also stored as the row's "Value". An unreadable file, or one with
// no header or no row, gives an empty table.
class ParamFileReader
{
public:
  // Column name -> cell text, one row of the file.
  using Row = std::map<std::string, std::string>;
  // Family name -> the family's rows in file order.
  using Table = std::map<std::string, std::vector<Row>>;

  explicit ParamFileReader(const std::string& path);

  const Table& table() const { return m_table; }
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
  Table m_table;
};
