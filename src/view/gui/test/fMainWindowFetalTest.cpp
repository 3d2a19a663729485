// The fetal ventriculomegaly application as a user reaches it: the menu entry
// shows the dialog, its Segment and Predict buttons and its training mode run
// the main window's steps on the loaded image and the drawing.
#include "FetalBrain.h"
#include "FetalTestImages.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "Processes.h"
#include "QtUserInteraction.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"
#include "fMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <itkImageRegionConstIteratorWithIndex.h>
#include <opencv2/core.hpp>
#include <vtkImageData.h>

#include <sys/stat.h>

namespace
{
using FetalTestImages::ImageType;

void makeUserFolders()
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
}

class FetalApplication : public ::testing::Test
{
protected:
  FetalApplication() : access(window) {}

  void SetUp() override
  {
    makeUserFolders();
    folder = tevra_testing::MakeScratchDir("fetal");
    window.resize(1400, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Applications > Fetal Ventriculomegaly.
  fFetalBrain* OpenDialog()
  {
    for (QAction* action : access.applicationsMenu()->actions())
    {
      if (action->text() == "  Fetal Ventriculomegaly")
      {
        action->trigger();
      }
    }
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
      if (auto* dialog = qobject_cast<fFetalBrain*>(widget))
      {
        return dialog;
      }
    }
    return nullptr;
  }

  template <class Widget>
  Widget* Child(fFetalBrain* dialog, const char* name)
  {
    auto* widget = dialog->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // A fetal MR volume: tissue 10, ventricles (6 x 6 x 4 voxels) and a small
  // subarachnoid blob (3 x 3 x 2) of 200, and outside the head (x and y from
  // 50 on) 0; loaded as the first image.
  void LoadScan()
  {
    const ImageType::Pointer image = FetalTestImages::MakeImage(64, 64, 12, 10.0f);
    FetalTestImages::FillBox(image, 50, 63, 50, 63, 0, 11, 0.0f);
    FetalTestImages::FillBox(image, 20, 25, 20, 25, 4, 7, 200.0f);
    FetalTestImages::FillBox(image, 40, 42, 40, 42, 5, 6, 200.0f);
    const std::string file = folder + "/fetus.nii.gz";
    ASSERT_TRUE(WriteImageFile(image, file));
    window.LoadImageFile(file, 0, true);
    ASSERT_EQ(access.slicerManagers().size(), 1u);
  }

  float& MaskAt(int x, int y, int z) { return *static_cast<float*>(access.mask()->GetScalarPointer(x, y, z)); }

  // The region over almost the whole slice 6 and lines 2 and 4 of 10 and 14
  // voxels, 3 of 40 voxels and 5 of 5 voxels inside it.
  void DrawRegionAndLines()
  {
    for (int y = 2; y < 62; ++y)
      for (int x = 2; x < 62; ++x)
      {
        MaskAt(x, y, 6) = 1.0f;
      }
    for (int x = 0; x <= 10; ++x)
      MaskAt(5 + x, 5, 6) = 2.0f;
    for (int x = 0; x <= 40; ++x)
      MaskAt(5 + x, 8, 6) = 3.0f;
    for (int x = 0; x <= 14; ++x)
      MaskAt(5 + x, 11, 6) = 4.0f;
    for (int x = 0; x <= 5; ++x)
      MaskAt(5 + x, 14, 6) = 5.0f;
    access.mask()->Modified();
  }

  int CountMask(float value)
  {
    const float* voxels = static_cast<float*>(access.mask()->GetScalarPointer());
    return static_cast<int>(std::count(voxels, voxels + access.mask()->GetNumberOfPoints(), value));
  }

  fMainWindow window;
  MainWindowTestAccess access{ window };
  ScriptedUserInteraction script;
  std::string folder;
};
} // namespace

TEST_F(FetalApplication, MenuEntryShowsTheDialogWithoutBlockingTheWindow)
{
  fFetalBrain* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(script.Messages().empty());
  dialog->close();
}

TEST_F(FetalApplication, SegmentReplacesTheDrawingByVentriclesAndPredictScoresTheCorrectedLabels)
{
  LoadScan();
  DrawRegionAndLines();
  fFetalBrain* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  Child<QRadioButton>(dialog, "existingClassification")->click();

  // Predict before any segmentation is refused.
  Child<QPushButton>(dialog, "Predict")->setEnabled(true);
  Child<QPushButton>(dialog, "Predict")->click();
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_TRUE(script.MessageTexts()[0].contains("segmentation")) << script.MessageTexts()[0].toStdString();
  script.ClearRecords();

  Child<QPushButton>(dialog, "Segment")->click();
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  EXPECT_EQ(CountMask(1.0f), 144);
  EXPECT_EQ(CountMask(2.0f), 18);
  EXPECT_EQ(CountMask(0.0f), access.mask()->GetNumberOfPoints() - 162);
  EXPECT_FLOAT_EQ(MaskAt(22, 22, 4), 1.0f);
  EXPECT_FLOAT_EQ(MaskAt(41, 41, 5), 2.0f);
  const ImageType::Pointer written = ReadImage<ImageType>(window.TemporaryFolder() + "/ventri.nii");
  ASSERT_TRUE(written);
  EXPECT_FLOAT_EQ(written->GetPixel({ { 22, 22, 4 } }), 1.0f);
  EXPECT_FLOAT_EQ(written->GetPixel({ { 41, 41, 5 } }), 2.0f);
  EXPECT_FLOAT_EQ(access.fetalFeatures().at("FOHR"), 0.3f);
  EXPECT_FLOAT_EQ(access.fetalFeatures().at("Mean_AD"), 5.0f);
  EXPECT_EQ(access.fetalSlice(), 6);

  // Without a model the prediction says so.
  access.fetalModelFile() = folder + "/none/FetalModel.xml";
  Child<QPushButton>(dialog, "Predict")->click();
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_TRUE(script.MessageTexts()[0].contains("FetalModel.xml")) << script.MessageTexts()[0].toStdString();
  EXPECT_TRUE(script.Results().empty());
  script.ClearRecords();

  // Training mode: a folder of subjects gives a model.
  const std::string training = tevra_testing::MakeScratchDir("training");
  const std::string output = tevra_testing::MakeScratchDir("model");
  std::string groundTruth = "subject,class\n";
  const struct
  {
    const char* name;
    int lateral, atrium, halfWidth, enlarged;
  } subjects[] = { { "n1", 8, 6, 2, 0 }, { "n2", 9, 7, 3, 0 }, { "e1", 16, 14, 6, 1 }, { "e2", 17, 15, 7, 1 } };
  for (const auto& s : subjects)
  {
    FetalTestImages::WriteSubject(training, s.name, s.lateral, s.atrium, s.halfWidth);
    groundTruth += std::string(s.name) + "," + std::to_string(s.enlarged) + "\n";
  }
  tevra_testing::WriteTextFile(training + "/gt.csv", groundTruth);
  Child<QRadioButton>(dialog, "createModel")->click();
  Child<QLineEdit>(dialog, "DirectoryName")->setText(QString::fromStdString(training));
  // The run's temporary folder (typed, or a folder inside it) is refused:
  // it is removed when the program closes, with the model in it.
  const std::string temporary = versionFolder + "tmp_" + orvel::getCurrentProcessID();
  for (const std::string& refused : { temporary, temporary + "/model", versionFolder + "tmp_1/" })
  {
    SCOPED_TRACE(refused);
    Child<QLineEdit>(dialog, "outputDirectoryName")->setText(QString::fromStdString(refused));
    Child<QPushButton>(dialog, "confirm")->click();
    ASSERT_EQ(script.MessageTexts().size(), 1);
    EXPECT_TRUE(script.MessageTexts()[0].contains("removed when Tevra closes")) << script.MessageTexts()[0].toStdString();
    EXPECT_TRUE(script.MessageTexts()[0].contains(QString::fromStdString(refused)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(refused + "/FetalModel.xml")));
    script.ClearRecords();
  }
  Child<QLineEdit>(dialog, "outputDirectoryName")->setText(QString::fromStdString(output));
  Child<QPushButton>(dialog, "confirm")->click();
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_TRUE(QFile::exists(QString::fromStdString(output + "/FetalModel.xml")));
  // Training leaves the subject's line measurements alone.
  EXPECT_FLOAT_EQ(access.fetalFeatures().at("FOHR"), 0.3f);

  // The user removes one ventricle voxel before asking for the prediction.
  MaskAt(20, 20, 4) = 0.0f;
  access.mask()->Modified();
  access.fetalModelFile() = output + "/FetalModel.xml";
  Child<QRadioButton>(dialog, "existingClassification")->click();
  Child<QPushButton>(dialog, "Predict")->setEnabled(true);
  Child<QPushButton>(dialog, "Predict")->click();
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].title, "Output Results");
  // The box gives the model's decision value, computed here from the model
  // file (w.x - rho on the features times the training's scale factor), and
  // the class that value stands for in words beside it; its legend gives
  // the scale the value is on, not thresholds in millimetres.
  const QString text = script.Results()[0].text;
  const cv::FileStorage model(output + "/FetalModel.xml", cv::FileStorage::READ);
  std::vector<float> weights;
  model["opencv_ml_svm"]["support_vectors"][0] >> weights;
  const double rho = static_cast<double>(model["opencv_ml_svm"]["decision_functions"][0]["rho"]);
  const double scale = static_cast<double>(model["tevra_feature_scale"]);
  const cv::Mat row = FetalBrain::FeatureRow(access.fetalFeatures());
  ASSERT_EQ(weights.size(), static_cast<std::size_t>(row.cols));
  double decision = -rho;
  for (int c = 0; c < row.cols; ++c)
  {
    decision += static_cast<double>(weights[static_cast<std::size_t>(c)]) * (row.at<float>(0, c) * scale);
  }
  const QString firstLine = text.section('\n', 0, 0);
  ASSERT_TRUE(firstLine.startsWith("Prediction Result: ")) << text.toStdString();
  EXPECT_NEAR(firstLine.section(' ', 2, 2).toDouble(), decision, 1e-5) << text.toStdString();
  EXPECT_TRUE(firstLine.endsWith(decision > 0 ? " = normal ventricles (class 0)"
                                              : " = ventriculomegaly (enlarged ventricles) (class 1)"))
    << text.toStdString();
  EXPECT_TRUE(text.contains("above 0 = normal ventricles (class 0)")) << text.toStdString();
  EXPECT_TRUE(text.contains("0 or below = ventriculomegaly (enlarged ventricles) (class 1)")) << text.toStdString();
  EXPECT_FALSE(text.contains("Shunting required")) << text.toStdString();
  EXPECT_FLOAT_EQ(access.fetalFeatures().at("VentVolume"), 143.0f);
  EXPECT_FLOAT_EQ(access.fetalFeatures().at("SasVolume"), 18.0f);
  EXPECT_EQ(access.fetalFeatures().size(), 18u);
  const ImageType::Pointer corrected = ReadImage<ImageType>(window.TemporaryFolder() + "/corrected_ventri.nii");
  ASSERT_TRUE(corrected);
  EXPECT_FLOAT_EQ(corrected->GetPixel({ { 20, 20, 4 } }), 0.0f);

  // The box a user sees: shown by the program's own handler, its text read
  // from the widget.
  {
    QtUserInteraction real;
    ScopedUserInteraction use(real);
    const QWidgetList before = QApplication::topLevelWidgets();
    Child<QPushButton>(dialog, "Predict")->click();
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
      if (!before.contains(widget) && qobject_cast<QMessageBox*>(widget) != nullptr)
      {
        box = qobject_cast<QMessageBox*>(widget);
      }
    }
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Output Results");
    EXPECT_EQ(box->text(), text);
    box->close();
    box->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  dialog->close();
}

