/*
 * Reads SVM descriptions from a YAML file and writes them, or trained models, back to one. Reading
 * loads the file, refuses a second document and repeated keys, and then turns each entry of the
 * 'svms' list into a checked description; a bad value ends the read with an exception, while an
 * unknown key only adds a warning. Writing goes the other way: models become descriptions,
 * descriptions become YAML nodes, and one function puts the text into the file. The writer leaves
 * out values equal to the defaults, so its defaults have to match those of a description that was
 * never set.
 */
#include "SvmSuiteConfig.h"

#include "NumberText.h"
#include "SvmDescriptionLimits.h"
#include "SvmSuiteConvertions.h"
#include "WholeFiles.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace
{
// The writer compares with this value exactly, so an epsilon that differs in the last bit already
// puts a term_criteria map into the file.
constexpr double DefaultEpsilon = 1.1920928955078125e-07;
// Indexed by cv::ml::SVM::ParamTypes when a description is written, so the order has to stay C,
// GAMMA, P, NU, COEF, DEGREE.
const char* const ParameterKeys[] = { "c", "gamma", "p", "nu", "coef", "degree" };

// The scalar's text; an empty value, a sequence or a map is a conversion
// error (yaml-cpp itself would read an empty value as the text "null").
std::string Text(const YAML::Node& node)
{
  if (!node.IsScalar())
  {
    throw YAML::TypedBadConversion<std::string>(node.Mark());
  }
  return node.Scalar();
}

// What a value that is no scalar holds, in words.
std::string NodeKind(const YAML::Node& node)
{
  // Only used for nodes that are no scalar; what is neither a list nor a map is then a key without
  // a value.
  if (node.IsSequence())
  {
    return "a list";
  }
  if (node.IsMap())
  {
    return "a map";
  }
  return "nothing";
}

// The file being read and the warnings about keys it holds that mean nothing
// here (a misspelt key would otherwise leave its setting at the default
// without a word).
struct Reading
{
  std::string path;
  // A reference to a list of the caller, which has to outlive this object.
  std::vector<std::string>& warnings;

  void UnknownKey(const std::string& key, const std::string& where)
  {
    warnings.push_back("The SVM configuration '" + path + "' holds the unknown key '" + key + "' " + where +
                       "; it is ignored.");
  }
};

// One SVM of the file while it is read: where it stands (for the messages)
// and checked reads of its values. Every value must be what its key takes
// as a whole: "1e2x", ".nan" or "12abc" are refused, never cut short.
struct ItemReading
{
  std::string where; // "The SVM configuration '<path>', SVM <n>"

  // Does not return, which is why Word can end with a call to it and no return statement. For a
  // nested key the callers pass text such as gamma', 'min_value, which reads as two quoted keys
  // once it stands between single quotes.
  [[noreturn]] void Refuse(const std::string& key, const std::string& value, const std::string& allowed) const
  {
    throw std::invalid_argument(SvmSuite::SvmKeyRefusal(where, key, value, allowed));
  }

  // Unlike Text, this names the key and the SVM in its error. A list given for kfold is reported
  // as "a list" in place of the value.
  std::string Scalar(const YAML::Node& node, const std::string& key, const std::string& allowed) const
  {
    if (!node.IsScalar())
    {
      Refuse(key, NodeKind(node), allowed);
    }
    return node.Scalar();
  }

  // The text in allowed only goes into the message; no range is tested here, only that the whole
  // scalar is one finite number.
  double Number(const YAML::Node& node, const std::string& key, const std::string& allowed) const
  {
    const std::string text = Scalar(node, key, allowed);
    // from_chars does not take a leading plus sign, so it is stepped over: "+0.5" is read as 0.5.
    const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(first, text.data() + text.size(), value);
    // For "12abc" from_chars stops at the a without an error, so the end pointer has to be
    // compared. It also reads "inf" and "nan" as numbers, which only the isfinite test turns away.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
    {
      Refuse(key, text, allowed);
    }
    return value;
  }

  // As with Number, a range named in allowed is not tested here. A value too large for an int is
  // refused through the error code of from_chars.
  int Integer(const YAML::Node& node, const std::string& key, const std::string& allowed) const
  {
    const std::string text = Scalar(node, key, allowed);
    const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    int value = 0;
    const std::from_chars_result result = std::from_chars(first, text.data() + text.size(), value);
    // "1.5" and "1e3" are refused as well: the parse ends at the point or at the e, before the end
    // of the text.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
    {
      Refuse(key, text, allowed);
    }
    return value;
  }

  // A word of the list, exactly as written there.
  std::string Word(const YAML::Node& node, const std::string& key, std::initializer_list<const char*> words) const
  {
    // Built before the value is looked at, because the refusal of a list or map needs it too.
    // Three words come out as "MAX_ITER, EPS or MAX_ITER+EPS".
    std::string allowed;
    std::size_t index = 0;
    for (const char* const word : words)
    {
      if (index > 0)
      {
        allowed += index + 1 == words.size() ? " or " : ", ";
      }
      allowed += word;
      ++index;
    }
    const std::string text = Scalar(node, key, allowed);
    for (const char* const word : words)
    {
      if (text == word)
      {
        return text;
      }
    }
    Refuse(key, text, allowed);
  }
};

const char* const SingleValueForms = ", auto, or a map of min_value, max_value and log_step";

// Takes one of three forms: the word auto for the default range, a number for a fixed value, or a
// map for a range of its own. Anything that is no map goes through Scalar first, so a list is
// refused there.
void ReadParameter(SvmSuite::SvmDescription& description, const std::string& key, const YAML::Node& value,
                   Reading& reading, const ItemReading& item, const std::string& where)
{
  const std::string allowed = "a number" + std::string(SingleValueForms);
  if (!value.IsMap())
  {
    if (item.Scalar(value, key, allowed) == "auto")
    {
      description.SetParameterRangeAuto(key);
    }
    else
    {
      description.SetParameter(key, item.Number(value, key, allowed));
    }
    return;
  }
  double minVal = 0.0;
  double maxVal = 0.0;
  double logStep = 0.0;
  // Tells a key that is missing from one that was given as 0, since the values start at 0. The
  // positions match those of names below.
  bool found[3] = { false, false, false };
  for (YAML::const_iterator it = value.begin(); it != value.end(); ++it)
  {
    const std::string rangeKey = Text(it->first);
    // Joined so that a message names both levels, such as 'gamma', 'log_step'.
    const std::string fullKey = key + "', '" + rangeKey;
    if (rangeKey == "min_value")
    {
      minVal = item.Number(it->second, fullKey, "a number above 0");
      found[0] = true;
    }
    else if (rangeKey == "max_value")
    {
      maxVal = item.Number(it->second, fullKey, "a number, at least the min_value");
      found[1] = true;
    }
    else if (rangeKey == "log_step")
    {
      logStep = item.Number(it->second, fullKey, "a number above 1 (the factor between grid values)");
      found[2] = true;
    }
    else
    {
      reading.UnknownKey(rangeKey, "in the range of '" + key + "' " + where);
    }
  }
  const char* const names[3] = { "min_value", "max_value", "log_step" };
  for (int index = 0; index < 3; ++index)
  {
    if (!found[index])
    {
      // The value is empty because there is nothing in the file to quote; the first missing key in
      // the order of names is the one reported.
      item.Refuse(key + "', '" + names[index], "", "a range needs min_value, max_value and log_step");
    }
  }
  description.SetParameterRange(key, minVal, maxVal, logStep);
}

// criteria_type may be left out and then means both criteria, but max_count and epsilon are needed
// whichever type is given.
void ReadTermCriteria(SvmSuite::SvmDescription& description, const YAML::Node& value, Reading& reading,
                      const ItemReading& item, const std::string& where)
{
  if (!value.IsMap())
  {
    item.Refuse("term_criteria", value.IsScalar() ? value.Scalar() : NodeKind(value),
                "a map of criteria_type, max_count and epsilon");
  }
  std::string type = "MAX_ITER+EPS";
  YAML::Node maxCount;
  YAML::Node epsilon;
  for (YAML::const_iterator it = value.begin(); it != value.end(); ++it)
  {
    const std::string key = Text(it->first);
    if (key == "criteria_type")
    {
      type = item.Word(it->second, "term_criteria', 'criteria_type", { "MAX_ITER", "EPS", "MAX_ITER+EPS" });
    }
    else if (key == "max_count")
    {
      // Only the node is kept here; it is converted after the loop, so the keys may stand in any
      // order.
      maxCount = it->second;
    }
    else if (key == "epsilon")
    {
      epsilon = it->second;
    }
    else
    {
      reading.UnknownKey(key, "in the term_criteria " + where);
    }
  }
  const std::string countRange = "a whole number from 1 to 10000000";
  const std::string epsilonRange = "a number above 0 and at most 1";
  if (!maxCount.IsDefined())
  {
    item.Refuse("term_criteria', 'max_count", "", countRange);
  }
  if (!epsilon.IsDefined())
  {
    item.Refuse("term_criteria', 'epsilon", "", epsilonRange);
  }
  description.SetTermCriteria(SvmSuiteConvertions::TermCriteriaTypeFromString(type),
                              item.Integer(maxCount, "term_criteria', 'max_count", countRange),
                              item.Number(epsilon, "term_criteria', 'epsilon", epsilonRange));
}

// The comparison is exact: an upper-case "C" is not found here and ends up as an unknown key with
// a warning.
bool IsParameterKey(const std::string& key)
{
  for (const char* const parameterKey : ParameterKeys)
  {
    if (key == parameterKey)
    {
      return true;
    }
  }
  return false;
}

// Doubles are written as the shortest text that reads back exactly, so a
// written configuration keeps every value that was set.
YAML::Node NumberNode(double value)
{
  return YAML::Node(NumberText::Shortest(value));
}

// item counts the SVMs of the file from 1. Every value is checked against
// what the SVM can be trained with before the next SVM is read.
SvmSuite::SvmDescription ReadDescription(const YAML::Node& item, std::size_t itemNumber, Reading& reading)
{
  // Two wordings of the same place: this one ends the warnings about unknown keys, the one in
  // checked begins the errors.
  const std::string where = "of SVM " + std::to_string(itemNumber);
  const ItemReading checked{ "The SVM configuration '" + reading.path + "', SVM " + std::to_string(itemNumber) };
  // The elements of a list are not pairs of key and value, so the loop below could not read them.
  if (item.IsSequence())
  {
    checked.Refuse("svms", "a list in place of SVM " + std::to_string(itemNumber), "one map of keys per SVM");
  }
  SvmSuite::SvmDescription description;
  for (YAML::const_iterator it = item.begin(); it != item.end(); ++it)
  {
    const std::string key = Text(it->first);
    // By value: the iterator's pair is a temporary that ends with this statement.
    const YAML::Node value = it->second;
    if (key == "kernel_type")
    {
      description.SetKernelType(checked.Word(value, key, { "linear", "rbf", "poly", "sigmoid", "chi2", "inter" }));
    }
    else if (key == "type")
    {
      description.SetType(checked.Word(value, key, { "C_SVC", "NU_SVC", "ONE_CLASS", "EPS_SVR", "NU_SVR" }));
    }
    else if (key == "pretrained")
    {
      const std::string path = checked.Scalar(value, key, "the path of a saved SVM model file");
      // A quoted empty string is a scalar and passes Scalar, so it has to be refused separately.
      if (path.empty())
      {
        checked.Refuse(key, "", "the path of a saved SVM model file");
      }
      description.SetModelPath(path);
    }
    else if (key == "kfold")
    {
      description.SetKfold(checked.Integer(value, key, "a whole number from 2 to the number of training samples"));
    }
    else if (key == "neighborhood_radius")
    {
      description.SetNeighborhoodRadius(checked.Integer(value, key, "a whole number from 0 to 1000"));
    }
    else if (key == "importance")
    {
      description.SetImportance(
        checked.Number(value, key, "a number above 0 and at most 1e6 (the SVM's weight in the vote)"));
    }
    else if (key == "consider_weights")
    {
      bool considerWeights = false;
      // decode reports failure by its result instead of throwing, so the error can name the key.
      // Besides true and false it takes the other YAML words, such as yes, no, on and off.
      if (!value.IsScalar() || !YAML::convert<bool>::decode(value, considerWeights))
      {
        checked.Refuse(key, value.IsScalar() ? value.Scalar() : NodeKind(value), "true or false");
      }
      description.SetConsiderWeights(considerWeights);
    }
    else if (key == "term_criteria")
    {
      ReadTermCriteria(description, value, reading, checked, where);
    }
    else if (IsParameterKey(key))
    {
      ReadParameter(description, key, value, reading, checked, where);
    }
    else
    {
      reading.UnknownKey(key, where);
    }
  }
  // Runs after the loop because the keys come in any order, and only here is the description
  // complete.
  SvmSuite::CheckSvmDescriptionValues(description, checked.where);
  // The same text as in the errors above, so that the description carries the file and its number
  // in it.
  description.SetOrigin(checked.where);
  return description;
}

// Exact comparison is enough: an untouched default grid has the very same doubles, and written
// numbers read back unchanged.
bool SameGrid(const cv::ml::ParamGrid& first, const cv::ml::ParamGrid& second)
{
  return first.minVal == second.minVal && first.maxVal == second.maxVal && first.logStep == second.logStep;
}
} // namespace

