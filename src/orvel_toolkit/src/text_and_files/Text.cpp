/*
 * Splits, trims, flattens and replaces text, handing back new texts and leaving the input
 * unchanged. onOneLine builds on trimWhiteSpace, and the string overload of constCharToChar passes
 * on to the pointer one.
 */
#include "Text.h"

#include <cctype>
#include <cstring>

namespace orvel
{
std::vector<std::string> stringSplit(const std::string& text, const std::string& delimiter)
{
  std::vector<std::string> items;
  // Just the first character of the delimiter separates.
  const char separator = delimiter.empty() ? '\0' : delimiter[0];
  std::size_t position = 0;
  while (position < text.size())
  {
    // A separator found here stands for an empty item: "a,,b" gives "a", "" and "b". One that ends
    // an item is consumed with it, so "a," gives just "a".
    if (text[position] == separator)
    {
      items.emplace_back();
      ++position;
      continue;
    }
    std::size_t end = text.find(separator, position);
    if (end == std::string::npos)
    {
      end = text.size();
    }
    items.push_back(text.substr(position, end - position));
    position = end + 1;
  }
  return items;
}

std::string trimWhiteSpace(const std::string& text)
{
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
  {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string onOneLine(const std::string& text)
{
  std::string line;
  for (const char c : trimWhiteSpace(text))
  {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!blank)
    {
      // Trimming has removed leading blanks, so line already holds a character when back() is read
      // below.
      line += c;
    }
    else if (line.back() != ' ')
    {
      line += ' ';
    }
  }
  return line;
}

std::string replaceString(const std::string& text, const std::string& find, const std::string& replacement)
{
  if (find.empty())
  {
    return text;
  }
  std::string result = text;
  std::size_t position = 0;
  while ((position = result.find(find, position)) != std::string::npos)
  {
    result.replace(position, find.size(), replacement);
    // Going on behind the inserted text keeps "a" replaced by "aa" from matching itself for ever.
    position += replacement.size();
  }
  return result;
}

char* constCharToChar(const std::string& text)
{
  return constCharToChar(text.c_str());
}

char* constCharToChar(const char* text)
{
  const std::size_t length = std::strlen(text);
  // The caller owns the copy and must release it with delete[]. The text must not be null, and
  // copying ends at its first zero byte.
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}
} // namespace orvel
