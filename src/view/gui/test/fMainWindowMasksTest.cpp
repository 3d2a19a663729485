// The drawing mask, the points and comparison mode of the real main window
// under Xvfb: strokes drawn through the views' interactors with every tool and
// undone; label files read into the mask; the mask and images saved in the
// file grid of users' files (RAS-stored and oblique) and read back with ITK;
// applying the mask; opacity; comparison mode; dropped files; the command line.
#include "DicomSeriesReader.h"
#include "DicomSeriesWriter.h"
#include "EntryCreationWatch.h"
#include "FileSizeLimit.h"
#include "HeadPhantom.h"
#include "ImageFixtures.h"
#include "ImageInfo.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "InteractionTestSupport.h"
#include "Landmarks.h"
#include "MainWindowTestAccess.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "UnprivilegedRun.h"
#include "ViewerTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QUrl>
#include <QVTKOpenGLNativeWidget.h>
#include <gtest/gtest.h>

#include <itkCastImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkImageFileReader.h>
#include <itkImageRegionIterator.h>

#include <vtkImageData.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace
{
using imageio_testing::Float3;
using imageio_testing::MakeIndexImage;
using interaction_testing::EventDriver;
using interaction_testing::MaskValues;
using viewer_testing::WorldToDisplay;
using UShort3 = itk::Image<unsigned short, 3>;

constexpr int NX = 12, NY = 10, NZ = 8;

template <class TImage>
std::string Write(const typename TImage::Pointer& image, const std::string& path)
{
  if (!WriteImageFile<TImage>(image, path))
  {
    throw std::runtime_error("cannot write " + path);
  }
  return path;
}

// A volume whose voxels hold 1000 + x + 10 y + 100 z, stored in the
// orientation given.
Float3::Pointer Volume(const Float3::DirectionType& direction)
{
  return MakeIndexImage<Float3>({ NX, NY, NZ }, 1000.0, { 1.0, 1.5, 2.0 }, { -7.0, 4.0, 11.0 }, &direction);
}

float MaskAt(vtkImageData* mask, int x, int y, int z)
{
  return mask->GetScalarComponentAsFloat(x, y, z, 0);
}

std::map<float, int> LabelCounts(vtkImageData* mask)
{
  std::map<float, int> counts;
  for (float value : MaskValues(mask))
  {
    if (value != 0.0f)
    {
      ++counts[value];
    }
  }
  return counts;
}

class MaskRoad : public ::testing::Test
{
protected:
  MaskRoad() : access(window) {}

  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    folder = tevra_testing::MakeScratchDir("masks");
    window.resize(1600, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
  }

  std::string WriteVolume(const std::string& name, const std::string& orientation)
  {
    const auto direction =
      orientation == "oblique" ? imageio_testing::ObliqueDirection() : imageio_testing::DirectionOf(orientation);
    return Write<Float3>(Volume(direction), folder + "/" + name);
  }

  void Open(const std::vector<std::string>& files)
  {
    QStringList list;
    for (const std::string& file : files)
    {
      list << QString::fromStdString(file);
    }
    window.openImages(list, true);
    viewer_testing::ProcessEvents();
  }

  vtkImageData* Mask() { return access.mask(); }
  SlicerManager* Manager(int n = 0) { return access.slicerManagers()[static_cast<std::size_t>(n)]; }
  // The displayed voxel value of the first image.
  float Displayed(int x, int y, int z) { return Manager()->mImage->GetScalarComponentAsFloat(x, y, z, 0); }
  QString Status() { return access.progressLabel()->text(); }

  // Display position of a voxel centre of the first image in its axial view.
  std::array<int, 2> AxialPixel(int x, int y)
  {
    Slicer* view = Manager()->GetSlicer(0);
    const double* origin = Manager()->mImage->GetOrigin();
    const double* spacing = Manager()->mImage->GetSpacing();
    const int z = view->GetSlice();
    const auto display =
      WorldToDisplay(view, { origin[0] + x * spacing[0], origin[1] + y * spacing[1], origin[2] + z * spacing[2] });
    return { static_cast<int>(std::lround(display[0])), static_cast<int>(std::lround(display[1])) };
  }

  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  std::string folder;
};

// A right-button drag changes window and level by how far it goes across
// the view it is in (half the width: e^(0.25 + 0.5) times the window), in
// each view, wherever the view lies in the views' row.
TEST_F(MaskRoad, AWindowLevelDragIsMeasuredAgainstItsOwnView)
{
  Open({ WriteVolume("t1 scan.nii.gz", "RAI") });
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  EventDriver driver(access.renderWindows()[0]->GetInteractor());
  for (int view : { 2, 0, 1 })
  {
    SCOPED_TRACE("view " + std::to_string(view));
    const double before = Manager()->GetColorWindow();
    const double level = Manager()->GetColorLevel();
    const auto start = access.viewPoint(view, 0.25, 0.5);
    const auto end = access.viewPoint(view, 0.75, 0.5);
    driver.RightPress(start[0], start[1]);
    driver.Move((start[0] + end[0]) / 2, start[1]);
    driver.Move(end[0], end[1]);
    driver.RightRelease(end[0], end[1]);
    const double across = static_cast<double>(end[0] - start[0]) / access.views()[static_cast<std::size_t>(view)]->width();
    ASSERT_NEAR(across, 0.5, 0.01);
    EXPECT_NEAR(Manager()->GetColorWindow() / before, std::exp(across * across + across), 0.01);
    EXPECT_NEAR(Manager()->GetColorLevel(), level, 1e-6) << "a level drag is up or down";
  }
}

TEST_F(MaskRoad, StrokesOfEveryToolAreDrawnInTheViewsAndUndone)
{
  Open({ WriteVolume("t1 scan.nii.gz", "RAI") });
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  access.tabs()->setCurrentIndex(2);
  fDrawingPanel* panel = access.drawingPanel();
  panel->m_labelSelector->setCurrentIndex(1); // label 2
  EventDriver driver(access.renderWindows()[0]->GetInteractor());
  const int slice = Manager()->GetSlicer(0)->GetSlice();

  struct Tool
  {
    QPushButton* button;
    const char* name;
  };
  const std::vector<float> empty = MaskValues(Mask());
  for (const Tool& tool : { Tool{ panel->m_freeHandButton, "free hand" }, Tool{ panel->m_lineButton, "line" },
                            Tool{ panel->m_rectangleButton, "rectangle" }, Tool{ panel->m_circleButton, "circle" },
                            Tool{ panel->m_sphereButton, "sphere" }, Tool{ panel->m_fillButton, "fill" } })
  {
    SCOPED_TRACE(tool.name);
    tool.button->click();
    driver.Drag({ AxialPixel(3, 3), AxialPixel(5, 4), AxialPixel(7, 6) });
    const auto counts = LabelCounts(Mask());
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.begin()->first, 2.0f);
    // The sphere is a ball around the voxel under the mouse; the other
    // tools start at the press.
    const bool sphere = tool.button == panel->m_sphereButton;
    EXPECT_EQ(MaskAt(Mask(), sphere ? 7 : 3, sphere ? 6 : 3, slice), 2.0f);
    window.UndoFunctionality();
    EXPECT_EQ(MaskValues(Mask()), empty);
  }

  // Label 2 drawn over label 1, then erased: each undo gives back the state before.
  panel->m_labelSelector->setCurrentIndex(0);
  panel->m_freeHandButton->click();
  driver.Drag({ AxialPixel(2, 5), AxialPixel(9, 5) });
  const std::vector<float> labelOne = MaskValues(Mask());
  panel->m_labelSelector->setCurrentIndex(1);
  panel->m_lineButton->click();
  driver.Drag({ AxialPixel(4, 2), AxialPixel(4, 8) });
  EXPECT_EQ(MaskAt(Mask(), 4, 5, slice), 2.0f);
  const std::vector<float> both = MaskValues(Mask());
  panel->m_eraseButton->click();
  driver.Drag({ AxialPixel(2, 5), AxialPixel(4, 5), AxialPixel(9, 5) });
  EXPECT_EQ(MaskAt(Mask(), 4, 5, slice), 0.0f);
  window.UndoFunctionality();
  EXPECT_EQ(MaskValues(Mask()), both);
  window.UndoFunctionality();
  EXPECT_EQ(MaskValues(Mask()), labelOne);
  window.UndoFunctionality();
  EXPECT_EQ(MaskValues(Mask()), empty);
  window.UndoFunctionality();
  EXPECT_EQ(MaskValues(Mask()), empty) << "nothing left to undo";

  // Leaving the tab returns to view mode: a drag no longer draws.
  access.tabs()->setCurrentIndex(0);
  access.tabs()->setCurrentIndex(2);
  driver.Drag({ AxialPixel(2, 5), AxialPixel(9, 5) });
  EXPECT_EQ(MaskValues(Mask()), empty);
}

