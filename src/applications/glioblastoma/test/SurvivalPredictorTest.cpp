/*
 * Trains survival models on four synthetic subjects, applies them, and checks the files, numbers
 * and messages that come out. The fixture gives each test fresh subject files plus a model and an
 * output folder. Training fills the model folder; prediction reads it and writes its tables to the
 * output folder, so a prediction test has to train first. The refusal tests damage one input at a
 * time, read the predictor's last error message straight after the call, and put the file back
 * where a later case needs it.
 */
#include "SurvivalPredictor.h"
#include "FileSizeLimit.h"
#include "FileSystem.h"
#include "GlioblastomaTestImages.h"
#include "NumberText.h"
#include "RunProgressRecord.h"
#include "ScratchHome.h"
#include "StoredModelScoring.h"
#include "SubjectFixtures.h"
#include "SubjectModelSupport.h"

#include <fstream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>

// The survival predictor: its feature columns, one subject's vector, a
// training and a prediction on the trained folder, and the refusals.
namespace
{
using glioblastoma_testing::SubjectMap;
using glioblastoma_testing::WriteSyntheticSubject;

using glioblastoma_testing::Fields;
using glioblastoma_testing::Lines;

float Mapped(float x)
{
  return (std::fabs(x) < 2 ? x : 0.0f) + (x > 1 ? 1.0f : 0.0f) - (x < -1 ? 1.0f : 0.0f);
}

struct SurvivalFixture : ::testing::Test
{
  // Runs before each test of the fixture, so files spoiled by one test do not reach the next.
  void SetUp() override
  {
    folder = tevra_testing::MakeScratchDir("survival");
    // The trailing slash is required, because file names are appended to this path directly.
    predictor.mDataFolder = tevra_testing::SourceDir() + "/data/";
    // Two short and two long survivors.
    const double months[] = { 3, 6, 18, 30 };
    for (int s = 0; s < 4; ++s)
    {
      // Subjects P000 to P003 are aged 50, 55, 60 and 65. The index in the vector equals the
      // number in the ID, which later tests rely on when they name P001.
      subjects.push_back(WriteSyntheticSubject(folder, "P00" + std::to_string(s), s, 50 + 5 * s, months[s]));
    }
    model = folder + "/model";
    output = folder + "/output";
    mkdir(model.c_str(), 0700);
    mkdir(output.c_str(), 0700);
  }

  // Returns the message held by the predictor, not a line of a log file. Read it right after the
  // run it belongs to, since another run may replace it.
  std::string LastLogLine() { return predictor.mLastErrorMessage; }