namespace SvmSuiteConvertions
{
// kernel_type and type are written each time, the other settings only where they differ from the
// default: a kfold of 5 appears in the file, a kfold of 10 does not. A parameter with a range is
// written even if the range is the default one, since leaving it out would turn it into a fixed
// value.
YAML::Node yamlConvertSvmDescriptionToNode(SvmSuite::SvmDescription& description)
{
  YAML::Node node(YAML::NodeType::Map);
  node["kernel_type"] = description.GetKernelTypeAsString();
  node["type"] = description.GetTypeAsString();
  if (description.GetKfold() != 10)
  {
    node["kfold"] = description.GetKfold();
  }
  if (description.GetNeighborhoodRadius() != 0)
  {
    node["neighborhood_radius"] = description.GetNeighborhoodRadius();
  }
  if (description.GetConsiderWeights())
  {
    node["consider_weights"] = true;
  }
  if (description.GetImportance() != 1.0)
  {
    node["importance"] = NumberNode(description.GetImportance());
  }
  if (!description.GetModelPath().empty())
  {
    node["pretrained"] = description.GetModelPath();
  }
  // The number of the kind serves as the ParamTypes value, as the index into ParameterKeys and as
  // the argument of getDefaultGrid, so all three have to agree.
  for (int kind = 0; kind < SvmSuite::SvmDescription::NumberOfParameterKinds; ++kind)
  {
    const auto parameterKind = static_cast<cv::ml::SVM::ParamTypes>(kind);
    const std::string key = ParameterKeys[kind];
    if (description.isParameterSetToSpecificValue(parameterKind))
    {
      // C and gamma default to 1, the other four to 0, so a nu of 0.5 is written and a C of 1 is
      // not. convertModelToSvmDescription tests against the same values.
      const double defaultValue = kind == cv::ml::SVM::C || kind == cv::ml::SVM::GAMMA ? 1.0 : 0.0;
      const double value = description.GetParameter(parameterKind);
      if (value != defaultValue)
      {
        node[key] = NumberNode(value);
      }
    }
    else
    {
      const cv::ml::ParamGrid grid = description.GetParamGridForParameter(parameterKind);
      // A range typed in by hand that equals OpenCV's default grid is written as auto too, which
      // stands for the same grid.
      if (SameGrid(grid, cv::ml::SVM::getDefaultGrid(kind)))
      {
        node[key] = "auto";
      }
      else
      {
        YAML::Node range(YAML::NodeType::Map);
        range["min_value"] = NumberNode(grid.minVal);
        range["max_value"] = NumberNode(grid.maxVal);
        range["log_step"] = NumberNode(grid.logStep);
        node[key] = range;
      }
    }
  }
  // Written whenever any of the three differs from the default, so that a
  // configuration read back trains with the same criteria.
  const cv::TermCriteria criteria = description.GetTermCriteria();
  if (criteria.type != cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS || criteria.maxCount != 1000 ||
      criteria.epsilon != DefaultEpsilon)
  {
    YAML::Node termCriteria(YAML::NodeType::Map);
    termCriteria["criteria_type"] = description.GetTermCriteriaTypeAsString();
    termCriteria["max_count"] = criteria.maxCount;
    termCriteria["epsilon"] = NumberNode(criteria.epsilon);
    node["term_criteria"] = termCriteria;
  }
  return node;
}
} // namespace SvmSuiteConvertions