TEST_F(MaskRoad, LabelFilesAreMappedIntoTheMaskAndBadOnesRefused)
{
  window.readMaskFile(folder + "/none.nii.gz");
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_EQ(script.MessageTexts()[0], "Please load an image before trying to load an ROI");

  const std::string image = WriteVolume("t1.nii.gz", "RAS");
  Open({ image });
  // Labels on the image's own (RAS-stored) grid; each tells by the image
  // voxel under it where it landed.
  auto labels = [&](const std::vector<std::pair<UShort3::IndexType, unsigned short>>& values)
  {
    auto file = MakeIndexImage<UShort3>({ NX, NY, NZ }, 0, { 1.0, 1.5, 2.0 }, { -7.0, 4.0, 11.0 });
    file->SetDirection(imageio_testing::DirectionOf("RAS"));
    file->FillBuffer(0);
    for (const auto& value : values)
    {
      file->SetPixel(value.first, value.second);
    }
    return file;
  };
  const UShort3::IndexType a{ { 1, 2, 3 } }, b{ { 4, 5, 6 } }, c{ { 7, 8, 1 } }, d{ { 0, 0, 0 } };
  const std::string wide =
    Write<UShort3>(labels({ { a, 255 }, { b, 150 }, { c, 5 }, { d, 11 } }), folder + "/wide.nii.gz");
  window.UpdateAction({ PointVal(0, 0, 0, 7) });
  script.ClearRecords();
  // 255, 150, 5 (in a file reaching 11) and 11 cannot be kept as they are:
  // asked first, loaded anyway.
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  window.readMaskFile(wide);
  EXPECT_TRUE(script.MessageTexts().isEmpty());
  ASSERT_EQ(script.Questions().size(), 1u);
  EXPECT_TRUE(script.Questions()[0].text.contains("values 5, 11, 150 and 255")) << script.Questions()[0].text.toStdString();
  EXPECT_EQ(Status(), "Mask loaded");
  EXPECT_EQ(access.undoCount(), 0u) << "the history of the mask before is gone";
  std::map<float, float> imageValueUnder;
  const int* extent = Mask()->GetExtent();
  for (int z = extent[4]; z <= extent[5]; ++z)
    for (int y = extent[2]; y <= extent[3]; ++y)
      for (int x = extent[0]; x <= extent[1]; ++x)
        if (MaskAt(Mask(), x, y, z) != 0.0f)
        {
          imageValueUnder[MaskAt(Mask(), x, y, z)] = Displayed(x, y, z);
        }
  auto code = [](const UShort3::IndexType& i) { return 1000.0f + i[0] + 10.0f * i[1] + 100.0f * i[2]; };
  ASSERT_EQ(imageValueUnder.size(), 3u);
  EXPECT_EQ(imageValueUnder[1.0f], code(a));
  EXPECT_EQ(imageValueUnder[5.0f], code(b));
  EXPECT_EQ(imageValueUnder[9.0f], code(c)) << "5 in a file reaching 10 or more";
  window.UndoFunctionality();
  EXPECT_EQ(LabelCounts(Mask()).size(), 3u) << "undo wrote nothing stale";

  // Largest value 9: a 5 stays 5.
  window.readMaskFile(Write<UShort3>(labels({ { a, 5 }, { b, 9 } }), folder + "/narrow.nii.gz"));
  EXPECT_EQ(LabelCounts(Mask()), (std::map<float, int>{ { 5.0f, 1 }, { 9.0f, 1 } }));

  // Only zeros: refused, the mask as it was, no success reported.
  window.updateProgress(0, "", 100);
  script.ClearRecords();
  window.readMaskFile(Write<UShort3>(labels({}), folder + "/zeros.nii.gz"));
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_EQ(script.MessageTexts()[0], "Mask file has no pixels greater than '0'");
  EXPECT_NE(Status(), "Mask loaded");
  EXPECT_EQ(LabelCounts(Mask()), (std::map<float, int>{ { 5.0f, 1 }, { 9.0f, 1 } }));

  // Another grid: the registration dialog is offered, the mask stays.
  script.ClearRecords();
  auto shifted = labels({ { a, 1 } });
  shifted->SetSpacing(UShort3::SpacingType(2.0));
  window.readMaskFile(Write<UShort3>(shifted, folder + "/other grid.nii.gz"));
  ASSERT_EQ(script.MessageTexts().size(), 1);
  // What differs, with the mask's value and the image's.
  EXPECT_TRUE(script.MessageTexts()[0].contains("spacing 2 x 2 x 2 vs 1 x 1.5 x 2 mm"))
    << script.MessageTexts()[0].toStdString();
  EXPECT_EQ(script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).size(), 1u);
  EXPECT_EQ(LabelCounts(Mask()), (std::map<float, int>{ { 5.0f, 1 }, { 9.0f, 1 } }));
}

