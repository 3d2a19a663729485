/*
 * Drives SimpleImageManager with files that the tests write into scratch folders, then judges it
 * by its public state. The modality passed to a read picks the path: a NIfTI perfusion series
 * lands in m_PerfusionImage, a NIfTI DTI image is appended to m_Images, and a DICOM folder read as
 * DTI is fitted and leaves scalar maps there. The return value and m_ErrorMessage are separate
 * signals: a DICOM read can return true and still leave an error text, and a NIfTI read can return
 * false with the text empty. The last tests cover the screening of DICOM files before they are
 * read.
 */
#include "SimpleImageManager.h"

#include "DicomFileCheck.h"
#include "DiffusionDicomFixtures.h"
#include "ImageFixtures.h"
#include "ImageModality.h"
#include "ImageWriting.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

using imageio_testing::DicomSeriesSpec;
using imageio_testing::WriteDicomSeries;

// The two series differ in length (3 and 5 time points) and in value offset (0 and 7), so the
// checks can tell which one the manager holds after both reads.
TEST(SimpleImageManager, NiftiPerfusionReplacesTheSeriesAndDiffusionImagesAppend)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  ASSERT_TRUE(
    WriteImageFile(imageio_testing::MakeIndexImage<imageio_testing::Float4>({ 2, 2, 2, 3 }), folder + "/a.nii.gz"));
  ASSERT_TRUE(
    WriteImageFile(imageio_testing::MakeIndexImage<imageio_testing::Float4>({ 2, 2, 2, 5 }, 7), folder + "/b.nii.gz"));
  ASSERT_TRUE(
    WriteImageFile(imageio_testing::MakeIndexImage<imageio_testing::Float3>({ 2, 3, 4 }), folder + "/fa.nii.gz"));

  SimpleImageManager manager;
  EXPECT_TRUE(manager.ReadGivenNonViewingNiftiImage(folder + "/a.nii.gz", TEVRA::PERFUSION));
  EXPECT_TRUE(manager.ReadGivenNonViewingNiftiImage(folder + "/b.nii.gz", TEVRA::PERFUSION));
  ASSERT_TRUE(manager.m_PerfusionImage.IsNotNull());
  EXPECT_EQ(manager.m_PerfusionImage->GetLargestPossibleRegion().GetSize()[3], 5u);
  // The index images hold x + 10y + 100z + 1000t plus the offset, here 1 + 10 + 100 + 2000 + 7 =
  // 2118. Time point 2 exists in both files, so voxels left over from a.nii.gz would give 2111.
  EXPECT_FLOAT_EQ(manager.m_PerfusionImage->GetPixel({ { 1, 1, 1, 2 } }), 2118.0f);
  EXPECT_TRUE(manager.m_Images.empty());

  EXPECT_TRUE(manager.ReadGivenNonViewingNiftiImage(folder + "/fa.nii.gz", TEVRA::DTI));
  ASSERT_EQ(manager.m_Images.size(), 1u);
  // 1 + 2 * 10 + 3 * 100 = 321, which also shows that the axes are not swapped.
  EXPECT_FLOAT_EQ(manager.m_Images[0]->GetPixel({ { 1, 2, 3 } }), 321.0f);

  // Other modalities read nothing; files no reader accepts give false.
  EXPECT_TRUE(manager.ReadGivenNonViewingNiftiImage(folder + "/fa.nii.gz", TEVRA::T1));
  EXPECT_EQ(manager.m_Images.size(), 1u);
  EXPECT_FALSE(manager.ReadGivenNonViewingNiftiImage(folder + "/none.nii.gz", TEVRA::DTI));
  // A failed NIfTI read is told by the return value alone; the error text stays empty.
  EXPECT_TRUE(manager.m_ErrorMessage.empty());
}

