/*
 * Checks how the text rows of a parameter table become the typed values of a feature run, and how
 * bad text is refused. The run tests hand rows to SetRequestedFeatures under family names, call
 * SetFeatureParam for one family at a time and then look at GetParameters. These calls share one
 * set of values inside the run, so their order is part of what is tested. Refusals arrive as
 * FeatureParameterError, and the tests that give a run an output folder also read back the error
 * file it leaves there. The other tests call the text readers and name tables directly, without a
 * run.
 */
#include "FeatureExtraction.h"
#include "FeatureParameterError.h"
#include "FeatureParameterNames.h"
#include "FeatureParameterRange.h"
#include "FeatureTestImages.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

using feature_test::Image2D;
using feature_test::Image3D;
using feature_test::MakeImage;
using tevra_testing::MakeScratchDir;
using tevra_testing::ReadTextFile;

namespace
{
using Run2D = FeatureExtraction<Image2D>;
using Run3D = FeatureExtraction<Image3D>;
using Rows = std::vector<std::map<std::string, std::string>>;

// Builds one table row as a map from column name to cell text. The value stays raw text, blanks
// included, because reading it is what the tests are about.
std::map<std::string, std::string> Row(const std::string& name, const std::string& value)
{
  return { { "ParamName", name }, { "Value", value } };
}

// A run with an output folder (for its error file), a log file, and a mask of
// 0.5 x 0.5 mm pixels (for radii in millimetres).
template <class TRun>
void Prepare(TRun& run, const std::string& folder)
{
  run.SetSubjectID("subject");
  run.SetOutputFilename(folder);
  // The log lies in the same folder as the error file, so a test needs just the folder name to
  // read both back.
  run.SetLogFile(folder + "/run.log");
  // The choice has to be made at compile time: m_mask has the image type of the run, so the branch
  // for the other dimension would not compile if it were instantiated.
  if constexpr (TRun::Dimension == 2)
  {
    run.m_mask = MakeImage<Image2D>({ 4, 4 }, { 1 }, { 0.5, 0.5 });
  }
  else
  {
    run.m_mask = MakeImage<Image3D>({ 4, 4, 4 }, { 1 }, { 0.5, 0.5, 0.5 });
  }
}

// The range grammar of Bins and Radius, values and refusals, read through the
// parameter table of a run.
struct RangeCase
{
  // Also selects which member of the run is compared and which list of allowed values the message
  // must contain. Anything other than "Bins" is treated as Radius.
  std::string parameter;
  // Raw cell text. For Radius, a decimal point in one field turns the whole range into
  // millimetres: "1.0:1:3" on 0.5 mm pixels becomes 2:2:6 voxels, hence 2, 4, 6. The fields are
  // converted before the range is expanded: "0.2:0.5:1.0" becomes 1:1:2 and gives 1, 2.
  std::string value;
  // Ascending, even when the ends are written the other way round: "8:2:4" gives 4, 6, 8. The
  // upper end is left out when no step lands on it: "8:3:15" stops at 14, since 17 would pass 15.
  std::vector<int> expected; // when accepted
  std::string problem;       // part of the refusal message; empty when accepted
};

// Carries no state of its own; it exists so that each RangeCase runs as a separate test with its
// own run and a failure points at one input.
class RangeGrammar : public ::testing::TestWithParam<RangeCase>
{
};

// Reads valid general values first and then puts the case's single row on top through GLCM. An
// accepted value has to replace the general one, and a refused value has to leave both general
// values as they were while the refusal is reported in the exception, the error file and the log.
TEST_P(RangeGrammar, ReadsOrRefusesNamingTheParameter)
{
  const RangeCase& c = GetParam();
  const std::string folder = MakeScratchDir("range");
  Run2D run;
  Prepare(run, folder);
  // The general values 5 and 7 differ from every accepted result in the case list, so a GLCM read
  // that silently kept the general value could not pass as a success.
  run.SetRequestedFeatures(
    { { "Generic", Rows{ Row("Bins", "5"), Row("Radius", "7") } }, { "GLCM", Rows{ Row(c.parameter, c.value) } } },
    { { FeatureFamily::Generic, true }, { FeatureFamily::GLCM, true } });
  run.SetFeatureParam(FeatureFamily::Generic);
  // Bound before GLCM is read and compared afterwards. This relies on GetParameters giving access
  // to the run's own values, not to a snapshot.
  const std::vector<int>& member = c.parameter == "Bins" ? run.GetParameters().m_Bins : run.GetParameters().m_Radius;

  // The empty problem text marks an accepted case. Returning here keeps such a case away from the
  // checks below, which expect the general values to be unchanged.
  if (c.problem.empty())
  {
    run.SetFeatureParam(FeatureFamily::GLCM);
    EXPECT_EQ(member, c.expected);
    return;
  }
  // A plain throw assertion would not do, because the exception's fields and text are compared
  // with the files written for it.
  try
  {
    run.SetFeatureParam(FeatureFamily::GLCM);
    // FAIL returns from the test, so after a wrongly accepted value the checks on unchanged values
    // are not run.
    FAIL() << "accepted " << c.parameter << " = '" << c.value << "'";
  }
  catch (const FeatureParameterError& error)
  {
    const std::string message = error.what();
    EXPECT_EQ(error.parameter(), c.parameter);
    EXPECT_EQ(error.family(), "GLCM");
    EXPECT_NE(message.find("Parameter '" + c.parameter + "' of family 'GLCM'"), std::string::npos) << message;
    // The value is looked for inside its quotes, so an empty value still has something to match:
    // the message must then contain two adjacent quotes.
    EXPECT_NE(message.find("'" + c.value + "'"), std::string::npos) << message;
    EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    // The allowed values are named with the refusal.
    EXPECT_NE(message.find(c.parameter == "Bins" ? "Allowed: a whole number from 1 to 8192"
                                                 : "Allowed: a whole number of voxels from 1 to 64"),
              std::string::npos)
      << message;
    // The error file must hold this message, a line end and nothing else, whereas the log may hold
    // other lines around it.
    EXPECT_EQ(ReadTextFile(folder + "/subject.error"), message + "\n");
    EXPECT_NE(ReadTextFile(folder + "/run.log").find(message), std::string::npos);
  }
  // Nothing of the refused family reached the values.
  EXPECT_EQ(run.GetParameters().m_Bins, std::vector<int>{ 5 });
  // Checked together with the bins, so a refusal of one parameter must not disturb the other
  // either.
  EXPECT_EQ(run.GetParameters().m_Radius, std::vector<int>{ 7 });
}

// Used for both parameters when the number of fields is neither one nor three: "8:2" has two,
// "8:8:16:32" has four, and the empty text has none to read. "8::16" does have three fields, so it
// gets the message about an empty argument instead.
const char* const Format = "Range needs to be in the format 'Min:Step:Max'.";
// Expected where a field is not written as a plain whole number, such as "3.7" or "1e9". A
// fractional step as in "8:2.5:16" has a message of its own.
const char* const Whole = "Bins need to be whole numbers.";

// Several cases sit on either side of a limit, so changing a limit means changing them as pairs.
// "8:8:512" expands to exactly 64 values and passes, while a range of 2000 values is refused. 8192
// bins pass and 8193 do not; "8000:100:8300" starts below that limit but is refused because it
// runs past it. A radius of 64 voxels passes and 65 does not, and "40.0" counts as 80 voxels
// because 40 mm is divided by the 0.5 mm spacing.
INSTANTIATE_TEST_SUITE_P(
  BinsAndRadius, RangeGrammar,
  ::testing::Values(
    RangeCase{ "Bins", "32", { 32 }, "" }, RangeCase{ "Bins", "16:16:64", { 16, 32, 48, 64 }, "" },
    RangeCase{ "Bins", "64:16:16", { 16, 32, 48, 64 }, "" }, RangeCase{ "Bins", "8:3:15", { 8, 11, 14 }, "" },
    RangeCase{ "Bins", "8:2:4", { 4, 6, 8 }, "" }, RangeCase{ "Bins", " 12 ", { 12 }, "" },
    // The whole text is the number: no leading-number reading.
    RangeCase{ "Bins", "7x", {}, Whole }, RangeCase{ "Bins", "3.7", {}, Whole },
    RangeCase{ "Bins", "1e300", {}, Whole }, RangeCase{ "Bins", "1e9", {}, Whole },
    RangeCase{ "Bins", "8:1e1:16", {}, Whole }, RangeCase{ "Bins", "8:2", {}, Format },
    RangeCase{ "Bins", "", {}, Format }, RangeCase{ "Bins", "8:8:16:32", {}, Format },
    RangeCase{ "Bins", "8::16", {}, "Cannot pass an empty argument to the bin range." },
    RangeCase{ "Bins", "8:-2:16", {}, "Bins cannot be negative." },
    RangeCase{ "Bins", "8:2.5:16", {}, "Bins need to be integer values." },
    RangeCase{ "Bins", "4:0:8", {}, "The step of the range cannot be 0." },
    RangeCase{ "Bins", "0", {}, "Bins need to be at least 1." },
    RangeCase{ "Bins", "-5", {}, "Bins need to be at least 1." }, RangeCase{ "Bins", "abc", {}, Whole },
    RangeCase{ "Bins", "0:2:4", {}, "Bins need to be at least 1." },
    RangeCase{ "Bins", "1:1:20000", {}, "expands to 20000 values; at most 64 are allowed" },
    RangeCase{ "Bins", "1:1:2000", {}, "expands to 2000 values; at most 64 are allowed" },
    RangeCase{ "Bins",
               "8:8:512",
               { 8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112, 120, 128,
                 136, 144, 152, 160, 168, 176, 184, 192, 200, 208, 216, 224, 232, 240, 248, 256,
                 264, 272, 280, 288, 296, 304, 312, 320, 328, 336, 344, 352, 360, 368, 376, 384,
                 392, 400, 408, 416, 424, 432, 440, 448, 456, 464, 472, 480, 488, 496, 504, 512 },
               "" },
    RangeCase{ "Bins", "99999999999", {}, "too large" },
    // The texture matrices hold bins x bins counts.
    RangeCase{ "Bins", "8192", { 8192 }, "" },
    RangeCase{ "Bins", "8193", {}, "At most 8192 bins fit the texture matrices in memory." },
    RangeCase{ "Bins", "2000000000", {}, "At most 8192 bins fit the texture matrices in memory." },
    RangeCase{ "Bins", "8000:100:8300", {}, "At most 8192 bins" }, RangeCase{ "Radius", "1:1:3", { 1, 2, 3 }, "" },
    RangeCase{ "Radius", "2", { 2 }, "" }, // Offsets of length 0 pair no voxels in the co-occurrence family.
    RangeCase{ "Radius", "0", {}, "A radius of 0 voxels pairs no voxels." },
    RangeCase{ "Radius", "-1", {}, "Radius cannot be negative" }, RangeCase{ "Radius", "64", { 64 }, "" },
    RangeCase{ "Radius", "65", {}, "at most 64 are allowed" },
    RangeCase{ "Radius", "40.0", {}, "The radius is 80 voxels; at most 64" },
    RangeCase{ "Radius", "1:1:65", {}, "at most 64" }, RangeCase{ "Radius", "2e9", {}, "needs to be a whole number" },
    RangeCase{ "Radius", "zz", {}, "Radius needs to be a number." }, RangeCase{ "Radius", "2x", {}, "a number" },
    RangeCase{ "Radius", "1.5mm", {}, "Radius needs to be a number." },
    // Millimetres on 0.5 mm pixels.
    RangeCase{ "Radius", "1.0", { 2 }, "" }, RangeCase{ "Radius", "0.3", { 1 }, "" },
    RangeCase{ "Radius", "0.2:0.5:1.0", { 1, 2 }, "" }, RangeCase{ "Radius", "1.0:1:3", { 2, 4, 6 }, "" },
    RangeCase{ "Radius", "-2", {}, "Radius cannot be negative" },
    RangeCase{ "Radius", "-1.5", {}, "Radius cannot be negative." },
    RangeCase{ "Radius", "1:-1:3", {}, "Radius cannot be negative." },
    RangeCase{ "Radius", "1::3", {}, "Cannot pass an empty argument to the radius range." },
    RangeCase{ "Radius", "1.0::3", {}, "Cannot pass an empty argument to the radius range." },
    RangeCase{ "Radius", "1:0:3", {}, "The step of the range cannot be 0." }, RangeCase{ "Radius", "1:2", {}, Format },
    RangeCase{ "Radius", "", {}, Format },
    // Neither infinite, nor beyond the whole numbers a radius holds, in voxels
    // or in millimetres.
    RangeCase{ "Radius", "inf", {}, "Radius needs to be a finite number." },
    RangeCase{ "Radius", "nan", {}, "Radius needs to be a finite number." },
    RangeCase{ "Radius", "infinity", {}, "Radius needs to be a finite number." },
    RangeCase{ "Radius", "1:1:inf", {}, "Radius needs to be a finite number." },
    RangeCase{ "Radius", "inf.", {}, "Radius needs to be a finite number." },
    RangeCase{ "Radius", "0.5:0.5:inf", {}, "Radius needs to be a finite number." },
    RangeCase{ "Radius", "1e300", {}, "The number is too large." },
    RangeCase{ "Radius", "1.0e300", {}, "The number is too large." },
    RangeCase{ "Radius", "1500000000.0", {}, "The radius is too large for the mask's spacing." }));

// Calls the reader directly with a list of spacings, one per axis. The length is divided by each
// spacing and rounded, a count below 1 is raised to 1, and the largest count becomes the radius.
// The plain test can share its name with the parameterised suite because the instantiated one is
// registered under the prefix BinsAndRadius.
TEST(RangeGrammar, MillimetreRadiusTakesTheLargestAxisCount)
{
  // 2.5 mm on 0.8 x 1.0 mm: 3.125 -> 3 and 2.5 -> 3 (halves away from zero).
  EXPECT_EQ(ParseRadiusValue("2.5", { 0.8, 1.0 }), std::vector<int>{ 3 });
  // 1.5 mm on 0.5 x 1.0 x 3.0 mm: 3, 2 (1.5 rounds up), and 0.5 < 1 -> 1.
  EXPECT_EQ(ParseRadiusValue("1.5", { 0.5, 1.0, 3.0 }), std::vector<int>{ 3 });
  // 0.3 mm on 1 mm pixels rounds to 0, which would pair no voxels, so the result is raised to 1.
  EXPECT_EQ(MillimetresToVoxels(0.3f, { 1.0, 1.0 }), 1);
  // Millimetres cannot be turned into voxels without a spacing, so an empty list is refused rather
  // than given a default radius.
  EXPECT_THROW(ParseRadiusValue("1.0", {}), FeatureParameterError);
}

// Switches the number notation of the whole process to a decimal comma, reads one radius, and
// switches back. It is skipped on machines without a suitable locale.
TEST(RangeGrammar, MillimetreRadiusReadsTheDecimalPointUnderADecimalCommaLocale)
{
  // Copied into a string because the pointer that setlocale returns may be overwritten by the next
  // call to it.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  // Systems differ in how they spell the encoding, so both spellings are tried for each language.
  const char* candidates[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" };
  bool switched = false;
  for (const char* candidate : candidates)
  {
    // A null result means the locale is not installed, and the current one then stays in force, so
    // the next name can be tried.
    if (std::setlocale(LC_NUMERIC, candidate) != nullptr)
    {
      switched = true;
      break;
    }
  }
  if (!switched)
  {
    // Nothing was switched on this path, so there is no locale to restore before leaving.
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  // Read as 1 mm under the desktop's notation this would give 2 voxels.
  const std::vector<int> radius = ParseRadiusValue("1.5", { 0.5, 1.0, 3.0 });
  // The locale belongs to the process, not to this test; left in place, it would change how later
  // tests read and write decimals.
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(radius, std::vector<int>{ 3 });
}

// Reads families one after another in a single run to show that values are layered: Generic and
// Lattice form the common base, and a family with rows starts from that base instead of from what
// the previous family left behind.
TEST(FeatureParameterTable, EachFamilySeesItsOwnRowsOnTopOfTheGeneralOnes)
{
  const std::string folder = MakeScratchDir("families");
  Run3D run;
  Prepare(run, folder);
  // GLCM sets many keys that GLRLM does not mention, so anything left over would show when GLRLM
  // is read next. LBP is marked false in the selection but has rows; the test still reads it
  // below, so the flag does not stop SetFeatureParam.
  run.SetRequestedFeatures(
    { { "Generic",
        Rows{ Row("Quantization_Type", "FixedBinSize"), Row("Quantization_Extent", "ROI"), Row("Bins", "8") } },
      { "Lattice", Rows{ Row("Window", "3.0"), Row("Step", "1.5"), Row("PatchBoundary", "ROI") } },
      { "GLCM", Rows{ Row("Bins", "16:16:32"), Row("Radius", "1"), Row("Offset", "Combined"),
                      Row("SliceComputation", "1"), Row("Directions", "1x0x0|0x1x0"), Row("NaNHandling", "0") } },
      { "GLRLM", Rows{ Row("Radius", "2") } },
      { "LBP", Rows{ Row("Quantization_Type", "Equal"), Row("Neighborhood", "8") } } },
    { { FeatureFamily::Generic, true }, { FeatureFamily::Lattice, true }, { FeatureFamily::GLCM, true }, { FeatureFamily::GLRLM, true }, { FeatureFamily::LBP, false } });
  run.SetFeatureParam(FeatureFamily::Lattice);
  run.SetFeatureParam(FeatureFamily::Generic);

  run.SetFeatureParam(FeatureFamily::GLCM);
  // The family's range replaces the general value of 8; it is not appended to it.
  EXPECT_EQ(run.GetParameters().m_Bins, (std::vector<int>{ 16, 32 }));
  EXPECT_EQ(run.GetParameters().m_Offset, TextureOffsetSelector::Combined);
  EXPECT_TRUE(run.GetParameters().m_SliceComputation);
  EXPECT_FALSE(run.GetParameters().m_NaNHandling);
  // The directions are split at the bars and keep the order in which they were written.
  EXPECT_EQ(run.GetParameters().m_Directions_List, (std::vector<std::string>{ "1x0x0", "0x1x0" }));

  // A run reads every family in table order, the general ones included.
  run.SetFeatureParam(FeatureFamily::Lattice);
  EXPECT_EQ(run.GetParameters().m_Bins, std::vector<int>{ 8 }) << "re-reading Lattice must not keep GLCM's bins";
  run.SetFeatureParam(FeatureFamily::GLCM);
  // GLCM has just been read again, so its bins, offset, slice, NaN and direction settings are the
  // values in force when GLRLM starts.
  run.SetFeatureParam(FeatureFamily::GLRLM);
  EXPECT_EQ(run.GetParameters().m_Radius, std::vector<int>{ 2 });
  EXPECT_EQ(run.GetParameters().m_Bins, std::vector<int>{ 8 }) << "GLRLM must not inherit GLCM's bins";
  // Neither GLRLM nor the general families give an offset, so it has to return to its initial
  // state. The next three checks do the same for the other GLCM keys.
  EXPECT_EQ(run.GetParameters().m_Offset, TextureOffsetSelector::Unset);
  EXPECT_FALSE(run.GetParameters().m_SliceComputation);
  // NaN handling is on unless a table turns it off, so this shows that the "0" given under GLCM
  // was undone.
  EXPECT_TRUE(run.GetParameters().m_NaNHandling);
  EXPECT_TRUE(run.GetParameters().m_Directions_List.empty());
  EXPECT_EQ(run.GetParameters().m_Quantization_Type, QuantizationType::FixedBinSize);
  EXPECT_EQ(run.GetParameters().m_Quantization_Extent, QuantizationExtent::ROI);
  // The window and step come from Lattice, which shows that its rows reach other families just as
  // the rows of Generic do.
  EXPECT_EQ(run.GetParameters().m_Window, 3.0f);
  EXPECT_EQ(run.GetParameters().m_Step, 1.5f);
  EXPECT_TRUE(run.GetParameters().m_PatchBoundary_ROI);

  // A family overrides a general value for itself only.
  run.SetFeatureParam(FeatureFamily::LBP);
  EXPECT_EQ(run.GetParameters().m_Quantization_Type, QuantizationType::Equal);
  EXPECT_EQ(run.GetParameters().m_Neighborhood, 8);
  // No general row gives a radius and LBP has none, so the 2 read for GLRLM must be gone.
  EXPECT_TRUE(run.GetParameters().m_Radius.empty());
  run.SetFeatureParam(FeatureFamily::GLRLM);
  EXPECT_EQ(run.GetParameters().m_Quantization_Type, QuantizationType::FixedBinSize);
  // 0 is the value when no row gives a neighbourhood; the 8 belonged to LBP alone.
  EXPECT_EQ(run.GetParameters().m_Neighborhood, 0);

  // A family absent from the table changes nothing.
  run.SetFeatureParam(FeatureFamily::NGTDM);
  // Unlike a family with rows, an absent one does not go back to the general values: the radius of
  // 2 is still the one read for GLRLM.
  EXPECT_EQ(run.GetParameters().m_Radius, std::vector<int>{ 2 });
}

// One key with one text value and the condition the run must meet after reading it.
struct KeyCase
{
  std::string name;
  std::string value;
  // A predicate rather than an expected value, because the keys are stored as different types and
  // some of them set two members at once.
  std::function<bool(const Run2D&)> holds;
  std::string description;
};

// Gives each case a run of its own with a single GLCM row. No mask, output folder or log is set
// up, so the keys chosen here are ones that can be read without them.
TEST(FeatureParameterTable, KeysAreReadIntoTypedValues)
{
  // The on/off keys do not share one reading, and the cases pin the differences. NaNHandling is
  // cleared by the exact text "0" only, so "0.0" and "false" leave it on. FullImage is set by "1"
  // and not by "true". Feret is read as an integer first, so "1.5" becomes 1 and switches it on,
  // while "2" and "true" do not. Names the table does not know are passed over without an error.
  const std::vector<KeyCase> cases = {
    { "Dimension", "3", [](const Run2D& r) { return r.GetParameters().m_Dimension == 2; }, "2-D run stores 2" },
    { "Axis", " z ", [](const Run2D& r) { return r.GetParameters().m_Axis == FeaturePlaneAxis::Z; },
      "text without blanks" },
    { "Offset", "Average", [](const Run2D& r) { return r.GetParameters().m_Offset == TextureOffsetSelector::Average; },
      "offset word" },
    { "Neighborhood", "8", [](const Run2D& r) { return r.GetParameters().m_Neighborhood == 8; }, "integer" },
    { "Level", " 7", [](const Run2D& r) { return r.GetParameters().m_Level == 7; }, "blanks around" },
    { "LBPStyle", "2", [](const Run2D& r) { return r.GetParameters().m_LBPStyle == 2; }, "integer" },
    { "Range", "3", [](const Run2D& r) { return r.GetParameters().m_Range == 3.0f; }, "whole number" },
    { "FMax", "0.5", [](const Run2D& r) { return r.GetParameters().m_FMax == 0.5f; }, "float" },
    { "Gamma", "2", [](const Run2D& r) { return r.GetParameters().m_Gamma == 2.0f; }, "float" },
    { "ETA", "3", [](const Run2D& r) { return r.GetParameters().m_ETA == 3.0f; }, "float" },
    { "Epsilon", "4", [](const Run2D& r) { return r.GetParameters().m_Epsilon == 4.0f; }, "float" },
    { "Resampling", "1.0", [](const Run2D& r) { return r.GetParameters().m_Resampling == 1.0f; }, "float" },
    { "ResamplingInterpolator_Image", "BSpline",
      [](const Run2D& r)
      { return r.GetParameters().m_ResamplingInterpolator_Image == ResamplingInterpolator::BSpline; },
      "word" },
    { "ResamplingInterpolator_Mask", "Nearest",
      [](const Run2D& r) { return r.GetParameters().m_ResamplingInterpolator_Mask == ResamplingInterpolator::Nearest; },
      "word" },
    { "Quantization_Extent", "Image",
      [](const Run2D& r) { return r.GetParameters().m_Quantization_Extent == QuantizationExtent::Image; }, "text" },
    { "Bins_Min", "-666", [](const Run2D& r) { return r.GetParameters().m_Bins_Min == BinsMinimumUnset; },
      "-666 is unset" },
    { "Bins_Min", "-665", [](const Run2D& r) { return r.GetParameters().m_Bins_Min == -665.0f; }, "-665 stored" },
    { "Directions", "4",
      [](const Run2D& r) { return r.GetParameters().m_Directions == 4 && r.GetParameters().m_Directions_List.empty(); },
      "count" },
    { "Directions", "13", [](const Run2D& r) { return r.GetParameters().m_Directions == 13; },
      "the 3-D count is accepted in 2-D too: it changes no value" },
    { "Directions", "1x0|0x1",
      [](const Run2D& r)
      {
        // A list of directions and a count exclude each other: with a list the count stays 0, and
        // in the "4" case the list stays empty.
        return r.GetParameters().m_Directions == 0 &&
               r.GetParameters().m_Directions_List == std::vector<std::string>{ "1x0", "0x1" };
      },
      "list" },
    { "Boundary", "FluxNeumann",
      [](const Run2D& r)
      { return r.GetParameters().m_Boundary_FluxNeumann && !r.GetParameters().m_Boundary_ZeroPadding; },
      "flux" },
    { "Boundary", "ZeroPadding",
      [](const Run2D& r)
      { return r.GetParameters().m_Boundary_ZeroPadding && !r.GetParameters().m_Boundary_FluxNeumann; },
      "zero" },
    { "PatchBoundary", "None",
      [](const Run2D& r) { return r.GetParameters().m_PatchBoundary_ROI && r.GetParameters().m_PatchBoundary_None; },
      "None sets both" },
    { "PatchBoundary", "ROI",
      [](const Run2D& r) { return r.GetParameters().m_PatchBoundary_ROI && !r.GetParameters().m_PatchBoundary_None; },
      "ROI" },
    { "FullImage", "1", [](const Run2D& r) { return r.GetParameters().m_FullImage; }, "1 sets" },
    { "FullImage", "0", [](const Run2D& r) { return !r.GetParameters().m_FullImage; }, "0 leaves it off" },
    { "SliceComputation", "1", [](const Run2D& r) { return r.GetParameters().m_SliceComputation; }, "1 sets" },
    { "NaNHandling", "1", [](const Run2D& r) { return r.GetParameters().m_NaNHandling; }, "1 keeps" },
    { "NaNHandling", "0", [](const Run2D& r) { return !r.GetParameters().m_NaNHandling; }, "0 clears" },
    // Values stored parameter files hold, read as they always were.
    { "NaNHandling", "false", [](const Run2D& r) { return r.GetParameters().m_NaNHandling; }, "only 0 clears" },
    { "NaNHandling", "true", [](const Run2D& r) { return r.GetParameters().m_NaNHandling; }, "true keeps" },
    { "NaNHandling", "0.0", [](const Run2D& r) { return r.GetParameters().m_NaNHandling; }, "only the text 0 clears" },
    { "FullImage", "true", [](const Run2D& r) { return !r.GetParameters().m_FullImage; }, "only 1 sets" },
    { "PatchBoundary", "roi", [](const Run2D& r) { return !r.GetParameters().m_PatchBoundary_ROI; }, "case-sensitive" },
    { "Feret", "1.5", [](const Run2D& r) { return r.GetParameters().m_Feret; }, "integer reading 1" },
    { "Feret", "1.0", [](const Run2D& r) { return r.GetParameters().m_Feret; }, "1.0 is 1" },
    { "Feret", "2", [](const Run2D& r) { return !r.GetParameters().m_Feret; }, "2 is not 1" },
    { "Feret", "true", [](const Run2D& r) { return !r.GetParameters().m_Feret; }, "integer reading 0" },
    { "Feret", " 1", [](const Run2D& r) { return r.GetParameters().m_Feret; }, "leading blank" },
    { "Feret", "0", [](const Run2D& r) { return !r.GetParameters().m_Feret; }, "0 is off" },
    { "Quantization_Type", "FIXEDBINSIZE",
      [](const Run2D& r) { return r.GetParameters().m_Quantization_Type == QuantizationType::FixedBinSize; },
      "any letter case" },
    { "Quantization_Type", "equal",
      [](const Run2D& r) { return r.GetParameters().m_Quantization_Type == QuantizationType::Equal; }, "equal" },
    { "Quantization_Type", "FixedBinNumber",
      [](const Run2D& r) { return r.GetParameters().m_Quantization_Type == QuantizationType::FixedBinNumber; },
      "number" },
    { "ResamplingInterpolator_Image", "bicubic",
      [](const Run2D& r)
      { return r.GetParameters().m_ResamplingInterpolator_Image == ResamplingInterpolator::BSpline; },
      "bicubic is the cubic B-spline" },
    { "ResamplingInterpolator_Mask", "NEARESTLABEL",
      [](const Run2D& r)
      {
        // The word itself is matched in any letter case, but the rounding flag depends on the
        // exact spelling "Nearest" at its start. "NEARESTLABEL" therefore selects the same
        // interpolator as "NearestLabel" and yet has its mask rounded.
        return r.GetParameters().m_ResamplingInterpolator_Mask == ResamplingInterpolator::NearestLabel &&
               r.GetParameters().m_RoundResampledMask;
      },
      "label voting in any letter case; rounded unless written 'Nearest...'" },
    { "ResamplingInterpolator_Mask", "NearestLabel",
      [](const Run2D& r) { return !r.GetParameters().m_RoundResampledMask; }, "'Nearest...' is not rounded" },
    { "Weight", "5", [](const Run2D& r) { return r.GetParameters().m_Range == 0; }, "ignored" },
    { "Unknown", "5", [](const Run2D& r) { return r.GetParameters().m_Range == 0; }, "ignored" },
  };
  for (const KeyCase& c : cases)
  {
    // Built anew for each case, so a value set by one key cannot satisfy the condition of the
    // next.
    Run2D run;
    run.SetRequestedFeatures({ { "GLCM", Rows{ Row(c.name, c.value) } } }, {});
    run.SetFeatureParam(FeatureFamily::GLCM);
    EXPECT_TRUE(c.holds(run)) << c.name << " = '" << c.value << "': " << c.description;
  }
}

// The counterpart of the 2-D case above, where the same "3" is stored as 2.
TEST(FeatureParameterTable, ThreeDimensionalRunKeepsTheDimensionGiven)
{
  Run3D run;
  run.SetRequestedFeatures({ { "GLCM", Rows{ Row("Dimension", "3") } } }, {});
  run.SetFeatureParam(FeatureFamily::GLCM);
  EXPECT_EQ(run.GetParameters().m_Dimension, 3);
}

// The blanks make the text differ from "FixedBinSize", so it is an unknown word. Unlike most bad
// values in these tests, it does not stop the run: a default is taken and a notice is printed.
TEST(FeatureParameterTable, UnknownBinningTypeFallsBackToFixedBinNumberWithANotice)
{
  Run2D run;
  run.SetRequestedFeatures({ { "Generic", Rows{ Row("Quantization_Type", "Fixed Bin Size") } } }, {});
  // Capturing has to start before the read, since the notice is printed during it.
  testing::internal::CaptureStderr();
  run.SetFeatureParam(FeatureFamily::Generic);
  // An exact comparison, so the read may print this notice once and nothing else. Fetching the
  // text also ends the capture.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unsupported binning type selected; defaulting to FixedBinNumber.\n");
  EXPECT_EQ(run.GetParameters().m_Quantization_Type, QuantizationType::FixedBinNumber);
}

// A row that has a name but no Value column must be refused like unreadable text, both for a plain
// integer and for a range, and must not count as 0.
TEST(FeatureParameterTable, MissingValueColumnIsNoNumber)
{
  Run2D run;
  run.SetRequestedFeatures(
    { { "GLCM", Rows{ { { "ParamName", "Neighborhood" } } } }, { "GLRLM", Rows{ { { "ParamName", "Bins" } } } } }, {});
  EXPECT_THROW(run.SetFeatureParam(FeatureFamily::GLCM), FeatureParameterError);
  // The member keeps its initial 0 after the refusal.
  EXPECT_EQ(run.GetParameters().m_Neighborhood, 0);
  EXPECT_THROW(run.SetFeatureParam(FeatureFamily::GLRLM), FeatureParameterError);
}

// Reading the Generic rows succeeds even when a required key is absent; the gap is found by the
// separate call to CheckRequiredParameters. That call throws for a missing quantisation key but
// merely prints a notice for the resampling keys.
TEST(FeatureParameterTable, QuantisationKeysMustBeGivenUnderGeneric)
{
  struct Case
  {
    Rows generic;
    std::string missing; // empty: accepted
    // States whether the notice about the binning type must stay away. It is separate from the
    // missing key because a table can lack both keys while the exception names one.
    bool typeGiven;
  };
  // The third table has neither quantisation key and expects the extent to be named, which fixes
  // the order of the checks: extent before type.
  const std::vector<Case> cases = {
    { Rows{ Row("Quantization_Type", "FixedBinNumber") }, "Quantization_Extent", true },
    { Rows{ Row("Quantization_Extent", "ROI") }, "Quantization_Type", false },
    { Rows{ Row("Resampling", "0") }, "Quantization_Extent", false },
    { Rows{ Row("Quantization_Extent", "ROI"), Row("Quantization_Type", "Equal") }, "", true },
  };
  for (const Case& c : cases)
  {
    const std::string folder = MakeScratchDir("required");
    Run2D run;
    Prepare(run, folder);
    run.SetRequestedFeatures({ { "Generic", c.generic } }, { { FeatureFamily::Generic, true } });
    run.SetFeatureParam(FeatureFamily::Generic);
    // Started after the rows are read, so the captured text holds just what the check for required
    // keys prints.
    testing::internal::CaptureStderr();
    if (c.missing.empty())
    {
      EXPECT_NO_THROW(run.CheckRequiredParameters());
    }
    else
    {
      try
      {
        run.CheckRequiredParameters();
        // ADD_FAILURE records the failure and goes on. FAIL would return from the test, leaving
        // the capture open and the remaining cases untested.
        ADD_FAILURE() << "accepted a table without " << c.missing;
      }
      catch (const FeatureParameterError& error)
      {
        EXPECT_EQ(error.parameter(), c.missing);
        EXPECT_NE(std::string(error.what()).find("'" + c.missing + "' needs to be defined under 'Generic'."),
                  std::string::npos)
          << error.what();
        EXPECT_EQ(ReadTextFile(folder + "/subject.error"), std::string(error.what()) + "\n");
      }
    }
    const std::string notices = testing::internal::GetCapturedStderr();
    // The resampling keys are only reported; the run may go on without them.
    EXPECT_NE(notices.find("Image resampling interpolator type needs to be defined"), std::string::npos);
    // The type notice is expected even when the exception is about the extent, as with the third
    // table, so the notices have to be printed before anything is thrown.
    EXPECT_EQ(notices.find("Histogram binning type needs to be defined") != std::string::npos, !c.typeGiven);
  }
}

// Each word is refused by the reader with a FeatureParameterError that names
// the parameter, quotes the word and says which words are allowed.
template <class TReader>
void ExpectWordsRefused(TReader read, const std::string& parameter, const std::vector<std::string>& words,
                        const std::string& allowed)
{
  // Goes through all the words even after one fails, so a single run shows every word that was
  // wrongly read.
  for (const std::string& word : words)
  {
    try
    {
      read(word);
      ADD_FAILURE() << parameter << ": '" << word << "' was read";
    }
    catch (const FeatureParameterError& error)
    {
      EXPECT_EQ(error.parameter(), parameter);
      // The value must be the word exactly as given, including a leading blank such as the one in
      // " ROI".
      EXPECT_EQ(error.value(), word);
      EXPECT_NE(std::string(error.what()).find(allowed), std::string::npos) << error.what();
    }
  }
}

// The Axis words of a parameter table, in any letter case, and the words
// that name no axis, refused naming the parameter and quoting the value.
TEST(FeatureParameterNames, AxisWordsAreReadIntoTheAxisTheyName)
{
  // The empty text is not an error: it stands for an axis that was not chosen and gives Unset.
  const std::vector<std::pair<std::string, FeaturePlaneAxis>> words = {
    { "x", FeaturePlaneAxis::X },    { "X", FeaturePlaneAxis::X }, { "y", FeaturePlaneAxis::Y },
    { "Y", FeaturePlaneAxis::Y },    { "z", FeaturePlaneAxis::Z }, { "Z", FeaturePlaneAxis::Z },
    { "", FeaturePlaneAxis::Unset },
  };
  for (const auto& [word, axis] : words)
  {
    EXPECT_EQ(FeaturePlaneAxisFromText(word), axis) << "'" << word << "'";
  }
  ExpectWordsRefused(FeaturePlaneAxisFromText, "Axis", { "w", "xy", "3D", "2D", "axial", "0" }, "'x', 'y' or 'z'");
}

// The names are looked up by the position of the enumerator, so a name added to or dropped from
// one side alone shifts the entries after it. Names from the start, middle and end of the tables
// are checked to catch such a shift.
TEST(FeatureParameterNames, TablesAndEnumerationsAgree)
{
  EXPECT_STREQ(FeatureFamilyName(FeatureFamily::Generic), "Generic");
  EXPECT_STREQ(FeatureFamilyName(FeatureFamily::GLSZM), "GLSZM");
  EXPECT_STREQ(FeatureFamilyName(FeatureFamily::Lattice), "Lattice");
  EXPECT_STREQ(FeatureFamilyName(FeatureFamily::PowerSpectrum), "PowerSpectrum");
  // Indexing with the count is valid because the table has one extra entry, an end marker, after
  // the last family.
  EXPECT_STREQ(FeatureFamilyNames[FeatureFamilyCount], "FeatureMax");
  // Written as a number on purpose to be updated by hand: adding a family or a parameter fails
  // here or at the matching check below until the new count is entered.
  EXPECT_EQ(FeatureFamilyCount, 18);
  EXPECT_STREQ(FeatureParameterName(FeatureParameter::Bins_Min), "Bins_Min");
  EXPECT_STREQ(FeatureParameterName(FeatureParameter::Quantization_Extent), "Quantization_Extent");
  EXPECT_STREQ(FeatureParameterName(FeatureParameter::Feret), "Feret");
  EXPECT_STREQ(FeatureParameterNames[FeatureParameterCount], "ParamMax");
  EXPECT_EQ(FeatureParameterCount, 29);

  EXPECT_EQ(QuantizationExtentFromText("Image"), QuantizationExtent::Image);
  EXPECT_EQ(QuantizationExtentFromText("ROI"), QuantizationExtent::ROI);
  // The extent words are matched exactly, letter case and blanks included, unlike the axis words.
  ExpectWordsRefused(QuantizationExtentFromText, "Quantization_Extent", { "image", "roi", "Region", " ROI" },
                     "'ROI' or 'Image'");
  EXPECT_EQ(QuantizationExtentFromText(""), QuantizationExtent::Unset);
  // Starts as true so that finding it false proves the reader wrote to it. This reader reports an
  // unknown word through the flag and returns the default instead of throwing.
  bool recognised = true;
  EXPECT_EQ(QuantizationTypeFromText("Fixed Bin Size", recognised), QuantizationType::FixedBinNumber);
  EXPECT_FALSE(recognised);
}
} // namespace
