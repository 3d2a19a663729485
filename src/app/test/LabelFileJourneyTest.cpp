// Label files through the doors a user uses: the program started without an
// image, a head opened through File > Load > Image(s) and the file picker,
// then a label file through File > Load > ROI.
// - An int16 atlas of hundreds of labels up to 1605 is loaded only after the
//   box that says which labels the drawing cannot keep, answered with its
//   "Load anyway" button; saved straight back through File > Save > ROI
//   (NIfTI) and the picker, it holds the atlas's values (ITK's own reader)
//   and the label intent (the header's bytes).
// - A 1 mm brain mask of a 0.5 mm head is refused with its "Error" box, the
//   registration dialog comes up with both files filled in, and its Register
//   button (Rigid chosen) writes the mask on the head's grid holding labels
//   only, over the brain.
#include "JourneyImages.h"
#include "JourneyUser.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkImageFileWriter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIterator.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNiftiImageIO.h>
#include <itkResampleImageFilter.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
using namespace tevra_journey;
using std::chrono::seconds;
using Short3 = itk::Image<short, 3>;

constexpr int kLabelIntent = 1002; // NIFTI_INTENT_LABEL

std::string FileBytes(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The intent code of an uncompressed NIfTI-1 file, read from its header's
// bytes (offset 68, little-endian); -1 when there is no such header.
int IntentCodeOf(const std::string& path)
{
  const std::string bytes = FileBytes(path);
  if (bytes.size() < 348 || bytes.compare(344, 4, std::string("n+1\0", 4)) != 0)
  {
    return -1;
  }
  return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[68]) |
                                   (static_cast<unsigned char>(bytes[69]) << 8));
}

// Writes an uncompressed NIfTI-1 file with ITK and gives its header the label
// intent, as atlas tools leave it.
void WriteAtlas(const Short3* atlas, const std::string& path)
{
  auto writer = itk::ImageFileWriter<Short3>::New();
  writer->SetImageIO(itk::NiftiImageIO::New());
  writer->SetInput(atlas);
  writer->SetFileName(path);
  writer->Update();
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  const char code[2] = { static_cast<char>(kLabelIntent & 0xff), static_cast<char>(kLabelIntent >> 8) };
  file.seekp(68);
  file.write(code, 2);
  file.seekp(328);
  file.write("atlas\0", 6);
}

Short3::Pointer Read(const std::string& path)
{
  return JourneyImages::ReadScan(path);
}

class LabelFileJourney : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(user.Desktop().Started()) << user.Desktop().Failure();
    folder = tevra_testing::MakeScratchDir("label-journey") + "/subject 3";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  }

  // The program as the README starts it, with the head opened through the menu.
  void StartWithHead(const std::string& head)
  {
    ASSERT_TRUE(user.Start()) << user.Problem();
    ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "Image(s)" })) << user.Problem();
    ASSERT_TRUE(user.AnswerFilePicker("Load Images", head)) << user.Problem();
  }

  JourneyUser user;
  std::string folder;
};

