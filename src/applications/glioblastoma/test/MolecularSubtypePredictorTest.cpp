/*
 * Trains and applies the subtype predictor on eight synthetic subjects in a scratch folder, then
 * checks its return values, error texts and written files. The fixture prepares a data folder, the
 * subjects and empty model and output folders; training fills the model folder, and prediction
 * reads it and writes to the output folder. Expected codes are recomputed from the tables a
 * prediction wrote, so a prediction must come before them. Steps inside a test build on files left
 * by earlier steps, so their order matters.
 */
#include "MolecularSubtypePredictor.h"
#include "FileSystem.h"
#include "GlioblastomaTestImages.h"
#include "RunProgressRecord.h"
#include "ScratchHome.h"
#include "StoredModelScoring.h"
#include "SubjectFixtures.h"
#include "SubjectModelSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <sys/stat.h>

// The molecular subtype predictor: its feature columns, a training of the four
// one-against-rest models and a prediction on them, the tie rule and the
// refusals.
namespace
{
using glioblastoma_testing::SubjectMap;

using glioblastoma_testing::Fields;
using glioblastoma_testing::Lines;

// The selected scaled columns a prediction wrote, as a matrix.
itk::VariableSizeMatrix<double> ReadSelectedTable(const std::string& path)
{
  const auto lines = Lines(tevra_testing::ReadTextFile(path));
  // The first field of each line is skipped as the row's name, and the header sets the width: 9
  // lines with 4 header fields give an 8 x 3 matrix. The file needs at least a header, and no row
  // may be shorter than it, since the fields are indexed unchecked.
  const auto columns = static_cast<unsigned int>(Fields(lines[0]).size() - 1);
  itk::VariableSizeMatrix<double> matrix(static_cast<unsigned int>(lines.size() - 1), columns);
  for (unsigned int r = 0; r + 1 < lines.size(); ++r)
  {
    const auto fields = Fields(lines[r + 1]);
    for (unsigned int c = 0; c < columns; ++c)
    {
      matrix(r, c) = std::stod(fields[c + 1]);
    }
  }
  return matrix;
}

// GoogleTest builds a new fixture object and calls SetUp for each test, so files spoiled by one
// test do not reach the next.
struct MolecularFixture : ::testing::Test
{
  void SetUp() override
  {
    folder = tevra_testing::MakeScratchDir("subtype");
    // A data folder with the shipped histogram configuration and a small template.
    const std::string data = folder + "/data";
    // mkdir makes one level at a time, so the parent has to come before its survival folder.
    mkdir(data.c_str(), 0700);
    mkdir((data + "/survival").c_str(), 0700);
    tevra_testing::WriteTextFile(
      data + "/survival/Survival_HMFeatures_Configuration.csv",
      tevra_testing::ReadTextFile(tevra_testing::SourceDir() + "/data/survival/Survival_HMFeatures_Configuration.csv"));
    glioblastoma_testing::WriteRegionTemplate(data + "/survival/Template.nii.gz");
    predictor.mDataFolder = data + "/";
    // Two subjects of each subtype; the template-space label map is the label map.
    for (int s = 0; s < 8; ++s)
    {
      // Integer division pairs the subjects: s = 0 and 1 get subtype 1, s = 6 and 7 get subtype 4.
      // Ages run from 40 to 47.
      subjects.push_back(
        glioblastoma_testing::WriteSyntheticSubject(folder, "S" + std::to_string(s), s, 40 + s, 1 + s / 2));
      subjects.back()[TEVRA::ATLAS] = subjects.back()[TEVRA::SEG];
    }
    model = folder + "/model";
    output = folder + "/output";
    mkdir(model.c_str(), 0700);
    mkdir(output.c_str(), 0700);
  }

  // The codes the rule gives for the scores of the selected tables of the output folder.
  std::vector<double> ExpectedCodes()
  {
    // The order fixes the codes: index k stands for code k + 1. The spelling "Messenchymal"
    // belongs to the file names; results.csv writes "Mesenchymal".
    const char* names[] = { "Proneural", "Neural", "Messenchymal", "Classical" };
    const char* models[] = { "ProneuralModelFile.xml", "NeuralModelFile.xml", "MessenchymalModelFile.xml",
                             "ClassicalModelFile.xml" };
    std::vector<std::vector<double>> scores;
    for (int k = 0; k < 4; ++k)
    {
      scores.push_back(predictOpenCVSVM(ReadSelectedTable(output + "/SelectedFeatures_" + names[k] + ".csv"),
                                        model + "/" + models[k]));
    }
    std::vector<double> codes;
    for (std::size_t i = 0; i < scores[0].size(); ++i)
    {
      // Stays 4 when no score is strictly above the other three: 0.5, 0.5, -1, -1 gives 4,
      // although Classical scored lowest.
      double code = 4;
      for (int k = 0; k < 4; ++k)
      {
        bool highest = true;
        for (int j = 0; j < 4; ++j)
        {
          // A model is not compared with itself; a strict comparison of a score with itself would
          // rule out every model.
          highest = highest && (j == k || scores[k][i] > scores[j][i]);
        }
        if (highest)
        {
          code = k + 1;
          break;
        }
      }
      codes.push_back(code);
    }
    return codes;
  }

