/*
 * Pins down how SVM settings travel from text into an SvmDescription and from there into a
 * cv::ml::SVM or a search grid. The conversion functions are checked first on their own, then
 * through the description's setters, where unknown names fall back to a default while unreadable
 * numbers throw. A parameter kind holds either one value or a range for the search, and the tests
 * follow switches between the two. Each test builds its own descriptions, so their order does not
 * matter; within a test, later checks often rely on values set earlier. Doubles are compared
 * exactly, because the settings are expected to come back unrounded.
 */
#include "SvmDescription.h"
#include "SvmDescriptionLimits.h"
#include "SvmSuiteConvertions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>

namespace
{
using cv::ml::SVM;
using SvmSuite::SvmDescription;

// Compares the three fields exactly, without a tolerance. A failure is reported at the lines in
// here, so `what` is needed to tell which caller's grid was wrong.
void ExpectGrid(const cv::ml::ParamGrid& grid, double minVal, double maxVal, double logStep, const std::string& what)
{
  EXPECT_EQ(grid.minVal, minVal) << what;
  EXPECT_EQ(grid.maxVal, maxVal) << what;
  EXPECT_EQ(grid.logStep, logStep) << what;
}

TEST(SvmSuiteConvertions, TextsRoundTripAndFallBack)
{
  using namespace SvmSuiteConvertions;
  const std::pair<const char*, SVM::Types> types[] = { { "C_SVC", SVM::C_SVC },
                                                       { "NU_SVC", SVM::NU_SVC },
                                                       { "ONE_CLASS", SVM::ONE_CLASS },
                                                       { "EPS_SVR", SVM::EPS_SVR },
                                                       { "NU_SVR", SVM::NU_SVR } };
  for (const auto& [text, value] : types)
  {
    EXPECT_EQ(TypeFromString(text), value);
    EXPECT_EQ(StringFromType(value), text);
  }
  const std::pair<const char*, SVM::KernelTypes> kernels[] = { { "linear", SVM::LINEAR }, { "rbf", SVM::RBF },
                                                               { "poly", SVM::POLY },     { "sigmoid", SVM::SIGMOID },
                                                               { "chi2", SVM::CHI2 },     { "inter", SVM::INTER } };
  for (const auto& [text, value] : kernels)
  {
    EXPECT_EQ(KernelTypeFromString(text), value);
    EXPECT_EQ(StringFromKernelType(value), text);
  }
  const std::pair<const char*, SVM::ParamTypes> kinds[] = { { "c", SVM::C },       { "gamma", SVM::GAMMA },
                                                            { "p", SVM::P },       { "nu", SVM::NU },
                                                            { "coef", SVM::COEF }, { "degree", SVM::DEGREE } };
  for (const auto& [text, value] : kinds)
  {
    EXPECT_EQ(ParamTypeFromString(text), value);
    EXPECT_EQ(StringFromParamType(value), text);
  }
  // The values are bit flags of cv::TermCriteria: 1 stops on the iteration count, 2 on epsilon,
  // and 3 is 1 | 2.
  const std::pair<const char*, int> criteria[] = { { "MAX_ITER", 1 }, { "EPS", 2 }, { "MAX_ITER+EPS", 3 } };
  for (const auto& [text, value] : criteria)
  {
    EXPECT_EQ(TermCriteriaTypeFromString(text), value);
    EXPECT_EQ(StringFromTermCriteriaType(value), text);
  }

  // Matching is exact, and an unknown type becomes C_SVC. "c_svc" therefore gets its answer from
  // the fallback, not from ignoring case; the trailing space in "NU_SVR " shows this, as it loses
  // NU_SVR altogether.
  EXPECT_EQ(TypeFromString("c_svc"), SVM::C_SVC);
  EXPECT_EQ(TypeFromString("NU_SVR "), SVM::C_SVC);
  // The fallback for kernels is RBF, so "Linear" with a capital silently selects another kernel.
  EXPECT_EQ(KernelTypeFromString("Linear"), SVM::RBF);
  EXPECT_EQ(KernelTypeFromString("RBF"), SVM::RBF);
  EXPECT_EQ(KernelTypeFromString("poly"), SVM::POLY);
  // An unknown parameter name becomes GAMMA, so a capital "C" addresses gamma and not C.
  EXPECT_EQ(ParamTypeFromString("C"), SVM::GAMMA);
  EXPECT_EQ(TermCriteriaTypeFromString(""), 3);
  // In the other direction an unknown value has no fallback; it gives the text "invalid". OpenCV's
  // types start at 100, so 0 is none of them.
  EXPECT_EQ(StringFromKernelType(SVM::CUSTOM), "invalid");
  EXPECT_EQ(StringFromType(static_cast<SVM::Types>(0)), "invalid");
  EXPECT_EQ(StringFromTermCriteriaType(0), "invalid");
}

TEST(SvmDescription, DefaultsAreOpenCVsOwnAndSearchNothing)
{
  const SvmDescription description;
  EXPECT_EQ(description.GetKernelTypeAsString(), "rbf");
  EXPECT_EQ(description.GetTypeAsString(), "C_SVC");
  EXPECT_EQ(description.GetKfold(), 10);
  EXPECT_EQ(description.GetNeighborhoodRadius(), 0);
  EXPECT_EQ(description.GetImportance(), 1.0);
  EXPECT_FALSE(description.GetConsiderWeights());
  EXPECT_TRUE(description.GetModelPath().empty());
  EXPECT_TRUE(description.GetModel().empty());
  // Indexed by the number of SVM::ParamTypes: C and GAMMA (0 and 1) start at 1, while P, NU, COEF
  // and DEGREE (2 to 5) start at 0. Reordering this table breaks the cast in the loop.
  const double values[] = { 1.0, 1.0, 0.0, 0.0, 0.0, 0.0 };
  for (int kind = 0; kind < 6; ++kind)
  {
    const auto parameterKind = static_cast<SVM::ParamTypes>(kind);
    EXPECT_EQ(description.GetParameter(parameterKind), values[kind]) << kind;
    EXPECT_TRUE(description.isParameterSetToSpecificValue(parameterKind)) << kind;
    // A single value reads back as a grid whose two ends are equal, with step 1.
    ExpectGrid(description.GetParamGridForParameter(parameterKind), values[kind], values[kind], 1,
               "default grid " + std::to_string(kind));
  }
  EXPECT_EQ(description.GetTermCriteriaTypeAsString(), "MAX_ITER+EPS");
  EXPECT_EQ(description.GetTermCriteria().maxCount, 1000);
  // This literal is 2^-23, which a double holds exactly, so the equality with FLT_EPSILON needs no
  // tolerance.
  EXPECT_EQ(description.GetTermCriteria().epsilon, 1.1920928955078125e-07);
  EXPECT_EQ(description.GetTermCriteria().epsilon, static_cast<double>(FLT_EPSILON));
}

TEST(SvmDescription, SingleValueIsUsedAsItStands)
{
  SvmDescription description;
  description.SetC(0.5);
  EXPECT_TRUE(description.isParameterSetToSpecificValue(SVM::C));
  EXPECT_EQ(description.GetC(), 0.5);
  // One value that OpenCV's search does not widen (to 0.5 and 1.0) nor
  // reject (a value of 0 fails OpenCV's grid check).
  ExpectGrid(description.GetParamGridForParameter(SVM::C), 0.5, 0.5, 1, "C");
  description.SetCoef(0.0);
  ExpectGrid(description.GetParamGridForParameter(SVM::COEF), 0.0, 0.0, 1, "coef");

  cv::Ptr<SVM> svm = SVM::create();
  description.SetKernelType(SVM::POLY);
  description.SetDegree("3");
  description.SetCoef(-0.75);
  // Type 1 stops on the count alone; 55 differs from the default of 1000, so finding it in the SVM
  // shows that the criteria were copied.
  description.SetTermCriteria(1, 55, 0.01);
  description.ConfigureSvm(*svm);
  EXPECT_EQ(svm->getKernelType(), SVM::POLY);
  EXPECT_EQ(svm->getC(), 0.5);
  EXPECT_EQ(svm->getDegree(), 3.0);
  EXPECT_EQ(svm->getCoef0(), -0.75);
  EXPECT_EQ(svm->getTermCriteria().maxCount, 55);
}

TEST(SvmDescription, RangesAndAutoAreStoredAsGiven)
{
  SvmDescription description;
  // The ends are neither swapped nor refused when minVal exceeds maxVal. Setting a range also
  // leaves the single value alone, so GetGamma still answers the default 1.0.
  description.SetParameterRange("gamma", 0.6, 0.01, 3);
  EXPECT_FALSE(description.isParameterSetToSpecificValue("gamma"));
  ExpectGrid(description.GetParamGridForParameter(SVM::GAMMA), 0.6, 0.01, 3, "reversed range kept");
  EXPECT_EQ(description.GetGamma(), 1.0);

  description.SetParameterRangeAuto(SVM::C);
  const cv::ml::ParamGrid defaultC = SVM::getDefaultGrid(SVM::C);
  ExpectGrid(description.GetParamGridForParameter("c"), defaultC.minVal, defaultC.maxVal, defaultC.logStep, "auto");
  EXPECT_FALSE(description.isParameterSetToSpecificValue(SVM::C));

  // A range or auto kind keeps the SVM's own value for the search.
  cv::Ptr<SVM> svm = SVM::create();
  description.ConfigureSvm(*svm);
  EXPECT_EQ(svm->getC(), 1.0);

  // Setting one value ends the auto state. The last check of this test also depends on this 7.0.
  description.SetC(7.0);
  EXPECT_TRUE(description.isParameterSetToSpecificValue(SVM::C));
  // Valid kinds run from 0 to 5. Storing a range or asking for the state outside them throws,
  // whereas GetParameter answers with C, here the 7.0 set above.
  EXPECT_THROW(description.SetParameterRange(static_cast<SVM::ParamTypes>(6), 1, 2, 3), std::out_of_range);
  EXPECT_THROW(description.isParameterSetToSpecificValue(static_cast<SVM::ParamTypes>(-1)), std::out_of_range);
  EXPECT_EQ(description.GetParameter(static_cast<SVM::ParamTypes>(7)), 7.0) << "outside the kinds answers C";
}

TEST(SvmDescription, TextFormsConvertFirstAndChangeNothingOnError)
{
  SvmDescription description;
  description.SetParameter("C", "0.25");
  EXPECT_EQ(description.GetGamma(), 0.25) << "names outside the list address gamma";
  EXPECT_EQ(description.GetC(), 1.0);
  // Leading blanks are skipped and reading stops at the first character that cannot belong to the
  // number: " 1e2x" gives 1e2, that is 100.
  description.SetParameter("c", " 1e2x");
  EXPECT_EQ(description.GetC(), 100.0);
  // The conversion throws before anything is stored, so nu keeps its 0.0.
  EXPECT_THROW(description.SetParameter("nu", "abc"), std::invalid_argument);
  EXPECT_EQ(description.GetNu(), 0.0);

  description.SetKernelType("Linear");
  EXPECT_EQ(description.GetKernelType(), SVM::RBF);
  description.SetType("c_svc");
  EXPECT_EQ(description.GetType(), SVM::C_SVC);

  // Only the exact text "true" switches the weights on; other spellings count as false and raise
  // no error.
  for (const char* text : { "True", "TRUE", "yes", "1" })
  {
    description.SetConsiderWeights(std::string(text));
    EXPECT_FALSE(description.GetConsiderWeights()) << text;
  }
  description.SetConsiderWeights(std::string("true"));
  EXPECT_TRUE(description.GetConsiderWeights());

  description.SetKfold("12abc");
  EXPECT_EQ(description.GetKfold(), 12);
  EXPECT_THROW(description.SetKfold("abc"), std::invalid_argument);
  EXPECT_EQ(description.GetKfold(), 12);

  description.SetTermCriteria("", "100", "0.1");
  EXPECT_EQ(description.GetTermCriteria().type, 3);
  EXPECT_EQ(description.GetTermCriteria().maxCount, 100);
  EXPECT_EQ(description.GetTermCriteria().epsilon, 0.1);
  // "EPS" alone would be valid and give type 2, but the count holds no number. That type 3 and
  // epsilon 0.1 survive shows that all three texts are converted before any of them is stored.
  EXPECT_THROW(description.SetTermCriteria("EPS", "", "0.5"), std::invalid_argument);
  EXPECT_EQ(description.GetTermCriteria().type, 3);
  EXPECT_EQ(description.GetTermCriteria().epsilon, 0.1);

  description.SetImportance("0.3");
  EXPECT_EQ(description.GetImportance(), 0.3);
}

// Copying a description copies the cv::Ptr and not the SVM behind it, so training or changing the
// model through one copy shows in the other.
TEST(SvmDescription, CopiesShareTheModel)
{
  SvmDescription first;
  cv::Ptr<SVM> model = SVM::create();
  first.SetModel(model);
  const SvmDescription copy = first;
  EXPECT_EQ(copy.GetModel().get(), model.get());
  // Replacing the pointer in one description drops only its own reference; the copy still keeps
  // the model alive.
  first.SetModel(cv::Ptr<SVM>());
  EXPECT_TRUE(first.GetModel().empty());
  EXPECT_EQ(copy.GetModel().get(), model.get());
}

TEST(SvmDescription, DefaultEnsemble)
{
  const std::vector<SvmDescription> ensemble = SvmDescription::GetDefaultSvmDescriptions();
  // ASSERT rather than EXPECT, since the loops below index three elements and would read past the
  // end of a shorter vector.
  ASSERT_EQ(ensemble.size(), 3u);
  const SVM::KernelTypes kernels[] = { SVM::RBF, SVM::CHI2, SVM::INTER };
  const double importances[] = { 0.4, 0.3, 0.3 };
  const cv::ml::ParamGrid defaultC = SVM::getDefaultGrid(SVM::C);
  const cv::ml::ParamGrid defaultGamma = SVM::getDefaultGrid(SVM::GAMMA);
  for (std::size_t index = 0; index < 3; ++index)
  {
    const SvmDescription& description = ensemble[index];
    EXPECT_EQ(description.GetKernelType(), kernels[index]);
    EXPECT_EQ(description.GetImportance(), importances[index]);
    EXPECT_TRUE(description.GetConsiderWeights());
    EXPECT_EQ(description.GetType(), SVM::C_SVC);
    EXPECT_EQ(description.GetKfold(), 10);
    EXPECT_TRUE(description.GetModel().empty());
  }
  for (std::size_t index = 0; index < 2; ++index)
  {
    // With the factor 2.5 the search tries C = 1, 2.5, 6.25 and so on up to about 244; the next,
    // about 610, lies beyond 400. That makes seven values.
    ExpectGrid(ensemble[index].GetParamGridForParameter(SVM::C), 1.0, 400.0, 2.5, "C range");
    ExpectGrid(ensemble[index].GetParamGridForParameter(SVM::GAMMA), defaultGamma.minVal, defaultGamma.maxVal,
               defaultGamma.logStep, "gamma auto");
  }
  ExpectGrid(ensemble[2].GetParamGridForParameter(SVM::C), defaultC.minVal, defaultC.maxVal, defaultC.logStep,
             "C auto");
  // The intersection kernel sums the minima of the features and has no gamma, so a single value
  // spares the search a useless dimension.
  EXPECT_TRUE(ensemble[2].isParameterSetToSpecificValue(SVM::GAMMA));
  EXPECT_EQ(ensemble[2].GetGamma(), 1.0);
}

TEST(SvmDescriptionLimits, TerminationTypesOtherThanTheThreeAreRefused)
{
  for (const int type : { 1, 2, 3 })
  {
    SvmDescription description;
    description.SetTermCriteria(type, 100, 0.01);
    EXPECT_NO_THROW(SvmSuite::CheckSvmDescriptionValues(description, "SVM 1")) << type;
  }
  // SetTermCriteria takes these numbers without complaint; they are refused only when
  // CheckSvmDescriptionValues runs. It stands outside the try block, so an exception from the
  // setter would fail the test.
  for (const int type : { 0, 4, -1 })
  {
    SvmDescription description;
    description.SetTermCriteria(type, 100, 0.01);
    // Caught by hand instead of with EXPECT_THROW because the message matters too: it must name
    // the field, the offending number and the allowed texts, for example "'criteria_type' holds 4;
    // allowed: ...".
    try
    {
      SvmSuite::CheckSvmDescriptionValues(description, "SVM 1");
      ADD_FAILURE() << "the type " << type << " passed";
    }
    catch (const std::invalid_argument& error)
    {
      EXPECT_NE(std::string(error.what()).find("'criteria_type' holds " + std::to_string(type) +
                                               "; allowed: MAX_ITER, EPS or MAX_ITER+EPS"),
                std::string::npos)
        << error.what();
    }
  }
}
} // namespace
