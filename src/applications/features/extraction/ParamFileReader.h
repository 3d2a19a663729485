#pragma once

#include <map>
#include <string>
#include <utility>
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
  // (family, parameter) -> the line (from 1) of the row a run reads for it:
  // the last one naming it.
  using Lines = std::map<std::pair<std::string, std::string>, std::size_t>;

  explicit ParamFileReader(const std::string& path);

  const Table& table() const { return m_table; }
  const std::string& path() const { return m_path; }
  const Lines& lines() const { return m_lines; }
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
  Lines m_lines;
  std::vector<std::string> m_warnings;
};