TEST(SimpleImageManager, EveryDicomSeriesAndAcquisitionOfAFolderIsRead)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  DicomSeriesSpec spec;
  spec.pixel = DicomSeriesSpec::Pixel::UnsignedShort;
  spec.modality = "MR";
  spec.valueOffset = 5;
  WriteDicomSeries(folder, spec);
  SimpleImageManager manager;
  EXPECT_TRUE(manager.ReadGivenNonViewingDicomImage(folder, TEVRA::T1));
  EXPECT_TRUE(manager.m_ErrorMessage.empty()) << manager.m_ErrorMessage;
  // Fatal on purpose: the next line indexes m_Images, which must not happen when the read gave
  // nothing.
  ASSERT_EQ(manager.m_Images.size(), 1u);
  EXPECT_EQ(manager.m_Images[0]->GetLargestPossibleRegion().GetSize()[2], 5u);
  EXPECT_EQ(manager.m_ImageType, TEVRA::T1);

  // Two acquisitions of one series are read apart.
  const std::string twoAcquisitions = tevra_testing::MakeScratchDir();
  DicomSeriesSpec split;
  split.slices = 4;
  // One acquisition number per slice: the first two slices belong to acquisition 1 and the last
  // two to acquisition 2.
  split.acquisitions = { 1, 1, 2, 2 };
  WriteDicomSeries(twoAcquisitions, split);
  // A fresh manager, so that the count of 2 comes from this folder alone.
  SimpleImageManager second;
  EXPECT_TRUE(second.ReadGivenNonViewingDicomImage(twoAcquisitions, TEVRA::T2));
  EXPECT_EQ(second.m_Images.size(), 2u);
}

// Finding a file and reading a series reach differently deep: GetFileNameInADicomDirectory
// descends into subfolders, while the series scan does not. A folder with slices only in a
// subfolder therefore reads as true with no image and no error, whereas a folder with no file at
// all gives false and a message.
TEST(SimpleImageManager, DicomFilesAreFoundInSubfoldersAndInAnyLetterCase)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  std::filesystem::create_directories(folder + "/deeper");
  DicomSeriesSpec spec;
  spec.filePrefix = "SLICE";
  const auto files = WriteDicomSeries(folder + "/deeper", spec);
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    std::filesystem::rename(files[i], folder + "/deeper/IMAGE" + std::to_string(i) + ".DCM");
  }
  SimpleImageManager manager;
  const std::string found = manager.GetFileNameInADicomDirectory(QString::fromStdString(folder));
  // "/deeper/IMAGE" has 13 characters. The slice number after it is left out of the comparison, so
  // it does not matter which of the files is found first.
  EXPECT_EQ(found.substr(0, folder.size() + 13), folder + "/deeper/IMAGE") << found;
  // The series scan looks at the folder itself only.
  EXPECT_TRUE(manager.ReadGivenNonViewingDicomImage(folder, TEVRA::T1));
  EXPECT_TRUE(manager.m_Images.empty());
  EXPECT_TRUE(manager.m_ErrorMessage.empty());

  const std::string empty = tevra_testing::MakeScratchDir();
  EXPECT_FALSE(manager.ReadGivenNonViewingDicomImage(empty, TEVRA::T1));
  // The same manager had an empty message just before, so this text stems from the read of the
  // empty folder.
  EXPECT_EQ(manager.m_ErrorMessage, "Unable to read given file.");
  EXPECT_TRUE(manager.GetFileNameInADicomDirectory(QString::fromStdString(empty)).empty());
}

TEST(SimpleImageManager, AFolderOfFilesWithoutExtensionIsRead)
{
  // As scanners and archives write them: IM0, IM1, ... with no ".dcm".
  const std::string folder = tevra_testing::MakeScratchDir();
  DicomSeriesSpec spec;
  spec.pixel = DicomSeriesSpec::Pixel::UnsignedShort;
  spec.valueOffset = 5;
  const auto files = WriteDicomSeries(folder, spec);
  for (std::size_t i = 0; i < files.size(); ++i)
  {
    std::filesystem::rename(files[i], folder + "/IM" + std::to_string(i));
  }
  SimpleImageManager manager;
  EXPECT_TRUE(manager.ReadGivenNonViewingDicomImage(folder, TEVRA::T1));
  EXPECT_TRUE(manager.m_ErrorMessage.empty()) << manager.m_ErrorMessage;
  ASSERT_EQ(manager.m_Images.size(), 1u);
  // Each file holds one slice, so a file skipped for its missing extension would make the volume
  // shorter.
  EXPECT_EQ(manager.m_Images[0]->GetLargestPossibleRegion().GetSize()[2], files.size());
}