  MolecularSubtypePredictor predictor;
  std::string folder, model, output;
  std::vector<SubjectMap> subjects;
};

TEST(MolecularFeatures, ColumnNamesFollowTheStoredLayout)
{
  // These positions leave out the subject name that opens a line of RawFeatures.csv, so column c
  // here is field c + 1 there.
  const auto& names = MolecularSubtypePredictor::MolecularFeatureNames();
  ASSERT_EQ(names.size(), 161u);
  // Mostly the first and last columns of a block, so a column added or dropped before them shifts
  // a checked name.
  const std::vector<std::pair<std::size_t, std::string>> expected = {
    { 0, "Age" },
    { 6, "(ET+NCR)/brain size" },
    { 7, "ED/brain size" },
    { 8, "Vent_Tumor_Dist" },
    { 9, "Vent_ED_Dist" },
    { 10, "Mean_ET_T1CE" },
    { 31, "STD_ET_ADC" },
    { 32, "ET_T1CE_Bin1" },
    { 151, "NCR_ADC_Bin3" },
    { 152, "Frontal" },
    { 160, "Brain stem" },
  };
  for (const auto& [column, name] : expected)
  {
    EXPECT_EQ(names[column], name) << "column " << column;
  }
}

TEST_F(MolecularFixture, TrainThenPredictAssignsTheStrictlyHighestSubtype)
{
  // Both runs tell their progress subject by subject.
  RunProgressRecord training;
  predictor.m_ProgressObserver = training.Observer();
  ASSERT_TRUE(predictor.PrepareNewMolecularPredictionModel(folder, subjects, model)) << predictor.mLastErrorMessage;
  training.ExpectMovedForward(subjects.size());
  const auto raw = Lines(tevra_testing::ReadTextFile(model + "/RawFeatures.csv"));
  ASSERT_EQ(raw.size(), 9u);
  ASSERT_EQ(Fields(raw[0]).size(), 162u);
  // Volume shares are fractions; the location shares of the template regions add up to 100.
  const auto row = Fields(raw[1]);
  // Field 7 is column 6, "(ET+NCR)/brain size".
  EXPECT_GT(std::stod(row[7]), 0);
  EXPECT_LT(std::stod(row[7]), 1);
  double location = 0;
  // Fields 153 to 161 are columns 152 to 160, the nine regions from "Frontal" to "Brain stem".
  for (std::size_t c = 153; c <= 161; ++c)
  {
    location += std::stod(row[c]);
  }
  EXPECT_NEAR(location, 100, 1e-4);
  for (const char* name : { "Proneural", "Neural", "Messenchymal", "Classical" })
  {
    EXPECT_EQ(Lines(tevra_testing::ReadTextFile(model + "/Molecular_SelectedFeatures_" + name + ".csv")).size(), 33u)
      << name;
    EXPECT_TRUE(orvel::fileExists(model + "/SelectedFeatures_" + name + ".csv")) << name;
  }
  // One line for each of the 161 feature columns, with no header line.
  EXPECT_EQ(Lines(tevra_testing::ReadTextFile(model + "/Molecular_ZScore_Std.csv")).size(), 161u);

  RunProgressRecord prediction;
  predictor.m_ProgressObserver = prediction.Observer();
  const std::vector<double> codes =
    predictor.MolecularSubtypePredictionOnExistingModel(model, folder, subjects, output);
  ASSERT_EQ(codes.size(), 8u) << predictor.mLastErrorMessage;
  prediction.ExpectMovedForward(subjects.size());
  // The later predictions in this test must not report to a record that has already been checked.
  predictor.m_ProgressObserver = nullptr;
  EXPECT_EQ(codes, ExpectedCodes());
  const char* texts[] = { "Proneural", "Neural", "Mesenchymal", "Classical" };
  auto results = Lines(tevra_testing::ReadTextFile(output + "/results.csv"));
  ASSERT_EQ(results.size(), 9u);
  EXPECT_EQ(results[0], "Subject Name,Predicted Subtype ");
  for (std::size_t i = 0; i < 8; ++i)
  {
    EXPECT_EQ(results[i + 1], "S" + std::to_string(i) + "," + texts[static_cast<int>(codes[i]) - 1]);
  }
  // The training subjects come back as their own subtype at least for the
  // classes a linear model separates on its own samples.
  EXPECT_EQ(codes[0], 1);

  // The Neural model made a copy of the Proneural one: their scores tie, so
  // every subject the Proneural model won goes to Classical.
  for (const char* file : { "NeuralModelFile.xml", "Molecular_SelectedFeatures_Neural.csv" })
  {
    // Both the model and its column selection are copied: scores tie only when the same model sees
    // the same columns.
    const std::string from = std::string(file) == "NeuralModelFile.xml" ? "ProneuralModelFile.xml"
                                                                        : "Molecular_SelectedFeatures_Proneural.csv";
    tevra_testing::WriteTextFile(model + "/" + file, tevra_testing::ReadTextFile(model + "/" + from));
  }
  const std::vector<double> tied = predictor.MolecularSubtypePredictionOnExistingModel(model, folder, subjects, output);
  ASSERT_EQ(tied.size(), 8u);
  EXPECT_EQ(tied, ExpectedCodes());
  for (std::size_t i = 0; i < 8; ++i)
  {
    EXPECT_NE(tied[i], 1);
    EXPECT_NE(tied[i], 2);
  }
  EXPECT_EQ(tied[0], 4);

  // A missing model file: the header alone and no result.
  std::remove((model + "/ClassicalModelFile.xml").c_str());
  EXPECT_TRUE(predictor.MolecularSubtypePredictionOnExistingModel(model, folder, subjects, output).empty());
  // The previous run left nine lines here, so a single line shows that the file was rewritten.
  EXPECT_EQ(Lines(tevra_testing::ReadTextFile(output + "/results.csv")).size(), 1u);
}

TEST_F(MolecularFixture, FaultsAreReportedAndEndOnlyTheRun)
{
  // Copies the paths, not the files. Changing a path in the copy leaves the subjects intact, but
  // writing to a FEAT file changes it for both, which is why those files are restored further
  // down.
  auto spoiled = subjects;
  spoiled[2][TEVRA::ATLAS] = "";
  EXPECT_FALSE(predictor.PrepareNewMolecularPredictionModel(folder, spoiled, model));
  // A result of 0 from find means the message starts with this text; what follows the error code
  // is left open.
  EXPECT_EQ(predictor.mLastErrorMessage.find("Error in calculating the features for patient ID = S2Error code : "), 0u)
    << predictor.mLastErrorMessage;
  EXPECT_FALSE(orvel::fileExists(model + "/RawFeatures.csv"));

  spoiled = subjects;
  tevra_testing::WriteTextFile(spoiled[3][TEVRA::FEAT], "60,1\n70,2\n");
  EXPECT_FALSE(predictor.PrepareNewMolecularPredictionModel(folder, spoiled, model));
  EXPECT_NE(predictor.mLastErrorMessage.find("exactly one line"), std::string::npos) << predictor.mLastErrorMessage;
  tevra_testing::WriteTextFile(spoiled[3][TEVRA::FEAT], "43,2\n");

  // Every subject of one subtype: the other models have no positive subject to learn.
  for (auto& s : spoiled)
  {
    tevra_testing::WriteTextFile(s[TEVRA::FEAT], "50,1\n");
  }
  EXPECT_FALSE(predictor.PrepareNewMolecularPredictionModel(folder, spoiled, model));
  EXPECT_EQ(predictor.mLastErrorMessage.find("Training on the subjects failed. Error code : "), 0u)
    << predictor.mLastErrorMessage;

  // Undoes the overwritten subtypes with the fixture's own values; s = 5 gives "45,3".
  for (std::size_t s = 0; s < subjects.size(); ++s)
  {
    tevra_testing::WriteTextFile(subjects[s][TEVRA::FEAT], std::to_string(40 + s) + "," + std::to_string(1 + s / 2));
  }
  ASSERT_TRUE(predictor.PrepareNewMolecularPredictionModel(folder, subjects, model)) << predictor.mLastErrorMessage;
  const std::string selection = model + "/Molecular_SelectedFeatures_Messenchymal.csv";
  // Columns counted from 0 end at 160, so 161 lies one past the last. The rest of the model comes
  // from the successful training just above.
  tevra_testing::WriteTextFile(selection, "3.000000,\n161.000000,");
  EXPECT_TRUE(predictor.MolecularSubtypePredictionOnExistingModel(model, folder, subjects, output).empty());
  EXPECT_EQ(predictor.mLastErrorMessage.find("Error in reading the file: " + selection + ". Error code : "), 0u)
    << predictor.mLastErrorMessage;
  // No earlier prediction ran in this test, so the file can only be absent if this run stopped
  // before creating it.
  EXPECT_FALSE(orvel::fileExists(output + "/results.csv"));
}
} // namespace
