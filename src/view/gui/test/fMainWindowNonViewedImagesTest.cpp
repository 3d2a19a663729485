// Images read for analysis without display, in the real main window under
// Xvfb: what each kind of file adds to the panel's table of such images and to
// the window's list, what is refused, and that a row's close button closes
// the image of that row.
#include "ImageFixtures.h"
#include "ImageModality.h"
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "QTablePushButton.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "SimpleImageManager.h"
#include "TevraGlobals.h"
#include "ViewerTestSupport.h"

#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using imageio_testing::Float3;
using imageio_testing::Float4;
using imageio_testing::MakeIndexImage;

class NonViewedImages : public ::testing::Test
{
protected:
  NonViewedImages() : access(window) {}

  void SetUp() override
  {
    ::mkdir(settingsFolder.c_str(), 0700);
    ::mkdir(versionFolder.c_str(), 0700);
    folder = tevra_testing::MakeScratchDir("nonviewed");
    window.resize(1200, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  void Load(const std::string& file, int type, int modality) { window.LoadNonViewingImage(file, type, modality); }

  QTableWidget* Table() { return access.nonViewedImagesTable(); }

  std::vector<std::string> RowPaths()
  {
    std::vector<std::string> paths;
    for (int row = 0; row < Table()->rowCount(); ++row)
    {
      paths.push_back(Table()->item(row, 2)->data(Qt::UserRole).toString().toStdString());
    }
    return paths;
  }

  std::vector<std::string> HeldPaths()
  {
    std::vector<std::string> paths;
    for (const SimpleImageManager* image : access.nonViewedImages())
    {
      paths.push_back(image->m_FilePath);
    }
    return paths;
  }

  // Presses the row's "X" as a user would.
  void ClickClose(int row)
  {
    auto* button = qobject_cast<QTablePushButton*>(Table()->cellWidget(row, 0));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "X");
    button->resize(button->sizeHint());
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    viewer_testing::ProcessEvents();
  }

  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  std::string folder;
};
} // namespace

TEST_F(NonViewedImages, EachKindIsReadIntoItsOwnRowAndUnreadableFilesAddNothing)
{
  const std::string diffusion = folder + "/fa.nii.gz";
  const std::string perfusion = folder + "/dsc_perf.nii.gz";
  ASSERT_TRUE(WriteImageFile(MakeIndexImage<Float3>({ 4, 3, 2 }), diffusion));
  ASSERT_TRUE(WriteImageFile(MakeIndexImage<Float4>({ 4, 3, 2, 5 }, 7), perfusion));
  const std::string seriesFolder = folder + "/t1.series";
  ::mkdir(seriesFolder.c_str(), 0700);
  imageio_testing::DicomSeriesSpec spec;
  spec.valueOffset = 40;
  const auto seriesFiles = imageio_testing::WriteDicomSeries(seriesFolder, spec);

  Load(diffusion, 0, TEVRA::DTI);
  Load(perfusion, 0, TEVRA::PERFUSION);
  Load(seriesFiles[1], 1, TEVRA::T1); // a file of the series stands for it
  // Refused without a row: a file already held, a missing file, a volume
  // where a series of time points is needed, a folder without DICOM files.
  Load(diffusion, 0, TEVRA::DTI);
  Load(folder + "/missing.nii.gz", 0, TEVRA::DTI);
  Load(diffusion, 0, TEVRA::PERFUSION);
  const std::string empty = folder + "/empty";
  ::mkdir(empty.c_str(), 0700);
  Load(empty, 1, TEVRA::T1);
  EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();

  const std::vector<std::string> expected = { diffusion, perfusion, seriesFiles[1] };
  EXPECT_EQ(RowPaths(), expected);
  EXPECT_EQ(HeldPaths(), expected);
  ASSERT_EQ(Table()->rowCount(), 3);
  EXPECT_EQ(Table()->item(0, 1)->text(), "DTI");
  EXPECT_EQ(Table()->item(0, 1)->data(Qt::UserRole).toString(), "DTI");
  EXPECT_EQ(Table()->item(1, 1)->text(), "");
  EXPECT_EQ(Table()->item(0, 2)->text(), "fa.nii.gz");
  EXPECT_EQ(Table()->item(2, 2)->text(), QString::fromStdString(seriesFiles[1]).section('/', -1));
  // The section is part of the panel but not of its layout.
  EXPECT_FALSE(Table()->isVisible());
  EXPECT_TRUE(access.imagesTable()->rowCount() == 0 && access.slicerManagers().empty());

  const auto held = access.nonViewedImages().Pointers();
  EXPECT_EQ(held[0]->m_Modality, TEVRA::DTI);
  EXPECT_EQ(held[0]->m_ImageType, 0);
  EXPECT_EQ(held[0]->m_BaseName, "fa.nii");
  ASSERT_EQ(held[0]->m_Images.size(), 1u);
  EXPECT_FLOAT_EQ(held[0]->m_Images[0]->GetPixel({ { 3, 2, 1 } }), 123.0f);
  ASSERT_TRUE(held[1]->m_PerfusionImage);
  EXPECT_EQ(held[1]->m_PerfusionImage->GetLargestPossibleRegion().GetSize()[3], 5u);
  EXPECT_EQ(held[2]->m_ImageType, 1);
  EXPECT_EQ(held[2]->m_Modality, TEVRA::T1);
  ASSERT_EQ(held[2]->m_Images.size(), 1u);
  EXPECT_EQ(held[2]->m_Images[0]->GetLargestPossibleRegion().GetSize()[2], spec.slices);
}

TEST_F(NonViewedImages, TheCloseButtonClosesTheImageOfItsOwnRow)
{
  std::vector<std::string> files;
  for (const std::string name : { "first_dti.nii.gz", "perf.nii.gz", "second_dti.nii.gz", "third_dti.nii.gz" })
  {
    files.push_back(folder + "/" + name);
  }
  ASSERT_TRUE(WriteImageFile(MakeIndexImage<Float3>({ 4, 3, 2 }), files[0]));
  ASSERT_TRUE(WriteImageFile(MakeIndexImage<Float4>({ 4, 3, 2, 5 }), files[1]));
  ASSERT_TRUE(WriteImageFile(MakeIndexImage<Float3>({ 4, 3, 2 }, 1), files[2]));
  ASSERT_TRUE(WriteImageFile(MakeIndexImage<Float3>({ 4, 3, 2 }, 2), files[3]));
  Load(files[0], 0, TEVRA::DTI);
  Load(files[1], 0, TEVRA::PERFUSION);
  Load(files[2], 0, TEVRA::DTI);
  Load(files[3], 0, TEVRA::DTI);

  // The second of three diffusion images goes, not the first.
  ClickClose(2);
  EXPECT_EQ(RowPaths(), (std::vector<std::string>{ files[0], files[1], files[3] }));
  EXPECT_EQ(HeldPaths(), RowPaths());
  EXPECT_FLOAT_EQ(access.nonViewedImages()[2]->m_Images[0]->GetPixel({ { 0, 0, 0 } }), 2.0f);

  // The perfusion row's button closes the perfusion series.
  ClickClose(1);
  EXPECT_EQ(RowPaths(), (std::vector<std::string>{ files[0], files[3] }));
  EXPECT_EQ(HeldPaths(), RowPaths());

  ClickClose(1);
  ClickClose(0);
  EXPECT_EQ(Table()->rowCount(), 0);
  EXPECT_TRUE(access.nonViewedImages().empty());

  // A closed file can be read again.
  Load(files[2], 0, TEVRA::DTI);
  EXPECT_EQ(HeldPaths(), std::vector<std::string>{ files[2] });
}
