#include "SvmSuiteConfig.h"

#include "NumberText.h"
#include "SvmSuiteConvertions.h"

#include <fstream>
#include <iostream>
#include <stdexcept>

namespace
{
constexpr double DefaultEpsilon = 1.1920928955078125e-07;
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

// The file being read and the warnings about keys it holds that mean nothing
// here (a misspelt key would otherwise leave its setting at the default
// without a word).
struct Reading
{
  std::string path;
  std::vector<std::string>& warnings;

  void UnknownKey(const std::string& key, const std::string& where)
  {
    warnings.push_back("The SVM configuration '" + path + "' holds the unknown key '" + key + "' " + where +
                       "; it is ignored.");
  }
};

const char* const KernelNames[] = { "linear", "rbf", "poly", "sigmoid", "chi2", "inter" };

// The kernel of a "kernel_type" value; any other text than the six names is
// refused, since a misspelt kernel would train another kind of model.
cv::ml::SVM::KernelTypes KernelType(const YAML::Node& node, const std::string& path, std::size_t item)
{
  const std::string text = Text(node);
  std::string names;
  for (const char* const name : KernelNames)
  {
    if (text == name)
    {
      return SvmSuiteConvertions::KernelTypeFromString(text);
    }
    names += names.empty() ? "" : ", ";
    names += name;
  }
  throw std::invalid_argument("The SVM configuration '" + path + "', SVM " + std::to_string(item) +
                              ": the kernel_type '" + text + "' is not one of " + names + ".");
}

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

void ReadParameter(SvmSuite::SvmDescription& description, const std::string& key, const YAML::Node& value,
                   Reading& reading, const std::string& where)
{
  if (value.IsScalar())
  {
    const std::string text = Text(value);
    if (text == "auto")
    {
      description.SetParameterRangeAuto(key);
    }
    else
    {
      description.SetParameter(key, text);
    }
    return;
  }
  double minVal = 0.0;
  double maxVal = 0.0;
  double logStep = 0.0;
  for (YAML::const_iterator it = value.begin(); it != value.end(); ++it)
  {
    const std::string rangeKey = Text(it->first);
    if (rangeKey == "min_value")
    {
      minVal = it->second.as<double>();
    }
    else if (rangeKey == "max_value")
    {
      maxVal = it->second.as<double>();
    }
    else if (rangeKey == "log_step")
    {
      logStep = it->second.as<double>();
    }
    else
    {
      reading.UnknownKey(rangeKey, "in the range of '" + key + "' " + where);
    }
  }
  description.SetParameterRange(key, minVal, maxVal, logStep);
}

void ReadTermCriteria(SvmSuite::SvmDescription& description, const YAML::Node& value, Reading& reading,
                      const std::string& where)
{
  std::string type;
  std::string maxCount;
  std::string epsilon;
  for (YAML::const_iterator it = value.begin(); it != value.end(); ++it)
  {
    const std::string key = Text(it->first);
    const std::string text = Text(it->second);
    if (key == "criteria_type")
    {
      type = text;
    }
    else if (key == "max_count")
    {
      maxCount = text;
    }
    else if (key == "epsilon")
    {
      epsilon = text;
    }
    else
    {
      reading.UnknownKey(key, "in the term_criteria " + where);
    }
  }
  description.SetTermCriteria(type, maxCount, epsilon);
}

// item counts the SVMs of the file from 1.
SvmSuite::SvmDescription ReadDescription(const YAML::Node& item, std::size_t itemNumber, Reading& reading)
{
  const std::string where = "of SVM " + std::to_string(itemNumber);
  SvmSuite::SvmDescription description;
  for (YAML::const_iterator it = item.begin(); it != item.end(); ++it)
  {
    const std::string key = Text(it->first);
    // By value: the iterator's pair is a temporary that ends with this statement.
    const YAML::Node value = it->second;
    if (key == "kernel_type")
    {
      description.SetKernelType(KernelType(value, reading.path, itemNumber));
    }
    else if (key == "type")
    {
      description.SetType(Text(value));
    }
    else if (key == "pretrained")
    {
      description.SetModelPath(Text(value));
    }
    else if (key == "kfold")
    {
      description.SetKfold(value.as<int>());
    }
    else if (key == "neighborhood_radius")
    {
      description.SetNeighborhoodRadius(value.as<int>());
    }
    else if (key == "importance")
    {
      description.SetImportance(value.as<double>());
    }
    else if (key == "consider_weights")
    {
      description.SetConsiderWeights(value.as<bool>());
    }
    else if (key == "term_criteria")
    {
      ReadTermCriteria(description, value, reading, where);
    }
    else if (IsParameterKey(key))
    {
      ReadParameter(description, key, value, reading, where);
    }
    else
    {
      reading.UnknownKey(key, where);
    }
  }
  return description;
}

bool SameGrid(const cv::ml::ParamGrid& first, const cv::ml::ParamGrid& second)
{
  return first.minVal == second.minVal && first.maxVal == second.maxVal && first.logStep == second.logStep;
}
} // namespace