namespace
{
// A second document in the file would be left unread without a word.
void RequireOneDocument(const std::string& path)
{
  // Reads the file a second time, because LoadFile returns the first document only. An empty file
  // holds no document and passes.
  const std::vector<YAML::Node> documents = YAML::LoadAllFromFile(path);
  if (documents.size() > 1)
  {
    throw std::invalid_argument("The SVM configuration '" + path + "' holds " + std::to_string(documents.size()) +
                                " YAML documents (a second starts at line " +
                                std::to_string(documents[1].Mark().line + 1) +
                                "); only one is read: put every SVM under the one 'svms:' key of one document.");
  }
}

// A key written twice in one map (two 'kfold:' in one SVM, two 'svms:')
// would have one of its values taken without a word: the file is refused,
// naming both lines.
void RequireUniqueKeys(const YAML::Node& node, const std::string& path)
{
  if (node.IsSequence())
  {
    for (YAML::const_iterator it = node.begin(); it != node.end(); ++it)
    {
      RequireUniqueKeys(*it, path);
    }
    return;
  }
  if (!node.IsMap())
  {
    return;
  }
  std::map<std::string, int> firstLine;
  for (YAML::const_iterator it = node.begin(); it != node.end(); ++it)
  {
    const std::string key = it->first.IsScalar() ? it->first.Scalar() : std::string();
    const int line = it->first.Mark().line + 1;
    // emplace leaves an existing entry as it is, so seen still holds the line of the first
    // occurrence.
    const auto [seen, inserted] = firstLine.emplace(key, line);
    if (!inserted)
    {
      throw std::invalid_argument("The SVM configuration '" + path + "' holds the key '" + key + "' twice in one " +
                                  "map (lines " + std::to_string(seen->second) + " and " + std::to_string(line) +
                                  "); keep the one you mean.");
    }
    // Goes down into the value, so the maps of ranges and term criteria are checked as well.
    RequireUniqueKeys(it->second, path);
  }
}
} // namespace

