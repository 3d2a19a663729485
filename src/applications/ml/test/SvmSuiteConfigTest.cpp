/*
 * Checks that SVM descriptions survive the trip through their YAML configuration: they go out
 * through generateConfig, come back through getSvmDescriptionsFromConfig, and both ends are
 * compared field by field. The reader is also fed hand-written texts, some of which it must accept
 * with defaults or warnings, others refuse with an exact message. Trained OpenCV models join the
 * same path once they are turned into descriptions. The tests share no objects; their texts pass
 * through files in scratch folders.
 */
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

// The reader takes a path, so the text goes into a file first. No warning list is passed, and an
// exception goes straight to the calling test.
std::vector<SvmDescription> ReadText(const std::string& yaml)
{
  const std::string path = MakeScratchDir("config") + "/config.yaml";
  WriteTextFile(path, yaml);
  return SvmSuite::getSvmDescriptionsFromConfig(path);
}

// Doubles are compared with exact equality, so the writer has to put out enough digits to give
// back the same number. EXPECT lets one call list all fields that differ. The origin is not
// compared, because the reader fills it from the file path and the SVM's position.
void ExpectSameDescription(const SvmDescription& expected, const SvmDescription& actual)
{
  EXPECT_EQ(actual.GetKernelType(), expected.GetKernelType());
  EXPECT_EQ(actual.GetType(), expected.GetType());
  EXPECT_EQ(actual.GetKfold(), expected.GetKfold());
  EXPECT_EQ(actual.GetNeighborhoodRadius(), expected.GetNeighborhoodRadius());
  EXPECT_EQ(actual.GetConsiderWeights(), expected.GetConsiderWeights());
  EXPECT_EQ(actual.GetImportance(), expected.GetImportance());
  EXPECT_EQ(actual.GetModelPath(), expected.GetModelPath());
  // OpenCV numbers its SVM parameter types C, GAMMA, P, NU, COEF and DEGREE from 0 to 5. The
  // number is printed with a failure to tell which one differs.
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
  // The type is a bit mask: 1 for a count limit, 2 for an epsilon limit, 3 for both.
  EXPECT_EQ(actual.GetTermCriteria().type, expected.GetTermCriteria().type);
  EXPECT_EQ(actual.GetTermCriteria().maxCount, expected.GetTermCriteria().maxCount);
  EXPECT_EQ(actual.GetTermCriteria().epsilon, expected.GetTermCriteria().epsilon);
}

// The whole text is compared, so key order, indentation, short numbers such as 0.4 and the missing
// newline after the closing dots belong to the format. Reading the file back shows that keys left
// out, such as kfold, stand for defaults.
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

