/*
 * Turns two typed lists of label values into a LabelValueChanges, and compiles the image templates
 * for the dimensions that the header declares extern. Both texts are split at "x" and their counts
 * compared before an entry is parsed. The template bodies come from the .hxx file, so a further
 * dimension needs a line here as well as one in the header.
 */
#include "ImageCreation.hxx"
#include "Text.h"

#include <charconv>
#include <cmath>
#include <tuple>

namespace
{
// Reads a whole entry as a finite decimal number (blanks around it allowed).
bool ParseValueEntry(const std::string& entry, double& value)
{
  const std::size_t first = entry.find_first_not_of(" \t");
  if (first == std::string::npos)
  {
    return false;
  }
  const std::size_t last = entry.find_last_not_of(" \t");
  const char* begin = entry.data() + first;
  // The end lies one past the last character that is not blank: for " +2 " first is 1 and last is
  // 2, which leaves "+2".
  const char* end = entry.data() + last + 1;
  // A leading '+' is common in hand-written lists; from_chars does not take it.
  if (*begin == '+' && end - begin > 1 && begin[1] != '-')
  {
    // A lone "+" and a text such as "+-3" keep their plus sign, so from_chars refuses them.
    ++begin;
  }
  const auto [stop, error] = std::from_chars(begin, end, value);
  // The stop test refuses trailing text such as "2a", and isfinite refuses "inf" and "nan", which
  // from_chars accepts.
  return error == std::errc() && stop == end && std::isfinite(value);
}
} // namespace

std::string ReadLabelValueChanges(const std::string& oldValues, const std::string& newValues,
                                  LabelValueChanges& changes)
{
  const std::vector<std::string> oldEntries = orvel::stringSplit(oldValues, "x");
  const std::vector<std::string> newEntries = orvel::stringSplit(newValues, "x");
  if (oldEntries.size() != newEntries.size())
  {
    return "Old and New values need the same number of inputs: the old values '" + oldValues + "' give " +
           std::to_string(oldEntries.size()) + " and the new values '" + newValues + "' give " +
           std::to_string(newEntries.size()) + " (use the format AxBxC).";
  }
  // Values are gathered in a local object, so an error return halfway through leaves the caller's
  // changes untouched.
  LabelValueChanges read;
  // The tuples carry pointers, so push_back fills the vectors inside read; the old values are
  // parsed first, and the first bad entry ends the call.
  for (const auto& [entries, text, name, values] : { std::make_tuple(&oldEntries, &oldValues, "old", &read.oldValues),
                                                     std::make_tuple(&newEntries, &newValues, "new", &read.newValues) })
  {
    for (const std::string& entry : *entries)
    {
      double value = 0;
      if (!ParseValueEntry(entry, value))
      {
        return "The entry '" + entry + "' of the " + name + " values '" + *text +
               "' is not a number (use numbers in the format AxBxC).";
      }
      values->push_back(value);
    }
  }
  changes = std::move(read);
  return std::string();
}

template itk::Image<float, 2>::Pointer
CreateImageLike<itk::Image<float, 2>>(const itk::SmartPointer<itk::Image<float, 2>>&, float);
template itk::Image<float, 3>::Pointer
CreateImageLike<itk::Image<float, 3>>(const itk::SmartPointer<itk::Image<float, 3>>&, float);
template itk::Image<float, 4>::Pointer
CreateImageLike<itk::Image<float, 4>>(const itk::SmartPointer<itk::Image<float, 4>>&, float);
template itk::Image<float, 2>::Pointer
ReplaceImageValues<itk::Image<float, 2>>(const itk::SmartPointer<itk::Image<float, 2>>&, const LabelValueChanges&);
template itk::Image<float, 3>::Pointer
ReplaceImageValues<itk::Image<float, 3>>(const itk::SmartPointer<itk::Image<float, 3>>&, const LabelValueChanges&);
