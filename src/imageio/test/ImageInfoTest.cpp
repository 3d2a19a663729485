// Header reading without pixels: NIfTI files of several dimensions and pixel
// types, DICOM folders and files, and the folders and files it refuses.
#include "ImageInfo.h"
#include "ImageFixtures.h"
#include "ImageWriting.h"
#include "ImageWriting.hxx" // 2-D unsigned char and 3-D short files for the header table

#include "FileSystem.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

using namespace imageio_testing;

// Writes small images to scratch folders, opens them again through orvel::ImageInfo and compares
// what its getters return with the values that went in. The constructor does all the reading, so
// each test builds an object from a path and then queries it. A path can lead three ways: a
// readable file, or a DICOM folder standing for its first file, fills the header; a folder that
// does not qualify leaves the header empty and prints a message; a file that cannot be read
// throws.
TEST(ImageInfo, ReportsDimensionsGeometryAndTypesOfEachFile)
{
  const std::string folder = tevra_testing::MakeScratchDir("headers");
  // ASL changes the order of the axes, so its matrix differs from its transpose and a mix-up of
  // rows and columns shows in the direction check below.
  const Direction3 asl = DirectionOf("ASL");
  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 7, 6, 5 }, 0, { 1, 1, 1 }, { 3, -4, 5 }, &asl),
                                     folder + "/float3.nii.gz"));
  using Short3 = itk::Image<short, 3>;
  using UChar2 = itk::Image<unsigned char, 2>;
  ASSERT_TRUE(WriteImageFile<Short3>(MakeIndexImage<Short3>({ 4, 3, 2 }, 0, { 0.5, 2, 3 }), folder + "/short3.nii"));
  ASSERT_TRUE(
    WriteImageFile<Float4>(MakeIndexImage<Float4>({ 3, 3, 2, 6 }, 0, { 1, 1, 2, 1.5 }), folder + "/float4.nii.gz"));
  ASSERT_TRUE(WriteImageFile<UChar2>(MakeIndexImage<UChar2>({ 9, 8 }), folder + "/uchar2.nrrd"));

  struct Case
  {
    std::string file;
    std::vector<itk::SizeValueType> size;
    std::vector<double> spacing;
    std::string componentName;
    itk::ImageIOBase::IOComponentType component;
  };
  // The length of the size list is also the expected number of dimensions: { 3, 3, 2, 6 } demands
  // 4 from every getter that returns one entry per axis.
  const std::vector<Case> cases = {
    { "float3.nii.gz", { 7, 6, 5 }, { 1, 1, 1 }, "float", itk::ImageIOBase::IOComponentType::FLOAT },
    { "short3.nii", { 4, 3, 2 }, { 0.5, 2, 3 }, "short", itk::ImageIOBase::IOComponentType::SHORT },
    { "float4.nii.gz", { 3, 3, 2, 6 }, { 1, 1, 2, 1.5 }, "float", itk::ImageIOBase::IOComponentType::FLOAT },
    { "uchar2.nrrd", { 9, 8 }, { 1, 1 }, "unsigned_char", itk::ImageIOBase::IOComponentType::UCHAR },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.file);
    orvel::ImageInfo info(folder + "/" + c.file);
    const std::size_t dimensions = c.size.size();
    EXPECT_EQ(info.GetImageDimensions(), dimensions);
    EXPECT_EQ(info.GetImageSize(), c.size);
    // Asserted, not just expected, because the loop below indexes the returned vector up to the
    // expected dimension.
    ASSERT_EQ(info.GetImageSpacings().size(), dimensions);
    for (std::size_t d = 0; d < dimensions; ++d)
    {
      EXPECT_NEAR(info.GetImageSpacings()[d], c.spacing[d], 1e-6);
    }
    EXPECT_EQ(info.GetImageOrigins().size(), dimensions);
    ASSERT_EQ(info.GetImageDirections().size(), dimensions);
    for (const auto& vector : info.GetImageDirections())
    {
      EXPECT_EQ(vector.size(), dimensions);
    }
    EXPECT_EQ(info.GetPixelTypeAsString(), "scalar");
    EXPECT_EQ(info.GetPixelType(), itk::ImageIOBase::IOPixelType::SCALAR);
    EXPECT_EQ(info.GetComponentTypeAsString(), c.componentName);
    EXPECT_EQ(info.GetComponentType(), c.component);
    EXPECT_TRUE(info.GetImageIOBase());
  }

  // Direction vectors are the image axes: column d of the direction matrix.
  orvel::ImageInfo sagittal(folder + "/float3.nii.gz");
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    for (unsigned int row = 0; row < 3; ++row)
    {
      EXPECT_NEAR(sagittal.GetImageDirections()[axis][row], asl(row, axis), 1e-6) << axis << "," << row;
    }
  }
  // ITK flips the signs of x and y when it writes NIfTI and flips them back on reading; a missed
  // conversion would give +4 here.
  EXPECT_NEAR(sagittal.GetImageOrigins()[1], -4, 1e-5);
}