// One description sets nearly every key, two differ from the defaults in a single termination
// value, and one is untouched. What the writer leaves out as a default must be exactly what the
// reader fills in, or the comparison fails.
TEST(SvmSuiteConfig, RoundTripKeepsEveryValueThatWasSet)
{
  SvmDescription full;
  full.SetKernelType(SVM::POLY);
  full.SetType(SVM::NU_SVC);
  full.SetKfold(4);
  full.SetNeighborhoodRadius(2);
  full.SetConsiderWeights(true);
  // The sum is 0.30000000000000004 as a double; with 16 digits it would be written as 0.3 and read
  // back as a different number.
  full.SetImportance(0.1 + 0.2); // needs 17 significant digits
  full.SetModelPath("/models/a b/model1_poly.xml");
  full.SetC(0.0625);
  // These are the numbers of OpenCV's default gamma grid, which the writer shortens to auto; the
  // reader has to turn that back into the same three values.
  full.SetParameterRange(SVM::GAMMA, 1e-05, 0.6, 15);
  full.SetP(0.3);
  full.SetParameterRangeAuto(SVM::NU);
  full.SetCoef(-1.5);
  full.SetDegree(3);
  full.SetTermCriteria(2, 1000, 1.1920928955078125e-07); // only the type differs

  // Together with the type above, these two change the criteria one part at a time: here the count
  // is 500, next the epsilon is 1e-3. A writer that looked at one part before leaving the key out
  // would lose the others.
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
  // The word yes counts as a YAML boolean and +1e2 as the number 100. After the full first entry
  // come an empty map, an entry without a value and a bare word; these hold no keys, yet each
  // counts as an SVM with defaults. Unknown keys sit at three depths: root, SVM and range.
  WriteTextFile(path, R"(svms:
  - kernel_type: rbf
    type: C_SVC
    kfold: 5
    neighborhood_radius: 3
    consider_weights: yes
    importance: 0.25
    pretrained: /tmp/m.xml
    c: 10
    gamma: auto
    p: +1e2
    nu: {min_value: 0.05, max_value: 0.8, log_step: 2, unknown: 1}
    coef: auto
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
    "The SVM configuration '" + path +
      "' holds the unknown key 'unknown' in the range of 'nu' of SVM 1; it is ignored.",
    "The SVM configuration '" + path + "' holds the unknown key 'something_else' of SVM 1; it is ignored.",
  };
  // The order counts. The root key is reported first although it stands last in the file; then
  // follow the keys of SVM 1 as they are met, the one inside nu before something_else. The bare
  // word in the fourth entry gives no warning.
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
  // A plain number makes the parameter fixed. With auto the flag stays false and OpenCV's default
  // grid is installed, as the gamma and coef checks show.
  EXPECT_TRUE(first.isParameterSetToSpecificValue(SVM::C));
  const cv::ml::ParamGrid gammaGrid = first.GetParamGridForParameter(SVM::GAMMA);
  EXPECT_EQ(gammaGrid.minVal, SVM::getDefaultGrid(SVM::GAMMA).minVal);
  EXPECT_EQ(gammaGrid.logStep, SVM::getDefaultGrid(SVM::GAMMA).logStep);
  EXPECT_FALSE(first.isParameterSetToSpecificValue(SVM::GAMMA));
  EXPECT_EQ(first.GetP(), 100.0);
  const cv::ml::ParamGrid nuGrid = first.GetParamGridForParameter(SVM::NU);
  EXPECT_EQ(nuGrid.minVal, 0.05);
  EXPECT_EQ(nuGrid.maxVal, 0.8);
  EXPECT_EQ(nuGrid.logStep, 2.0);
  const cv::ml::ParamGrid coefGrid = first.GetParamGridForParameter(SVM::COEF);
  EXPECT_EQ(coefGrid.maxVal, SVM::getDefaultGrid(SVM::COEF).maxVal);
  EXPECT_FALSE(first.isParameterSetToSpecificValue(SVM::COEF));
  // The origin counts SVMs from 1. Refusals begin with it, so a bad value found as late as
  // training can still name its file.
  EXPECT_EQ(first.GetOrigin(), "The SVM configuration '" + path + "', SVM 1");
  // The file gave no criteria_type, so both limits apply: 1 for the count plus 2 for the epsilon
  // makes 3.
  EXPECT_EQ(first.GetTermCriteria().type, 3);
  EXPECT_EQ(first.GetTermCriteria().maxCount, 100);
  EXPECT_EQ(first.GetTermCriteria().epsilon, 0.01);
  for (std::size_t index = 1; index < 4; ++index)
  {
    ExpectSameDescription(SvmDescription(), read[index]);
  }

  // An empty file, a root without svms, svms without a value and svms holding a number give an
  // empty ensemble, not an exception.
  EXPECT_TRUE(ReadText("").empty());
  EXPECT_TRUE(ReadText("other: 1\n").empty());
  EXPECT_TRUE(ReadText("svms:\n").empty());
  EXPECT_TRUE(ReadText("svms: 3\n").empty());
}