// An int16 atlas of 724 labels from 1 to 1605, with the label intent, loaded
// through File > Load ROI: before anything changes the user is told how many
// labels it holds and which cannot be kept, and may cancel. Loaded anyway
// and saved without drawing, the file read back with ITK's own reader holds
// the atlas's values voxel for voxel, and its header (read byte by byte)
// the label intent; once drawn on, the drawing's labels are saved, and an
// undo brings the atlas back.
TEST_F(MaskRoad, AnAtlasIsLoadedOnlyWhenConfirmedAndSavedBackAsItWas)
{
  using Short3 = itk::Image<short, 3>;
  const std::vector<itk::SizeValueType> size = { 40, 36, 30 };
  const std::vector<double> spacing = { 1.0, 1.0, 1.0 }, origin = { -20.0, -18.0, -15.0 };
  // Stored as shown (RAI), so that a file voxel is the drawing's voxel of
  // the same index; other orders are the saved-grid tests' concern.
  const auto rai = imageio_testing::DirectionOf("RAI");
  const std::string image =
    Write<Float3>(MakeIndexImage<Float3>(size, 0.0, spacing, origin, &rai), folder + "/head.nii.gz");
  Open({ image });
  ASSERT_EQ(access.slicerManagers().size(), 1u);

  // The labels: 1 to 9, the values other tools use, and even numbers from 12
  // until there are 724; patches of 41 voxels each over a box of the head.
  std::set<short> labelSet = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 100, 150, 255, 256, 1001, 1605 };
  for (short value = 12; labelSet.size() < 724; value += 2)
  {
    labelSet.insert(value);
  }
  const std::vector<short> labels(labelSet.begin(), labelSet.end());
  auto atlas = MakeIndexImage<Short3>(size, 0.0, spacing, origin, &rai);
  atlas->FillBuffer(0);
  long long labelled = 0;
  {
    itk::ImageRegionIteratorWithIndex<Short3> it(atlas, atlas->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      const auto i = it.GetIndex();
      if (i[0] >= 2 && i[0] < 38 && i[1] >= 2 && i[1] < 34 && i[2] >= 2 && i[2] < 28)
      {
        it.Set(labels[static_cast<std::size_t>(labelled / 41) % labels.size()]);
        ++labelled;
      }
    }
  }
  const std::string atlasFile = imageio_testing::WithNiftiCodes(
    Write<Short3>(atlas, folder + "/atlas.nii.gz"), 1, 1, 1002, 0.0f, "atlas");
  // What the drawing keeps: 1 to 9 but 5 (9 in a file reaching 10).
  long long notKept = 0;
  for (itk::ImageRegionConstIterator<Short3> it(atlas, atlas->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    const short v = it.Get();
    notKept += v != 0 && !(v >= 1 && v <= 9 && v != 5);
  }
  ASSERT_GT(notKept, labelled / 2);

  auto readShort = [](const std::string& file)
  {
    auto reader = itk::ImageFileReader<Short3>::New();
    reader->SetFileName(file);
    reader->Update();
    return Short3::Pointer(reader->GetOutput());
  };
  auto differing = [&](const Short3::Pointer& saved)
  {
    long long count = 0;
    for (itk::ImageRegionConstIteratorWithIndex<Short3> it(atlas, atlas->GetLargestPossibleRegion()); !it.IsAtEnd();
         ++it)
    {
      count += saved->GetPixel(it.GetIndex()) != it.Get();
    }
    return count;
  };

  // Cancelled: nothing changes.
  const std::vector<float> empty = MaskValues(Mask());
  script.QueueFiles({ QString::fromStdString(atlasFile) });
  script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
  window.LoadDrawing();
  ASSERT_EQ(script.Questions().size(), 1u);
  const QuestionRequest question = script.Questions()[0];
  EXPECT_EQ(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(question.buttonTexts.value(QMessageBox::Ok), "Load anyway");
  EXPECT_EQ(question.defaultButton, QMessageBox::Cancel);
  const std::string text = question.text.toStdString();
  EXPECT_NE(text.find("'atlas.nii.gz' holds 724 labels (values 1 to 1605)"), std::string::npos) << text;
  EXPECT_NE(text.find("716 of them (" + std::to_string(notKept) + " of " + std::to_string(labelled) +
                      " labelled voxels) cannot be kept"),
            std::string::npos)
    << text;
  EXPECT_NE(text.find("values 5, 10, 11, 12, 14, 16"), std::string::npos) << text;
  // The 5 listed there lies within 1 to 9: the box says why it is not kept.
  EXPECT_NE(text.find("The drawing keeps only the labels 1 to 9 and, as the file holds values above 9, shows the "
                      "value 5 within 1-9 as another label, so 716 of them"),
            std::string::npos)
    << text;
  EXPECT_NE(text.find(" more."), std::string::npos) << text;
  EXPECT_EQ(MaskValues(Mask()), empty);
  EXPECT_NE(Status(), "Mask loaded");

  // Loaded anyway: the drawing shows the mapped labels (255 as 1, 1605 as none).
  script.QueueFiles({ QString::fromStdString(atlasFile) });
  script.QueueQuestionAnswer({ QMessageBox::Ok, false });
  window.LoadDrawing();
  ASSERT_EQ(Status(), "Mask loaded");
  const Short3::IndexType first{ { 2, 2, 2 } };
  EXPECT_EQ(atlas->GetPixel(first), 1);
  EXPECT_EQ(MaskAt(Mask(), 2, 2, 2), 1.0f);

  // Saved straight back: the atlas as it was.
  const std::string straight = folder + "/straight.nii.gz";
  script.QueueFiles({ QString::fromStdString(straight) });
  window.SaveDrawing();
  ASSERT_EQ(Status().toStdString(), "ROI saved!(" + straight + ")");
  EXPECT_EQ(differing(readShort(straight)), 0) << "labelled voxels that differ";
  const imageio_testing::NiftiCodeFields codes = imageio_testing::NiftiCodeFieldsOf(straight);
  EXPECT_EQ(codes.intentCode, 1002);
  EXPECT_EQ(codes.datatype, 4) << "int16 as loaded";

  // Drawn on: the drawing's labels, without the label file's intent.
  std::vector<itk::Image<short, 3>::IndexType> stroke = { { { 20, 20, 15 } } };
  window.makeStroke(stroke, 3);
  const std::string drawn = folder + "/drawn.nii.gz";
  script.QueueFiles({ QString::fromStdString(drawn) });
  window.SaveDrawing();
  const Short3::Pointer drawnBack = readShort(drawn);
  EXPECT_EQ(drawnBack->GetPixel({ { 20, 20, 15 } }), 3);
  // Every voxel not kept differs, but at the stroke, which holds 3.
  const short under = atlas->GetPixel({ { 20, 20, 15 } });
  const bool underKept = under >= 1 && under <= 9 && under != 5;
  EXPECT_EQ(differing(drawnBack), notKept - (underKept ? 0 : 1) + (under != 3 ? 1 : 0));
  EXPECT_EQ(imageio_testing::NiftiCodeFieldsOf(drawn).intentCode, 0);

  // The stroke undone: the atlas again.
  window.UndoFunctionality();
  const std::string undone = folder + "/undone.nii.gz";
  script.QueueFiles({ QString::fromStdString(undone) });
  window.SaveDrawing();
  EXPECT_EQ(differing(readShort(undone)), 0);
  EXPECT_EQ(imageio_testing::NiftiCodeFieldsOf(undone).intentCode, 1002);
}

// A 0.5 mm head and its 1 mm brain mask, in the same physical place: the ROI
// road says which properties differ with both values, then opens the
// registration dialog with the image and the mask filled in; registered
// from there (rigidly, the dialog's other choices as they come), the mask on
// the image's grid (read with ITK's reader) holds labels only and covers the
// brain.
TEST_F(MaskRoad, AMaskOnACoarserGridIsNamedAndRegisteredAsLabels)
{
  preprocessing_testing::HeadPhantom head;
  const std::string image =
    Write<Float3>(head.Intensities({ { 80, 88, 64 } }, 0.5), folder + "/fine t1.nii.gz");
  auto cast = itk::CastImageFilter<Float3, UShort3>::New();
  cast->SetInput(head.BrainMask({ { 40, 44, 32 } }, 1.0));
  cast->Update();
  const std::string mask = Write<UShort3>(cast->GetOutput(), folder + "/brain mask.nii.gz");
  const Float3::Pointer brain = head.BrainMask({ { 80, 88, 64 } }, 0.5);
  Open({ image });
  ASSERT_EQ(access.slicerManagers().size(), 1u);

  QString fixedField, movingField, outputField;
  script.QueueDialogAnswer(
    [&](QDialog& dialog)
    {
      fixedField = dialog.findChild<QLineEdit*>("Fixed File")->text();
      const QList<QLineEdit*> moving = dialog.findChildren<QLineEdit*>("movingInputImage");
      movingField = moving.isEmpty() ? QString() : moving.first()->text();
      for (QLineEdit* field : dialog.findChildren<QLineEdit*>())
      {
        if (field->objectName().startsWith("outputImageName") && !field->text().isEmpty())
        {
          outputField = field->text();
        }
      }
      dialog.findChild<QRadioButton*>("rigidRadioButton")->click();
      dialog.findChild<QPushButton*>("confirm")->click();
      return static_cast<int>(QDialog::Accepted);
    });
  script.QueueFiles({ QString::fromStdString(mask) });
  window.LoadDrawing();
  ASSERT_GE(script.MessageTexts().size(), 1);
  const std::string message = script.MessageTexts()[0].toStdString();
  EXPECT_NE(message.find("size 40 x 44 x 32 vs 80 x 88 x 64 voxels"), std::string::npos) << message;
  EXPECT_NE(message.find("spacing 1 x 1 x 1 vs 0.5 x 0.5 x 0.5 mm"), std::string::npos) << message;
  EXPECT_NE(message.find("nearest-neighbour"), std::string::npos) << message;
  EXPECT_EQ(fixedField.toStdString(), image);
  EXPECT_EQ(movingField.toStdString(), mask);
  ASSERT_FALSE(outputField.isEmpty());
  EXPECT_EQ(script.MessageTexts().size(), 1) << script.MessageTexts().join("\n").toStdString();
  EXPECT_NE(Status().toStdString().find("nearest-neighbour"), std::string::npos) << Status().toStdString();
  EXPECT_FALSE(access.progressBar()->isTextVisible()) << "the bar is idle after the run";

  auto reader = itk::ImageFileReader<Float3>::New();
  reader->SetFileName(outputField.toStdString());
  reader->Update();
  const Float3::Pointer registered = reader->GetOutput();
  EXPECT_EQ(registered->GetLargestPossibleRegion().GetSize(), brain->GetLargestPossibleRegion().GetSize());
  EXPECT_DOUBLE_EQ(registered->GetSpacing()[0], 0.5);
  std::set<float> values;
  for (itk::ImageRegionConstIterator<Float3> it(registered, registered->GetLargestPossibleRegion()); !it.IsAtEnd();
       ++it)
  {
    values.insert(it.Get());
  }
  EXPECT_EQ(values, (std::set<float>{ 0.0f, 1.0f })) << "labels only, no blend";
  EXPECT_GT(preprocessing_testing::Dice(registered, brain), 0.9);
}

TEST_F(MaskRoad, ClearingCountingAndListingLabelsAreUndoable)
{
  Open({ WriteVolume("t1.nii.gz", "RAI") });
  std::vector<itk::Image<short, 3>::IndexType> ones = { { { 1, 1, 1 } }, { { 3, 1, 1 } } };
  std::vector<itk::Image<short, 3>::IndexType> twos = { { { 2, 1, 1 } }, { { 4, 1, 1 } } };
  window.makeStroke(ones, 1);
  window.makeStroke(twos, 2);
  const std::vector<float> drawn = MaskValues(Mask());
  window.UpdateNumberOfPointsInTable();
  EXPECT_EQ(access.labelCount(1), 2);
  EXPECT_EQ(access.labelCount(2), 2);
  const VectorVectorDouble edema = window.FormulateDrawingPointsForEdemaSegmentation();
  ASSERT_EQ(edema.size(), 4u);
  EXPECT_EQ(edema[0][0], 1.0);
  EXPECT_EQ(edema[1][0], 2.0) << "labels interleaved in visiting order";
  EXPECT_EQ(window.FormulateDrawingPointsForTumorSegmentation().size(), 2u);
  EXPECT_EQ(window.GetMaskLabelIndices(2)[1], (std::vector<double>{ 4, 1, 1 }));

  // A label without voxels adds an empty action: one undo for nothing.
  window.clearMask(4);
  window.UndoFunctionality();
  EXPECT_EQ(MaskValues(Mask()), drawn);
  window.clearMask(-1);
  EXPECT_TRUE(LabelCounts(Mask()).empty());
  EXPECT_EQ(access.labelCount(1), 0);
  window.UndoFunctionality();
  EXPECT_EQ(MaskValues(Mask()), drawn);
  window.clearMask(1);
  EXPECT_EQ(LabelCounts(Mask()), (std::map<float, int>{ { 2.0f, 2 } }));
  window.UndoFunctionality();
  window.UndoFunctionality();
  EXPECT_EQ(LabelCounts(Mask()), (std::map<float, int>{ { 1.0f, 2 } }));
}

// A mask drawn on a user's file is saved on that file's grid: read back with
// ITK it has the file's size, spacing, origin and direction, and each label
// sits on the file voxel it was drawn on. The image itself saves back to the
// same voxels in the same grid.
class SavedFileGrid : public MaskRoad, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(SavedFileGrid, MaskAndImageOverlayTheFileVoxelForVoxel)
{
  const std::string image = WriteVolume("user image.nii.gz", GetParam());
  Open({ image });
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  std::vector<itk::Image<short, 3>::IndexType> first = { { { 2, 3, 4 } }, { { 2, 4, 4 } } };
  std::vector<itk::Image<short, 3>::IndexType> second = { { { 9, 1, 6 } } };
  window.makeStroke(first, 1);
  window.makeStroke(second, 2);
  std::map<int, std::set<float>> valuesUnder = { { 1, { Displayed(2, 3, 4), Displayed(2, 4, 4) } },
                                                 { 2, { Displayed(9, 1, 6) } } };

  const std::string maskFile = folder + "/mask.nii.gz";
  script.QueueFiles({ QString::fromStdString(maskFile) });
  window.SaveDrawing();
  EXPECT_EQ(Status().toStdString(), "ROI saved!(" + maskFile + ")");
  const auto original = ReadImage<Float3>(image);
  const auto saved = ReadImage<itk::Image<int, 3>>(maskFile);
  ASSERT_TRUE(original && saved);
  EXPECT_EQ(saved->GetLargestPossibleRegion(), original->GetLargestPossibleRegion());
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(saved->GetOrigin()[i], original->GetOrigin()[i], 1e-4);
    EXPECT_NEAR(saved->GetSpacing()[i], original->GetSpacing()[i], 1e-6);
    for (int j = 0; j < 3; ++j)
    {
      EXPECT_NEAR(saved->GetDirection()[i][j], original->GetDirection()[i][j], 1e-6);
    }
  }
  int labelled = 0;
  itk::ImageRegionConstIteratorWithIndex<itk::Image<int, 3>> it(saved, saved->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    if (it.Get() != 0)
    {
      ++labelled;
      EXPECT_EQ(valuesUnder[it.Get()].count(original->GetPixel(it.GetIndex())), 1u) << it.GetIndex();
    }
  }
  EXPECT_EQ(labelled, 3);

  window.SaveImage_withFile(0, QString::fromStdString(folder + "/copy"));
  EXPECT_EQ(Status().toStdString(), "Image saved! (" + folder + "/copy)");
  const auto copy = ReadImage<Float3>(folder + "/copy.nii.gz");
  ASSERT_TRUE(copy);
  itk::ImageRegionConstIteratorWithIndex<Float3> voxel(original, original->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel)
  {
    ASSERT_EQ(copy->GetPixel(voxel.GetIndex()), voxel.Get()) << voxel.GetIndex();
  }
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(copy->GetOrigin()[i], original->GetOrigin()[i], 1e-4);
    for (int j = 0; j < 3; ++j)
    {
      EXPECT_NEAR(copy->GetDirection()[i][j], original->GetDirection()[i][j], 1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orientations, SavedFileGrid, ::testing::Values("RAS", "LPS", "oblique"));

// Saving keeps the voxel type of the image's file while the voxels fit it.
TEST_F(MaskRoad, SavedImagesKeepTheirFilesVoxelTypeWhileTheValuesFit)
{
  using Short3 = itk::Image<short, 3>;
  using UChar3 = itk::Image<unsigned char, 3>;
  const auto lps = imageio_testing::DirectionOf("LPS");
  const std::vector<itk::SizeValueType> size = { NX, NY, 2 }; // values up to 11 + 90 + 100
  struct Case
  {
    const char* name;
    std::string file;
    std::string savedType;
  };
  const std::vector<Case> cases = {
    { "int16", Write<Short3>(MakeIndexImage<Short3>(size, -1000.0, {}, {}, &lps), folder + "/ct.nii.gz"), "short" },
    { "uint8", Write<UChar3>(MakeIndexImage<UChar3>(size, 0.0, {}, {}, &lps), folder + "/labels.nii.gz"),
      "unsigned_char" },
    { "float", Write<Float3>(MakeIndexImage<Float3>(size, 0.25, {}, {}, &lps), folder + "/map.nii.gz"), "float" },
  };
  for (std::size_t n = 0; n < cases.size(); ++n)
  {
    SCOPED_TRACE(cases[n].name);
    Open({ cases[n].file });
    ASSERT_EQ(access.slicerManagers().size(), n + 1);
    const std::string saved = folder + "/saved " + cases[n].name + ".nii.gz";
    window.SaveImage_withFile(static_cast<int>(n), QString::fromStdString(saved));
    EXPECT_EQ(orvel::ImageInfo(saved).GetComponentTypeAsString(), cases[n].savedType);
    const auto original = ReadImage<Float3>(cases[n].file);
    const auto copy = ReadImage<Float3>(saved);
    ASSERT_TRUE(original && copy);
    itk::ImageRegionConstIteratorWithIndex<Float3> voxel(original, original->GetLargestPossibleRegion());
    for (; !voxel.IsAtEnd(); ++voxel)
    {
      ASSERT_EQ(copy->GetPixel(voxel.GetIndex()), voxel.Get()) << voxel.GetIndex();
    }
  }

  // Values the file's type cannot hold are saved as float, unchanged.
  for (const float changed : { 0.5f, 40000.0f })
  {
    SCOPED_TRACE(changed);
    Manager(0)->mImage->SetScalarComponentFromFloat(3, 4, 1, 0, changed);
    const std::string saved = folder + "/changed.nii.gz";
    window.SaveImage_withFile(0, QString::fromStdString(saved));
    EXPECT_EQ(orvel::ImageInfo(saved).GetComponentTypeAsString(), "float");
    const auto copy = ReadImage<Float3>(saved);
    ASSERT_TRUE(copy);
    int found = 0;
    itk::ImageRegionConstIteratorWithIndex<Float3> voxel(copy, copy->GetLargestPossibleRegion());
    for (; !voxel.IsAtEnd(); ++voxel)
    {
      found += voxel.Get() == changed;
    }
    EXPECT_EQ(found, 1);
  }
}

// File > Save ROI keeps the voxel type of the mask file loaded into the
// drawing (File > Load ROI), or 8-bit when the drawing is on an 8-bit image
// and no mask was loaded; unsigned 16-bit otherwise; and the transform codes
// of the image's file. Type and codes are read from the written header's
// bytes, the labels voxel by voxel.
struct DrawingTypeCase
{
  const char* name;
  const char* imageType; // "float" or "uint8"
  const char* maskType;  // the loaded mask file's type; "" for none
  int datatype;          // NIfTI datatype code of the saved file
};

void PrintTo(const DrawingTypeCase& c, std::ostream* os)
{
  *os << c.name;
}

class SavedDrawingType : public MaskRoad, public ::testing::WithParamInterface<DrawingTypeCase>
{
};

TEST_P(SavedDrawingType, KeepsTheMasksTypeWhileItsLabelsFit)
{
  using UChar3 = itk::Image<unsigned char, 3>;
  using Short3 = itk::Image<short, 3>;
  const DrawingTypeCase& c = GetParam();
  const auto rai = imageio_testing::DirectionOf("RAI");
  const std::vector<itk::SizeValueType> size = { NX, NY, NZ };
  const std::vector<double> spacing = { 1.0, 1.5, 2.0 }, origin = { -7.0, 4.0, 11.0 };
  // The image as a scanner leaves it: a qform in scanner space, an sform
  // aligned to another scan, an intent.
  const std::string image = imageio_testing::WithNiftiCodes(
    std::string(c.imageType) == "uint8"
      ? Write<UChar3>(MakeIndexImage<UChar3>(size, 0.0, spacing, origin, &rai), folder + "/labels image.nii.gz")
      : WriteVolume("t1.nii.gz", "RAI"),
    1, 2, 1001, 2.5f, "T1 estimate");
  Open({ image });
  ASSERT_EQ(access.slicerManagers().size(), 1u);

  // A mask file with labels 1 and 2 on the image's grid, through File > Load ROI.
  const UShort3::IndexType one{ { 1, 2, 3 } }, two{ { 4, 5, 6 } };
  if (*c.maskType != '\0')
  {
    const std::string maskFile = folder + "/loaded mask.nii.gz";
    auto labels = MakeIndexImage<Float3>(size, 0.0, spacing, origin, &rai);
    labels->FillBuffer(0.0f);
    labels->SetPixel(one, 1.0f);
    labels->SetPixel(two, 2.0f);
    if (std::string(c.maskType) == "uint8")
    {
      auto cast = itk::CastImageFilter<Float3, UChar3>::New();
      cast->SetInput(labels);
      cast->Update();
      Write<UChar3>(cast->GetOutput(), maskFile);
    }
    else
    {
      auto cast = itk::CastImageFilter<Float3, Short3>::New();
      cast->SetInput(labels);
      cast->Update();
      Write<Short3>(cast->GetOutput(), maskFile);
    }
    script.QueueFiles({ QString::fromStdString(maskFile) });
    window.LoadDrawing();
    ASSERT_EQ(Status(), "Mask loaded");
  }

  // Label 3 drawn free-hand in the axial view.
  access.tabs()->setCurrentIndex(2);
  fDrawingPanel* panel = access.drawingPanel();
  panel->m_labelSelector->setCurrentIndex(2);
  panel->m_freeHandButton->click();
  EventDriver driver(access.renderWindows()[0]->GetInteractor());
  driver.Drag({ AxialPixel(2, 7), AxialPixel(6, 7), AxialPixel(9, 8) });
  const int slice = Manager()->GetSlicer(0)->GetSlice();
  ASSERT_EQ(MaskAt(Mask(), 2, 7, slice), 3.0f);

  const std::string saved = folder + "/roi.nii.gz";
  script.QueueFiles({ QString::fromStdString(saved) });
  window.SaveDrawing();
  ASSERT_EQ(Status().toStdString(), "ROI saved!(" + saved + ")");
  const imageio_testing::NiftiCodeFields fields = imageio_testing::NiftiCodeFieldsOf(saved);
  EXPECT_EQ(fields.datatype, c.datatype);
  // The image's space, not its intent: the labels are no T1 estimate.
  EXPECT_EQ(fields.qformCode, 1);
  EXPECT_EQ(fields.sformCode, 2);
  EXPECT_EQ(fields.intentCode, 0);

  // Stored on the image's (RAI) grid: file voxel = mask voxel.
  const auto read = ReadImage<Float3>(saved);
  ASSERT_TRUE(read);
  int threes = 0;
  itk::ImageRegionConstIteratorWithIndex<Float3> it(read, read->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    ASSERT_EQ(it.Get(), MaskAt(Mask(), static_cast<int>(i[0]), static_cast<int>(i[1]), static_cast<int>(i[2]))) << i;
    threes += it.Get() == 3.0f;
  }
  EXPECT_GE(threes, 3) << "a voxel under each point of the drag";
  if (*c.maskType != '\0')
  {
    EXPECT_EQ(read->GetPixel(one), 1.0f);
    EXPECT_EQ(read->GetPixel(two), 2.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
  MaskTypes, SavedDrawingType,
  ::testing::Values(DrawingTypeCase{ "Uint8MaskOnFloatImage", "float", "uint8", 2 },
                    DrawingTypeCase{ "Int16MaskOnFloatImage", "float", "int16", 4 },
                    DrawingTypeCase{ "NoMaskOnUint8Image", "uint8", "", 2 },
                    DrawingTypeCase{ "NoMaskOnFloatImage", "float", "", 512 }),
  [](const ::testing::TestParamInfo<DrawingTypeCase>& info) { return std::string(info.param.name); });

TEST_F(MaskRoad, SavingRefusesAnEmptyMaskAndWritesTheThresholdAsShown)
{
  // Values 0 ... 811: the threshold preset's cut lies inside them.
  const std::string file = Write<Float3>(MakeIndexImage<Float3>({ NX, NY, NZ }, 0.0), folder + "/t1.nii.gz");
  Open({ file });
  window.SaveDrawing();
  ASSERT_EQ(script.MessageTexts().size(), 1);
  EXPECT_EQ(script.MessageTexts()[0], "Nothing is drawn yet: draw on a view with the Drawing tab's tools, or load a "
                                      "ROI (File > Load > ROI), then save it.");
  EXPECT_TRUE(script.Pickers().empty()) << "no dialog before the check";

  Manager()->mThreshold = 20;
  Manager()->SetPreset(SlicerManager::PresetThreshold);
  const double cut = Manager()->mThresholdValue;
  window.SaveImage_withFile(0, QString::fromStdString(folder + "/threshold.nii.gz"));
  const auto binary = ReadImage<Float3>(folder + "/threshold.nii.gz");
  const auto original = ReadImage<Float3>(folder + "/t1.nii.gz");
  ASSERT_TRUE(binary && original);
  int ones = 0;
  itk::ImageRegionConstIteratorWithIndex<Float3> it(original, original->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const float expected = it.Get() <= cut ? 1.0f : 0.0f;
    ASSERT_EQ(binary->GetPixel(it.GetIndex()), expected) << it.GetIndex();
    ones += expected == 1.0f;
  }
  EXPECT_GT(ones, 0);
}

TEST_F(MaskRoad, ApplyingTheMaskLoadsOneMaskedImagePerImage)
{
  Open({ WriteVolume("a.nii.gz", "RAI"), WriteVolume("b.nii.gz", "RAI") });
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  access.drawingPanel()->m_applyMaskButton->click();
  EXPECT_EQ(access.slicerManagers().size(), 2u) << "an empty mask applies nothing";

  std::vector<itk::Image<short, 3>::IndexType> voxels = { { { 2, 3, 4 } }, { { 5, 5, 5 } } };
  window.makeStroke(voxels, 3);
  access.drawingPanel()->m_applyMaskButton->click();
  ASSERT_EQ(access.slicerManagers().size(), 4u);
  for (int n : { 2, 3 })
  {
    SlicerManager* masked = Manager(n);
    EXPECT_NE(masked->mBaseFileName.find("_masked"), std::string::npos);
    int inside = 0;
    const int* e = masked->mImage->GetExtent();
    for (int z = e[4]; z <= e[5]; ++z)
      for (int y = e[2]; y <= e[3]; ++y)
        for (int x = e[0]; x <= e[1]; ++x)
        {
          const float value = masked->mImage->GetScalarComponentAsFloat(x, y, z, 0);
          if (MaskAt(Mask(), x, y, z) != 0.0f)
          {
            EXPECT_EQ(value, Displayed(x, y, z));
            ++inside;
          }
          else
          {
            ASSERT_EQ(value, 0.0f);
          }
        }
    EXPECT_EQ(inside, 2);
  }
}

TEST_F(MaskRoad, TheOpacityKeyHidesTheMaskAndShowsItAtThePanelsOpacity)
{
  Open({ WriteVolume("t1.nii.gz", "RAI") });
  access.drawingPanel()->m_maskOpacitySelector->setCurrentIndex(5);
  EXPECT_DOUBLE_EQ(Manager()->GetSlicer(1)->GetMaskOpacity(), 0.5);
  window.SetOpacity();
  EXPECT_DOUBLE_EQ(Manager()->GetSlicer(2)->GetMaskOpacity(), 0.0);
  window.SetOpacity();
  EXPECT_DOUBLE_EQ(Manager()->GetSlicer(0)->GetMaskOpacity(), 0.5);
}

TEST_F(MaskRoad, ComparisonModeShowsTwoImagesSideBySideAndAlwaysSwitchesOff)
{
  QPushButton* button = access.imagesPanel()->compareButton();
  Open({ WriteVolume("a.nii.gz", "RAI") });
  button->click();
  ASSERT_EQ(script.Results().size(), 1u);
  EXPECT_EQ(script.Results()[0].text, "Comparison mode only works with 2 or 3 datasets. Please load 2 or 3 datasets "
                                      "to enable comparison mode");
  EXPECT_FALSE(access.comparisonMode());
  EXPECT_FALSE(button->isChecked()) << "the button follows the refusal";

  Open({ WriteVolume("b.nii.gz", "RAI") });
  button->click();
  ASSERT_TRUE(access.comparisonMode());
  EXPECT_TRUE(button->isChecked());
  const auto viewers = window.GetComparisonViewers();
  ASSERT_EQ(viewers.size(), 2u);
  EXPECT_FALSE(access.views()[2]->isVisible()) << "the sagittal area goes with two images";
  EXPECT_EQ(viewers[0]->GetImage(), Manager(0)->GetSlicer(0)->GetImage());
  EXPECT_EQ(viewers[1]->GetImage(), Manager(1)->GetSlicer(0)->GetImage());

  access.viewSliders()[1]->setValue(2);
  for (QSlider* slider : access.viewSliders())
  {
    EXPECT_EQ(slider->value(), 2);
  }
  EXPECT_EQ(viewers[0]->GetSlice(), 2);
  EXPECT_EQ(viewers[1]->GetSlice(), 2);
  window.Form().windowSpinBox->setValue(321);
  window.WindowLevelEdited();
  EXPECT_DOUBLE_EQ(viewers[1]->GetColorWindow(), 321);
  // Each image is on the screen in its view area (the first in the axial
  // one, the second in the coronal one), the sagittal area empty; the wheel
  // over the second image steps both.
  QApplication::processEvents();
  const auto greys = [](const QImage& frame)
  {
    std::set<int> levels;
    for (int y = frame.height() / 4; y < 3 * frame.height() / 4; y += 2)
    {
      for (int x = frame.width() / 4; x < 3 * frame.width() / 4; x += 2)
      {
        levels.insert(qGray(frame.pixel(x, y)));
      }
    }
    return levels.size();
  };
  EXPECT_GT(greys(access.viewFrame(0)), 3u);
  EXPECT_GT(greys(access.viewFrame(1)), 3u);
  const auto over = access.viewPoint(1, 0.5, 0.5);
  EventDriver(access.renderWindows()[0]->GetInteractor()).WheelForward(over[0], over[1]);
  EXPECT_EQ(viewers[0]->GetSlice(), 3);
  EXPECT_EQ(viewers[1]->GetSlice(), 3);

  button->click();
  EXPECT_FALSE(access.comparisonMode());
  EXPECT_TRUE(access.views()[2]->isVisible());
  // A second switch-on reuses the viewers; closing an image leaves the mode.
  button->click();
  ASSERT_TRUE(access.comparisonMode());
  EXPECT_EQ(window.GetComparisonViewers()[0], viewers[0]);
  window.CloseImage();
  EXPECT_FALSE(access.comparisonMode());
  EXPECT_FALSE(button->isChecked());
  window.CloseAllImages();
  button->click();
  EXPECT_FALSE(access.comparisonMode());
}

TEST_F(MaskRoad, DroppedFilesOpenAsImagesOrAsTheMask)
{
  const std::string a = WriteVolume("a.nii.gz", "RAI");
  const std::string b = WriteVolume("b.nii.gz", "RAI");
  auto labels = MakeIndexImage<UShort3>({ NX, NY, NZ }, 0, { 1.0, 1.5, 2.0 }, { -7.0, 4.0, 11.0 });
  labels->FillBuffer(0);
  labels->SetPixel({ { 1, 1, 1 } }, 2);
  const std::string mask = Write<UShort3>(labels, folder + "/mask.nii.gz");
  auto drop = [](const std::vector<std::string>& files, const std::function<void(QDropEvent*)>& deliver)
  {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& file : files)
    {
      urls << QUrl::fromLocalFile(QString::fromStdString(file));
    }
    data.setUrls(urls);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(&event);
  };
  auto onWindow = [this](QDropEvent* event) { window.dropEvent(event); };
  auto onDock = [this](QDropEvent* event) { emit access.dock()->droppedOnDockWidget(event); };

  drop({ a, b }, onWindow);
  EXPECT_EQ(access.slicerManagers().size(), 2u);
  EXPECT_TRUE(script.Questions().empty()) << "two files are images";
  script.QueueQuestionAnswer({ QMessageBox::Cancel, false });
  drop({ mask }, onDock);
  ASSERT_EQ(script.Questions().size(), 1u);
  EXPECT_EQ(script.Questions()[0].title, "Image Type");
  EXPECT_EQ(script.Questions()[0].buttonTexts.value(QMessageBox::Cancel), "ROI");
  EXPECT_EQ(access.slicerManagers().size(), 2u);
  EXPECT_EQ(MaskAt(Mask(), 1, 1, 1), 2.0f);
}

TEST_F(MaskRoad, TheCommandLineOpensImagesMaskPointsAndComparisonMode)
{
  const std::string a = WriteVolume("a.nii.gz", "RAI");
  const std::string b = WriteVolume("b.nii.gz", "RAI");
  auto labels = MakeIndexImage<UShort3>({ NX, NY, NZ }, 0, { 1.0, 1.5, 2.0 }, { -7.0, 4.0, 11.0 });
  labels->FillBuffer(0);
  labels->SetPixel({ { 3, 2, 1 } }, 1);
  const std::string mask = Write<UShort3>(labels, folder + "/m.nii.gz");
  const std::string seeds = folder + "/init_seed.txt";
  std::ofstream(seeds) << "1\n-1.5 2 3 4\n";
  const std::string tissues = folder + "/init_point.txt";
  std::ofstream(tissues) << "WM\n1 2 3\n";

  window.loadFromCommandLine({ a, b }, true, mask, seeds, tissues, 0.5f, false);
  ASSERT_EQ(access.slicerManagers().size(), 2u);
  EXPECT_EQ(MaskAt(Mask(), 3, 2, 1), 1.0f);
  EXPECT_DOUBLE_EQ(Manager(1)->GetSlicer(0)->GetMaskOpacity(), 0.5);
  ASSERT_EQ(access.seedPoints()->mLandmarks.size(), 1u);
  EXPECT_FLOAT_EQ(access.seedPoints()->mLandmarks[0].x, 1.5f);
  EXPECT_FLOAT_EQ(access.seedPoints()->mLandmarks[0].radius, 2.0f);
  ASSERT_EQ(access.tissuePoints()->mLandmarks.size(), 1u);
  EXPECT_EQ(access.tissuePoints()->mLandmarks[0].id, 3);
  EXPECT_TRUE(access.comparisonMode());
  EXPECT_TRUE(access.imagesPanel()->compareButton()->isChecked());
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("\n").toStdString();

  window.loadFromCommandLine({ a }, false, "", "", "", 1.0f, true);
  EXPECT_TRUE(access.slicerManagers().empty());
  EXPECT_FALSE(access.comparisonMode());
}
} // namespace

namespace
{
itk::Image<short, 3>::Pointer ReadSeries(const std::string& folder)
{
  DicomSeriesReader reader;
  reader.SetDirectoryPath(folder);
  return reader.ReadDicomSeries<itk::Image<short, 3>>();
}

// The voxel of a read series at the physical point of a voxel of the original:
// a left-handed file grid comes back with its slices reversed, so the
// comparison goes through physical space. Spacing and the in-slice directions
// must match exactly.
short SeriesValueAt(const itk::Image<short, 3>::Pointer& read, const Float3::Pointer& original,
                    const Float3::IndexType& index)
{
  Float3::PointType point;
  original->TransformIndexToPhysicalPoint(index, point);
  itk::Image<short, 3>::IndexType there;
  if (!read->TransformPhysicalPointToIndex(point, there))
  {
    throw std::runtime_error("a voxel of the original lies outside the series");
  }
  return read->GetPixel(there);
}

void ExpectSameGrid(const itk::Image<short, 3>::Pointer& read, const Float3::Pointer& original)
{
  ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(), original->GetLargestPossibleRegion().GetSize());
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(read->GetSpacing()[i], original->GetSpacing()[i], 1e-4);
    for (int j = 0; j < 2; ++j)
    {
      EXPECT_NEAR(read->GetDirection()[i][j], original->GetDirection()[i][j], 1e-5);
    }
  }
}
} // namespace