// The folder case is tested before the file case: on Linux a stream opens a
// folder, so a folder must never be taken for a file.
TEST(ImageInfo, DicomFolderStandsForItsFirstFile)
{
  const std::string folder = tevra_testing::MakeScratchDir("dicom");
  DicomSeriesSpec spec;
  WriteDicomSeries(folder, spec);
  const std::string first = orvel::filesInDirectory(folder, true).front();

  orvel::ImageInfo fromFolder(folder);
  EXPECT_EQ(fromFolder.GetFileName(), first);
  // Three dimensions must be certain before the size and spacing are indexed below. The slice
  // count is left unchecked, since the header is that of one file and not of the series.
  ASSERT_EQ(fromFolder.GetImageDimensions(), 3u);
  EXPECT_EQ(fromFolder.GetImageSize()[0], spec.columns);
  EXPECT_EQ(fromFolder.GetImageSize()[1], spec.rows);
  EXPECT_EQ(fromFolder.GetComponentTypeAsString(), "short");
  EXPECT_NEAR(fromFolder.GetImageSpacings()[0], spec.columnSpacing, 1e-6);

  // Opening that first file directly must give the same header, compared exactly because both
  // objects read the same bytes.
  orvel::ImageInfo fromFile(first);
  EXPECT_EQ(fromFile.GetImageSize(), fromFolder.GetImageSize());
  EXPECT_EQ(fromFile.GetImageOrigins(), fromFolder.GetImageOrigins());
}

// Neither folder makes the constructor throw: the caller learns of the refusal from zero
// dimensions, empty vectors, a null IO object and the unknown component type.
TEST(ImageInfo, FoldersThatAreNoDicomSeriesGiveAnEmptyHeader)
{
  const std::string empty = tevra_testing::MakeScratchDir("empty");
  const std::string nifti = tevra_testing::MakeScratchDir("niftis");
  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 2, 2, 2 }), nifti + "/a.nii.gz"));

  const std::vector<std::pair<std::string, std::string>> cases = {
    { empty, "Empty Directory passed.\n" },
    { nifti, "Please pass a single file.\n" },
  };
  for (const auto& [folder, message] : cases)
  {
    SCOPED_TRACE(folder);
    // Held by pointer so that the object can be built inside the capture and still be examined
    // after it.
    std::unique_ptr<orvel::ImageInfo> info;
    EXPECT_EQ(CaptureStderr([&] { info = std::make_unique<orvel::ImageInfo>(folder); }), message);
    EXPECT_EQ(info->GetImageDimensions(), 0u);
    EXPECT_TRUE(info->GetImageSize().empty());
    EXPECT_TRUE(info->GetImageDirections().empty());
    EXPECT_FALSE(info->GetImageIOBase());
    EXPECT_EQ(info->GetComponentType(), itk::ImageIOBase::IOComponentType::UNKNOWNCOMPONENTTYPE);
  }
}

TEST(ImageInfo, UnreadableFilesRaiseTheToolkitException)
{
  const std::string folder = tevra_testing::MakeScratchDir("unreadable");
  tevra_testing::WriteTextFile(folder + "/notes.txt", "just text\n");
  // A file in no known image format and a file that does not exist must end in the same message,
  // apart from the path.
  for (const std::string path : { folder + "/notes.txt", folder + "/absent.nii.gz" })
  {
    SCOPED_TRACE(path);
    try
    {
      orvel::ImageInfo info(path);
      // Reached only when the constructor returns normally, which would otherwise let the test
      // pass without checking anything.
      ADD_FAILURE() << "no exception";
    }
    catch (const itk::ExceptionObject& error)
    {
      EXPECT_EQ(std::string(error.GetDescription()),
                "itk::ERROR: Could not read the input image information from '" + path + "'\n");
    }
  }
}
