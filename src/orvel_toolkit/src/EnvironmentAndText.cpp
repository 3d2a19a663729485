/*
 * Wraps the C library's environment calls and adds small text helpers that keep no state of their
 * own. Setting a variable hands putenv a heap copy made by constCharToChar, and deleting one goes
 * through the same path with an empty value.
 */
#include "EnvironmentAndText.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <thread>

namespace orvel
{
std::string getEnvironmentVariableValue(const std::string& name)
{
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string();
}

bool setEnvironmentVariable(const std::string& name, const std::string& value)
{
  try
  {
    // putenv keeps using the array itself, so it is never released.
    char* entry = constCharToChar(name + "=" + value);
    ::putenv(entry);
    return true;
  }
  catch (const std::exception& error)
  {
    std::cerr << "Exception caught: " << error.what() << std::endl;
    return false;
  }
}

bool deleteEnvironmentVariable(const std::string& name)
{
  return setEnvironmentVariable(name, "");
}

std::string getCurrentProcessID()
{
  return std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

std::vector<std::string> stringSplit(const std::string& text, const std::string& delimiter)
{
  std::vector<std::string> items;
  // An empty delimiter splits at zero bytes.
  const char separator = delimiter.empty() ? '\0' : delimiter[0];
  std::size_t position = 0;
  while (position < text.size())
  {
    // A separator found at the start of an item stands for an empty item. With ',' the text "a,,b"
    // gives "a", "" and "b", while "a," gives just "a", because the loop ends once position
    // reaches the text's end.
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
    // Stepping over the inserted text keeps the loop finite when the replacement contains find, as
    // in "a" to "aa".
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
  char* copy = new char[length + 1];
  // The extra byte carries the terminating zero.
  std::memcpy(copy, text, length + 1);
  return copy;
}
} // namespace orvel