// The DICOM actions: the mask needs a region and refuses the image's own
// folder; both write series that read back on the file grid of the image
// (stored LPS here), and a failed write is reported, not counted as saved.
TEST_F(MaskRoad, DicomSavingWritesSeriesOnTheFileGrid)
{
  const std::string image = WriteVolume("user image.nii.gz", "LPS");
  Open({ image });
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  // The two actions exist, in no menu.
  for (const QString text : { QString("Image (DICOM)"), QString("ROI (DICOM)") })
  {
    int found = 0;
    for (QAction* action : window.findChildren<QAction*>())
    {
      if (action->text() == text)
      {
        ++found;
        for (QWidget* widget : action->associatedWidgets())
        {
          EXPECT_EQ(qobject_cast<QMenu*>(widget), nullptr) << text.toStdString();
        }
      }
    }
    EXPECT_EQ(found, 1) << text.toStdString();
  }

  window.SaveDicomDrawing();
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "Nothing is drawn yet: draw on a view with the Drawing tab's tools, or load a "
                                       "ROI (File > Load > ROI), then save it.");
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_TRUE(script.Pickers().empty()) << "no dialog before the check";
  script.ClearRecords();

  std::vector<itk::Image<short, 3>::IndexType> stroke = { { { 2, 3, 4 } }, { { 9, 1, 6 } } };
  window.makeStroke(stroke, 1);
  const std::set<float> valuesUnder = { Displayed(2, 3, 4), Displayed(9, 1, 6) };

  script.QueueFiles({ QString::fromStdString(folder) });
  window.SaveDicomDrawing();
  ASSERT_EQ(script.Pickers().size(), 1u);
  EXPECT_EQ(script.Pickers()[0].caption, "Open Directory");
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text, "Cannot save to source directory. Please select another.");
  EXPECT_EQ(script.Messages()[0].title, "Error");
  script.ClearRecords();

  const std::string maskFolder = tevra_testing::MakeScratchDir("dicom-mask");
  script.QueueFiles({ QString::fromStdString(maskFolder) });
  window.SaveDicomDrawing();
  EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("; ").toStdString();
  EXPECT_EQ(Status(), "Success!");
  const auto original = ReadImage<Float3>(image);
  const auto mask = ReadSeries(maskFolder);
  ASSERT_TRUE(original && mask);
  ExpectSameGrid(mask, original);
  int labelled = 0;
  itk::ImageRegionConstIteratorWithIndex<Float3> it(original, original->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const short label = SeriesValueAt(mask, original, it.GetIndex());
    if (label != 0)
    {
      ++labelled;
      EXPECT_EQ(label, 1);
      EXPECT_EQ(valuesUnder.count(it.Get()), 1u) << it.GetIndex();
    }
  }
  EXPECT_EQ(labelled, 2);

  const std::string imageFolder = tevra_testing::MakeScratchDir("dicom-image");
  script.QueueFiles({ QString::fromStdString(imageFolder) });
  window.SaveDicomImage();
  EXPECT_TRUE(script.Messages().empty()) << script.MessageTexts().join("; ").toStdString();
  EXPECT_EQ(Status().toStdString(), "Image saved! (" + imageFolder + "/)");
  const auto copy = ReadSeries(imageFolder);
  ASSERT_TRUE(copy);
  ExpectSameGrid(copy, original);
  itk::ImageRegionConstIteratorWithIndex<Float3> voxel(original, original->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel)
  {
    ASSERT_EQ(SeriesValueAt(copy, original, voxel.GetIndex()), static_cast<short>(voxel.Get())) << voxel.GetIndex();
  }

  // A folder that is gone by the time of writing.
  window.updateProgress(0, "", 0);
  script.QueueFiles({ QString::fromStdString(folder + "/gone") });
  window.SaveDicomImage();
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0].text.toStdString(),
            "Couldn't write image as DICOM: the folder '" + folder +
              "/gone/' does not exist. Choose a folder you can write to, or free space on its disk, and save again; "
              "the files already in the folder are unchanged.");
  EXPECT_EQ(script.Messages()[0].title, "Error");
  EXPECT_NE(Status().toStdString(), "Image saved! (" + folder + "/gone/)");
}

