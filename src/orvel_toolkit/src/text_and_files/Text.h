#pragma once

#include <string>
#include <vector>

// Small text helpers of the toolkit.
namespace orvel
{
// Splits at the first character of the delimiter text; see the tests for the
// treatment of empty items.
std::vector<std::string> stringSplit(const std::string& text, const std::string& delimiter);

// Every occurrence of find replaced, left to right, never searching inside an
// inserted replacement. An empty find text leaves the text unchanged.
std::string replaceString(const std::string& text, const std::string& find, const std::string& replacement);

// The text without leading and trailing blanks, tabs, carriage returns,
// line feeds, vertical tabs and form feeds.
std::string trimWhiteSpace(const std::string& text);

// The text on one line: every run of those characters made one blank, none
// at either end (a library's message of several lines, for a box or a log).
std::string onOneLine(const std::string& text);

// New zero-terminated copy, released by the caller with delete[].
// Kept for scripts and programs outside Tevra that link the toolkit.
char* constCharToChar(const std::string& text);
char* constCharToChar(const char* text);
} // namespace orvel
