#pragma once

#include <string>
#include <vector>

// Label values to change in a mask: a voxel whose original value equals
// oldValues[i] (compared exactly, in double precision) gets newValues[i]; the
// first matching entry wins, so {1, 2} -> {2, 1} swaps the two labels. Both
// lists have the same length.
struct LabelValueChanges
{
  std::vector<double> oldValues;
  std::vector<double> newValues;
};

// Reads two lists of decimal numbers written as the user types them, separated
// by "x" ("1x2" and "2x1"), into changes. Returns an empty text when both can
// be used, otherwise a message for the user that says what is wrong (the two
// counts, or the entry that is not a number); changes is then left as it was.
std::string ReadLabelValueChanges(const std::string& oldValues, const std::string& newValues,
                                  LabelValueChanges& changes);