  SurvivalPredictor predictor;
  std::string folder, model, output;
  // One map of file paths per subject. Copying the vector copies the paths but not the files, so a
  // test that rewrites a file through a copy changes the original subject too.
  std::vector<SubjectMap> subjects;
};

TEST(SurvivalFeatures, ColumnNamesFollowTheStoredLayout)
{
  const auto& names = SurvivalPredictor::SurvivalFeatureNames();
  // 164 columns: 13 for age, volumes, ratios and distances, 22 for the mean and deviation of
  // eleven images, 120 histogram bins and 9 locations. Stored selection files refer to columns by
  // index, so moving a column would change what an existing model reads.
  ASSERT_EQ(names.size(), 164u);
  // Samples taken mainly at the edges of the blocks, where a shift by one would show. The same
  // name stands at 9 and 10 because that ratio really fills two columns.
  const std::vector<std::pair<std::size_t, std::string>> expected = {
    { 0, "Age" },
    { 6, "(ET+NCR)x100/brain size" },
    { 9, "NCRx100/(ET+NCR)" },
    { 10, "NCRx100/(ET+NCR)" },
    { 11, "Vent_Tumor_Dist" },
    { 12, "Vent_ED_Dist" },
    { 13, "Mean_ET_T1CE" },
    { 34, "STD_ET_ADC" },
    { 35, "ET_T1CE_Bin1" },
    { 37, "ED_T1CE_Bin1" },
    { 43, "ET_T1_Bin1" },
    { 87, "NCR_Flair_Bin7" },
    { 91, "ED_PH_Bin1" },
    { 154, "NCR_ADC_Bin3" },
    { 155, "Frontal" },
    { 163, "Brain stem" },
  };
  for (const auto& [column, name] : expected)
  {
    EXPECT_EQ(names[column], name) << "column " << column;
  }
}

TEST(PredictionTables, ATableThatCannotBeWrittenFailsThePrediction)
{
  using namespace SubjectModelSupport;
  const std::string folder = tevra_testing::MakeScratchDir("tables");
  Matrix features(2, 2);
  features(0, 0) = 1;
  features(0, 1) = 2;
  features(1, 0) = 3;
  features(1, 1) = 5;
  // Means, deviations and one selection holding column 1. The values suit the matrix above: column
  // f0 holds 1 and 3 around a mean of 2, and f1 holds 2 and 5 around 3.5.
  StoredModelParameters parameters{ { 2, 3.5 }, { 1, 1.5 }, { { 1 } } };
  const std::vector<std::string> subjects = { "A", "B" };
  const std::vector<std::string> names = { "f0", "f1" };

  const std::vector<Matrix> selected = ScaleAndSelect(features, subjects, names, parameters, { "Sel.csv" }, folder);
  ASSERT_EQ(selected.size(), 1u);
  // The selected matrix is renumbered: its column 0 is f1. For subject B this gives (5 - 3.5) /
  // 1.5 = 1.
  EXPECT_DOUBLE_EQ(selected[0](1, 0), (5 - 3.5) / 1.5);
  std::ifstream table(folder + "/Sel.csv");
  std::string header;
  std::getline(table, header);
  EXPECT_NE(header.find("f1"), std::string::npos);

  // A folder in the place of the scaled table: the write cannot happen and
  // the prediction stops naming the file instead of going on without it.
  ASSERT_EQ(::mkdir((folder + "/blocked").c_str(), 0700), 0);
  // A directory with the file's name blocks the write whatever rights the user running the test
  // has, which removing write permission would not do for root.
  ASSERT_EQ(::mkdir((folder + "/blocked/ScaledFeatures.csv").c_str(), 0700), 0);
  try
  {
    ScaleAndSelect(features, subjects, names, parameters, { "Sel.csv" }, folder + "/blocked");
    // Reached only if nothing was thrown; without it the test would pass silently. The try block
    // is used in place of EXPECT_THROW because the message is checked as well.
    ADD_FAILURE() << "no exception";
  }
  catch (const std::runtime_error& error)
  {
    EXPECT_NE(std::string(error.what()).find("ScaledFeatures.csv"), std::string::npos) << error.what();
  }
  // The failure on the scaled table must come before the selected table is written, so no later
  // table is left behind.
  EXPECT_FALSE(orvel::fileExists(folder + "/blocked/Sel.csv"));
}

TEST_F(SurvivalFixture, SubjectVectorHoldsVolumesDistancesStatisticsHistogramsAndLocation)
{
  using namespace SubjectModelSupport;
  const SubjectMap& s = subjects[2];
  // Two ways to load an image: read keeps the stored values, scan stretches them to the 0 to 255
  // range. Labels and atlas go through read because their values are codes, which rescaling would
  // destroy.
  const auto read = [&](TEVRA::ImageModalityType key) { return ReadSubjectImage(s.at(key), "test"); };
  const auto scan = [&](TEVRA::ImageModalityType key) { return RescaledTo255(read(key)); };
  const auto configuration =
    ReadHistogramConfiguration(predictor.mDataFolder + "survival/Survival_HMFeatures_Configuration.csv");
  const auto labels = read(TEVRA::SEG);
  // Eleven scans of the same type are passed by position, so the compiler cannot catch two that
  // are swapped. Keep this order when editing the call.
  const std::vector<double> v = predictor.ComputeSubjectFeatures(
    scan(TEVRA::T1Gd), scan(TEVRA::FLAIR), scan(TEVRA::T1), scan(TEVRA::T2), scan(TEVRA::RCBV), scan(TEVRA::pSR),
    scan(TEVRA::PH), scan(TEVRA::DTI_AX), scan(TEVRA::DTI_FA), scan(TEVRA::DTI_RAD), scan(TEVRA::DTI_TR), labels,
    read(TEVRA::ATLAS), nullptr, configuration);
  // One less than the number of columns, because age is not part of this vector. Value v[k]
  // therefore belongs to column k + 1: v[154] is column 155, "Frontal".
  ASSERT_EQ(v.size(), 163u);

  // Label counts straight from the map (the core is one piece above 99 voxels).
  double enhancing = 0, necrosis = 0, edema = 0, brain = 0;
  // Counts the labels independently of the predictor over the 12 x 12 x 12 volume: 4 is enhancing
  // tumour, 1 necrosis, 2 edema, and any label above 0 counts towards the brain.
  for (long z = 0; z < 12; ++z)
    for (long y = 0; y < 12; ++y)
      for (long x = 0; x < 12; ++x)
      {
        const float l = glioblastoma_testing::At(labels, { x, y, z });
        enhancing += l == 4;
        necrosis += l == 1;
        edema += l == 2;
        brain += l > 0;
      }
  ASSERT_GT(enhancing + necrosis, 99);
  EXPECT_EQ(v[0], enhancing);
  EXPECT_EQ(v[1], necrosis);
  EXPECT_EQ(v[2], edema);
  EXPECT_EQ(v[3], brain);
  EXPECT_DOUBLE_EQ(v[5], (enhancing + necrosis) * 100 / brain);
  // The ratio that stands twice in the column names also stands twice in the vector.
  EXPECT_EQ(v[9], v[8]);
  // Edema lies nearer the ventricles than the core does.
  EXPECT_LT(v[10], v[11]);
  // Each image's enhancing-tumour histogram counts every enhancing voxel once.
  const int binsPerImage[] = { 8, 13, 13, 19, 14, 17, 9, 6, 7, 7, 7 };
  // Index of the first histogram bin: column 35, "ET_T1CE_Bin1", less one for the missing age.
  std::size_t at = 34;
  const int enhancingBins[] = { 2, 2, 2, 3, 3, 4, 3, 2, 2, 2, 2 };
  for (int image = 0; image < 11; ++image)
  {
    double sum = 0;
    // Sums only the enhancing bins, which come first in an image's block, and then jumps over the
    // whole block. For image 0 that is v[34] + v[35], after which the position moves on by 8 to
    // 42.
    for (int bin = 0; bin < enhancingBins[image]; ++bin)
    {
      sum += v[at + static_cast<std::size_t>(bin)];
    }
    EXPECT_EQ(sum, enhancing) << "image " << image;
    at += static_cast<std::size_t>(binsPerImage[image]);
  }
  // The eleven blocks add up to 120 bins, and 34 + 120 = 154 is where the locations begin. A wrong
  // entry in either layout table would surface here or in the sums above.
  EXPECT_EQ(at, 154u);
  // Atlas halves: group 1 (Frontal) and group 2 (Temporal) share the core; Brain stem is 0.
  EXPECT_NEAR(v[154] + v[155], 100.0, 1e-9);
  // Both shares must be above zero; the sum of 100 alone would also hold if the whole core fell
  // into one group.
  EXPECT_GT(v[154], 0);
  EXPECT_GT(v[155], 0);
  EXPECT_EQ(v[162], 0);
}

TEST_F(SurvivalFixture, TrainThenPredictWritesTheModelFolderAndResults)
{
  // Both runs tell their progress subject by subject.
  RunProgressRecord training;
  predictor.m_ProgressObserver = training.Observer();
  ASSERT_TRUE(predictor.TrainNewSurvivalPredictionModel(folder, subjects, model)) << LastLogLine();
  training.ExpectMovedForward(subjects.size());
  for (const char* file : { "RawFeatures.csv", "ScaledFeatures.csv", "SelectedFeatures_6months.csv",
                            "SelectedFeatures_18months.csv", "Survival_SVM_Model6.xml", "Survival_SVM_Model18.xml" })
  {
    EXPECT_TRUE(orvel::fileExists(model + "/" + file)) << file;
  }
  const auto raw = Lines(tevra_testing::ReadTextFile(model + "/RawFeatures.csv"));
  ASSERT_EQ(raw.size(), 5u);
  // The subject ID followed by the 164 feature columns.
  EXPECT_EQ(Fields(raw[0]).size(), 165u);
  EXPECT_EQ(Fields(raw[0])[0], "Subject ID");
  EXPECT_EQ(Fields(raw[2])[0], "P001");
  // Row 0 is the header, so row 2 is P001, whose age is 50 + 5 * 1 = 55.
  EXPECT_EQ(Fields(raw[2])[1], "55.000000");
  const std::string means = tevra_testing::ReadTextFile(model + "/Survival_ZScore_Mean.csv");
  EXPECT_EQ(Lines(means).size(), 164u);
  // The last line ends without a newline. The tests that rebuild this file keep it that way.
  EXPECT_NE(means.back(), '\n');
  const auto six = Lines(tevra_testing::ReadTextFile(model + "/Survival_SelectedFeatures_6Months.csv"));
  ASSERT_EQ(six.size(), 33u);
  // The selected table lists the selected columns, headed by their names.
  const auto selectedHeader = Fields(Lines(tevra_testing::ReadTextFile(model + "/SelectedFeatures_6months.csv"))[0]);
  ASSERT_EQ(selectedHeader.size(), 34u);
  for (std::size_t k = 0; k < 33; ++k)
  {
    // The file stores column indices as decimal text followed by a comma; stod stops at the comma,
    // and the cast gives back the index.
    const auto column = static_cast<std::size_t>(std::stod(six[k]));
    // Field 0 of the header is the subject ID, hence the shift by one.
    EXPECT_EQ(selectedHeader[k + 1], SurvivalPredictor::SurvivalFeatureNames()[column]);
  }

  RunProgressRecord prediction;
  predictor.m_ProgressObserver = prediction.Observer();
  const std::vector<double> spi = predictor.SurvivalPredictionOnExistingModel(model, folder, subjects, output);
  ASSERT_EQ(spi.size(), 4u) << LastLogLine();
  prediction.ExpectMovedForward(subjects.size());
  // The record is finished at this point. Detaching the observer keeps the later predictions in
  // this test from reporting to it.
  predictor.m_ProgressObserver = nullptr;
  const auto results = Lines(tevra_testing::ReadTextFile(output + "/results.csv"));
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0], "SubjectName,SPI (6 months), SPI (18 months), Composite SPI");
  for (std::size_t k = 0; k < 4; ++k)
  {
    const auto fields = Fields(results[k + 1]);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], "P00" + std::to_string(k));
    const float a = static_cast<float>(std::stod(fields[1]));
    const float b = static_cast<float>(std::stod(fields[2]));
    // The scores are read back from text with a limited number of decimals, so the recomputed sum
    // can differ slightly from the returned one. The composite is compared as text on the next
    // line and must match exactly.
    EXPECT_NEAR(spi[k], Mapped(a) + Mapped(b), 2e-6);
    EXPECT_EQ(fields[3], NumberText::Fixed6(spi[k]));
  }
  // Trained and applied on the same subjects, the short survivors lean to the
  // six-month class and away from the eighteen-month one.
  EXPECT_GT(std::stod(Fields(results[1])[1]), 0);
  // Fields 1 and 2 are the scores for 6 and 18 months. Rows 1 and 4 are P000 with 3 months and
  // P003 with 30, the two extremes, so the signs must be opposite.
  EXPECT_LT(std::stod(Fields(results[1])[2]), 0);
  EXPECT_LT(std::stod(Fields(results[4])[1]), 0);
  EXPECT_GT(std::stod(Fields(results[4])[2]), 0);

  // Linear models in CSV form win over the OpenCV ones: one support vector
  // (1, 0, ..., 0) with coefficient 1 and bias 0.5 scores x0 - 0.5, x0 being
  // the first selected column.
  std::string linear = "1";
  for (int k = 1; k < 33; ++k)
  {
    linear += ",0";
  }
  tevra_testing::WriteTextFile(model + "/Survival_SVM_Model6.csv", linear + ",1,0.5\n");
  // A different coefficient and bias from the six-month model, giving 2 * x0 - 0.25, so that two
  // swapped models could not pass unnoticed.
  tevra_testing::WriteTextFile(model + "/Survival_SVM_Model18.csv", linear + ",2,0.25\n");
  const std::vector<double> linearSpi = predictor.SurvivalPredictionOnExistingModel(model, folder, subjects, output);
  ASSERT_EQ(linearSpi.size(), 4u) << LastLogLine();
  const auto selected6 = Lines(tevra_testing::ReadTextFile(output + "/SelectedFeatures_6Months.csv"));
  const auto selected18 = Lines(tevra_testing::ReadTextFile(output + "/SelectedFeatures_18Months.csv"));
  const auto linearResults = Lines(tevra_testing::ReadTextFile(output + "/results.csv"));
  for (std::size_t k = 0; k < 4; ++k)
  {
    // Field 0 is the subject ID, so field 1 is the first selected column, the only one with a
    // nonzero weight.
    const double x6 = std::stod(Fields(selected6[k + 1])[1]);
    const double x18 = std::stod(Fields(selected18[k + 1])[1]);
    const auto fields = Fields(linearResults[k + 1]);
    EXPECT_NEAR(std::stod(fields[1]), x6 - 0.5, 1e-5);
    EXPECT_NEAR(std::stod(fields[2]), 2 * x18 - 0.25, 1e-5);
    EXPECT_NEAR(linearSpi[k], Mapped(static_cast<float>(x6 - 0.5)) + Mapped(static_cast<float>(2 * x18 - 0.25)), 1e-5);
  }

  // One model of each kind is no pair: the header alone and no result.
  std::remove((model + "/Survival_SVM_Model18.csv").c_str());
  // What remains is the CSV model for 6 months and the XML model for 18, so neither kind is
  // complete.
  std::remove((model + "/Survival_SVM_Model6.xml").c_str());
  EXPECT_TRUE(predictor.SurvivalPredictionOnExistingModel(model, folder, subjects, output).empty());
  EXPECT_EQ(Lines(tevra_testing::ReadTextFile(output + "/results.csv")).size(), 1u);
}