namespace
{
// The header elements shared by all diffusion files. The entries (0019,0010) and (0051,0010) are
// private creators: they reserve the elements 10xx of their groups, and without them (0019,100c),
// (0019,100e) and (0051,100b) would have no owner by which a reader can interpret them.
const std::vector<diffusion_testing::DicomElement>& DiffusionCommonElements()
{
  static const std::vector<diffusion_testing::DicomElement> common = {
    { 0x0008, 0x0070, "LO", "SIEMENS" },           { 0x0028, 0x0030, "DS", "2\\2" },
    { 0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0" },  { 0x0018, 0x0088, "DS", "3" },
    { 0x0020, 0x0032, "DS", "0\\0\\0" },           { 0x0019, 0x0010, "LO", "SIEMENS MR HEADER" },
    { 0x0051, 0x0010, "LO", "SIEMENS MR HEADER" }, { 0x0051, 0x100b, "SH", "2p*2s" }
  };
  return common;
}

// Seven Siemens mosaic volumes v0.dcm ... v6.dcm (a baseline and six
// directions at b = 1000) of an isotropic signal.
void WriteIsotropicDiffusionFolder(const std::string& folder)
{
  // Six unit vectors, three along the axes and three halfway between two axes (0.7071 is 1 /
  // sqrt(2)). A symmetric tensor has six unknowns, so none of them can be dropped. Volume v uses
  // entry v - 1 because volume 0 is the baseline.
  const char* directions[] = { "1\\0\\0",           "0\\1\\0",           "0\\0\\1",
                               "0.7071\\0.7071\\0", "0.7071\\0\\0.7071", "0\\0.7071\\0.7071" };
  for (int v = 0; v < 7; ++v)
  {
    // A 2 x 2 mosaic of 2 x 2 tiles with an isotropic signal.
    auto mosaic = itk::Image<short, 2>::New();
    itk::Image<short, 2>::RegionType region;
    region.SetSize({ { 4, 4 } });
    mosaic->SetRegions(region);
    mosaic->Allocate();
    // The signal falls by exp(-b * D) with b = 1000 and D = 1e-3, the same in every direction. The
    // cast cuts 735.76 to 735, so the fitted D is ln(2000 / 735) / 1000, about 1.001e-3.
    mosaic->FillBuffer(static_cast<short>(v == 0 ? 2000 : 2000 * std::exp(-1.0)));
    // A copy, since auto drops the reference: the elements added below stay with this volume and
    // do not pile up in the shared list.
    auto elements = DiffusionCommonElements();
    // The baseline carries neither a b-value nor a direction.
    if (v > 0)
    {
      elements.push_back({ 0x0019, 0x100c, "IS", "1000" });
      elements.push_back({ 0x0019, 0x100e, "FD", directions[v - 1] });
    }
    diffusion_testing::WriteDicomFile(folder + "/v" + std::to_string(v) + ".dcm", mosaic, v + 1, elements);
  }
}
} // namespace

TEST(SimpleImageManager, ADiffusionSeriesBecomesItsScalarMaps)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  const std::vector<diffusion_testing::DicomElement>& common = DiffusionCommonElements();
  WriteIsotropicDiffusionFolder(folder);
  SimpleImageManager manager;
  EXPECT_TRUE(manager.ReadGivenNonViewingDicomImage(folder, TEVRA::DTI));
  EXPECT_TRUE(manager.m_ErrorMessage.empty()) << manager.m_ErrorMessage;
  ASSERT_EQ(manager.m_Images.size(), 4u);
  // Isotropic: FA 0, trace 3 x 1e-3.
  EXPECT_NEAR(manager.m_Images[0]->GetPixel({ { 1, 1, 0 } }), 0.0, 1e-3);
  // Cutting the signal to whole numbers moves the trace to about 3.003e-3, which the tolerance of
  // 1e-5 still admits.
  EXPECT_NEAR(manager.m_Images[1]->GetPixel({ { 1, 1, 0 } }), 3e-3, 1e-5);

  // A failed conversion is an error of the read, not an empty success.
  const std::string noShell = tevra_testing::MakeScratchDir();
  auto blank = itk::Image<short, 2>::New();
  itk::Image<short, 2>::RegionType region;
  region.SetSize({ { 4, 4 } });
  blank->SetRegions(region);
  blank->Allocate(true);
  // A single file without b-value or direction leaves nothing to fit a tensor to.
  diffusion_testing::WriteDicomFile(noShell + "/v0.dcm", blank, 1, common);
  SimpleImageManager failing;
  // The read returns true although the conversion failed, so a caller has to look at
  // m_ErrorMessage as well.
  EXPECT_TRUE(failing.ReadGivenNonViewingDicomImage(noShell, TEVRA::DTI));
  EXPECT_TRUE(failing.m_Images.empty());
  EXPECT_FALSE(failing.m_ErrorMessage.empty());
}

