#pragma once

// Log channel, progress lines and CSV helpers of the fibre-tract library.
//
// Everything here, state included, lives in an unnamed namespace: each source
// file that includes this header has its own copy. That is deliberate. The
// clustering source's logger can be handed a listener (the caller's text
// callback), while the signature and extraction source's logger has none and
// always writes to standard output with a processor-time suffix.

#include <opencv2/core.hpp>

#include <cmath>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace Utils
{
namespace
{
using TextListener = void (*)(const char*);

// Receives log lines instead of standard output when set.
[[maybe_unused]] TextListener g_listner = nullptr;

// Processor clock (clock(), CLOCKS_PER_SEC ticks per second) of the last line
// written to standard output, or of the start of the current operation.
[[maybe_unused]] std::clock_t g_lastClock = 0;

// A stream that formats numbers the same way whatever the process locale.
[[maybe_unused]] std::ostringstream ClassicStream()
{
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  return stream;
}

// The standard-output form of a log line: the text and the elapsed processor
// time in seconds and milliseconds, six significant digits each.
[[maybe_unused]] std::string formatTimedLine(const std::string& text, double seconds)
{
  std::ostringstream line = ClassicStream();
  line << text << " Time: " << seconds << " Sec (" << seconds * 1000.0 << "ms)";
  return line.str();
}

[[maybe_unused]] void resetClock()
{
  g_lastClock = std::clock();
}

[[maybe_unused]] void logText(std::string text)
{
  if (g_listner != nullptr)
  {
    g_listner(text.c_str());
    return;
  }
  const std::clock_t now = std::clock();
  const double seconds = static_cast<double>(now - g_lastClock) / static_cast<double>(CLOCKS_PER_SEC);
  std::cout << formatTimedLine(text, seconds) << std::endl;
  g_lastClock = std::clock();
}

// The text of a progress line, or an empty text when this step is not shown.
// About one hundred lines per loop: with 100 or more items only every
// (total / 100)-th step is shown.
[[maybe_unused]] std::string progressText(size_t step, size_t total, const char* label)
{
  // Decided before any text is built: the loops call this once per point of
  // millions of fibre points, and formatting every step cost a quarter of
  // the signature step.
  if (total >= 100 && step % (total / 100) != 0)
  {
    return std::string();
  }
  std::ostringstream line = ClassicStream();
  line << label << ":Progress= ";
  if (total == 0)
  {
    line << -1 << "%";
    return line.str();
  }
  line << static_cast<double>(step) * 100.0 / static_cast<double>(total) << "%";
  return line.str();
}

// The label is a plain text so that a step that shows nothing builds no
// string at all.
[[maybe_unused]] void progressUpdate(size_t step, size_t total, const char* label)
{
  const std::string text = progressText(step, total, label);
  if (!text.empty())
  {
    logText(text);
  }
}

[[maybe_unused]] std::string toString(int value)
{
  return std::to_string(value);
}

// Reads a CSV of numbers: one row per line, commas and white space separate
// values, a row ends at the first piece that is not a number. An empty line
// gives an empty row; a file that cannot be opened gives no rows.
template <typename T>
std::vector<std::vector<T>> readCsv(const std::string& path)
{
  std::vector<std::vector<T>> rows;
  std::ifstream file(path);
  if (!file)
  {
    return rows;
  }
  std::string line;
  while (std::getline(file, line))
  {
    for (char& c : line)
    {
      if (c == ',')
      {
        c = ' ';
      }
    }
    std::istringstream values(line);
    values.imbue(std::locale::classic());
    std::vector<T> row;
    T value;
    while (values >> value)
    {
      row.push_back(value);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Reads a CSV of whole numbers strictly: commas and white space separate the
// cells, every cell must be a whole decimal number within the range of int
// ("abc", "nan", "1.5", "1e9" and an empty cell between two commas are
// refused). A line without cells gives an empty row. Returns false and a
// reason naming the file, line and cell when the file cannot be read or a cell
// is not such a number.
[[maybe_unused]] bool readIntegerCsv(const std::string& path, std::vector<std::vector<int>>& rows, std::string& error)
{
  rows.clear();
  std::ifstream file(path);
  if (!file)
  {
    error = "Cannot read: " + path;
    return false;
  }
  std::string line;
  size_t lineNumber = 0;
  while (std::getline(file, line))
  {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r')
    {
      line.pop_back();
    }
    std::vector<int> row;
    const bool blank = line.find_first_not_of(" \t") == std::string::npos;
    if (!blank)
    {
      size_t start = 0;
      for (;;)
      {
        const size_t comma = line.find(',', start);
        const std::string piece = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // A cell may hold several numbers separated by white space.
        std::istringstream words(piece);
        std::string word;
        bool any = false;
        while (words >> word)
        {
          any = true;
          size_t digits = (word[0] == '-' || word[0] == '+') ? 1 : 0;
          const bool whole = digits < word.size() &&
                             word.find_first_not_of("0123456789", digits) == std::string::npos;
          long long value = 0;
          bool inRange = false;
          if (whole && word.size() - digits <= 10)
          {
            value = std::stoll(word);
            inRange = value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
          }
          if (!whole || !inRange)
          {
            error = path + ", line " + std::to_string(lineNumber) + ": \"" + word + "\" is not a whole number";
            return false;
          }
          row.push_back(static_cast<int>(value));
        }
        if (!any)
        {
          error = path + ", line " + std::to_string(lineNumber) + ": an empty cell";
          return false;
        }
        if (comma == std::string::npos)
        {
          break;
        }
        start = comma + 1;
      }
    }
    rows.push_back(std::move(row));
  }
  if (file.bad())
  {
    error = "Cannot read: " + path;
    return false;
  }
  return true;
}

// Rows to a matrix of doubles; the first row decides the number of columns,
// shorter rows leave zeros and longer rows are cut.
[[maybe_unused]] cv::Mat toMat(const std::vector<std::vector<double>>& rows)
{
  if (rows.empty() || rows.front().empty())
  {
    return cv::Mat();
  }
  const int columns = static_cast<int>(rows.front().size());
  cv::Mat matrix = cv::Mat::zeros(static_cast<int>(rows.size()), columns, CV_64F);
  for (int r = 0; r < matrix.rows; ++r)
  {
    const std::vector<double>& row = rows[static_cast<size_t>(r)];
    const int count = std::min(columns, static_cast<int>(row.size()));
    for (int c = 0; c < count; ++c)
    {
      matrix.at<double>(r, c) = row[static_cast<size_t>(c)];
    }
  }
  return matrix;
}

[[maybe_unused]] std::vector<std::vector<double>> toVector(const cv::Mat& matrix)
{
  std::vector<std::vector<double>> rows(static_cast<size_t>(matrix.rows));
  for (int r = 0; r < matrix.rows; ++r)
  {
    const double* values = matrix.ptr<double>(r);
    rows[static_cast<size_t>(r)].assign(values, values + matrix.cols);
  }
  return rows;
}

// Writes rows of doubles, six significant digits, values separated by ", ".
// Returns false when the file cannot be created or written.
[[maybe_unused]] bool writeCsv(const std::vector<std::vector<double>>& rows, const std::string& path)
{
  std::ofstream file(path, std::ios::out | std::ios::trunc);
  if (!file)
  {
    return false;
  }
  file.imbue(std::locale::classic());
  for (const std::vector<double>& row : rows)
  {
    for (size_t c = 0; c < row.size(); ++c)
    {
      if (c > 0)
      {
        file << ", ";
      }
      file << row[c];
    }
    file << '\n';
  }
  file.flush();
  return static_cast<bool>(file);
}

// Every element that is not greater than 0 becomes value; positive elements
// and NaN stay.
[[maybe_unused]] void threshTruncVal(cv::Mat& matrix, double value)
{
  CV_Assert(matrix.depth() == CV_64F);
  for (int r = 0; r < matrix.rows; ++r)
  {
    double* row = matrix.ptr<double>(r);
    for (int c = 0; c < matrix.cols * matrix.channels(); ++c)
    {
      if (row[c] <= 0.0)
      {
        row[c] = value;
      }
    }
  }
}
} // namespace
} // namespace Utils
