// Every run of the perfusion and diffusion applications, and every reader of
// theirs that takes a file name, given an image whose header holds a NaN in
// its affine rows (in use) under each name a user may give it: one file, or
// either file of a pair, in capitals or with either file compressed. ITK's
// NIfTI reader ends the process on such a header; each run must refuse it
// instead, naming the header file and the field. Every call runs in a child
// process, so that an abort fails the test rather than ending it.
#include "DTIProcessingManager.h"
#include "DiffusionDerivatives.h"
#include "NiftiDataManager.h"
#include "PerfusionAlignment.h"
#include "PerfusionDerivatives.h"
#include "PerfusionSeriesFile.h"
#include "PerfusionTestSeries.h"
#include "SimpleImageManager.h"

#include "ChildProcess.h"
#include "ImageFixtures.h"
#include "ImageModality.h"
#include "ImageWriting.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using imageio_testing::NiftiNameForm;
using Series = itk::Image<float, 4>;
using Mask = itk::Image<unsigned char, 3>;

// True when the text names the header file and the damaged field.
bool NamesTheDamage(const std::string& text, const std::string& headerFile)
{
  return text.find("'" + headerFile + "'") != std::string::npos &&
         text.find("srow_x[0] (affine of the sform) holds nan") != std::string::npos;
}

// A run given the damaged image under a name: true when it refused, naming
// the damage (its text checked by NamesTheDamage).
struct HeaderRun
{
  std::string name;
  std::function<bool(const std::string& damaged, const std::string& headerFile)> refuses;
};

class DamagedHeaderRuns : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = tevra_testing::MakeScratchDir("damagedruns");
    // A DSC series: a drop of a third at time points 10-14.
    const auto series = perfusion_testing::MakeSeries(
      3, 2, 2, 30, [](std::size_t voxel, unsigned int t) { return 300.0 + voxel - (t >= 10 && t < 15 ? 100 : 0); });
    ASSERT_TRUE(WriteImageFile<Series>(series, folder + "/series.nii"));
    seriesBytes = tevra_testing::ReadTextFile(folder + "/series.nii");
    auto mask = Mask::New();
    mask->SetRegions(Mask::SizeType{ { 3, 2, 2 } });
    mask->Allocate();
    mask->FillBuffer(1);
    ASSERT_TRUE(WriteImageFile<Mask>(mask, folder + "/mask.nii"));
    maskBytes = tevra_testing::ReadTextFile(folder + "/mask.nii");
    tevra_testing::WriteTextFile(folder + "/dwi.bval", "0 1000\n");
    tevra_testing::WriteTextFile(folder + "/dwi.bvec", "0 1\n0 0\n0 0\n");
  }

  std::string folder;
  std::string seriesBytes;
  std::string maskBytes;
};

TEST_F(DamagedHeaderRuns, EveryRunRefusesEveryNameOfADamagedHeader)
{
  const std::string soundSeries = folder + "/series.nii";
  const std::string soundMask = folder + "/mask.nii";
  const std::string bValues = folder + "/dwi.bval";
  const std::string bVectors = folder + "/dwi.bvec";
  // Which image each run gets damaged: the series (or diffusion image) or
  // the mask.
  const std::vector<std::pair<HeaderRun, bool>> runs = {
    { { "perfusion maps",
        [&](const std::string& damaged, const std::string& header)
        {
          PerfusionDerivatives<Series> maps;
          return maps.Run(damaged, true, true, true, folder + "/maps").empty() &&
                 NamesTheDamage(maps.m_ErrorMessage, header);
        } },
      true },
    { { "perfusion alignment of the series",
        [&](const std::string& damaged, const std::string& header)
        {
          PerfusionAlignment alignment;
          PerfusionAlignment::Curve a, b, c, d;
          return alignment.Run(damaged, "", 3, 10, 1, 1, 300, 100, a, b, c, d).volumes.empty() &&
                 NamesTheDamage(alignment.m_ErrorMessage, header);
        } },
      true },
    { { "perfusion alignment with a mask",
        [&](const std::string& damaged, const std::string&)
        {
          PerfusionAlignment alignment;
          PerfusionAlignment::Curve a, b, c, d;
          return alignment.Run(soundSeries, damaged, 3, 10, 1, 1, 300, 100, a, b, c, d).volumes.empty() &&
                 alignment.m_ErrorMessage.find(damaged) != std::string::npos;
        } },
      false },
    { { "perfusion series check",
        [&](const std::string& damaged, const std::string& header)
        { return NamesTheDamage(PerfusionSeriesProblem(damaged), header); } },
      true },
    { { "diffusion maps of the image",
        [&](const std::string& damaged, const std::string& header)
        {
          DiffusionDerivatives maps;
          return maps.Run(damaged, soundMask, bValues, bVectors, folder).empty() &&
                 NamesTheDamage(maps.m_ErrorMessage, header);
        } },
      true },
    { { "diffusion maps with a mask",
        [&](const std::string& damaged, const std::string& header)
        {
          DiffusionDerivatives maps;
          return maps.Run(soundSeries, damaged, bValues, bVectors, folder).empty() &&
                 NamesTheDamage(maps.m_ErrorMessage, header);
        } },
      false },
    { { "image read without display",
        [&](const std::string& damaged, const std::string& header)
        {
          SimpleImageManager manager;
          return !manager.ReadGivenNonViewingNiftiImage(damaged, TEVRA::PERFUSION) &&
                 NamesTheDamage(manager.m_ErrorMessage, header);
        } },
      true },
    { { "learning data reader",
        [&](const std::string& damaged, const std::string& header)
        {
          try
          {
            NiftiDataManager().ReadNiftiImage(damaged);
          }
          catch (const std::exception& error)
          {
            return NamesTheDamage(error.what(), header);
          }
          return false;
        } },
      false },
    { { "diffusion tensor mask header",
        [&](const std::string& damaged, const std::string& header)
        {
          orvel::DTIProcessingManager manager;
          itk::ImageIOBase::IOPixelType pixel;
          itk::ImageIOBase::IOComponentType component;
          try
          {
            manager.GetImageInfo(damaged, &pixel, &component);
          }
          catch (const std::exception& error)
          {
            return NamesTheDamage(error.what(), header);
          }
          return false;
        } },
      false },
  };
  for (const NiftiNameForm& form : imageio_testing::NiftiNameForms())
  {
    const std::string formFolder = tevra_testing::MakeScratchDir("form");
    for (const auto& [run, series] : runs)
    {
      const std::vector<std::string> names =
        imageio_testing::WriteNiftiForm(formFolder, form, imageio_testing::WithNanAffine(series ? seriesBytes : maskBytes));
      for (const std::string& name : names)
      {
        SCOPED_TRACE(run.name + " given " + name);
        EXPECT_TRUE(tevra_testing::AnswersInAChild([&] { return run.refuses(name, names.front()); }));
      }
    }
  }
}
} // namespace
