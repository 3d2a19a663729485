// Reading and writing ordinary image files: every pixel type and dimension of
// the program, the formats Debian's ITK registers, and the failures that must
// come back as a null image or a false result.
#include "DerivedImageWriting.h"
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "ImageWriting.hxx" // extra instances for 2-D formats that need 8-bit pixels
#include "OpenImageReader.h"

#include "FileSystem.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIteratorWithIndex.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>

#include <itkImageFileReader.h>
#include <itkMetaDataObject.h>
#include <zlib.h>

using namespace imageio_testing;

namespace
{
// Every voxel of the image holds IndexCode + offset (within the tolerance).
template <class TImage>
::testing::AssertionResult HoldsIndexCodes(const typename TImage::Pointer& image, double offset = 0,
                                           double tolerance = 0)
{
  // Reads that fail may hand over a null pointer, and the next check already dereferences the
  // image, so null has to be answered first.
  if (image.IsNull())
  {
    return ::testing::AssertionFailure() << "null image";
  }
  // Over an empty region the loop below would run zero times and report success, so an image
  // without voxels counts as a failure of its own.
  if (image->GetBufferedRegion().GetNumberOfPixels() == 0)
  {
    return ::testing::AssertionFailure() << "image without voxels";
  }
  itk::ImageRegionConstIteratorWithIndex<TImage> it(image, image->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    // The expected value is worked out from the voxel's own index and compared as double, so one
    // check serves integer and floating-point images alike.
    const double expected = IndexCode<TImage::ImageDimension>(it.GetIndex()) + offset;
    // The comparison is strict: with the default tolerance of 0 the value must match exactly, and
    // with 12 a difference of exactly 12 still passes.
    if (std::abs(static_cast<double>(it.Get()) - expected) > tolerance)
    {
      return ::testing::AssertionFailure()
             << "voxel " << it.GetIndex() << " holds " << static_cast<double>(it.Get()) << ", expected " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

// Compares the largest possible region with the wanted size axis by axis. The list needs at least
// one entry per dimension of TImage, since at() throws on a shorter one.
template <class TImage>
void ExpectSize(const typename TImage::Pointer& image, const std::vector<itk::SizeValueType>& size)
{
  // A fatal assertion leaves only this helper, and the calling test runs on. Callers that go on to
  // use the image have to cope with null themselves, as HoldsIndexCodes does.
  ASSERT_TRUE(image);
  for (unsigned int d = 0; d < TImage::ImageDimension; ++d)
  {
    EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[d], size.at(d)) << "axis " << d;
  }
}

// Writes a 4 x 3 x 2 volume of TPixel and reads it back as float, so both the pixel conversion and
// the geometry are tested. The name labels failures and forms the file name, so it must differ
// between calls that share a folder.
template <class TPixel>
void RoundTripThroughFloatVolume(const std::string& folder, const std::string& name)
{
  SCOPED_TRACE(name);
  using ImageType = itk::Image<TPixel, 3>;
  const Direction3 direction = DirectionOf("LPS");
  // The arguments after the size are the offset added to the index codes, the spacing, the origin
  // and the direction. Size, spacing and origin differ on each axis, so exchanged axes would show
  // up in the comparisons below.
  auto source = MakeIndexImage<ImageType>({ 4, 3, 2 }, 0, { 0.5, 1.25, 3 }, { -7.5, 2.25, 11 }, &direction);
  const std::string file = folder + "/" + name + ".nii.gz";
  ASSERT_TRUE(WriteImageFile<ImageType>(source, file));

  auto read = ReadImage<Float3>(file);
  ExpectSize<Float3>(read, { 4, 3, 2 });
  EXPECT_TRUE(HoldsIndexCodes<Float3>(read));
  for (unsigned int d = 0; d < 3; ++d)
  {
    // NIfTI headers keep the geometry in single precision, so spacing, origin and direction are
    // compared within a small tolerance and not for equality.
    EXPECT_NEAR(read->GetSpacing()[d], source->GetSpacing()[d], 1e-6);
    EXPECT_NEAR(read->GetOrigin()[d], source->GetOrigin()[d], 1e-5);
    for (unsigned int e = 0; e < 3; ++e)
    {
      EXPECT_NEAR(read->GetDirection()(d, e), direction(d, e), 1e-6);
    }
  }
}
} // namespace

// The eight calls share one folder and are kept apart by their names alone. The source type
// changes from call to call while the type read back stays Float3.
TEST(ImageReadWrite, EveryWrittenPixelTypeReadsBackAsFloatVolumeWithItsGeometry)
{
  const std::string folder = tevra_testing::MakeScratchDir("types");
  RoundTripThroughFloatVolume<float>(folder, "float");
  RoundTripThroughFloatVolume<double>(folder, "double");
  RoundTripThroughFloatVolume<short>(folder, "short");
  RoundTripThroughFloatVolume<unsigned short>(folder, "ushort");
  RoundTripThroughFloatVolume<char>(folder, "char");
  RoundTripThroughFloatVolume<unsigned char>(folder, "uchar");
  RoundTripThroughFloatVolume<int>(folder, "int");
  RoundTripThroughFloatVolume<unsigned int>(folder, "uint");
}

TEST(ImageReadWrite, LabelImagesReadAsIntegersIn2DAnd3D)
{
  const std::string folder = tevra_testing::MakeScratchDir("labels");
  auto volume = MakeIndexImage<Int3>({ 5, 4, 3 });
  ASSERT_TRUE(WriteImageFile<Int3>(volume, folder + "/labels3.nii.gz"));
  auto read3 = ReadImage<Int3>(folder + "/labels3.nii.gz");
  ExpectSize<Int3>(read3, { 5, 4, 3 });
  EXPECT_TRUE(HoldsIndexCodes<Int3>(read3));

  // The spacing of 2 on the second axis differs from the first axis and from ITK's default of 1,
  // so the check at the end fails if the spacing is lost or the axes are exchanged.
  auto plane = MakeIndexImage<Int2>({ 5, 4 }, 0, { 0.5, 2 });
  ASSERT_TRUE(WriteImageFile<Int2>(plane, folder + "/labels2.nii.gz"));
  auto read2 = ReadImage<Int2>(folder + "/labels2.nii.gz");
  ExpectSize<Int2>(read2, { 5, 4 });
  EXPECT_TRUE(HoldsIndexCodes<Int2>(read2));
  EXPECT_DOUBLE_EQ(read2->GetSpacing()[1], 2.0);
}

TEST(ImageReadWrite, FourDimensionalSeriesKeepsEveryFrame)
{
  const std::string folder = tevra_testing::MakeScratchDir("series4d");
  // There are 3 x 4 x 2 x 5 = 120 voxels. The offset 0.25 has an exact binary form, so the voxels
  // can be compared with zero tolerance while still showing that fractions survive. The fourth
  // spacing, 1.5, is the step between frames.
  auto series = MakeIndexImage<Float4>({ 3, 4, 2, 5 }, 0.25, { 1, 1, 2, 1.5 });
  ASSERT_TRUE(WriteImageFile<Float4>(series, folder + "/perfusion.nii.gz"));
  auto read = ReadImage<Float4>(folder + "/perfusion.nii.gz");
  ExpectSize<Float4>(read, { 3, 4, 2, 5 });
  EXPECT_TRUE(HoldsIndexCodes<Float4>(read, 0.25));
  EXPECT_DOUBLE_EQ(read->GetSpacing()[3], 1.5);
}

TEST(ImageReadWrite, AVolumeOfOneSliceReadsAsAPlaneButTwoSlicesDoNot)
{
  const std::string folder = tevra_testing::MakeScratchDir("oneslice");
  ASSERT_TRUE(WriteImageFile<Int3>(MakeIndexImage<Int3>({ 6, 5, 1 }), folder + "/one.nii.gz"));
  ASSERT_TRUE(WriteImageFile<Int3>(MakeIndexImage<Int3>({ 6, 5, 2 }), folder + "/two.nii.gz"));

  auto plane = ReadImage<Int2>(folder + "/one.nii.gz");
  ExpectSize<Int2>(plane, { 6, 5 });
  EXPECT_TRUE(HoldsIndexCodes<Int2>(plane));

  // Two slices cannot be reduced to one plane without losing data, so the read has to fail with
  // the mismatch message and not return one of the slices.
  std::string report = ReadFailure([&] { ReadImage<Int2>(folder + "/two.nii.gz"); });
  EXPECT_NE(report.find("Image Dimension mismatch. Return image is expected to be '2'D"), std::string::npos) << report;
}

// Each failure throws ImageReadError (so callers can tell it from success)
// whose message names the file and what went wrong; nothing is printed.
TEST(ImageReadWrite, ReadFailuresThrowTheirReason)
{
  const std::string folder = tevra_testing::MakeScratchDir("failures");
  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 4, 4, 3 }), folder + "/volume.nii.gz"));
  // (A two-dimensional NIfTI file reads as a one-slice volume; MetaImage keeps
  // its two dimensions.)
  ASSERT_TRUE(WriteImageFile<Float2>(MakeIndexImage<Float2>({ 4, 4 }), folder + "/plane.mha"));
  tevra_testing::WriteTextFile(folder + "/notes.txt", "not an image\n");
  // A NRRD header whose voxel data is cut short. (ITK's NIfTI and MetaImage
  // readers fill a short file up without complaint; its NRRD reader fails.)
  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 20, 20, 20 }), folder + "/cut.nrrd"));
  {
    // The file is read whole before the same path is overwritten with its first half. That half
    // must still contain the complete header, because the case below expects the failure while
    // reading the image and not while reading its information.
    const std::string whole = tevra_testing::ReadTextFile(folder + "/cut.nrrd");
    tevra_testing::WriteTextFile(folder + "/cut.nrrd", whole.substr(0, whole.size() / 2));
  }

  struct Case
  {
    std::string name;
    // The read is stored as a callable so that it runs later, inside the capture of the standard
    // error stream. The lambdas hold the folder by reference, which is valid because they are used
    // only within this test.
    std::function<void()> read;
    // Only a part of the message, looked for anywhere in the reason, so the wording around it may
    // differ.
    std::string message;
  };
  const std::vector<Case> cases = {
    { "missing path", [&] { ReadImage<Float3>(folder + "/absent.nii.gz"); },
      "The file name '" + folder + "/absent.nii.gz' wasn't found." },
    { "4-D asked of a 3-D file", [&] { ReadImage<Float4>(folder + "/volume.nii.gz"); },
      "Return image is expected to be '4'D and doesn't match the image dimension read from the input file, which is "
      "'3'." },
    { "3-D asked of a 2-D file", [&] { ReadImage<Float3>(folder + "/plane.mha"); }, "which is '2'." },
    { "text file", [&] { ReadImage<Float3>(folder + "/notes.txt"); },
      "Could not read the input image information from '" + folder + "/notes.txt'" },
    { "truncated voxel data", [&] { ReadImage<Float3>(folder + "/cut.nrrd"); },
      "Exception caught while reading the image '" + folder + "/cut.nrrd'" },
    { "folder without DICOM", [&] { ReadImage<Float3>(folder); },
      "The folder '" + folder + "' holds no DICOM series." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string reason;
    // Two wrappers are nested: the inner one turns the failure into text, the outer one collects
    // what is printed meanwhile. The reason must therefore be declared outside the lambda.
    const std::string printed = CaptureStderr([&] { reason = ReadFailure(c.read); });
    // An empty reason gives the searches below nothing to examine, so the test stops here.
    ASSERT_FALSE(reason.empty());
    EXPECT_NE(reason.find(c.message), std::string::npos) << reason;
    EXPECT_EQ(printed, "");
    // Never the image toolkit's own opening with its class and address.
    EXPECT_EQ(reason.find("ITK ERROR"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("(0x"), std::string::npos) << reason;
  }
}

TEST(ImageReadWrite, OpenImageReaderPassesTheHeaderErrorOnAndRefusesMismatches)
{
  const std::string folder = tevra_testing::MakeScratchDir("opener");
  tevra_testing::WriteTextFile(folder + "/notes.txt", "plain text\n");
  // A file whose header cannot be read leaves OpenImageReader as ITK's own exception type, whereas
  // the mismatch and the folder below are checked by the text of their reason.
  EXPECT_THROW(OpenImageReader<Float3>(folder + "/notes.txt"), itk::ExceptionObject);

  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 3, 3, 3 }), folder + "/volume.nii.gz"));
  std::string report = ReadFailure([&] { OpenImageReader<Float4>(folder + "/volume.nii.gz"); });
  EXPECT_NE(report.find("The image '" + folder + "/volume.nii.gz' cannot be read as asked. Image Dimension mismatch."),
            std::string::npos)
    << report;

  report = ReadFailure([&] { OpenImageReader<Float3>(folder); });
  EXPECT_EQ(report, "'" + folder +
                      "' is a DICOM file or folder, which is read as a series (ReadImage), not as one "
                      "image file.");

  // The file was written as Float3 and is asked for as UInt3, so the pixels are converted on
  // reading. Update is not called here: HoldsIndexCodes rejects an empty buffer, so the reader
  // must come back with its voxels already loaded.
  auto reader = OpenImageReader<UInt3>(folder + "/volume.nii.gz");
  EXPECT_TRUE(HoldsIndexCodes<UInt3>(reader->GetOutput()));
}