// Every value of a configuration is checked before anything trains: numbers
// are whole finite numbers within what the SVM can be trained with, words
// come from their lists, and a refusal names the file, the SVM, the key, the
// value and what is allowed (never a library's bare "stod" or "bad
// conversion"). No partial list is returned.
TEST(SvmSuiteConfig, BadValuesAreRefusedWithTheirKeyValueAndRange)
{
  struct Case
  {
    const char* yaml;
    const char* refusal; // after "The SVM configuration '<path>', "
  };
  // Two limits apply to grids. From 1e-6 to 1e6 a step of 1.01 gives about 2777 values, above the
  // 100 allowed for one grid. From 1e-3 to 1e3 a step of 1.2 gives 76, which passes, but 76 for c
  // times 76 for gamma times 10 for coef makes 57760 combinations, above 10000. Some refusals
  // depend on two keys: NU_SVC alone fails because nu is still 0, and poly alone because degree is
  // still 0.
  const Case cases[] = {
    { "svms:\n  - kfold: 1000000\n", "" }, // refused only when training: see the manager's test
    { "svms:\n  - kfold: 1\n", "SVM 1: the key 'kfold' holds 1; allowed: a whole number from 2 to the number of "
                               "training samples." },
    { "svms:\n  - kfold: many\n", "SVM 1: the key 'kfold' holds many; allowed: a whole number from 2 to the number "
                                  "of training samples." },
    { "svms:\n  - kfold: 2.5\n", "SVM 1: the key 'kfold' holds 2.5; allowed: a whole number from 2 to the number "
                                 "of training samples." },
    { "svms:\n  - {}\n  - importance: .nan\n", "SVM 2: the key 'importance' holds .nan; allowed: a number above 0 and "
                                               "at most 1e6 (the SVM's weight in the vote)." },
    { "svms:\n  - importance: -1\n", "SVM 1: the key 'importance' holds -1; allowed: a number above 0 and at most "
                                     "1e6 (the SVM's weight in the vote)." },
    { "svms:\n  - importance: 0.5x\n", "SVM 1: the key 'importance' holds 0.5x; allowed: a number above 0 and at "
                                       "most 1e6 (the SVM's weight in the vote)." },
    { "svms:\n  - c: 1e2x\n", "SVM 1: the key 'c' holds 1e2x; allowed: a number, auto, or a map of min_value, "
                              "max_value and log_step." },
    { "svms:\n  - c: 0\n", "SVM 1: the key 'c' holds 0; allowed: a number above 0 and at most 1e6." },
    { "svms:\n  - c: .inf\n", "SVM 1: the key 'c' holds .inf; allowed: a number, auto, or a map of min_value, "
                              "max_value and log_step." },
    { "svms:\n  - gamma: Auto\n", "SVM 1: the key 'gamma' holds Auto; allowed: a number, auto, or a map of "
                                  "min_value, max_value and log_step." },
    { "svms:\n  - gamma: -0.5\n", "SVM 1: the key 'gamma' holds -0.5; allowed: a number above 0 and at most 1e6." },
    { "svms:\n  - c: [1, 2]\n", "SVM 1: the key 'c' holds a list; allowed: a number, auto, or a map of min_value, "
                                "max_value and log_step." },
    { "svms:\n  - c:\n", "SVM 1: the key 'c' holds nothing; allowed: a number, auto, or a map of min_value, "
                         "max_value and log_step." },
    { "svms:\n  - nu: 1.5\n", "SVM 1: the key 'nu' holds 1.5; allowed: a number from 0 to 1." },
    { "svms:\n  - type: NU_SVC\n", "SVM 1: the key 'nu' holds 0; allowed: a number above 0 and below 1 for the type "
                                   "NU_SVC." },
    { "svms:\n  - kernel_type: poly\n", "SVM 1: the key 'degree' holds 0; allowed: a number above 0 and at most 10 "
                                        "for the poly kernel." },
    { "svms:\n  - degree: 50\n", "SVM 1: the key 'degree' holds 50; allowed: a number from 0 to 10." },
    { "svms:\n  - coef: -2e6\n", "SVM 1: the key 'coef' holds -2e+06; allowed: a number from -1e6 to 1e6." },
    { "svms:\n  - c: {max_value: 8}\n", "SVM 1: the key 'c', 'min_value' holds nothing; allowed: a range needs "
                                        "min_value, max_value and log_step." },
    { "svms:\n  - c: {min_value: 0, max_value: 8, log_step: 2}\n",
      "SVM 1: the key 'c', 'min_value' holds 0; allowed: a number above 0 and at most 1e6." },
    { "svms:\n  - c: {min_value: 8, max_value: 1, log_step: 2}\n",
      "SVM 1: the key 'c', 'max_value' holds 1; allowed: a number from the min_value 8 to 1e6." },
    { "svms:\n  - c: {min_value: 1, max_value: 8, log_step: 1}\n",
      "SVM 1: the key 'c', 'log_step' holds 1; allowed: a number above 1 (the factor between grid values)." },
    { "svms:\n  - c: {min_value: 1e-6, max_value: 1e6, log_step: 1.01}\n",
      "SVM 1: the key 'c', 'log_step' holds 1.01; allowed: a factor that gives at most 100 values from 1e-06 to "
      "1e+06." },
    { "svms:\n  - {kernel_type: sigmoid, c: {min_value: 1e-3, max_value: 1e3, log_step: 1.2}, gamma: {min_value: "
      "1e-3, max_value: 1e3, log_step: 1.2}, coef: {min_value: 0.1, max_value: 100, log_step: 2}}\n",
      "SVM 1: the key 'c' holds searched grids of c 76, gamma 76, coef 10 values (57760 combinations); allowed: grids "
      "whose values multiply to at most 10000 combinations." },
    { "svms:\n  - kernel_type: LINEAR\n", "SVM 1: the key 'kernel_type' holds LINEAR; allowed: linear, rbf, poly, "
                                          "sigmoid, chi2 or inter." },
    { "svms:\n  - kernel_type: poly\n    degree: 2\n  - kernel_type: gaussian\n",
      "SVM 2: the key 'kernel_type' holds gaussian; allowed: linear, rbf, poly, sigmoid, chi2 or inter." },
    { "svms:\n  - kernel_type:\n", "SVM 1: the key 'kernel_type' holds nothing; allowed: linear, rbf, poly, sigmoid, "
                                   "chi2 or inter." },
    { "svms:\n  - type: c_svc\n", "SVM 1: the key 'type' holds c_svc; allowed: C_SVC, NU_SVC, ONE_CLASS, EPS_SVR or "
                                  "NU_SVR." },
    { "svms:\n  - consider_weights: maybe\n", "SVM 1: the key 'consider_weights' holds maybe; allowed: true or "
                                              "false." },
    { "svms:\n  - neighborhood_radius: -1\n", "SVM 1: the key 'neighborhood_radius' holds -1; allowed: a whole "
                                              "number from 0 to 1000." },
    { "svms:\n  - term_criteria: {epsilon: 0.01}\n", "SVM 1: the key 'term_criteria', 'max_count' holds nothing; "
                                                     "allowed: a whole number from 1 to 10000000." },
    { "svms:\n  - term_criteria: {max_count: 0, epsilon: 0.01}\n",
      "SVM 1: the key 'term_criteria', 'max_count' holds 0; allowed: a whole number from 1 to 10000000." },
    { "svms:\n  - term_criteria: {max_count: 100, epsilon: 0}\n",
      "SVM 1: the key 'term_criteria', 'epsilon' holds 0; allowed: a number above 0 and at most 1." },
    { "svms:\n  - term_criteria: {criteria_type: ITER, max_count: 10, epsilon: 0.1}\n",
      "SVM 1: the key 'term_criteria', 'criteria_type' holds ITER; allowed: MAX_ITER, EPS or MAX_ITER+EPS." },
    { "svms:\n  - [1, 2]\n", "SVM 1: the key 'svms' holds a list in place of SVM 1; allowed: one map of keys per "
                             "SVM." },
  };
  const std::string path = MakeScratchDir("refused") + "/config.yaml";
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.yaml);
    WriteTextFile(path, c.yaml);
    // A case without a refusal must be read without an exception. The fold count of 1000000
    // belongs here, because the reader does not know how many training samples there will be.
    if (std::string(c.refusal).empty())
    {
      EXPECT_NO_THROW(SvmSuite::getSvmDescriptionsFromConfig(path));
      continue;
    }
    // EXPECT_THROW would check the type alone, so the exception is caught to compare its full
    // text. An exception of another type is not caught here and fails the test.
    try
    {
      SvmSuite::getSvmDescriptionsFromConfig(path);
      ADD_FAILURE() << "accepted";
    }
    catch (const std::invalid_argument& error)
    {
      EXPECT_EQ(std::string(error.what()), "The SVM configuration '" + path + "', " + c.refusal);
    }
  }

  // The file itself: missing, or no YAML document.
  const std::string missing = MakeScratchDir("none") + "/missing.yaml";
  // A file that cannot be opened raises runtime_error, while bad content raises invalid_argument.
  // Neither type derives from the other, so a caller can tell the two apart.
  try
  {
    SvmSuite::getSvmDescriptionsFromConfig(missing);
    ADD_FAILURE() << "a missing file was read";
  }
  catch (const std::runtime_error& error)
  {
    EXPECT_EQ(std::string(error.what()), "The SVM configuration '" + missing + "' cannot be opened.");
  }
  WriteTextFile(path, "svms: [\n");
  try
  {
    SvmSuite::getSvmDescriptionsFromConfig(path);
    ADD_FAILURE() << "a broken document was read";
  }
  catch (const std::invalid_argument& error)
  {
    // With 0 as the start position, rfind returns 0 just when the message begins with the given
    // text. The line number and what follows it are left open.
    EXPECT_EQ(std::string(error.what()).rfind("The SVM configuration '" + path + "' is no YAML document: line ", 0), 0u)
      << error.what();
  }

  // A key twice in one map, or a second document, would have one of the
  // values left unread without a word.
  const Case fileCases[] = {
    { "svms:\n  - kfold: 5\n    kfold: 3\n", "holds the key 'kfold' twice in one map (lines 2 and 3); keep the one "
                                             "you mean." },
    { "svms:\n  - kfold: 5\nsvms:\n  - kfold: 3\n", "holds the key 'svms' twice in one map (lines 1 and 3); keep "
                                                    "the one you mean." },
    { "svms:\n  - c: {min_value: 1, min_value: 2, max_value: 8, log_step: 2}\n",
      "holds the key 'min_value' twice in one map (lines 2 and 2); keep the one you mean." },
    { "svms:\n  - kfold: 5\n---\nsvms:\n  - kfold: 3\n",
      "holds 2 YAML documents (a second starts at line 4); only one is read: put every SVM under the one 'svms:' "
      "key of one document." },
  };
  for (const Case& c : fileCases)
  {
    SCOPED_TRACE(c.yaml);
    WriteTextFile(path, c.yaml);
    try
    {
      SvmSuite::getSvmDescriptionsFromConfig(path);
      ADD_FAILURE() << "accepted";
    }
    catch (const std::invalid_argument& error)
    {
      EXPECT_EQ(std::string(error.what()), "The SVM configuration '" + path + "' " + c.refusal);
    }
  }
  // The file the writer makes ("---", the map, "...") is one document.
  std::vector<SvmDescription> one(1);
  SvmSuite::generateConfig(one, path, true);
  EXPECT_EQ(SvmSuite::getSvmDescriptionsFromConfig(path).size(), 1u);
}

