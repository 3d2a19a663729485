#pragma once

#include <map>
#include <string>

// One family of a run's requested-features table: whether the user enabled
// it, its parameter rows (ParamName -> column name -> cell), and the results
// of the computation in progress with the modality and ROI label they belong
// to.
struct FamilyEntry
{
  FamilyEntry() = default;
  FamilyEntry(const std::string& familyName, bool isEnabled,
              std::map<std::string, std::map<std::string, std::string>> rows)
    : enabled(isEnabled), params(std::move(rows)), modality(familyName), roiLabel(familyName)
  {
  }

  // Starts the results of one computation (one radius, Bins value and axis of
  // one sample): earlier results are dropped so that none reaches the output
  // under this computation's name.
  void BeginComputation(const std::string& computationModality, const std::string& computationRoiLabel)
  {
    modality = computationModality;
    roiLabel = computationRoiLabel;
    features.clear();
  }

  bool enabled = false;
  std::map<std::string, std::map<std::string, std::string>> params;
  std::string modality;
  std::string roiLabel;
  std::map<std::string, double> features;
};