TEST_F(LabelFileJourney, AnAtlasIsLoadedAfterTheBoxAndSavedBackAsItWas)
{
  const std::string head = folder + "/t1.nii.gz";
  const JourneyImages::Scan::Pointer scan = JourneyImages::HeadScan({ 128, 128, 96 }, JourneyImages::T1Contrast, 3);
  JourneyImages::Write(scan, head);
  // Labels 1 to 9, the values other tools use, then even values from 12: 400
  // labels in patches of 6 x 6 x 6 voxels over the head.
  std::set<short> labelSet = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 100, 150, 255, 256, 1001, 1605 };
  for (short value = 12; labelSet.size() < 400; value += 2)
  {
    labelSet.insert(value);
  }
  const std::vector<short> labels(labelSet.begin(), labelSet.end());
  auto atlas = Short3::New();
  atlas->CopyInformation(scan);
  atlas->SetRegions(scan->GetLargestPossibleRegion());
  atlas->Allocate();
  long long labelled = 0, notKept = 0;
  itk::ImageRegionConstIteratorWithIndex<Short3> voxel(scan, scan->GetLargestPossibleRegion());
  itk::ImageRegionIterator<Short3> label(atlas, atlas->GetLargestPossibleRegion());
  for (; !voxel.IsAtEnd(); ++voxel, ++label)
  {
    const auto i = voxel.GetIndex();
    const short value =
      voxel.Get() > 200 ? labels[static_cast<std::size_t>(i[0] / 6 * 7 + i[1] / 6 * 31 + i[2] / 6 * 131) % labels.size()]
                        : 0;
    label.Set(value);
    labelled += value != 0;
    notKept += value != 0 && !(value >= 1 && value <= 9 && value != 5);
  }
  ASSERT_GT(notKept, labelled / 2);
  const std::string atlasFile = folder + "/atlas.nii";
  WriteAtlas(atlas, atlasFile);
  ASSERT_EQ(IntentCodeOf(atlasFile), kLabelIntent);

  StartWithHead(head);
  ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "ROI" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Select File", atlasFile)) << user.Problem();
  const std::optional<DesktopWindow> box = user.Desktop().WaitForWindow("Labels the drawing cannot keep", seconds(60));
  ASSERT_TRUE(box) << "no box before the atlas changes (" << user.SaveScreen("no-label-box") << ")";
  ASSERT_TRUE(user.ClickText("Load anyway", AreaOf(*box))) << user.Problem();
  ASSERT_TRUE(user.Desktop().WaitForWindowGone("Labels the drawing cannot keep", seconds(30)));

  const std::string saved = folder + "/roi straight.nii";
  ASSERT_TRUE(user.ChooseMenu({ "File", "Save", "ROI (NIfTI)" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Save File", saved)) << user.Problem();
  ASSERT_TRUE(JourneyDesktop::WaitFor(
    [&]
    {
      struct stat info;
      return ::stat(saved.c_str(), &info) == 0 && info.st_size > 348;
    },
    seconds(60)))
    << "nothing saved (" << user.SaveScreen("roi-not-saved") << ")";
  // The rename that puts the file in place is its last step.
  const Short3::Pointer back = Read(saved);
  ASSERT_EQ(back->GetLargestPossibleRegion().GetSize(), atlas->GetLargestPossibleRegion().GetSize());
  long long differing = 0;
  itk::ImageRegionConstIterator<Short3> a(atlas, atlas->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<Short3> b(back, back->GetLargestPossibleRegion());
  for (; !a.IsAtEnd(); ++a, ++b)
  {
    differing += a.Get() != b.Get();
  }
  EXPECT_EQ(differing, 0) << "of " << labelled << " labelled voxels (" << notKept << " the drawing cannot keep)";
  EXPECT_EQ(IntentCodeOf(saved), kLabelIntent);
}

TEST_F(LabelFileJourney, AMaskOnACoarserGridIsRegisteredOntoTheHeadAsLabels)
{
  // A 1 mm head, the same head at 0.5 mm (resampled), and the 1 mm brain mask
  // (grey and white matter).
  const JourneyImages::Scan::Pointer coarse = JourneyImages::HeadScan({ 112, 128, 96 }, JourneyImages::T1Contrast, 4);
  auto resample = itk::ResampleImageFilter<Short3, Short3>::New();
  resample->SetInput(coarse);
  resample->SetInterpolator(itk::LinearInterpolateImageFunction<Short3, double>::New());
  Short3::SpacingType fineSpacing;
  fineSpacing.Fill(0.5);
  Short3::PointType fineOrigin = coarse->GetOrigin();
  for (int axis = 0; axis < 3; ++axis)
  {
    fineOrigin[axis] -= 0.25; // the first 0.5 mm voxel's centre, same outer edge
  }
  Short3::SizeType fineSize = coarse->GetLargestPossibleRegion().GetSize();
  for (int axis = 0; axis < 3; ++axis)
  {
    fineSize[axis] *= 2;
  }
  resample->SetOutputSpacing(fineSpacing);
  resample->SetOutputOrigin(fineOrigin);
  resample->SetOutputDirection(coarse->GetDirection());
  resample->SetSize(fineSize);
  resample->Update();
  const Short3::Pointer fine = resample->GetOutput();
  const std::string head = folder + "/fine t1.nii.gz";
  JourneyImages::Write(fine, head);
  auto brainMask = [](const Short3* image)
  {
    auto mask = Short3::New();
    mask->CopyInformation(image);
    mask->SetRegions(image->GetLargestPossibleRegion());
    mask->Allocate();
    itk::ImageRegionConstIterator<Short3> in(image, image->GetLargestPossibleRegion());
    itk::ImageRegionIterator<Short3> out(mask, mask->GetLargestPossibleRegion());
    for (; !in.IsAtEnd(); ++in, ++out)
    {
      out.Set(in.Get() > 450 ? 1 : 0);
    }
    return mask;
  };
  const std::string maskFile = folder + "/brain mask.nii.gz";
  JourneyImages::Write(brainMask(coarse), maskFile);
  const Short3::Pointer brainOnFine = brainMask(fine);

  StartWithHead(head);
  ASSERT_TRUE(user.ChooseMenu({ "File", "Load", "ROI" })) << user.Problem();
  ASSERT_TRUE(user.AnswerFilePicker("Select File", maskFile)) << user.Problem();
  const std::optional<DesktopWindow> error = user.Desktop().WaitForWindow("Error", seconds(60));
  ASSERT_TRUE(error) << "no box about the grid (" << user.SaveScreen("no-grid-box") << ")";
  ASSERT_TRUE(user.ClickText("OK", AreaOf(*error))) << user.Problem();
  const std::optional<DesktopWindow> dialog = user.Desktop().WaitForWindow("Register", seconds(60));
  ASSERT_TRUE(dialog) << "no registration dialog (" << user.SaveScreen("no-registration") << ")";
  ASSERT_TRUE(user.ClickText("Rigid", AreaOf(*dialog))) << user.Problem();
  // The button at the dialog's bottom (its title says "Register" too).
  const ScreenRectangle bottom{ dialog->x, dialog->y + dialog->height * 2 / 3, dialog->width, dialog->height / 3 };
  ASSERT_TRUE(user.ClickText("Register", bottom)) << user.Problem();

  // Named beside the mask, after the mask and the head, as the dialog
  // suggests for a chosen moving image.
  const std::string registered = folder + "/brain mask_reg_to_fine t1.nii.gz";
  ASSERT_TRUE(JourneyDesktop::WaitFor(
    [&]
    {
      struct stat info;
      return ::stat(registered.c_str(), &info) == 0 && info.st_size > 348 &&
             !user.Desktop().WindowNamed("Register").has_value();
    },
    seconds(300)))
    << "no registered mask (" << user.SaveScreen("not-registered") << ")";
  ASSERT_TRUE(JourneyDesktop::WaitFor([&] { return !user.Desktop().WindowNamed("Error").has_value(); }, seconds(5)))
    << "an error came up (" << user.SaveScreen("registration-error") << ")";
  const Short3::Pointer back = Read(registered);
  ASSERT_EQ(back->GetLargestPossibleRegion().GetSize(), fineSize);
  std::set<short> values;
  long long both = 0, inBack = 0, inBrain = 0;
  itk::ImageRegionConstIterator<Short3> a(back, back->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<Short3> b(brainOnFine, brainOnFine->GetLargestPossibleRegion());
  for (; !a.IsAtEnd(); ++a, ++b)
  {
    values.insert(a.Get());
    inBack += a.Get() != 0;
    inBrain += b.Get() != 0;
    both += a.Get() != 0 && b.Get() != 0;
  }
  EXPECT_EQ(values, (std::set<short>{ 0, 1 })) << "labels only, no blend";
  EXPECT_GT(2.0 * static_cast<double>(both) / static_cast<double>(inBack + inBrain), 0.85) << "Dice with the brain";
}
} // namespace