// Saving the image or the drawing as a DICOM series into a folder whose disk
// fills while the series is being written (the check of the free space
// before the first byte passed): the window stays, the "Error" box names the
// folder, says that the disk is full and what to do, the status line says
// nothing was saved, and the earlier series in the folder is as it was, byte
// for byte, with nothing beside it.
TEST_F(MaskRoad, ADicomSeriesCutByADiskThatFillsSaysWhyAndKeepsTheEarlierSeries)
{
  // A head-sized image of 2.5 mm slices, its values differing slice by slice.
  const auto head = MakeIndexImage<Float3>({ 256, 256, 160 }, -1000.0, { 0.9, 0.9, 2.5 });
  const std::string sources = tevra_testing::MakeScratchDir("filling-disk-sources");
  Open({ Write<Float3>(head, sources + "/t1 scan.nii.gz") });
  ASSERT_EQ(access.slicerManagers().size(), 1u) << script.MessageTexts().join("\n").toStdString();
  std::vector<itk::Image<short, 3>::IndexType> stroke = { { { 20, 30, 40 } }, { { 90, 10, 60 } } };
  window.makeStroke(stroke, 1);

  const std::string target = tevra_testing::MakeScratchDir("filling-disk");
  // The series saved there before (image and mask), and a file of the user's.
  WriteShortDicomSeries(MakeIndexImage<Float3>({ 8, 8, 3 }), target, "image");
  WriteShortDicomSeries(MakeIndexImage<Float3>({ 8, 8, 3 }), target, "mask");
  std::ofstream(target + "/notes.txt") << "kept\n";
  const auto folderBytes = [&target]
  {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(target))
    {
      files[entry.path().filename().string()] = tevra_testing::ReadTextFile(entry.path().string());
    }
    return files;
  };
  const std::map<std::string, std::string> before = folderBytes();
  ASSERT_EQ(before.size(), 7u);

  struct Case
  {
    const char* name;
    const char* what; // how the box begins
    std::function<void()> save;
  };
  const Case cases[] = {
    { "image", "Couldn't write image as DICOM: ", [&] { window.SaveDicomImage(); } },
    { "drawing", "Couldn't write mask as DICOM: ", [&] { window.SaveDicomDrawing(); } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    window.updateProgress(0, "ready", 100);
    script.ClearRecords();
    script.QueueFiles({ QString::fromStdString(target) });
    {
      std::unique_ptr<tevra_testing::FileSizeLimit> limit;
      const tevra_testing::EntryCreationWatch watch(
        target, ".tevra-writing-", [&limit] { limit = std::make_unique<tevra_testing::FileSizeLimit>(64 * 1024); });
      ASSERT_TRUE(watch.Watching());
      c.save();
      EXPECT_TRUE(watch.Acted()) << "the write made no working folder";
    }
    const std::vector<ScriptedUserInteraction::Record> boxes = script.RecordsOf(ScriptedUserInteraction::Kind::Message);
    ASSERT_EQ(boxes.size(), 1u) << Status().toStdString();
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text.toStdString(),
              std::string(c.what) + "the series could not be written completely into the folder '" + target +
                "/' (the disk is full): no slice of it was put there. Choose a folder you can write to, or free "
                "space on its disk, and save again; the files already in the folder are unchanged.");
    EXPECT_EQ(Status().toStdString(), "ready");
    EXPECT_EQ(folderBytes(), before);
  }
}