TEST_F(SurvivalFixture, SubjectFaultsFailTheRunNamingTheSubject)
{
  struct Case
  {
    const char* what;
    // Damages one subject, either by changing a path in its map or by rewriting the file the path
    // points to.
    std::function<void(SubjectMap&)> spoil;
    const char* expected;
  };
  const std::vector<Case> cases = {
    { "empty atlas entry", [](SubjectMap& s) { s[TEVRA::ATLAS] = ""; }, "atlas label" },
    { "unreadable scan", [](SubjectMap& s) { s[TEVRA::pSR] = s[TEVRA::pSR] + ".missing"; }, "pSR" },
    { "two clinical lines", [](SubjectMap& s) { tevra_testing::WriteTextFile(s[TEVRA::FEAT], "60,10\n70,20\n"); },
      "exactly one line" },
    { "clinical line without survival", [](SubjectMap& s) { tevra_testing::WriteTextFile(s[TEVRA::FEAT], "60\n"); },
      "at least 2" },
  };
  for (const Case& c : cases)
  {
    auto spoiled = subjects;
    // Two of the cases overwrite the clinical file, which all copies of the subjects share. Its
    // text is saved here and written back at the end of the loop; otherwise the next case would
    // fail for the wrong reason.
    const auto keep = tevra_testing::ReadTextFile(spoiled[1][TEVRA::FEAT]);
    c.spoil(spoiled[1]);
    // A new folder for each case, so that finding no RawFeatures.csv says something about this run
    // alone.
    const std::string out = tevra_testing::MakeScratchDir("survival-fault");
    EXPECT_FALSE(predictor.TrainNewSurvivalPredictionModel(folder, spoiled, out)) << c.what;
    EXPECT_NE(LastLogLine().find("Error in calculating the features for patient ID = P001Error code : "),
              std::string::npos)
      << c.what << ": " << LastLogLine();
    EXPECT_NE(LastLogLine().find(c.expected), std::string::npos) << c.what << ": " << LastLogLine();
    // P000 comes before the faulty subject and is sound, yet no table with its row alone may
    // appear.
    EXPECT_FALSE(orvel::fileExists(out + "/RawFeatures.csv")) << c.what;
    tevra_testing::WriteTextFile(spoiled[1][TEVRA::FEAT], keep);
  }
}