namespace SvmSuite
{
// The checks for a second document and repeated keys come before any value is read, so that no
// description is built from a file in which a setting is ambiguous. A root that is no map, or one
// without a list under 'svms', gives an empty result and no error.
std::vector<SvmDescription> getSvmDescriptionsFromConfig(std::string path, std::vector<std::string>& warnings)
{
  YAML::Node root;
  // BadFile derives from YAML::Exception, so it has to be caught first; otherwise a file that
  // cannot be opened would be reported as malformed. The two cases also differ in type:
  // runtime_error for the file, invalid_argument for its content.
  try
  {
    root = YAML::LoadFile(path);
  }
  catch (const YAML::BadFile&)
  {
    throw std::runtime_error("The SVM configuration '" + path + "' cannot be opened.");
  }
  catch (const YAML::Exception& error)
  {
    // yaml-cpp counts lines and columns from 0, the message from 1.
    throw std::invalid_argument("The SVM configuration '" + path + "' is no YAML document: line " +
                                std::to_string(error.mark.line + 1) + ", column " +
                                std::to_string(error.mark.column + 1) + ": " + error.msg + ".");
  }
  RequireOneDocument(path);
  RequireUniqueKeys(root, path);
  std::vector<std::string> found;
  Reading reading{ path, found };
  std::vector<SvmDescription> descriptions;
  if (root.IsMap())
  {
    for (YAML::const_iterator it = root.begin(); it != root.end(); ++it)
    {
      const std::string key = Text(it->first);
      if (key != "svms")
      {
        reading.UnknownKey(key, "at the top level");
      }
    }
    const YAML::Node svms = root["svms"];
    if (svms.IsDefined() && svms.IsSequence())
    {
      for (YAML::const_iterator it = svms.begin(); it != svms.end(); ++it)
      {
        // Each entry adds one description, so the size plus 1 is the entry's position counted from
        // 1. An error in one entry ends the whole read, and the entries before it are not
        // returned.
        descriptions.push_back(ReadDescription(*it, descriptions.size() + 1, reading));
      }
    }
  }
  // Appended only at the end: the caller's earlier warnings stay, and a read that throws adds
  // none.
  warnings.insert(warnings.end(), found.begin(), found.end());
  return descriptions;
}

// For callers that do not handle warnings themselves. They are printed after the read has
// succeeded; if it throws, only the exception comes out.
std::vector<SvmDescription> getSvmDescriptionsFromConfig(std::string path)
{
  std::vector<std::string> warnings;
  std::vector<SvmDescription> descriptions = getSvmDescriptionsFromConfig(path, warnings);
  for (const std::string& warning : warnings)
  {
    std::cerr << "Warning: " << warning << std::endl;
  }
  return descriptions;
}

// The other overloads all end here. With no descriptions the root stays an empty map, which reads
// back as an empty list.
void generateConfig(std::vector<SvmDescription>& descriptions, std::string outputPath, bool write)
{
  YAML::Node root(YAML::NodeType::Map);
  for (SvmDescription& description : descriptions)
  {
    // The first push_back creates the 'svms' key and makes it a list.
    root["svms"].push_back(SvmSuiteConvertions::yamlConvertSvmDescriptionToNode(description));
  }
  // Comes after the conversion, so a call with write set to false still runs it and passes on its
  // errors, but touches no file.
  if (!write)
  {
    return;
  }
  std::ostringstream text;
  text.imbue(std::locale::classic());
  // The markers open and close exactly one document, as the reader requires. The text is complete
  // before the file is written.
  text << "---\n" << root << "\n...";
  orvel::writeWholeFile(outputPath, text.str());
}

void generateConfig(SvmDescription& description, std::string outputPath, bool write)
{
  // The vector holds a copy, so the caller's description is not the one that is converted.
  std::vector<SvmDescription> descriptions{ description };
  generateConfig(descriptions, outputPath, write);
}

void generateConfig(cv::Ptr<cv::ml::SVM> model, int neighborhoodRadius, double importance, std::string outputPath,
                    bool write)
{
  // An empty model pointer throws here, before anything is written.
  std::vector<SvmDescription> descriptions{ convertModelToSvmDescription(model, neighborhoodRadius, importance) };
  generateConfig(descriptions, outputPath, write);
}

namespace
{
// Has to run before DescribeModels indexes the lists: with 3 models and 2 radii the third lookup
// would go past the end.
void CheckListLengths(std::size_t models, std::size_t radii, std::size_t importances)
{
  if (radii < models || importances < models)
  {
    throw std::invalid_argument("SVM configuration: " + std::to_string(models) +
                                " models need as many radii and "
                                "importances, got " +
                                std::to_string(radii) + " and " + std::to_string(importances) + ".");
  }
}

// One description per model (an SVM or its model file) with its radius and
// importance; the three lists must be equally long.
template <class TModel>
std::vector<SvmDescription> DescribeModels(const std::vector<TModel>& models, const std::vector<int>& neighborhoodRadii,
                                           const std::vector<double>& importances)
{
  CheckListLengths(models.size(), neighborhoodRadii.size(), importances.size());
  std::vector<SvmDescription> descriptions;
  for (std::size_t index = 0; index < models.size(); ++index)
  {
    // The type of the list's elements picks the overload: an SVM is described directly, a file
    // name is loaded first.
    SvmDescription description =
      convertModelToSvmDescription(models[index], neighborhoodRadii[index], importances[index]);
    // The conversion passes on only a radius other than 0 and an importance other than 1; here
    // both are set whatever their value.
    description.SetNeighborhoodRadius(neighborhoodRadii[index]);
    description.SetImportance(importances[index]);
    descriptions.push_back(description);
  }
  return descriptions;
}
} // namespace

void generateConfig(std::vector<cv::Ptr<cv::ml::SVM>> models, std::vector<int> neighborhoodRadii,
                    std::vector<double> importances, std::string outputPath, bool write)
{
  std::vector<SvmDescription> descriptions = DescribeModels(models, neighborhoodRadii, importances);
  generateConfig(descriptions, outputPath, write);
}

// Each model file is loaded to read its parameters, and its path goes into the configuration under
// the key pretrained.
void generateConfig(std::vector<std::string> modelFiles, std::vector<int> neighborhoodRadii,
                    std::vector<double> importances, std::string outputPath, bool write)
{
  std::vector<SvmDescription> descriptions = DescribeModels(modelFiles, neighborhoodRadii, importances);
  generateConfig(descriptions, outputPath, write);
}

// Copies a model's settings as fixed values, never as ranges. A value equal to the default is not
// set, so the description keeps its own default, and the writer leaves the key out.
SvmDescription convertModelToSvmDescription(cv::Ptr<cv::ml::SVM> model, int neighborhoodRadius, double importance)
{
  if (model.empty())
  {
    throw std::invalid_argument("SVM configuration: no model to describe.");
  }
  SvmDescription description;
  description.SetKernelType(static_cast<cv::ml::SVM::KernelTypes>(model->getKernelType()));
  description.SetType(static_cast<cv::ml::SVM::Types>(model->getType()));
  // These defaults have to stay the same as those in yamlConvertSvmDescriptionToNode, or a value
  // could be dropped on the way to the file.
  if (model->getC() != 1.0)
  {
    description.SetC(model->getC());
  }
  if (model->getGamma() != 1.0)
  {
    description.SetGamma(model->getGamma());
  }
  if (model->getP() != 0.0)
  {
    description.SetP(model->getP());
  }
  if (model->getNu() != 0.0)
  {
    description.SetNu(model->getNu());
  }
  if (model->getCoef0() != 0.0)
  {
    description.SetCoef(model->getCoef0());
  }
  if (model->getDegree() != 0.0)
  {
    description.SetDegree(model->getDegree());
  }
  if (neighborhoodRadius != 0)
  {
    description.SetNeighborhoodRadius(neighborhoodRadius);
  }
  if (importance != 1.0)
  {
    description.SetImportance(importance);
  }
  const cv::TermCriteria criteria = model->getTermCriteria();
  // Set in every case, unlike the values above; the writer decides whether they differ enough from
  // the default to be written.
  description.SetTermCriteria(criteria.type, criteria.maxCount, criteria.epsilon);
  return description;
}

SvmDescription convertModelToSvmDescription(std::string modelFile, int neighborhoodRadius, double importance)
{
  const cv::Ptr<cv::ml::SVM> model = cv::ml::SVM::load(modelFile);
  // An empty pointer from load is refused by this call, so the path is only set on a description
  // of a loaded model.
  SvmDescription description = convertModelToSvmDescription(model, neighborhoodRadius, importance);
  description.SetModelPath(modelFile);
  return description;
}
} // namespace SvmSuite