// Saving into a folder the user cannot write to (root may write anywhere, so
// the case runs as an unprivileged user): the "Error" box names the file or
// folder and says it is read-only for the user, with what to do, for a NIfTI
// file and for a DICOM series, and nothing is made in the folder.
TEST_F(MaskRoad, SavingIntoAFolderTheUserCannotWriteToSaysWhy)
{
  if (::geteuid() == 0)
  {
    const tevra_testing::UnprivilegedRun run = tevra_testing::RunCurrentTestUnprivileged();
    EXPECT_TRUE(tevra_testing::PassedOneTest(run)) << run.output;
    return;
  }
  Open({ WriteVolume("t1 scan.nii.gz", "RAI") });
  ASSERT_EQ(access.slicerManagers().size(), 1u) << script.MessageTexts().join("\n").toStdString();
  const std::string locked = tevra_testing::MakeScratchDir("read-only");
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  ASSERT_NE(::access(locked.c_str(), W_OK), 0) << "the folder is still writable for this user";

  struct Case
  {
    const char* name;
    std::string chosen;   // what the picker gives
    std::string expected; // the box's text
    std::function<void()> save;
  };
  const std::string advice = " Choose a folder you can write to, or free space on its disk, and save again; ";
  const Case cases[] = {
    { "NIfTI", locked + "/saved.nii.gz",
      "The image could not be saved to '" + locked + "/saved.nii.gz': the file cannot be created or replaced in '" +
        locked + "/'." + advice + "any earlier file of that name is unchanged.",
      [&] { window.SaveImage(); } },
    { "DICOM", locked,
      "Couldn't write image as DICOM: no file can be made in the folder '" + locked +
        "/' (the folder is read-only for you): no slice of the series was put there." + advice +
        "the files already in the folder are unchanged.",
      [&] { window.SaveDicomImage(); } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    window.updateProgress(0, "ready", 100);
    script.ClearRecords();
    script.QueueFiles({ QString::fromStdString(c.chosen) });
    c.save();
    const std::vector<ScriptedUserInteraction::Record> boxes = script.RecordsOf(ScriptedUserInteraction::Kind::Message);
    ASSERT_EQ(boxes.size(), 1u) << Status().toStdString();
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text.toStdString(), c.expected);
    EXPECT_EQ(Status().toStdString(), "ready");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked), std::filesystem::directory_iterator()), 0);
  }
}