TEST(ImageWrite, CreatesTheLastMissingFolderOnly)
{
  const std::string folder = tevra_testing::MakeScratchDir("write");
  auto image = MakeIndexImage<Float3>({ 2, 2, 2 });

  // Only "new" is missing here, so one folder has to be made. The second path below lacks both
  // "missing" and "deeper", and that write must fail.
  EXPECT_TRUE(WriteImageFile<Float3>(image, folder + "/new/out.nii.gz"));
  EXPECT_TRUE(orvel::isFile(folder + "/new/out.nii.gz"));

  // Starts as true so that only the result of the call can make it false.
  bool written = true;
  const std::string deep = folder + "/missing/deeper/out.nii.gz";
  const std::string report = CaptureStderr([&] { written = WriteImageFile<Float3>(image, deep); });
  EXPECT_FALSE(written);
  // Looks at the upper of the two missing folders, so a refused write may not leave a partly
  // created path behind either.
  EXPECT_FALSE(orvel::exists(folder + "/missing"));
  EXPECT_NE(report.find("Error occurred while trying to write the image '" + deep + "': "), std::string::npos)
    << report;
}

TEST(ImageWrite, RefusesUnknownFormatsAndNullImagesWithoutWriting)
{
  const std::string folder = tevra_testing::MakeScratchDir("refuse");
  auto image = MakeIndexImage<Float3>({ 2, 2, 2 });
  // MGH/MGZ (FreeSurfer) is not among the image IOs of Debian's ITK.
  for (const std::string name : { "out.xyz", "out.mgz", "out.mgh" })
  {
    SCOPED_TRACE(name);
    bool written = true;
    const std::string report = CaptureStderr([&] { written = WriteImageFile<Float3>(image, folder + "/" + name); });
    EXPECT_FALSE(written);
    EXPECT_FALSE(orvel::exists(folder + "/" + name));
    EXPECT_NE(report.find("Error occurred while trying to write the image '" + folder + "/" + name + "'"),
              std::string::npos);
  }
  bool written = true;
  // The printed text is captured only to keep it out of the test output. What counts here is the
  // false result and that no file appears.
  CaptureStderr([&] { written = WriteImageFile<Float3>(Float3::Pointer(), folder + "/null.nii.gz"); });
  EXPECT_FALSE(written);
  EXPECT_FALSE(orvel::exists(folder + "/null.nii.gz"));
}

