// The journey "save a scan under a DICOM file name", through the doors a user
// uses: the program started as the README starts it, a real-sized head of
// floating-point voxels with fractions (as a scan read into the program and
// smoothed or normalised holds them) opened through File > Load > Image(s),
// and File > Save > Image (NIfTI) under "t1 saved.dcm", typed into the file
// picker. The program must write the file without an "Error" box, and
// dcm2niix, an independent reader, must find every voxel of the head at its
// physical point with its value within half of the 16-bit step that the
// file's rescale slope gives the head's range.
#include "HeadScanJourney.h"
#include "JourneyViews.h"

#include "Processes.h"

#include <gtest/gtest.h>

#include <itkCastImageFilter.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkNiftiImageIO.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace
{
using namespace tevra_journey;
using std::chrono::seconds;
using Float3 = itk::Image<float, 3>;

class DicomFileSaveJourney : public HeadScanJourney
{
protected:
  // Starts the program, opens the image through File > Load > Image(s) and
  // saves it through File > Save > Image (NIfTI) under the name given, typed
  // into the file picker.
  void OpenAndSaveAs(const std::string& image, const std::string& saved)
  {
    ASSERT_TRUE(user.Start().has_value()) << user.Problem();
    ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
    ASSERT_TRUE(user.AnswerFilePicker("Load Images", image)) << user.Problem();
    ASSERT_TRUE(WaitForDrawnViews(user, seconds(60)))
      << "the opened image is not drawn (" << user.SaveScreen("opened") << ")";
    ASSERT_TRUE(user.ChooseMenu({ "File", "Save", "Image (NIfTI)" })) << user.Problem();
    ASSERT_TRUE(user.AnswerFilePicker("Save File", saved)) << user.Problem();
  }

  void WriteFloatImage(const Float3::Pointer& image, const std::string& file)
  {
    auto writer = itk::ImageFileWriter<Float3>::New();
    writer->SetInput(image);
    writer->SetImageIO(itk::NiftiImageIO::New());
    writer->SetFileName(file);
    writer->Update();
  }

  // The head's values as floating-point voxels.
  static Float3::Pointer FloatHead()
  {
    auto cast = itk::CastImageFilter<JourneyImages::Scan, Float3>::New();
    cast->SetInput(JourneyImages::HeadScan({ 256, 256, 170 }, JourneyImages::T1Contrast, 7));
    cast->Update();
    return cast->GetOutput();
  }
};

TEST_F(DicomFileSaveJourney, AFloatingPointHeadSavedUnderADicomNameReadsBackAsTheSameValues)
{
  // The head's values times 0.37 plus a quarter: fractions everywhere, the
  // air's values below zero.
  const Float3::Pointer head = FloatHead();
  float* voxel = head->GetBufferPointer();
  const std::size_t voxels = head->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < voxels; ++i)
  {
    voxel[i] = voxel[i] * 0.37f + 0.25f;
  }
  const auto [low, high] = std::minmax_element(voxel, voxel + voxels);
  ASSERT_LT(*low, 0.0f);
  const double halfStep = 0.5 * (static_cast<double>(*high) - static_cast<double>(*low)) / 65535.0 +
                          1e-6 * std::max(std::fabs(*low), std::fabs(*high));
  const std::string source = folder + "/t1 normalised.nii.gz";
  WriteFloatImage(head, source);
  const std::string saved = folder + "/t1 saved.dcm";
  ASSERT_NO_FATAL_FAILURE(OpenAndSaveAs(source, saved));

  // The file appears whole (renamed into place once written); no box says
  // the save failed.
  const auto until = std::chrono::steady_clock::now() + seconds(120);
  struct stat status{};
  while (::stat(saved.c_str(), &status) != 0 && std::chrono::steady_clock::now() < until &&
         !user.Desktop().WaitForWindow("Error", seconds(1)))
  {
  }
  ASSERT_FALSE(user.Desktop().WaitForWindow("Error", seconds(3)))
    << "the save failed (" << user.SaveScreen("error-box") << ")\n"
    << user.Desktop().ProgramErrors();
  ASSERT_EQ(::stat(saved.c_str(), &status), 0) << "no file was saved (" << user.SaveScreen("not-saved") << ")";
  EXPECT_TRUE(user.Desktop().ProgramRunning());

  // Read back by dcm2niix from a folder of its own.
  const std::string input = tevra_testing::MakeScratchDir("dcm2niix-in");
  const std::string output = tevra_testing::MakeScratchDir("dcm2niix-out");
  ASSERT_EQ(::link(saved.c_str(), (input + "/t1 saved.dcm").c_str()), 0);
  ASSERT_EQ(orvel::runProgram("/usr/bin/dcm2niix", { "-b", "n", "-z", "n", "-f", "converted", "-o", output, input }),
            0);
  auto reader = itk::ImageFileReader<Float3>::New();
  reader->SetImageIO(itk::NiftiImageIO::New());
  reader->SetFileName(output + "/converted.nii");
  reader->Update();
  const Float3::Pointer peer = reader->GetOutput();
  const auto peerSize = peer->GetLargestPossibleRegion().GetSize();
  ASSERT_EQ(peerSize[0] * peerSize[1] * peerSize[2], voxels);
  std::size_t misplaced = 0;
  std::size_t different = 0;
  double worst = 0;
  for (itk::ImageRegionConstIteratorWithIndex<Float3> it(head, head->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
  {
    Float3::PointType world;
    head->TransformIndexToPhysicalPoint(it.GetIndex(), world);
    itk::ContinuousIndex<double, 3> there;
    peer->TransformPhysicalPointToContinuousIndex(world, there);
    Float3::IndexType index;
    bool inside = true;
    for (unsigned int k = 0; k < 3; ++k)
    {
      index[k] = static_cast<itk::IndexValueType>(std::lround(there[k]));
      inside = inside && std::fabs(there[k] - static_cast<double>(index[k])) < 0.01 && index[k] >= 0 &&
               index[k] < static_cast<itk::IndexValueType>(peerSize[k]);
    }
    if (!inside)
    {
      ++misplaced;
      continue;
    }
    const double difference = std::fabs(static_cast<double>(peer->GetPixel(index)) - it.Get());
    worst = std::max(worst, difference);
    different += difference > halfStep ? 1 : 0;
  }
  EXPECT_EQ(misplaced, 0u);
  EXPECT_EQ(different, 0u) << "largest difference " << worst << ", half a step " << halfStep;
}

// A map of whole numbers spanning more than 16 bits hold (a count per voxel,
// up to a few hundred thousand) saved under a DICOM name: the "Error" box
// names the file, the voxel type and says to save as NIfTI; nothing is
// written and the program stays.
TEST_F(DicomFileSaveJourney, WholeNumbersWiderThanSixteenBitsAreRefusedWithWhatToDo)
{
  const Float3::Pointer counts = FloatHead();
  float* voxel = counts->GetBufferPointer();
  for (std::size_t i = 0; i < counts->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
  {
    voxel[i] = std::max(voxel[i], 0.0f) * 250.0f;
  }
  ASSERT_GT(*std::max_element(voxel, voxel + counts->GetLargestPossibleRegion().GetNumberOfPixels()), 65535.0f);
  const std::string source = folder + "/counts.nii.gz";
  WriteFloatImage(counts, source);
  const std::string saved = folder + "/counts.dcm";
  ASSERT_NO_FATAL_FAILURE(OpenAndSaveAs(source, saved));

  const std::optional<DesktopWindow> error = user.Desktop().WaitForWindow("Error", seconds(120));
  ASSERT_TRUE(error) << "no \"Error\" box (" << user.SaveScreen("no-error-box") << ")";
  for (const char* words : { "counts.dcm", "32-bit floating-point", "save it as NIfTI", "Nothing was written" })
  {
    EXPECT_TRUE(user.WaitForText(words, AreaOf(*error), seconds(10)))
      << "no '" << words << "' in the box (" << user.SaveScreen("refusal-box") << ")";
  }
  EXPECT_NE(user.Desktop().ProgramErrors().find("Error occurred while trying to write the image '" + saved +
                                                "': a DICOM file holds whole numbers in 16 bits"),
            std::string::npos)
    << user.Desktop().ProgramErrors();
  EXPECT_TRUE(user.ClickText("OK", AreaOf(*error))) << user.Problem();
  EXPECT_TRUE(user.Desktop().WaitForWindowGone("Error", seconds(10)));
  EXPECT_TRUE(user.Desktop().ProgramRunning());
  struct stat status{};
  EXPECT_NE(::stat(saved.c_str(), &status), 0) << "a file was written";
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
  {
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "something of the refused write is left in the folder";
}
} // namespace