// File > Save of an image, a ROI or the seed points onto a disk that fills
// part-way through the write: the "Error" box names the file, gives the
// writer's reason and what to do, the status line says nothing was saved,
// and the earlier file of that name is left as it was with nothing beside it.
TEST_F(MaskRoad, ASaveCutByAFullDiskSaysWhyAndKeepsTheEarlierFile)
{
  // 64 x 64 x 32 voxels of noise (an 8-bit-like range, so every voxel type
  // keeps them): even compressed, every file is far above the limit below.
  const std::vector<itk::SizeValueType> size = { 64, 64, 32 };
  auto noise = MakeIndexImage<Float3>(size, 0.0);
  std::uint32_t state = 7;
  for (itk::ImageRegionIterator<Float3> it(noise, noise->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    state = state * 1664525u + 1013904223u;
    it.Set(static_cast<float>(state >> 24));
  }
  const std::string sources = tevra_testing::MakeScratchDir("full-disk-sources");
  // The same voxels as a DICOM series: an image of no NIfTI file.
  const std::string series = sources + "/t2 series";
  ::mkdir(series.c_str(), 0700);
  WriteShortDicomSeries(noise, series, "t2");
  Open({ Write<Float3>(noise, sources + "/t1 scan.nii.gz"), series });
  ASSERT_EQ(access.slicerManagers().size(), 2u) << script.MessageTexts().join("\n").toStdString();
  // A drawing over every voxel: labels 1 to 3 in noise, seed points among them.
  vtkImageData* drawing = Mask();
  const int* extent = drawing->GetExtent();
  for (int z = extent[4]; z <= extent[5]; ++z)
    for (int y = extent[2]; y <= extent[3]; ++y)
      for (int x = extent[0]; x <= extent[1]; ++x)
      {
        state = state * 1664525u + 1013904223u;
        drawing->SetScalarComponentFromFloat(x, y, z, 0, static_cast<float>(1 + (state >> 30) % 3));
      }
  drawing->Modified();

  const std::string target = folder + "/full/saved.nii.gz";
  ::mkdir((folder + "/full").c_str(), 0700);
  struct Case
  {
    const char* name;
    const char* what; // how the box begins
    std::function<void()> save;
  };
  const Case cases[] = {
    { "image of a NIfTI file", "The image",
      [&]
      {
        access.imagesTable()->selectRow(0);
        script.QueueFiles({ QString::fromStdString(target) });
        window.SaveImage();
      } },
    { "image of a DICOM series", "The image",
      [&]
      {
        access.imagesTable()->selectRow(1);
        script.QueueFiles({ QString::fromStdString(target) });
        window.SaveImage();
      } },
    { "ROI", "The ROI",
      [&]
      {
        script.QueueFiles({ QString::fromStdString(target) });
        window.SaveDrawing();
      } },
    { "seed points", "The seed points",
      [&]
      {
        script.QueueFiles({ QString::fromStdString(target) });
        window.SaveSeedDrawing();
      } },
    { "threshold shown", "The image",
      [&]
      {
        access.imagesTable()->selectRow(0);
        Manager(0)->mThreshold = 50;
        Manager(0)->SetPreset(SlicerManager::PresetThreshold);
        window.SaveImage_withFile(0, QString::fromStdString(target));
      } },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string earlier = "the file saved before\n";
    std::ofstream(target) << earlier;
    window.updateProgress(0, "ready", 100);
    script.ClearRecords();
    {
      const tevra_testing::FileSizeLimit limit(4 * 1024);
      c.save();
    }
    const std::vector<ScriptedUserInteraction::Record> boxes = script.RecordsOf(ScriptedUserInteraction::Kind::Message);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    const std::string text = boxes[0].text.toStdString();
    EXPECT_EQ(text.rfind(std::string(c.what) + " could not be saved to '" + target + "': ", 0), 0u) << text;
    EXPECT_NE(text.find("(a full disk?)"), std::string::npos) << text;
    EXPECT_EQ(text.find(".tevra-writing-"), std::string::npos) << "the box names a file the user never sees: " << text;
    EXPECT_NE(text.find("Choose a folder you can write to, or free space on its disk"), std::string::npos) << text;
    EXPECT_EQ(Status().toStdString(), "ready");
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);
    EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(folder + "/full"), std::filesystem::directory_iterator()), 1)
      << "something of the failed write is left beside the file";
  }
}