// The throwing forms print what the bool forms print and throw it as the
// reason, for the plain and the derived writer alike; nothing is written.
TEST(ImageWrite, TheThrowingFormsCarryThePrintedReason)
{
  const std::string folder = tevra_testing::MakeScratchDir("reason");
  const std::string plainFile = folder + "/plain";
  // A regular file that one case below uses as if it were a folder. The temporary stream closes at
  // the end of the statement, so the file is complete before any writer meets it.
  std::ofstream(plainFile) << "not a folder\n";
  const std::string source = folder + "/source.nii.gz";
  // The derived writer also takes a source file. It is a readable image here, so the failures
  // below come from the image or the target and not from the source.
  ASSERT_TRUE(WriteImageFile<Float3>(MakeIndexImage<Float3>({ 3, 2, 2 }), source));
  struct Case
  {
    const char* name;
    bool nullImage;
    std::string file;
    std::string reason; // as a user reads it, written out by hand
  };
  const Case cases[] = {
    { "a null image", true, folder + "/null.nii.gz", "there is no image to write." },
    { "no writer for the extension", false, folder + "/out.xyz",
      "no image format is written under the name 'out.xyz' (a NIfTI image ends in \".nii.gz\" or \".nii\")." },
    { "a folder under a regular file", false, plainFile + "/out.nii.gz",
      "the file cannot be created or replaced in '" + plainFile + "/'." },
  };
  for (const Case& c : cases)
  {
    const Float3::Pointer image = c.nullImage ? Float3::Pointer() : MakeIndexImage<Float3>({ 3, 2, 2 });
    // The whole printed line, compared for equality further down, so neither extra text nor a
    // second line is accepted. For the null image it ends in "null.nii.gz': there is no image to
    // write." and a newline.
    const std::string printed = "Error occurred while trying to write the image '" + c.file + "': " + c.reason + "\n";
    // Entry 0 is the plain writer and entry 1 the derived one; the trace text below relies on this
    // order.
    const std::function<void()> writers[] = { [&] { WriteImageFileOrThrow<Float3>(image, c.file); },
                                              [&] { WriteDerivedImageFileOrThrow(image, c.file, source); } };
    for (std::size_t w = 0; w < 2; ++w)
    {
      SCOPED_TRACE(std::string(c.name) + (w == 0 ? ", plain" : ", derived"));
      std::string reason;
      const std::string report = CaptureStderr(
        [&]
        {
          try
          {
            writers[w]();
            // Reached only when the writer returns normally. Without it a missing exception would
            // show up merely as an empty reason.
            ADD_FAILURE() << "no ImageWriteError";
          }
          catch (const ImageWriteError& error)
          {
            EXPECT_EQ(error.FileName(), c.file);
            // The text of what() joins the quoted file name and the reason, while Reason() holds
            // the reason alone, without the file name.
            EXPECT_NE(std::string(error.what()).find("'" + c.file + "': " + c.reason), std::string::npos);
            // Copied out of the handler because the exception object ends with it, and the
            // comparison takes place after the capture.
            reason = error.Reason();
          }
        });
      EXPECT_EQ(reason, c.reason);
      EXPECT_EQ(report, printed);
      EXPECT_FALSE(orvel::exists(c.file));
    }
    // The bool form prints the same and returns false.
    bool written = true;
    EXPECT_EQ(CaptureStderr([&] { written = WriteImageFile<Float3>(image, c.file); }), printed);
    EXPECT_FALSE(written);
  }
}

