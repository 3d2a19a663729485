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
  // What the file holds that the run cannot use as written, one sentence
  // each naming the file, the line and the value: NUL bytes (taken out), a
  // family or parameter name that is not in the vocabulary (its rows are
  // not used), a Type other than Int, Real or String, a Range that is
  // neither "(min:max)" with min <= max nor "[word:word...]", a parameter
  // given twice in one family with different values. Reading goes on.
  const std::vector<std::string>& warnings() const { return m_warnings; }

private:
  std::string m_path;
  Table m_table;
  std::vector<std::string> m_warnings;
};