namespace SvmSuiteConvertions
{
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
  for (int kind = 0; kind < SvmSuite::SvmDescription::NumberOfParameterKinds; ++kind)
  {
    const auto parameterKind = static_cast<cv::ml::SVM::ParamTypes>(kind);
    const std::string key = ParameterKeys[kind];
    if (description.isParameterSetToSpecificValue(parameterKind))
    {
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
  if (description.GetTermCriteriaTypeAsString() != "MAX_ITER+EPS" || criteria.maxCount != 1000 ||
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

namespace SvmSuite
{
std::vector<SvmDescription> getSvmDescriptionsFromConfig(std::string path, std::vector<std::string>& warnings)
{
  const YAML::Node root = YAML::LoadFile(path);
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
        descriptions.push_back(ReadDescription(*it, descriptions.size() + 1, reading));
      }
    }
  }
  warnings.insert(warnings.end(), found.begin(), found.end());
  return descriptions;
}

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

void generateConfig(std::vector<SvmDescription>& descriptions, std::string outputPath, bool write)
{
  YAML::Node root(YAML::NodeType::Map);
  for (SvmDescription& description : descriptions)
  {
    root["svms"].push_back(SvmSuiteConvertions::yamlConvertSvmDescriptionToNode(description));
  }
  if (!write)
  {
    return;
  }
  std::ofstream file(outputPath, std::ios::out | std::ios::trunc);
  if (!file.is_open())
  {
    return;
  }
  file.imbue(std::locale::classic());
  file << "---\n" << root << "\n...";
}

void generateConfig(SvmDescription& description, std::string outputPath, bool write)
{
  std::vector<SvmDescription> descriptions{ description };
  generateConfig(descriptions, outputPath, write);
}

void generateConfig(cv::Ptr<cv::ml::SVM> model, int neighborhoodRadius, double importance, std::string outputPath,
                    bool write)
{
  std::vector<SvmDescription> descriptions{ convertModelToSvmDescription(model, neighborhoodRadius, importance) };
  generateConfig(descriptions, outputPath, write);
}

namespace
{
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
    SvmDescription description =
      convertModelToSvmDescription(models[index], neighborhoodRadii[index], importances[index]);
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

void generateConfig(std::vector<std::string> modelFiles, std::vector<int> neighborhoodRadii,
                    std::vector<double> importances, std::string outputPath, bool write)
{
  std::vector<SvmDescription> descriptions = DescribeModels(modelFiles, neighborhoodRadii, importances);
  generateConfig(descriptions, outputPath, write);
}

SvmDescription convertModelToSvmDescription(cv::Ptr<cv::ml::SVM> model, int neighborhoodRadius, double importance)
{
  if (model.empty())
  {
    throw std::invalid_argument("SVM configuration: no model to describe.");
  }
  SvmDescription description;
  description.SetKernelType(static_cast<cv::ml::SVM::KernelTypes>(model->getKernelType()));
  description.SetType(static_cast<cv::ml::SVM::Types>(model->getType()));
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
  description.SetTermCriteria(criteria.type, criteria.maxCount, criteria.epsilon);
  return description;
}

SvmDescription convertModelToSvmDescription(std::string modelFile, int neighborhoodRadius, double importance)
{
  const cv::Ptr<cv::ml::SVM> model = cv::ml::SVM::load(modelFile);
  SvmDescription description = convertModelToSvmDescription(model, neighborhoodRadius, importance);
  description.SetModelPath(modelFile);
  return description;
}
} // namespace SvmSuite
