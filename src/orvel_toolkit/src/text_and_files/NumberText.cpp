/*
 * Turns doubles into text and text into numbers with '.' as the decimal mark. Writing goes through
 * std::to_chars or a stream tied to the classic locale, reading through strtod_l with one shared C
 * locale object. The readers in NumberText report unusable text by an exception or a not-a-number
 * value, while those in orvel answer 0.
 */
#include "NumberText.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <sstream>
#include <stdexcept>

namespace
{
// One C locale object for the whole process, made on first use.
locale_t CLocale()
{
  // The static is initialised once even when several threads arrive together, and it stays in use
  // until the process ends, so nothing frees it.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

std::string ToChars(double value, bool fixed, int precision)
{
  // The largest double has 309 digits before the point; sign, point and six decimals make that 317
  // characters.
  char buffer[512];
  std::to_chars_result result;
  if (fixed)
  {
    result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
  }
  else
  {
    result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  }
  if (result.ec != std::errc())
  {
    // Only a fixed form longer than the buffer can fail (|value| > 1e500 is
    // impossible for a double), so this is a safety net.
    return std::to_string(value);
  }
  // to_chars writes no terminating zero, so the end pointer gives the length.
  return std::string(buffer, result.ptr);
}
} // namespace

namespace NumberText
{
std::string Fixed6(double value)
{
  return ToChars(value, true, 6);
}

std::string Shortest(double value)
{
  return ToChars(value, false, 0);
}

std::string Default(double value)
{
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream << value;
  return stream.str();
}

std::string Significant(double value, int digits)
{
  // A stream may spell a NaN whose sign bit is set as "-nan".
  if (std::isnan(value))
  {
    return "nan";
  }
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream.precision(digits);
  stream << value;
  return stream.str();
}

std::string CountInWords(double count)
{
  if (count >= 1e9)
  {
    return Significant(count / 1e9, 3) + " billion";
  }
  if (count >= 1e7)
  {
    return Significant(count / 1e6, 3) + " million";
  }
  std::string digits = std::to_string(std::llround(count));
  // Working from the right keeps the positions still to come valid: "1234567" becomes "1234,567",
  // then "1,234,567". The higher bound for a leading '-' keeps "-123" from becoming "-,123".
  for (int at = static_cast<int>(digits.size()) - 3; at > (digits[0] == '-' ? 1 : 0); at -= 3)
  {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

double ToDouble(const std::string& text)
{
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod_l does not reset errno on success, so an old ERANGE would otherwise be taken for this
  // call's.
  errno = 0;
  const double value = strtod_l(begin, &end, CLocale());
  if (end == begin)
  {
    throw std::invalid_argument("stod");
  }
  if (errno == ERANGE)
  {
    throw std::out_of_range("stod");
  }
  return value;
}

double CellToDouble(const std::string& text)
{
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = strtod_l(begin, &end, CLocale());
  if (end == begin)
  {
    return std::numeric_limits<double>::quiet_NaN();
  }
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
  {
    ++end;
  }
  // "12 " gives 12, while "12 mm" and "1,5" end here.
  if (*end != '\0')
  {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return value;
}
} // namespace NumberText

namespace orvel
{
namespace
{
bool isCSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

double leadingDouble(const std::string& text)
{
  // c_str() stops strtod at the first zero byte, as atof would.
  return ::strtod_l(text.c_str(), nullptr, CLocale());
}

int leadingInt(const std::string& text)
{
  std::size_t position = 0;
  while (position < text.size() && isCSpace(text[position]))
  {
    ++position;
  }
  bool negative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-'))
  {
    negative = text[position] == '-';
    ++position;
  }
  // Accumulate as a negative number so that INT_MIN is reachable.
  long long value = 0;
  for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position)
  {
    // Digits past this bound are dropped so that the multiplication cannot overflow; the value is
    // then already far outside the int range, and the limits below clamp it.
    if (value > LLONG_MIN / 20)
    {
      value = value * 10 - (text[position] - '0');
    }
  }
  if (!negative)
  {
    value = -value;
  }
  if (value > INT_MAX)
  {
    return INT_MAX;
  }
  if (value < INT_MIN)
  {
    return INT_MIN;
  }
  return static_cast<int>(value);
}
} // namespace orvel
