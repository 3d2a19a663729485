#include "SvmSuiteConfig.h"

#include "MlTestData.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace
{
using cv::ml::SVM;
using SvmSuite::SvmDescription;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

std::vector<SvmDescription> ReadText(const std::string& yaml)
{
  const std::string path = MakeScratchDir("config") + "/config.yaml";
  WriteTextFile(path, yaml);
  return SvmSuite::getSvmDescriptionsFromConfig(path);
}

void ExpectSameDescription(const SvmDescription& expected, const SvmDescription& actual)
{
  EXPECT_EQ(actual.GetKernelType(), expected.GetKernelType());
  EXPECT_EQ(actual.GetType(), expected.GetType());
  EXPECT_EQ(actual.GetKfold(), expected.GetKfold());
  EXPECT_EQ(actual.GetNeighborhoodRadius(), expected.GetNeighborhoodRadius());
  EXPECT_EQ(actual.GetConsiderWeights(), expected.GetConsiderWeights());
  EXPECT_EQ(actual.GetImportance(), expected.GetImportance());
  EXPECT_EQ(actual.GetModelPath(), expected.GetModelPath());
  for (int kind = 0; kind < 6; ++kind)
  {
    const auto parameterKind = static_cast<SVM::ParamTypes>(kind);
    EXPECT_EQ(actual.isParameterSetToSpecificValue(parameterKind),
              expected.isParameterSetToSpecificValue(parameterKind))
      << kind;
    EXPECT_EQ(actual.GetParameter(parameterKind), expected.GetParameter(parameterKind)) << kind;
    const cv::ml::ParamGrid a = actual.GetParamGridForParameter(parameterKind);
    const cv::ml::ParamGrid e = expected.GetParamGridForParameter(parameterKind);
    EXPECT_EQ(a.minVal, e.minVal) << kind;
    EXPECT_EQ(a.maxVal, e.maxVal) << kind;
    EXPECT_EQ(a.logStep, e.logStep) << kind;
  }
  EXPECT_EQ(actual.GetTermCriteria().type, expected.GetTermCriteria().type);
  EXPECT_EQ(actual.GetTermCriteria().maxCount, expected.GetTermCriteria().maxCount);
  EXPECT_EQ(actual.GetTermCriteria().epsilon, expected.GetTermCriteria().epsilon);
}

TEST(SvmSuiteConfig, DefaultEnsembleIsWrittenInTheDocumentedForm)
{
  const std::string path = MakeScratchDir("write") + "/config.yaml";
  std::vector<SvmDescription> ensemble = SvmDescription::GetDefaultSvmDescriptions();
  SvmSuite::generateConfig(ensemble, path, true);
  EXPECT_EQ(ReadTextFile(path), "---\n"
                                "svms:\n"
                                "  - kernel_type: rbf\n"
                                "    type: C_SVC\n"
                                "    consider_weights: true\n"
                                "    importance: 0.4\n"
                                "    c:\n"
                                "      min_value: 1\n"
                                "      max_value: 400\n"
                                "      log_step: 2.5\n"
                                "    gamma: auto\n"
                                "  - kernel_type: chi2\n"
                                "    type: C_SVC\n"
                                "    consider_weights: true\n"
                                "    importance: 0.3\n"
                                "    c:\n"
                                "      min_value: 1\n"
                                "      max_value: 400\n"
                                "      log_step: 2.5\n"
                                "    gamma: auto\n"
                                "  - kernel_type: inter\n"
                                "    type: C_SVC\n"
                                "    consider_weights: true\n"
                                "    importance: 0.3\n"
                                "    c: auto\n"
                                "...");
  const std::vector<SvmDescription> readBack = SvmSuite::getSvmDescriptionsFromConfig(path);
  ASSERT_EQ(readBack.size(), 3u);
  for (std::size_t index = 0; index < 3; ++index)
  {
    ExpectSameDescription(ensemble[index], readBack[index]);
  }
}

TEST(SvmSuiteConfig, RoundTripKeepsEveryValueThatWasSet)
{
  SvmDescription full;
  full.SetKernelType(SVM::POLY);
  full.SetType(SVM::NU_SVC);
  full.SetKfold(4);
  full.SetNeighborhoodRadius(2);
  full.SetConsiderWeights(true);
  full.SetImportance(0.1 + 0.2); // needs 17 significant digits
  full.SetModelPath("/models/a b/model1_poly.xml");
  full.SetC(0.0625);
  full.SetParameterRange(SVM::GAMMA, 1e-05, 0.6, 15);
  full.SetP(0.3);
  full.SetParameterRangeAuto(SVM::NU);
  full.SetCoef(-1.5);
  full.SetDegree(3);
  full.SetTermCriteria(2, 1000, 1.1920928955078125e-07); // only the type differs

  SvmDescription criteriaOnlyCount;
  criteriaOnlyCount.SetTermCriteria(3, 500, 1.1920928955078125e-07);
  SvmDescription criteriaOnlyEpsilon;
  criteriaOnlyEpsilon.SetTermCriteria(3, 1000, 1e-3);

  std::vector<SvmDescription> descriptions{ full, criteriaOnlyCount, criteriaOnlyEpsilon, SvmDescription() };
  const std::string path = MakeScratchDir("roundtrip") + "/config.yaml";
  SvmSuite::generateConfig(descriptions, path, true);
  const std::vector<SvmDescription> readBack = SvmSuite::getSvmDescriptionsFromConfig(path);
  ASSERT_EQ(readBack.size(), descriptions.size());
  for (std::size_t index = 0; index < descriptions.size(); ++index)
  {
    SCOPED_TRACE(index);
    ExpectSameDescription(descriptions[index], readBack[index]);
  }

  // A new description writes only its kernel and type.
  const YAML::Node node = SvmSuiteConvertions::yamlConvertSvmDescriptionToNode(descriptions[3]);
  EXPECT_EQ(node.size(), 2u);
  EXPECT_EQ(node["kernel_type"].as<std::string>(), "rbf");
  EXPECT_EQ(node["type"].as<std::string>(), "C_SVC");
}

TEST(SvmSuiteConfig, ReaderAcceptsEveryKeyForm)
{
  const std::string path = MakeScratchDir("config") + "/config.yaml";
  WriteTextFile(path, R"(svms:
  - kernel_type: rbf
    type: c_svc
    kfold: 5
    neighborhood_radius: 3
    consider_weights: yes
    importance: 0.25
    pretrained: /tmp/m.xml
    c: 10
    gamma: auto
    p: 1e2x
    nu: {max_value: 8, unknown: 1}
    coef:
    term_criteria: {max_count: 100, epsilon: 0.01}
    something_else: [1, 2]
  - {}
  -
  - plain
other_root_key: 1
)");
  std::vector<std::string> warnings{ "earlier" };
  const std::vector<SvmDescription> read = SvmSuite::getSvmDescriptionsFromConfig(path, warnings);
  ASSERT_EQ(read.size(), 4u);
  // Every key the reader does not know is named, with the file and its place;
  // the warnings come after those the caller already had.
  const std::vector<std::string> expectedWarnings = {
    "earlier",
    "The SVM configuration '" + path + "' holds the unknown key 'other_root_key' at the top level; it is ignored.",
    "The SVM configuration '" + path + "' holds the unknown key 'unknown' in the range of 'nu' of SVM 1; it is ignored.",
    "The SVM configuration '" + path + "' holds the unknown key 'something_else' of SVM 1; it is ignored.",
  };
  EXPECT_EQ(warnings, expectedWarnings);
  const SvmDescription& first = read[0];
  EXPECT_EQ(first.GetKernelType(), SVM::RBF);
  EXPECT_EQ(first.GetType(), SVM::C_SVC);
  EXPECT_EQ(first.GetKfold(), 5);
  EXPECT_EQ(first.GetNeighborhoodRadius(), 3);
  EXPECT_TRUE(first.GetConsiderWeights());
  EXPECT_EQ(first.GetImportance(), 0.25);
  EXPECT_EQ(first.GetModelPath(), "/tmp/m.xml");
  EXPECT_EQ(first.GetC(), 10.0);
  EXPECT_TRUE(first.isParameterSetToSpecificValue(SVM::C));
  const cv::ml::ParamGrid gammaGrid = first.GetParamGridForParameter(SVM::GAMMA);
  EXPECT_EQ(gammaGrid.minVal, SVM::getDefaultGrid(SVM::GAMMA).minVal);
  EXPECT_EQ(gammaGrid.logStep, SVM::getDefaultGrid(SVM::GAMMA).logStep);
  EXPECT_FALSE(first.isParameterSetToSpecificValue(SVM::GAMMA));
  EXPECT_EQ(first.GetP(), 100.0);
  const cv::ml::ParamGrid nuGrid = first.GetParamGridForParameter(SVM::NU);
  EXPECT_EQ(nuGrid.minVal, 0.0);
  EXPECT_EQ(nuGrid.maxVal, 8.0);
  EXPECT_EQ(nuGrid.logStep, 0.0);
  const cv::ml::ParamGrid coefGrid = first.GetParamGridForParameter(SVM::COEF);
  EXPECT_EQ(coefGrid.maxVal, 0.0);
  EXPECT_FALSE(first.isParameterSetToSpecificValue(SVM::COEF));
  EXPECT_EQ(first.GetTermCriteria().type, 3);
  EXPECT_EQ(first.GetTermCriteria().maxCount, 100);
  EXPECT_EQ(first.GetTermCriteria().epsilon, 0.01);
  for (std::size_t index = 1; index < 4; ++index)
  {
    ExpectSameDescription(SvmDescription(), read[index]);
  }

  EXPECT_TRUE(ReadText("").empty());
  EXPECT_TRUE(ReadText("other: 1\n").empty());
  EXPECT_TRUE(ReadText("svms:\n").empty());
  EXPECT_TRUE(ReadText("svms: 3\n").empty());
}

TEST(SvmSuiteConfig, BadValuesRaiseAndReturnNoPartialList)
{
  struct Case
  {
    const char* name;
    const char* yaml;
    bool yamlError; // else std::invalid_argument
  };
  const Case cases[] = {
    { "Auto in capitals", "svms:\n  - gamma: Auto\n", false },
    { "importance with trailing text", "svms:\n  - importance: 0.5x\n", true },
    { "kfold not an integer", "svms:\n  - kfold: many\n", true },
    { "parameter as sequence", "svms:\n  - c: [1, 2]\n", true },
    { "item as sequence", "svms:\n  - [1, 2]\n", true },
    { "term criteria without count", "svms:\n  - term_criteria: {epsilon: 0.01}\n", false },
    { "empty kernel", "svms:\n  - kernel_type:\n", true },
    // A kernel name is one of the six, spelt as the writer spells it: any
    // other once trained an RBF model without a word.
    { "kernel in capitals", "svms:\n  - kernel_type: LINEAR\n", false },
    { "misspelt kernel", "svms:\n  - kernel_type: lineer\n", false },
    { "kernel of the second SVM", "svms:\n  - kernel_type: poly\n  - kernel_type: gaussian\n", false },
    { "broken document", "svms: [\n", true },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    if (c.yamlError)
    {
      EXPECT_THROW(ReadText(c.yaml), YAML::Exception);
    }
    else
    {
      EXPECT_THROW(ReadText(c.yaml), std::invalid_argument);
    }
  }
  const std::string path = MakeScratchDir("kernel") + "/config.yaml";
  WriteTextFile(path, "svms:\n  - kernel_type: LINEAR\n");
  try
  {
    SvmSuite::getSvmDescriptionsFromConfig(path);
    ADD_FAILURE() << "an unknown kernel was accepted";
  }
  catch (const std::invalid_argument& error)
  {
    EXPECT_EQ(std::string(error.what()), "The SVM configuration '" + path +
                                           "', SVM 1: the kernel_type 'LINEAR' is not one of linear, rbf, poly, "
                                           "sigmoid, chi2, inter.");
  }
  EXPECT_THROW(SvmSuite::getSvmDescriptionsFromConfig(MakeScratchDir("none") + "/missing.yaml"), YAML::BadFile);
}

TEST(SvmSuiteConfig, WriterLeavesFilesAloneWhenAskedAndForDefaults)
{
  const std::string folder = MakeScratchDir("flags");
  SvmDescription description;
  SvmSuite::generateConfig(description, folder + "/not-written.yaml", false);
  EXPECT_FALSE(std::ifstream(folder + "/not-written.yaml").good());

  // A range equal to OpenCV's default grid is written as "auto".
  const cv::ml::ParamGrid gamma = SVM::getDefaultGrid(SVM::GAMMA);
  description.SetParameterRange(SVM::GAMMA, gamma.minVal, gamma.maxVal, gamma.logStep);
  description.SetKernelType(SVM::CUSTOM);
  const YAML::Node node = SvmSuiteConvertions::yamlConvertSvmDescriptionToNode(description);
  EXPECT_EQ(node["gamma"].as<std::string>(), "auto");
  EXPECT_EQ(node["kernel_type"].as<std::string>(), "invalid");
}

TEST(SvmSuiteConfig, TrainedModelsBecomeDescriptions)
{
  const MlTestData::Dataset data = MlTestData::MakeSeparable(40, 2, { 0 }, 4.0, 3);
  cv::Mat samples;
  cv::Mat labels;
  MlTestData::ToOpenCV(data, samples, labels);
  cv::Ptr<SVM> model = SVM::create();
  model->setKernel(SVM::RBF);
  model->setGamma(0.5);
  ASSERT_TRUE(model->train(samples, cv::ml::ROW_SAMPLE, labels));

  const SvmDescription described = SvmSuite::convertModelToSvmDescription(model, 0, 1.0);
  EXPECT_TRUE(described.GetModel().empty());
  EXPECT_EQ(described.GetGamma(), 0.5);
  EXPECT_TRUE(described.isParameterSetToSpecificValue(SVM::GAMMA));
  SvmDescription copy = described;
  const YAML::Node node = SvmSuiteConvertions::yamlConvertSvmDescriptionToNode(copy);
  EXPECT_EQ(node["gamma"].as<double>(), 0.5);
  EXPECT_FALSE(node["c"].IsDefined());

  const std::string folder = MakeScratchDir("models");
  const std::string modelPath = folder + "/model1_rbf.xml";
  model->save(modelPath);
  SvmSuite::generateConfig(std::vector<std::string>{ modelPath, modelPath }, { 1, 1 }, { 0.7, 0.3 },
                           folder + "/config.yaml", true);
  const std::vector<SvmDescription> read = SvmSuite::getSvmDescriptionsFromConfig(folder + "/config.yaml");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].GetModelPath(), modelPath);
  EXPECT_EQ(read[0].GetNeighborhoodRadius(), 1);
  EXPECT_EQ(read[0].GetImportance(), 0.7);
  EXPECT_EQ(read[1].GetImportance(), 0.3);
  EXPECT_EQ(read[1].GetGamma(), 0.5);

  EXPECT_THROW(SvmSuite::generateConfig(std::vector<cv::Ptr<SVM>>{ model, model }, { 1 }, { 1.0, 1.0 },
                                        folder + "/short.yaml", true),
               std::invalid_argument);
  EXPECT_THROW(SvmSuite::convertModelToSvmDescription(folder + "/missing.xml", 0, 1.0), cv::Exception);
}
} // namespace
