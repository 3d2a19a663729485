// Every menu path of the real window that reads an image header, given an
// image whose header holds a NaN in its affine rows (in use) under each name
// a user may give it: one file, or either file of a pair, in capitals or with
// either file compressed. ITK's NIfTI reader ends the whole program on such a
// header; each path must show the "Error" box naming the header file and the
// field instead, and the window goes on.
#include "ImageFixtures.h"
#include "ImageModality.h"
#include "ImageWriting.h"
#include "MainWindowTestAccess.h"
#include "PerfusionTestSeries.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Series = itk::Image<float, 4>;
using Volume = itk::Image<unsigned char, 3>; // a mask the diffusion maps take

class DamagedHeaders : public ::testing::Test
{
protected:
  DamagedHeaders() : access(window) {}

  void SetUp() override
  {
    folder = tevra_testing::MakeScratchDir("damagedmenus");
    const auto series = perfusion_testing::MakeSeries(
      3, 2, 2, 30, [](std::size_t voxel, unsigned int t) { return 300.0 + voxel - (t >= 10 && t < 15 ? 100 : 0); });
    ASSERT_TRUE(WriteImageFile<Series>(series, folder + "/series.nii"));
    seriesBytes = tevra_testing::ReadTextFile(folder + "/series.nii");
    auto volume = Volume::New();
    volume->SetRegions(Volume::SizeType{ { 3, 2, 2 } });
    volume->Allocate();
    volume->FillBuffer(1);
    ASSERT_TRUE(WriteImageFile<Volume>(volume, folder + "/volume.nii"));
    volumeBytes = tevra_testing::ReadTextFile(folder + "/volume.nii");
    tevra_testing::WriteTextFile(folder + "/dwi.bval", "0 1000\n");
    tevra_testing::WriteTextFile(folder + "/dwi.bvec", "0 1\n0 0\n0 0\n");
  }

  // The texts of the "Error" boxes shown since the last call.
  std::vector<std::string> NewErrors()
  {
    std::vector<std::string> texts;
    const auto& messages = script.Messages();
    for (std::size_t i = seen; i < messages.size(); ++i)
    {
      if (messages[i].title == "Error")
      {
        texts.push_back(messages[i].text.toStdString());
      }
    }
    seen = messages.size();
    return texts;
  }

  ScriptedUserInteraction script;
  fMainWindow window;
  MainWindowTestAccess access;
  std::string folder;
  std::string seriesBytes;
  std::string volumeBytes;
  std::size_t seen = 0;
};

struct MenuPath
{
  std::string name;
  bool series;         // the damaged image is a series (else a volume)
  bool pairsReadHeader; // the path reads the header of a pair (the image opener takes ".nii" names only)
  std::function<void(const std::string& damaged)> run;
  // A path that shows no box (it only logs) must leave the image out.
  std::function<bool()> leftOut = {};
};

TEST_F(DamagedHeaders, EveryMenuPathThatReadsAHeaderRefusesEveryNameOfADamagedOne)
{
  window.openImages(QStringList{ QString::fromStdString(folder + "/volume.nii") }, true);
  ASSERT_EQ(access.slicerManagers().size(), 1u);
  const std::string bValues = folder + "/dwi.bval";
  const std::string bVectors = folder + "/dwi.bvec";
  const std::vector<MenuPath> paths = {
    { "File > Load Image", false, false,
      [&](const std::string& damaged) { window.openImages(QStringList{ QString::fromStdString(damaged) }, true); } },
    { "mask from the command line or a drop", false, true,
      [&](const std::string& damaged) { window.LoadDrawing(damaged); } },
    { "mask read", false, true, [&](const std::string& damaged) { window.readMaskFile(damaged); } },
    { "Perfusion Derivatives", true, true,
      [&](const std::string& damaged)
      { window.CallPerfusionMeasuresCalculation({ true, true, true, 0, 20, 66, 88, damaged, folder + "/maps" }); } },
    { "Perfusion Alignment", true, true,
      [&](const std::string& damaged)
      { window.CallPerfusionAlignmentCalculation({ 1.0, 1.0, 3, 10, 300, 100, damaged, "", folder + "/aligned" }); } },
    { "Diffusion Derivatives (image)", true, true,
      [&](const std::string& damaged)
      {
        window.CallDiffusionMeasuresCalculation({ damaged, folder + "/volume.nii", bValues, bVectors, true, true, true,
                                                true, true, folder + "/dti", false, "" });
      } },
    { "Diffusion Derivatives (mask)", false, true,
      [&](const std::string& damaged)
      {
        window.CallDiffusionMeasuresCalculation({ folder + "/series.nii", damaged, bValues, bVectors, true, true, true,
                                                true, true, folder + "/dti", false, "" });
      } },
    { "image loaded without display", true, true,
      [&](const std::string& damaged)
      {
        int type = 0; // a file, not a DICOM folder
        int modality = TEVRA::PERFUSION;
        window.LoadNonViewingImage(damaged, type, modality);
      },
      [&] { return access.nonViewedImages().empty(); } },
  };
  for (const imageio_testing::NiftiNameForm& form : imageio_testing::NiftiNameForms())
  {
    const std::string formFolder = tevra_testing::MakeScratchDir("form");
    for (const MenuPath& path : paths)
    {
      const std::vector<std::string> names = imageio_testing::WriteNiftiForm(
        formFolder, form, imageio_testing::WithNanAffine(path.series ? seriesBytes : volumeBytes));
      for (const std::string& name : names)
      {
        SCOPED_TRACE(path.name + " given " + name);
        if (!path.pairsReadHeader && !form.voxels.empty())
        {
          continue;
        }
        NewErrors();
        path.run(name);
        const std::vector<std::string> errors = NewErrors();
        if (path.leftOut)
        {
          EXPECT_TRUE(errors.empty());
          EXPECT_TRUE(path.leftOut());
          continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("'" + names.front() + "'"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("srow_x[0] (affine of the sform) holds nan"), std::string::npos) << errors[0];
        EXPECT_EQ(access.slicerManagers().size(), 1u);
      }
    }
  }
}
} // namespace
