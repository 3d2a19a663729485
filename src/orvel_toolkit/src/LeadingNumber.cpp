#include "LeadingNumber.h"

#include <climits>
#include <cstdlib>
#include <locale.h>

namespace orvel
{
namespace
{
// One "C" locale object for the whole process, made on first use and kept.
locale_t cNumericLocale()
{
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
} // namespace

double leadingDouble(const std::string& text)
{
  // c_str() stops strtod at the first zero byte, as atof would.
  return ::strtod_l(text.c_str(), nullptr, cNumericLocale());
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