TEST_F(FetalApplication, StepsWithoutTheirInputsShowTheErrorBox)
{
  fFetalBrain* dialog = OpenDialog();
  ASSERT_NE(dialog, nullptr);
  // No image loaded.
  Child<QRadioButton>(dialog, "existingClassification")->click();
  Child<QPushButton>(dialog, "Segment")->click();
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_EQ(script.MessageTexts()[0], "Please provide an Image and mask");
  EXPECT_EQ(script.Messages()[0].title, "Error");
  script.ClearRecords();

  // A drawing outside the head finds no fluid and keeps the drawing.
  LoadScan();
  for (int x = 50; x < 60; ++x)
    MaskAt(x, 55, 6) = 1.0f;
  Child<QPushButton>(dialog, "Segment")->click();
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_TRUE(script.MessageTexts()[0].contains("No ventricles")) << script.MessageTexts()[0].toStdString();
  EXPECT_EQ(CountMask(1.0f), 10);
  EXPECT_EQ(access.fetalFeatures().count("FOHR"), 0u);
  script.ClearRecords();

  // Training without a ground truth.
  Child<QRadioButton>(dialog, "createModel")->click();
  Child<QLineEdit>(dialog, "DirectoryName")->setText(QString::fromStdString(folder));
  Child<QLineEdit>(dialog, "outputDirectoryName")->setText(QString::fromStdString(folder));
  Child<QPushButton>(dialog, "confirm")->click();
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_TRUE(script.MessageTexts()[0].contains("Provide a groundtruth")) << script.MessageTexts()[0].toStdString();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/FetalModel.xml")));
  dialog->close();
}
