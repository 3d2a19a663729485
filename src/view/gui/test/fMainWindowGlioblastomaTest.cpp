// The folder-based glioblastoma applications as the dialogs reach them: each
// dialog's signal runs the main window's slot, whose checks answer in the
// "Error" box and open the application's help page.
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "fHelpDialog.h"
#include "fMainWindow.h"

#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
class GlioblastomaApplications : public ::testing::Test
{
protected:
  GlioblastomaApplications() : access(window) {}
  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  fMainWindow window;
  MainWindowTestAccess access;
};

TEST_F(GlioblastomaApplications, EGFRvIIIDialogSignalsReachTheChecks)
{
  ScriptedUserInteraction script;
  const std::string empty = tevra_testing::MakeScratchDir("input");
  const std::string output = tevra_testing::MakeScratchDir("output");

  emit access.egfrvIIIDialog().EGFRvIIIPredictionOnExistingModel("", empty, output);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_EQ(script.Messages()[0].text, "Please provide path of a directory having SVM model");
  EXPECT_TRUE(access.helpDialog()->isVisible());
  access.helpDialog()->close();

  script.ClearRecords();
  emit access.egfrvIIIDialog().PrepareNewEGFRvIIIPredictionModel(empty, output);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "No patient inside the given input directory has required scans");
  EXPECT_TRUE(script.Results().empty());
  access.helpDialog()->close();
}
TEST_F(GlioblastomaApplications, PerfusionPCADialogSignalsReachTheRuns)
{
  ScriptedUserInteraction script;
  QString input = QString::fromStdString(tevra_testing::MakeScratchDir("input"));
  QString output = QString::fromStdString(tevra_testing::MakeScratchDir("output"));
  QString model = output, count = "2", variance;

  emit access.pcaDialog().TrainNewPCAModel(input, output, count, variance);
  emit access.pcaDialog().ExistingModelBasedPCAEstimate(input, output, model, count, variance);
  ASSERT_EQ(script.Messages().size(), 2u);
  for (const MessageRequest& message : script.Messages())
  {
    EXPECT_EQ(message.title, "Error");
    EXPECT_EQ(message.text,
              "The specified directory does not have any subject with all the required imaging sequences.");
  }
}
} // namespace