TEST_F(SurvivalFixture, TrainingWithoutTwoClassesIsAFailure)
{
  for (auto& s : subjects)
  {
    // Twelve months lies above 6 and below 18, so all four subjects fall on the same side for both
    // models, and neither has two classes to separate.
    tevra_testing::WriteTextFile(s[TEVRA::FEAT], "50,12\n");
  }
  EXPECT_FALSE(predictor.TrainNewSurvivalPredictionModel(folder, subjects, model));
  EXPECT_NE(LastLogLine().find("Training on the given subjects failed. Error code : "), std::string::npos)
    << LastLogLine();
  EXPECT_FALSE(orvel::fileExists(model + "/Survival_SVM_Model6.xml"));
}

TEST_F(SurvivalFixture, StoredFilesOutOfShapeAreRefused)
{
  ASSERT_TRUE(predictor.TrainNewSurvivalPredictionModel(folder, subjects, model)) << LastLogLine();
  struct Case
  {
    const char* file;
    const char* content;
  };
  // The ways a stored file can be out of shape: index 164 is one past the last column, since they
  // run from 0 to 163; -1 is below the range; 2.5 is not a whole number; two means stand where 164
  // are needed; and two deviations share one line.
  const std::vector<Case> cases = {
    { "Survival_SelectedFeatures_6Months.csv", "12.000000,\n164.000000," },
    { "Survival_SelectedFeatures_18Months.csv", "-1.000000," },
    { "Survival_SelectedFeatures_18Months.csv", "2.500000," },
    { "Survival_ZScore_Mean.csv", "1.000000,\n2.000000," },
    { "Survival_ZScore_Std.csv", "1.000000,2.000000," },
  };
  for (const Case& c : cases)
  {
    const std::string path = model + "/" + c.file;
    const std::string keep = tevra_testing::ReadTextFile(path);
    tevra_testing::WriteTextFile(path, c.content);
    EXPECT_TRUE(predictor.SurvivalPredictionOnExistingModel(model, folder, subjects, output).empty()) << c.content;
    // A result of 0 means the message begins with this text, including the full path of the
    // damaged file.
    EXPECT_EQ(LastLogLine().find("Error in reading the file: " + path + ". Error code : "), 0u) << LastLogLine();
    tevra_testing::WriteTextFile(path, keep);
  }
  // No prediction in this test succeeded, so a results file here would mean that a refused run had
  // still written output.
  EXPECT_FALSE(orvel::fileExists(output + "/results.csv"));
  // A missing selection file is reported the same way.
  std::remove((model + "/Survival_SelectedFeatures_18Months.csv").c_str());
  EXPECT_TRUE(predictor.SurvivalPredictionOnExistingModel(model, folder, subjects, output).empty());
  EXPECT_NE(LastLogLine().find("Survival_SelectedFeatures_18Months.csv. Error code : "), std::string::npos);
}

