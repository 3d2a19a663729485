// The journey the feature extraction's help page promises: the horizontal
// table the feature extraction writes (a header row of names, a SubjectID
// column, one row per subject) and a labels file of 0 and 1 go through the
// Training Module of the Applications menu to a model, which then predicts
// the classes of the subjects.
#include "FeatureExtraction.h"
#include "MainWindowTestAccess.h"
#include "ParamFileReader.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "fMainWindow.h"
#include "fTrainingSimulator.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <gtest/gtest.h>
#include <itkImage.h>

#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace
{
using Image = itk::Image<float, 3>;
using tevra_testing::ReadTextFile;
using tevra_testing::WriteTextFile;

// A subject's T1 (16 x 16 x 8, noise around 300) and its mask: label 1 on a
// 6 x 6 x 4 block whose intensities lie around 100, or 160 for the class 1
// subjects, with the subject's own noise.
std::pair<Image::Pointer, Image::Pointer> Subject(int classOfSubject, unsigned int seed)
{
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 12.0f);
  auto image = Image::New();
  auto mask = Image::New();
  Image::RegionType region;
  region.SetSize({ { 16, 16, 8 } });
  for (const Image::Pointer& made : { image, mask })
  {
    made->SetRegions(region);
    made->Allocate();
  }
  for (itk::IndexValueType z = 0; z < 8; ++z)
    for (itk::IndexValueType y = 0; y < 16; ++y)
      for (itk::IndexValueType x = 0; x < 16; ++x)
      {
        const bool inside = x >= 5 && x < 11 && y >= 5 && y < 11 && z >= 2 && z < 6;
        const float centre = inside ? (classOfSubject == 1 ? 160.0f : 100.0f) : 300.0f;
        image->SetPixel({ { x, y, z } }, centre + noise(random));
        mask->SetPixel({ { x, y, z } }, inside ? 1.0f : 0.0f);
      }
  return { image, mask };
}

// The first line of a file, split at the commas.
std::vector<std::string> HeaderOf(const std::string& path)
{
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  std::vector<std::string> cells;
  std::istringstream stream(line);
  std::string cell;
  while (std::getline(stream, cell, ','))
  {
    cells.push_back(cell);
  }
  return cells;
}