// The diffusion reader screens every file of its folder before GDCM reads
// any, not only the first it finds: a damaged second volume refuses the
// series, naming the file and what is wrong with it, and no map is made.
TEST(SimpleImageManager, EveryFileOfADiffusionFolderIsScreened)
{
  struct Case
  {
    std::string name;
    std::function<void(const std::string&)> damage;
    std::string named;
  };
  // The mosaic has 4 x 4 pixels of 2 bytes, 32 bytes in all; with Rows set to 3 the header
  // accounts for only 3 * 4 * 2 = 24. The second case removes 6 bytes, fewer than the pixels take,
  // so the header stays whole and only the pixel data are short.
  const std::vector<Case> cases = {
    { "rows disagreeing with the pixels",
      [](const std::string& file) { imageio_testing::ChangeDicomElement(file, 0x0028, 0x0010, "US", "3"); },
      "its pixel data hold 32 bytes, but its header declares 24" },
    { "cut inside the pixels",
      [](const std::string& file) { std::filesystem::resize_file(file, std::filesystem::file_size(file) - 6); },
      "the file ends inside its pixel data" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string folder = tevra_testing::MakeScratchDir("diffusion");
    WriteIsotropicDiffusionFolder(folder);
    c.damage(folder + "/v1.dcm");
    SimpleImageManager manager;
    // Holds the premise of the test: the file found first is the intact v0.dcm, so a check of that
    // file alone would let the damaged v1.dcm through.
    EXPECT_EQ(manager.GetFileNameInADicomDirectory(QString::fromStdString(folder)).substr(folder.size()), "/v0.dcm");
    manager.ReadGivenNonViewingDicomImage(folder, TEVRA::DTI);
    EXPECT_TRUE(manager.m_Images.empty());
    EXPECT_NE(manager.m_ErrorMessage.find("v1.dcm"), std::string::npos) << manager.m_ErrorMessage;
    EXPECT_NE(manager.m_ErrorMessage.find(c.named), std::string::npos) << manager.m_ErrorMessage;
  }
}

// A folder whose file the screening could not finish (a machine busy for a
// moment: its first screening gets no time) is asked again by the next read
// of the folder, not refused for the rest of the session.
TEST(SimpleImageManager, AFolderIsScreenedAgainAfterAnUnfinishedScreening)
{
  const std::string folder = tevra_testing::MakeScratchDir();
  DicomSeriesSpec spec;
  spec.pixel = DicomSeriesSpec::Pixel::UnsignedShort;
  spec.modality = "MR";
  WriteDicomSeries(folder, spec);
  std::map<std::string, int> asked;
  // Guards the counts in case the screening asks for several files from different threads.
  std::mutex askedMutex;
  orvel::DicomScreeningTimeBound bound;
  bound.decodeSeconds = [&](const std::string& file, const orvel::DicomHeaderFacts& header)
  {
    const std::lock_guard<std::mutex> lock(askedMutex);
    // The first question about a file finds a count of 0 and grants 0 seconds; later ones find at
    // least 1 and get the regular bound.
    return asked[file]++ == 0 ? 0.0 : orvel::dicomDecodeSeconds(header);
  };
  // The bound applies beyond a single manager and its function refers to the local map and mutex,
  // so it must be replaced before this test returns.
  orvel::setDicomScreeningTimeBound(bound);

  SimpleImageManager busy;
  busy.ReadGivenNonViewingDicomImage(folder, TEVRA::T1);
  const std::string firstError = busy.m_ErrorMessage;
  SimpleImageManager again;
  const bool read = again.ReadGivenNonViewingDicomImage(folder, TEVRA::T1);
  // Restores the default ahead of the checks, since a failing ASSERT leaves the function at once
  // and would keep a bound that refers to destroyed locals.
  orvel::setDicomScreeningTimeBound(orvel::DicomScreeningTimeBound());

  EXPECT_NE(firstError, "") << "the first read could not check the folder's file";
  EXPECT_TRUE(busy.m_Images.empty());
  EXPECT_TRUE(read);
  EXPECT_TRUE(again.m_ErrorMessage.empty()) << again.m_ErrorMessage;
  ASSERT_EQ(again.m_Images.size(), 1u);
  EXPECT_EQ(again.m_Images[0]->GetLargestPossibleRegion().GetSize()[2], 5u);
}