// A disk that fills during a training, at every level up to the largest
// file: the training fails naming the file, and what it leaves in the
// folder is whole (as an unhindered training writes it) or absent, never
// empty, cut or a staging file.
TEST_F(SurvivalFixture, ATrainingOnAFullDiskFailsAndLeavesNoCutFile)
{
  // The unhindered run supplies the reference: its files are kept by name and compared byte for
  // byte with what the hindered runs leave.
  ASSERT_TRUE(predictor.TrainNewSurvivalPredictionModel(folder, subjects, model)) << LastLogLine();
  std::map<std::string, std::string> whole;
  std::size_t largest = 0;
  for (const std::string& path : orvel::filesInDirectory(model, true))
  {
    whole[path.substr(model.size() + 1)] = tevra_testing::ReadTextFile(path);
    largest = std::max(largest, whole.rbegin()->second.size());
  }
  // Ten files: the raw and scaled tables, two selected tables, two models, means, deviations and
  // two selection lists.
  ASSERT_EQ(whole.size(), 10u);
  // The limits go from nothing at all to one byte short of the largest file. At the last one the
  // other files may fit, but the largest cannot, so training still has to fail.
  for (const rlim_t limit : { rlim_t(0), rlim_t(1), rlim_t(1000), rlim_t(4096), rlim_t(largest / 2),
                              rlim_t(largest - 1) })
  {
    SCOPED_TRACE(limit);
    const std::string full = tevra_testing::MakeScratchDir("fullmodel");
    bool trained = true;
    {
      // The limit lasts as long as this object. The inner block ends it before the checks, which
      // read files and may print messages of their own.
      const tevra_testing::FileSizeLimit disk(limit);
      trained = predictor.TrainNewSurvivalPredictionModel(folder, subjects, full);
    }
    EXPECT_FALSE(trained);
    EXPECT_NE(LastLogLine().find("could not be written"), std::string::npos) << LastLogLine();
    for (const std::string& path : orvel::filesInDirectory(full, true))
    {
      const std::string name = path.substr(full.size() + 1);
      // A leftover staging file has a name the reference does not know and is caught here. The
      // check must come before whole[name], which would add an empty entry for an unknown name.
      ASSERT_EQ(whole.count(name), 1u) << name;
      EXPECT_EQ(tevra_testing::ReadTextFile(path), whole[name]) << name;
    }
  }
  // The model saved on its own: a save the disk cuts is refused and leaves
  // no model file.
  SubjectModelSupport::Matrix training(6, 3);
  // Two feature columns and the class in the last one, -1 for three rows and 1 for three. Both
  // classes are present, so the exception below cannot come from missing classes.
  for (unsigned int row = 0; row < 6; ++row)
  {
    training(row, 0) = row;
    training(row, 1) = row * 0.5 - 1;
    training(row, 2) = row < 3 ? -1 : 1;
  }
  const std::string alone = model + "/Alone.xml";
  {
    const tevra_testing::FileSizeLimit disk(100);
    EXPECT_THROW(SubjectModelSupport::TrainLinearModel(training, alone), std::runtime_error);
  }
  EXPECT_FALSE(orvel::fileExists(alone));
}