template <class Widget>
Widget* Named(QDialog& dialog, const char* name)
{
  Widget* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

TEST(FeatureTableTraining, TheFeatureExtractionsTableTrainsAModelThroughTheTrainingModule)
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
  const std::string folder = tevra_testing::MakeScratchDir("TABLETRAINING");
  // The intensity family, as a preset file gives it.
  WriteTextFile(folder + "/preset.csv", "Family,ParamName,Type,Range,Default,Comments\n"
                                        "Generic,Quantization_Extent,String,,ROI,\n"
                                        ",Quantization_Type,String,,FixedBinNumber,\n"
                                        ",Resampling,Real,,0,\n"
                                        ",ResamplingInterpolator_Image,String,,Linear,\n"
                                        ",ResamplingInterpolator_Mask,String,,Nearest,\n"
                                        "Intensity,Weight,Int,,1,\n");
  const auto table = ParamFileReader(folder + "/preset.csv").table();
  std::map<FeatureFamily, bool> enabled;
  for (const auto& entry : table)
  {
    FeatureFamily family = FeatureFamily::FeatureMax;
    if (FeatureFamilyNamed(entry.first, family))
    {
      enabled[family] = true;
    }
  }

  // Twelve subjects, alternately of class 0 and 1, into one horizontal table.
  const std::string features = folder + "/features.csv";
  std::string labels;
  std::vector<int> classes;
  for (int subject = 0; subject < 12; ++subject)
  {
    classes.push_back(subject % 2);
    const auto [image, mask] = Subject(classes.back(), 17u + static_cast<unsigned int>(subject));
    FeatureExtraction<Image> extraction;
    extraction.SetSubjectID("Patient" + std::to_string(subject + 1));
    extraction.SetInputImages({ image }, { "T1" });
    extraction.m_mask = mask;
    extraction.m_verticallyConcatenated = false;
    extraction.SetLogFile(folder + "/extraction.log");
    extraction.SetRequestedFeatures(table, enabled);
    extraction.SetSelectedRois("1", "Tumour");
    extraction.SetOutputFilename(features);
    testing::internal::CaptureStdout();
    extraction.Update();
    testing::internal::GetCapturedStdout();
    labels += std::to_string(classes.back()) + "\n";
  }
  WriteTextFile(folder + "/labels.csv", labels);
  const std::vector<std::string> header = HeaderOf(features);
  ASSERT_GT(header.size(), 3u);
  ASSERT_EQ(header.front(), "SubjectID");

  // The Training Module of the Applications menu: training, a linear SVM and
  // the effect-size selection, the files typed as a user types them.
  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access(window);
  const std::string model = folder + "/model";
  ::mkdir(model.c_str(), 0700);
  bool succeeded = false;
  std::string message;
  script.QueueDialogAnswer(
    [&](QDialog& dialog)
    {
      Named<QLineEdit>(dialog, "inputFeaturesName")->setText(QString::fromStdString(features));
      Named<QLineEdit>(dialog, "inputTargetName")->setText(QString::fromStdString(folder + "/labels.csv"));
      Named<QLineEdit>(dialog, "outputDirectoryName")->setText(QString::fromStdString(model));
      Named<QAbstractButton>(dialog, "trainingRadioButton")->click();
      Named<QAbstractButton>(dialog, "svmLinearRadioButton")->click();
      Named<QAbstractButton>(dialog, "effectSizeSelectionRadioButton")->click();
      Named<QAbstractButton>(dialog, "resubstitutionRadioButton")->click();
      script.QueueQuestionAnswer({ QMessageBox::Ok, false });
      testing::internal::CaptureStdout();
      Named<QAbstractButton>(dialog, "confirm")->click();
      message = testing::internal::GetCapturedStdout();
      auto* const simulator = dynamic_cast<fTrainingSimulator*>(&dialog);
      EXPECT_NE(simulator, nullptr);
      succeeded = simulator != nullptr && simulator->LastRunSucceeded();
      return int(QDialog::Accepted);
    });
  QAction* entry = nullptr;
  for (QAction* action : access.applicationsMenu()->actions())
  {
    entry = action->text() == "  Training Module" ? action : entry;
  }
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  ASSERT_TRUE(succeeded);
  EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("|").toStdString() << message;
  // The result says how the labels were read.
  ASSERT_EQ(script.Results().size(), 1u) << message;
  EXPECT_NE(script.Results()[0].text.toStdString().find("holds the labels 0 and 1: 0 is taken as the class -1 and 1 "
                                                        "as the class 1"),
            std::string::npos)
    << script.Results()[0].text.toStdString();

  // The model, and the names of the features it selected, from the table's
  // header row (its columns after SubjectID).
  EXPECT_TRUE(std::ifstream(model + "/OpenCV_SVM_Model.xml").good());
  std::ifstream names(model + "/selected-feature-names.csv");
  std::string line;
  int selected = 0;
  while (std::getline(names, line))
  {
    const std::size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    const std::size_t column = std::stoul(line.substr(0, comma));
    ASSERT_LT(column + 1, header.size()) << line;
    EXPECT_EQ(line.substr(comma + 1), header[column + 1]);
    ++selected;
  }
  EXPECT_GT(selected, 0);

  // Testing the same table on the model: the subjects' classes come back
  // (the intensity means of the two classes lie five deviations apart).
  const std::string predictions = folder + "/predictions";
  ::mkdir(predictions.c_str(), 0700);
  script.QueueDialogAnswer(
    [&](QDialog& dialog)
    {
      Named<QAbstractButton>(dialog, "testingRadioButton")->click();
      Named<QLineEdit>(dialog, "inputFeaturesName")->setText(QString::fromStdString(features));
      Named<QLineEdit>(dialog, "inputTargetName")->setText(QString::fromStdString(folder + "/labels.csv"));
      Named<QLineEdit>(dialog, "outputDirectoryName")->setText(QString::fromStdString(predictions));
      Named<QLineEdit>(dialog, "mSplitModelDirectory")->setText(QString::fromStdString(model));
      Named<QAbstractButton>(dialog, "validateCheckBox")->setChecked(true);
      script.QueueQuestionAnswer({ QMessageBox::Ok, false });
      testing::internal::CaptureStdout();
      Named<QAbstractButton>(dialog, "confirm")->click();
      message = testing::internal::GetCapturedStdout();
      return int(QDialog::Accepted);
    });
  entry->trigger();
  EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("|").toStdString() << message;
  std::istringstream predicted(ReadTextFile(predictions + "/predicted-labels.csv"));
  std::vector<int> classesBack;
  std::string value;
  while (std::getline(predicted, value, ','))
  {
    if (value.find_first_not_of(" \n") != std::string::npos)
    {
      classesBack.push_back(std::stoi(value) == 1 ? 1 : 0);
    }
  }
  EXPECT_EQ(classesBack, classes);
}
} // namespace