// Every byte a compressed file decompresses to (empty when it cannot be read).
static std::string DecompressedBytes(const std::string& file)
{
  // Opened through zlib, which also passes files that are not compressed through unchanged, so
  // this function alone does not prove that a file is compressed.
  gzFile input = ::gzopen(file.c_str(), "rb");
  std::string bytes;
  if (input == nullptr)
  {
    return bytes;
  }
  char buffer[1 << 16];
  int read = 0;
  // gzread returns the number of bytes delivered, 0 at the end of the data and -1 on an error.
  // Both of the latter end the loop, so the last value is kept for the decision below.
  while ((read = ::gzread(input, buffer, sizeof buffer)) > 0)
  {
    bytes.append(buffer, static_cast<std::size_t>(read));
  }
  ::gzclose(input);
  // After an error the bytes gathered so far are dropped, so a damaged file cannot pass for a
  // shorter one.
  return read == 0 ? bytes : std::string();
}

// A compression level of its own changes only how small a ".nii.gz" file is:
// the file decompresses to the very bytes ITK's writer writes (header and
// voxels, with or without a file note in the description), ITK's reader
// reads the voxels and the grid back, and on varied voxels (a map that
// differs from voxel to voxel) level 1 gives a larger file than level 9.
TEST(ImageWrite, ACompressionLevelChangesOnlyTheFileSize)
{
  const std::string folder = tevra_testing::MakeScratchDir("level");
  const Direction3 direction = DirectionOf("LPS");
  auto map = MakeIndexImage<Int3>({ 40, 30, 20 }, 0, { 0.5, 1.25, 3 }, { -7.5, 2.25, 11 }, &direction);
  // A fixed start value makes the voxels the same in each run, so the comparisons of file size are
  // repeatable. Unsigned arithmetic wraps at 32 bits by definition, which the generator below
  // depends on.
  std::uint32_t state = 7;
  int* values = map->GetBufferPointer();
  for (std::size_t k = 0; k < map->GetLargestPossibleRegion().GetNumberOfPixels(); ++k)
  {
    state = state * 1664525u + 1013904223u;
    // Replaces the index code with a slow ramp plus noise. The ramp rises by one every 7 voxels
    // and runs from 0 to 199; the top four bits of the state add 0 to 15, so values lie between 0
    // and 214. For k = 0 the state becomes 1025555898, whose top four bits are 3, so the first
    // voxel is 0 + 3 = 3.
    values[k] = static_cast<int>((k / 7) % 200 + (state >> 28));
  }
  // The order matters: the note is put into the metadata of the one shared map and stays there, so
  // the round without a note has to come first.
  for (const bool noted : { false, true })
  {
    SCOPED_TRACE(noted ? "with a file note" : "without a note");
    if (noted)
    {
      itk::EncapsulateMetaData<std::string>(map->GetMetaDataDictionary(), "ITK_FileNotes", "a distance map");
    }
    const std::string stem = folder + (noted ? "/noted_" : "/plain_");
    ASSERT_TRUE(WriteImageFile<Int3>(map, stem + "default.nii.gz"));
    ASSERT_TRUE(WriteImageFileAtCompressionLevel<Int3>(map, stem + "1.nii.gz", 1));
    ASSERT_TRUE(WriteImageFileAtCompressionLevel<Int3>(map, stem + "9.nii.gz", 9));
    const std::string reference = DecompressedBytes(stem + "default.nii.gz");
    // A single-file NIfTI-1 image has a 348-byte header and 4 bytes of extension flags before the
    // voxels. With 40 x 30 x 20 = 24000 voxels of 4 bytes this makes 352 + 96000 = 96352 bytes,
    // with or without the note, because the note sits inside the header.
    ASSERT_EQ(reference.size(), 352u + 4u * 24000u);
    // Checks both directions: the note must be in the bytes when it was set and must be absent
    // when it was not.
    EXPECT_EQ(reference.find("a distance map") != std::string::npos, noted);
    for (const std::string level : { "1", "9" })
    {
      SCOPED_TRACE(level);
      const std::string file = stem + level + ".nii.gz";
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 96352 bytes
      // each.
      EXPECT_TRUE(DecompressedBytes(file) == reference);
      // Reads with ITK's plain reader and not through ReadImage, so the result does not depend on
      // the program's own reading code.
      auto reader = itk::ImageFileReader<Int3>::New();
      reader->SetFileName(file);
      reader->Update();
      Int3::Pointer read = reader->GetOutput();
      // Must stop the test on a mismatch, because the next comparison reads 24000 values from the
      // buffer without checking its length.
      ASSERT_EQ(read->GetLargestPossibleRegion().GetSize(), map->GetLargestPossibleRegion().GetSize());
      EXPECT_TRUE(std::equal(values, values + 24000, read->GetBufferPointer()));
      for (unsigned int d = 0; d < 3; ++d)
      {
        EXPECT_NEAR(read->GetSpacing()[d], map->GetSpacing()[d], 1e-6);
        EXPECT_NEAR(read->GetOrigin()[d], map->GetOrigin()[d], 1e-5);
      }
    }
    EXPECT_GT(orvel::getFileSize(stem + "1.nii.gz"), orvel::getFileSize(stem + "9.nii.gz"));
    // Equality is allowed here, unlike in the line above, since the default level may compress as
    // well as level 9.
    EXPECT_GE(orvel::getFileSize(stem + "default.nii.gz"), orvel::getFileSize(stem + "9.nii.gz"));
    // Nothing of the staging is left beside the files.
    EXPECT_FALSE(orvel::exists(stem + "1.nii"));
  }
  // A target that is not compressed is written as it is.
  ASSERT_TRUE(WriteImageFileAtCompressionLevel<Int3>(map, folder + "/uncompressed.nii", 1));
  // Opened in binary mode, so that the first two bytes arrive unaltered. A gzip file starts with
  // 1f 8b, and this one must not, although a compression level was passed.
  std::ifstream plain(folder + "/uncompressed.nii", std::ios::binary);
  char magic[2] = {};
  plain.read(magic, 2);
  EXPECT_FALSE(magic[0] == '\x1f' && magic[1] == '\x8b');
  // The map still carries the note from the second round, yet the size is exactly header plus
  // voxels.
  EXPECT_EQ(orvel::getFileSize(folder + "/uncompressed.nii"), static_cast<long long>(352 + 4 * 24000));
}