// Stored statistics that are empty, cut by a write that did not finish or
// hold a value no training gives, and a model that holds one, are refused
// naming the file and the value; nothing is predicted.
TEST_F(SurvivalFixture, DamagedStoredModelsAreRefusedNamingTheFileAndTheValue)
{
  ASSERT_TRUE(predictor.TrainNewSurvivalPredictionModel(folder, subjects, model)) << LastLogLine();
  const std::string meanFile = model + "/Survival_ZScore_Mean.csv";
  const std::string deviationFile = model + "/Survival_ZScore_Std.csv";
  const std::string modelFile = model + "/Survival_SVM_Model6.xml";
  // First column selected by the six-month model. Damaging this mean, and not an arbitrary one,
  // guarantees that the prediction would use it.
  const std::size_t used =
    static_cast<std::size_t>(std::stod(Lines(tevra_testing::ReadTextFile(model + "/Survival_SelectedFeatures_6Months.csv"))[0]));
  // The text with its line (0-based) replaced.
  const auto withLine = [](const std::string& text, std::size_t line, const std::string& value)
  {
    // Replaces one line and joins the rest without a newline at the end, as the stored means have
    // none. An index past the end throws instead of returning the text undamaged.
    std::vector<std::string> lines = Lines(text);
    lines.at(line) = value;
    std::string joined;
    for (std::size_t k = 0; k < lines.size(); ++k)
    {
      joined += (k > 0 ? "\n" : "") + lines[k];
    }
    return joined;
  };
  struct Case
  {
    const char* name;
    std::string file;
    std::function<std::string(const std::string&)> damage;
    // Fragments that must all occur in the message: the file, and the line or value at fault where
    // there is one.
    std::vector<std::string> said;
  };
  // 1e308 still fits in a double, so it parses without error and has to be refused for its size.
  // Line numbers in messages start at 1 while withLine counts from 0, hence used + 1. The cut
  // takes the last four characters: a final "1.000000," would become "1.000", still a number on a
  // complete count of lines, so only the broken ending gives it away.
  const std::vector<Case> cases = {
    { "empty means", meanFile, [](const std::string&) { return std::string(); }, { meanFile, "no value" } },
    { "cut means", meanFile, [](const std::string& text) { return text.substr(0, text.size() - 4); },
      { meanFile, "is cut" } },
    { "mean 1e308", meanFile, [&](const std::string& text) { return withLine(text, used, "1e308,"); },
      { meanFile + "', line " + std::to_string(used + 1), "1e+308" } },
    { "mean -1e308", meanFile, [&](const std::string& text) { return withLine(text, 0, "-1e308,"); },
      { meanFile + "', line 1", "-1e+308" } },
    { "negative deviation", deviationFile, [&](const std::string& text) { return withLine(text, 3, "-2.5,"); },
      { deviationFile + "', line 4", "-2.5" } },
    { "support vector 1e308", modelFile,
      [](const std::string& text)
      {
        // Finds the first number after the opening tag, whose own name holds neither digit nor
        // minus sign. The huge value is put in front of that number and does not replace it.
        const std::size_t at = text.find_first_of("-0123456789", text.find("<support_vectors>"));
        return text.substr(0, at) + "1e308 " + text.substr(at);
      },
      { modelFile, "support_vectors" } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string keep = tevra_testing::ReadTextFile(c.file);
    tevra_testing::WriteTextFile(c.file, c.damage(keep));
    std::remove((output + "/results.csv").c_str());
    EXPECT_TRUE(predictor.SurvivalPredictionOnExistingModel(model, folder, subjects, output).empty());
    for (const std::string& part : c.said)
    {
      EXPECT_NE(LastLogLine().find(part), std::string::npos) << LastLogLine();
    }
    tevra_testing::WriteTextFile(c.file, keep);
  }
  // With every file restored the same model predicts again, so the refusals came from the damage
  // and left nothing behind in the model folder.
  EXPECT_EQ(predictor.SurvivalPredictionOnExistingModel(model, folder, subjects, output).size(), 4u)
    << LastLogLine();
}

TEST_F(SurvivalFixture, MissingConfigurationIsReported)
{
  // Points the data folder at the scratch directory, which has no histogram configuration. The
  // message names a fixed relative directory and not the folder set here.
  predictor.mDataFolder = folder + "/";
  EXPECT_FALSE(predictor.TrainNewSurvivalPredictionModel(folder, subjects, model));
  EXPECT_EQ(LastLogLine().find("Cannot find the file 'Survival_HMFeatures_Configuration.csv' in the ../data/survival "
                               "directory. Error code : "),
            0u);
}
} // namespace