TEST(SvmSuiteConfig, WriterLeavesFilesAloneWhenAskedAndForDefaults)
{
  const std::string folder = MakeScratchDir("flags");
  SvmDescription description;
  SvmSuite::generateConfig(description, folder + "/not-written.yaml", false);
  EXPECT_FALSE(std::ifstream(folder + "/not-written.yaml").good());

  // A range equal to OpenCV's default grid is written as "auto".
  const cv::ml::ParamGrid gamma = SVM::getDefaultGrid(SVM::GAMMA);
  // The numbers go in as an explicit range, not through SetParameterRangeAuto, so the writer has
  // to recognise the default by its values.
  description.SetParameterRange(SVM::GAMMA, gamma.minVal, gamma.maxVal, gamma.logStep);
  // CUSTOM is not among the kernel names the reader accepts. The node gets the word invalid, which
  // the reader would refuse.
  description.SetKernelType(SVM::CUSTOM);
  const YAML::Node node = SvmSuiteConvertions::yamlConvertSvmDescriptionToNode(description);
  EXPECT_EQ(node["gamma"].as<std::string>(), "auto");
  EXPECT_EQ(node["kernel_type"].as<std::string>(), "invalid");
}

// Follows a model along two ways: straight to a description and a node in memory, and through a
// saved model file into a configuration that is read back.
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

  // The description takes over the model's parameters as fixed values but not the model itself, so
  // GetModel stays empty.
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
  // The same file is listed twice with different importances: one entry is written per list
  // position, and radius and importance are matched to the path by that position.
  SvmSuite::generateConfig(std::vector<std::string>{ modelPath, modelPath }, { 1, 1 }, { 0.7, 0.3 },
                           folder + "/config.yaml", true);
  const std::vector<SvmDescription> read = SvmSuite::getSvmDescriptionsFromConfig(folder + "/config.yaml");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].GetModelPath(), modelPath);
  EXPECT_EQ(read[0].GetNeighborhoodRadius(), 1);
  EXPECT_EQ(read[0].GetImportance(), 0.7);
  EXPECT_EQ(read[1].GetImportance(), 0.3);
  // The 0.5 was set on the model, saved to XML, taken from there into the YAML file and read
  // again.
  EXPECT_EQ(read[1].GetGamma(), 0.5);

  // Two models with a single radius cannot be matched by position, so the call is refused.
  EXPECT_THROW(SvmSuite::generateConfig(std::vector<cv::Ptr<SVM>>{ model, model }, { 1 }, { 1.0, 1.0 },
                                        folder + "/short.yaml", true),
               std::invalid_argument);
  // Loading the missing file fails inside OpenCV, whose own exception type reaches the caller.
  EXPECT_THROW(SvmSuite::convertModelToSvmDescription(folder + "/missing.xml", 0, 1.0), cv::Exception);
}
} // namespace