// The volume formats that Debian's ITK registers, written and read back
// through the program's own doors.
TEST(ImageFormats, VolumeFormatsRoundTrip)
{
  const std::string folder = tevra_testing::MakeScratchDir("formats3d");
  auto volume = MakeIndexImage<Float3>({ 5, 4, 3 }, 0.5, { 0.5, 0.75, 2 }, { 1, 2, 3 });
  // A 3-D TIFF stores no slice spacing.
  for (const std::string extension : { ".nii.gz", ".nii", ".hdr", ".nrrd", ".nhdr", ".mha", ".mhd", ".vtk", ".mnc",
                                       ".h5", ".hdf5", ".gipl", ".mrc", ".tif" })
  {
    SCOPED_TRACE(extension);
    // All files share one stem, and some formats, such as ".mhd", keep their voxels in a second
    // file beside the header. Each format is read back before the next is written, so a later data
    // file cannot disturb an earlier check.
    const std::string file = folder + "/volume" + extension;
    ASSERT_TRUE(WriteImageFile<Float3>(volume, file));
    auto read = ReadImage<Float3>(file);
    ExpectSize<Float3>(read, { 5, 4, 3 });
    if (!read)
    {
      continue;
    }
    EXPECT_TRUE(HoldsIndexCodes<Float3>(read, 0.5));
    EXPECT_NEAR(read->GetSpacing()[0], 0.5, 1e-5);
    // The slice spacing of 2 is lost in a TIFF, and the volume then reads back with a spacing of 1
    // on that axis.
    EXPECT_NEAR(read->GetSpacing()[2], extension == ".tif" ? 1.0 : 2.0, 1e-5);
  }
}

