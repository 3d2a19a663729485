#pragma once

#include <string>
#include <vector>

// Environment variables and small text helpers of the toolkit.
namespace orvel
{
// Value of an environment variable; empty when it is not set.
std::string getEnvironmentVariableValue(const std::string& name);

// Sets name=value in the process environment (seen by programs started
// afterwards); false only when the text could not be formed.
bool setEnvironmentVariable(const std::string& name, const std::string& value);

// Keeps the variable defined, with an empty value.
bool deleteEnvironmentVariable(const std::string& name);

// Decimal text of the hash of the calling thread's identifier: the same on one
// thread, different between threads. Used to make names unique per thread; it
// is not the operating system's process number.
std::string getCurrentProcessID();

// Splits at the first character of the delimiter text; see the tests for the
// treatment of empty items.
std::vector<std::string> stringSplit(const std::string& text, const std::string& delimiter);

// Every occurrence of find replaced, left to right, never searching inside an
// inserted replacement. An empty find text leaves the text unchanged.
std::string replaceString(const std::string& text, const std::string& find, const std::string& replacement);

// New zero-terminated copy, released by the caller with delete[].
char* constCharToChar(const std::string& text);
char* constCharToChar(const char* text);
} // namespace orvel
