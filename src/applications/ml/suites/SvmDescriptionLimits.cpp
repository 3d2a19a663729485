/*
 * Refuses an SVM description with unusable values by throwing std::invalid_argument with one
 * uniform sentence. The first value out of range ends the checks, so a caller hears of one problem
 * at a time. Kernel and type come first because later rules depend on them; then come the six
 * parameters against a table of bounds, what the kernel or type needs beyond that table, and the
 * remaining settings. The fold check stands apart, as it needs the sample count.
 */
#include "SvmDescriptionLimits.h"

#include "NumberText.h"
#include "SvmSuiteConvertions.h"

#include <cmath>
#include <stdexcept>

namespace SvmSuite
{
namespace
{
using cv::ml::SVM;

// The bounds of one parameter kind: its single value lies in
// [lowest, highest] (above lowest when lowestExcluded); a searched grid
// starts above 0 (OpenCV multiplies from it) and ends at most at highest.
struct ParameterLimits
{
  const char* key;
  double lowest;
  bool lowestExcluded;
  double highest;
  // This text and allowed repeat the numeric bounds in words, so a changed bound has to be changed
  // in them too.
  const char* highestText;
  const char* allowed; // the single value's range in words
};

// In the order of cv::ml::SVM::ParamTypes.
const ParameterLimits Limits[SvmDescription::NumberOfParameterKinds] = {
  { "c", 0.0, true, 1e6, "1e6", "a number above 0 and at most 1e6" },
  { "gamma", 0.0, true, 1e6, "1e6", "a number above 0 and at most 1e6" },
  { "p", 0.0, false, 1e6, "1e6", "a number from 0 to 1e6" },
  { "nu", 0.0, false, 1.0, "1", "a number from 0 to 1" },
  { "coef", -1e6, false, 1e6, "1e6", "a number from -1e6 to 1e6" },
  { "degree", 0.0, false, 10.0, "10", "a number from 0 to 10" },
};

std::string Number(double value)
{
  return NumberText::Shortest(value);
}

[[noreturn]] void Refuse(const std::string& where, const std::string& key, const std::string& value,
                         const std::string& allowed)
{
  // SvmKeyRefusal puts one pair of quotes around the key, so a nested key is passed as c',
  // 'min_value and prints as 'c', 'min_value'.
  throw std::invalid_argument(SvmKeyRefusal(where, key, value, allowed));
}

// The values OpenCV's search tries for a grid: minVal, then minVal times
// logStep while below maxVal; at most limit + 1 are counted.
int GridValueCount(const cv::ml::ParamGrid& grid, int limit)
{
  // For 1 to 1000 with step 10 the values are 1, 10 and 100, so the count is 3: the end itself is
  // not tried. Stopping at limit + 1 is enough to show that a grid is too large and keeps a step
  // barely above 1 from looping for long.
  int count = 1;
  for (double value = grid.minVal * grid.logStep; value < grid.maxVal && count <= limit; value *= grid.logStep)
  {
    ++count;
  }
  return count;
}

void CheckGrid(const ParameterLimits& limits, const cv::ml::ParamGrid& grid, const std::string& where)
{
  const std::string key = limits.key;
  const std::string bounds = std::string("above 0 and at most ") + limits.highestText;
  // The order matters: the end is compared with a start already checked, and values are counted
  // only once all three numbers are in range. An end equal to the start passes as a grid of one
  // value.
  if (!std::isfinite(grid.minVal) || grid.minVal <= 0.0 || grid.minVal > limits.highest)
  {
    Refuse(where, key + "', 'min_value", Number(grid.minVal), "a number " + bounds);
  }
  if (!std::isfinite(grid.maxVal) || grid.maxVal < grid.minVal || grid.maxVal > limits.highest)
  {
    Refuse(where, key + "', 'max_value", Number(grid.maxVal),
           "a number from the min_value " + Number(grid.minVal) + " to " + limits.highestText);
  }
  if (!std::isfinite(grid.logStep) || grid.logStep <= 1.0)
  {
    Refuse(where, key + "', 'log_step", Number(grid.logStep), "a number above 1 (the factor between grid values)");
  }
  if (GridValueCount(grid, MaximumGridValues) > MaximumGridValues)
  {
    Refuse(where, key + "', 'log_step", Number(grid.logStep),
           "a factor that gives at most " + std::to_string(MaximumGridValues) + " values from " + Number(grid.minVal) +
             " to " + Number(grid.maxVal));
  }
}

void CheckSingleValue(const ParameterLimits& limits, double value, const std::string& where)
{
  // The negated comparisons also hold for not-a-number, for which > and >= are false.
  const bool belowLowest = limits.lowestExcluded ? !(value > limits.lowest) : !(value >= limits.lowest);
  if (!std::isfinite(value) || belowLowest || value > limits.highest)
  {
    Refuse(where, limits.key, Number(value), limits.allowed);
  }
}

// Whether OpenCV's search goes through the kind's grid for this kernel and
// type (it fixes the others to the SVM's value).
bool Searched(int kind, int kernel, int type)
{
  // A C_SVC with the rbf kernel, for example, searches only C and gamma, so only these two grids
  // count towards the combinations.
  switch (kind)
  {
    case SVM::C:
      return type != SVM::NU_SVC && type != SVM::ONE_CLASS;
    case SVM::GAMMA:
      return kernel != SVM::LINEAR;
    case SVM::P:
      return type == SVM::EPS_SVR;
    case SVM::NU:
      return type == SVM::NU_SVC || type == SVM::ONE_CLASS || type == SVM::NU_SVR;
    case SVM::COEF:
      return kernel == SVM::POLY || kernel == SVM::SIGMOID;
    default:
      return kernel == SVM::POLY;
  }
}
} // namespace

std::string SvmKeyRefusal(const std::string& where, const std::string& key, const std::string& value,
                          const std::string& allowed)
{
  return where + ": the key '" + key + "' holds " + (value.empty() ? "nothing" : value) + "; allowed: " + allowed + ".";
}

void CheckSvmDescriptionValues(const SvmDescription& description, const std::string& where)
{
  const int kernel = description.GetKernelType();
  const int type = description.GetType();
  // An enum value without a name is refused before the parameters, because Searched and the poly
  // and nu rules choose by kernel and type.
  if (SvmSuiteConvertions::StringFromKernelType(description.GetKernelType()) == "invalid")
  {
    Refuse(where, "kernel_type", std::to_string(kernel), "linear, rbf, poly, sigmoid, chi2 or inter");
  }
  if (SvmSuiteConvertions::StringFromType(description.GetType()) == "invalid")
  {
    Refuse(where, "type", std::to_string(type), "C_SVC, NU_SVC, ONE_CLASS, EPS_SVR or NU_SVR");
  }
  // Up to five grids can be searched at once (NU_SVR with the poly kernel), and 100 values each
  // make 10^10 combinations, more than a 32-bit int holds.
  long long combinations = 1;
  std::string searchedKeys;
  for (int kind = 0; kind < SvmDescription::NumberOfParameterKinds; ++kind)
  {
    const auto parameterKind = static_cast<SVM::ParamTypes>(kind);
    if (description.isParameterSetToSpecificValue(parameterKind))
    {
      CheckSingleValue(Limits[kind], description.GetParameter(parameterKind), where);
      continue;
    }
    const cv::ml::ParamGrid grid = description.GetParamGridForParameter(parameterKind);
    // A range is checked even when this kernel and type leave it unsearched; only searched ones
    // multiply the combinations. A coef range must start above 0 too, although a single coef may
    // be negative.
    CheckGrid(Limits[kind], grid, where);
    if (Searched(kind, kernel, type))
    {
      combinations *= GridValueCount(grid, MaximumGridValues);
      searchedKeys += std::string(searchedKeys.empty() ? "" : ", ") + Limits[kind].key + " " +
                      std::to_string(GridValueCount(grid, MaximumGridValues));
    }
  }
  // Two grids of 100 values make exactly 10000 and pass; a third with 2 values makes 20000 and is
  // refused.
  if (combinations > MaximumGridCombinations)
  {
    Refuse(where, "c",
           "searched grids of " + searchedKeys + " values (" + std::to_string(combinations) + " combinations)",
           "grids whose values multiply to at most " + std::to_string(MaximumGridCombinations) + " combinations");
  }
  // The parameters the kernel and the type cannot do without.
  if (kernel == SVM::POLY && description.isParameterSetToSpecificValue(SVM::DEGREE) && description.GetDegree() <= 0)
  {
    // The table lets degree 0 through because the other kernels do not use it; with poly it would
    // make the kernel constant.
    Refuse(where, "degree", Number(description.GetDegree()), "a number above 0 and at most 10 for the poly kernel");
  }
  // The table admits nu 0 and 1, the ends that these types exclude, so a C_SVC may keep the
  // default nu of 0.
  const bool nuType = type == SVM::NU_SVC || type == SVM::ONE_CLASS || type == SVM::NU_SVR;
  if (nuType && description.isParameterSetToSpecificValue(SVM::NU) &&
      (description.GetNu() <= 0.0 || description.GetNu() >= 1.0))
  {
    Refuse(where, "nu", Number(description.GetNu()),
           "a number above 0 and below 1 for the type " + description.GetTypeAsString());
  }
  if (type == SVM::EPS_SVR && description.isParameterSetToSpecificValue(SVM::P) && description.GetP() <= 0.0)
  {
    Refuse(where, "p", Number(description.GetP()), "a number above 0 and at most 1e6 for the type EPS_SVR");
  }

  if (description.GetKfold() < 2)
  {
    Refuse(where, "kfold", std::to_string(description.GetKfold()),
           "a whole number from 2 to the number of training samples");
  }
  if (description.GetNeighborhoodRadius() < 0 || description.GetNeighborhoodRadius() > 1000)
  {
    Refuse(where, "neighborhood_radius", std::to_string(description.GetNeighborhoodRadius()),
           "a whole number from 0 to 1000");
  }
  const double importance = description.GetImportance();
  if (!std::isfinite(importance) || importance <= 0.0 || importance > 1e6)
  {
    Refuse(where, "importance", Number(importance), "a number above 0 and at most 1e6 (the SVM's weight in the vote)");
  }
  const cv::TermCriteria criteria = description.GetTermCriteria();
  if (criteria.type != cv::TermCriteria::MAX_ITER && criteria.type != cv::TermCriteria::EPS &&
      criteria.type != cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS)
  {
    Refuse(where, "term_criteria', 'criteria_type", std::to_string(criteria.type), "MAX_ITER, EPS or MAX_ITER+EPS");
  }
  // Both limits are checked whichever criteria type is set, so max_count has to be in range even
  // for EPS alone.
  if (criteria.maxCount < 1 || criteria.maxCount > 10000000)
  {
    Refuse(where, "term_criteria', 'max_count", std::to_string(criteria.maxCount), "a whole number from 1 to 10000000");
  }
  if (!std::isfinite(criteria.epsilon) || criteria.epsilon <= 0.0 || criteria.epsilon > 1.0)
  {
    Refuse(where, "term_criteria', 'epsilon", Number(criteria.epsilon), "a number above 0 and at most 1");
  }
}

void CheckSvmFolds(const SvmDescription& description, const std::string& where, int trainingSamples)
{
  // The lower bound is tested again, so this check holds on its own. With 5 samples kfold may be 2
  // to 5; with fewer than 2 samples no kfold passes.
  if (description.GetKfold() < 2 || description.GetKfold() > trainingSamples)
  {
    Refuse(where, "kfold", std::to_string(description.GetKfold()),
           "a whole number from 2 to " + std::to_string(trainingSamples) + " (the number of training samples)");
  }
}
} // namespace SvmSuite