TEST(ImageFormats, PlaneFormatsRoundTrip)
{
  using UChar2 = itk::Image<unsigned char, 2>;
  const std::string folder = tevra_testing::MakeScratchDir("formats2d");
  // The plane is written with 8-bit pixels and read back as Int2, so the reader also widens the
  // pixels. Only size and values are compared, not the spacing.
  auto plane = MakeIndexImage<UChar2>({ 8, 6 });
  struct Format
  {
    std::string extension;
    // The largest accepted difference per pixel. The formats with 0 must return each value
    // exactly, while a JPEG pixel may be off by up to 12 in either direction.
    double tolerance; // JPEG is lossy
  };
  for (const Format& format : { Format{ ".png", 0 }, Format{ ".bmp", 0 }, Format{ ".tif", 0 }, Format{ ".jpg", 12 },
                                Format{ ".nrrd", 0 }, Format{ ".mha", 0 } })
  {
    SCOPED_TRACE(format.extension);
    const std::string file = folder + "/plane" + format.extension;
    ASSERT_TRUE(WriteImageFile<UChar2>(plane, file));
    auto read = ReadImage<Int2>(file);
    ExpectSize<Int2>(read, { 8, 6 });
    EXPECT_TRUE(HoldsIndexCodes<Int2>(read, 0, format.tolerance));
  }
}
