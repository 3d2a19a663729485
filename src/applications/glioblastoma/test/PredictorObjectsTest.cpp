/*
 * Pins down what freshly built predictor objects hold: the model file names set at construction
 * and the file their loggers write to. The first test reads public members of const objects and
 * touches no file itself. The second creates the log folders, builds the predictors and a
 * PopulationAtlases, compares their logger file names with the daily log, and then sends one line
 * through a single predictor to see it arrive.
 */
#include "EGFRvIIIIndexPredictor.h"
#include "MolecularSubtypePredictor.h"
#include "PopulationAtlases.h"
#include "PseudoProgressionEstimator.h"
#include "RecurrenceEstimator.h"
#include "ScratchHome.h"
#include "SurvivalPredictor.h"
#include "TevraGlobals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

// The predictor objects the main window holds for the whole run: the model
// file names their constructors set and the log they write to.
namespace
{
TEST(PredictorObjects, ConstructorsSetTheModelFileNames)
{
  const RecurrenceEstimator recurrence;
  EXPECT_EQ(recurrence.mModelFileNameXML, "Recurrence_SVM_Model.xml");
  EXPECT_EQ(recurrence.mModelFileNameCSV, "Recurrence_SVM_Model.csv");
  EXPECT_TRUE(recurrence.mLastErrorMessage.empty());
  EXPECT_TRUE(recurrence.mRecurrenceMapFileName.empty());

  // The training test in PseudoProgressionModelsTest.cpp looks for these same two names in the
  // model folder, so a rename here has to be made there too.
  const PseudoProgressionEstimator pseudo;
  EXPECT_EQ(pseudo.pseudoModelFileName, "PSU_SVM_Model.xml");
  EXPECT_EQ(pseudo.recurrenceModelFileName, "REC_SVM_Model.xml");

  const SurvivalPredictor survival;
  EXPECT_EQ(survival.mSixMonthModelFileName, "Survival_SVM_Model6.xml");
  EXPECT_EQ(survival.mEighteenMonthModelFileName, "Survival_SVM_Model18.xml");

  const EGFRvIIIIndexPredictor egfr;
  EXPECT_EQ(egfr.mEGFRvIIIModelFileName, "EGFRvIII_SVM_Model.xml");

  const MolecularSubtypePredictor subtype;
  EXPECT_EQ(subtype.mProneuralModelFileName, "ProneuralModelFile.xml");
  EXPECT_EQ(subtype.mNeuralModelFileName, "NeuralModelFile.xml");
  EXPECT_EQ(subtype.mClassicalModelFileName, "ClassicalModelFile.xml");
  EXPECT_EQ(subtype.mMesenchymalModelFileName, "MessenchymalModelFile.xml");
  EXPECT_TRUE(subtype.mLastErrorMessage.empty());
}

TEST(PredictorObjects, PredictorsLogToTheDailyLogAndAtlasesToTheConsole)
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
  // The results of the two mkdir calls are ignored, so folders left by an earlier test do not stop
  // this one.
  RecurrenceEstimator recurrence;
  PseudoProgressionEstimator pseudo;
  SurvivalPredictor survival;
  EGFRvIIIIndexPredictor egfr;
  MolecularSubtypePredictor subtype;
  PopulationAtlases atlases;
  EXPECT_EQ(recurrence.logger.getLoggingFileName(), dailyLogFile);
  EXPECT_EQ(pseudo.logger.getLoggingFileName(), dailyLogFile);
  EXPECT_EQ(survival.logger.getLoggingFileName(), dailyLogFile);
  EXPECT_EQ(egfr.logger.getLoggingFileName(), dailyLogFile);
  EXPECT_EQ(subtype.logger.getLoggingFileName(), dailyLogFile);
  // The check demands no particular name, just that it differs from the daily log.
  EXPECT_NE(atlases.m_Logger.getLoggingFileName(), dailyLogFile);
  // Constructing them writes no line.
  EXPECT_EQ(tevra_testing::ReadTextFile(dailyLogFile), "");
  // Equal file names do not show that a line gets there, so one is written. The search is for a
  // substring, so text around the message does not matter.
  recurrence.logger.Write("recurrence line");
  EXPECT_NE(tevra_testing::ReadTextFile(dailyLogFile).find("recurrence line"), std::string::npos);
}
} // namespace
