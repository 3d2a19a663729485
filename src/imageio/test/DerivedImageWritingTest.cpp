// Results written from a source image file: the header codes of the source
// (transform codes, intent) are in the written NIfTI header, and the voxels
// are stored in the source's type when it holds every one of them. The
// written header is read here byte by byte (zlib, the format's offsets), not
// with the program's reader.
#include "DerivedImageWriting.h"
#include "ImageFixtures.h"
#include "ImageReading.h"
#include "ImageWriting.h"
#include "ImageWriting.hxx" // the 16-bit plane the test writes as a source
#include "ImageWriteError.h"

#include "FileSystem.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <itkCastImageFilter.h>
#include <itkImageFileReader.h>
#include <itkMetaDataObject.h>

#include <cstdint>
#include <cstring>
#include <limits>

using namespace imageio_testing;

namespace
{
using Short3 = itk::Image<short, 3>;
using UChar3 = itk::Image<unsigned char, 3>;

template <typename T>
void Put(std::string& bytes, std::size_t offset, T value)
{
  std::memcpy(&bytes[offset], &value, sizeof(T));
}

// A CT-like volume in Hounsfield units: air at -1024 around a body of
// soft-tissue values with an index-coded texture.
Float3::Pointer CtLike(const Direction3& direction)
{
  auto image = MakeIndexImage<Float3>({ 7, 6, 5 }, 0, { 0.8, 0.8, 2.5 }, { -12.5, 30.0, -4.0 }, &direction);
  itk::ImageRegionIteratorWithIndex<Float3> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    const bool body = i[0] > 0 && i[0] < 6 && i[1] > 0 && i[1] < 5;
    it.Set(body ? 20.0f + static_cast<float>(IndexCode<3>(i)) : -1024.0f);
  }
  return image;
}

class DerivedImageWriting : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = tevra_testing::MakeScratchDir("derivedwriting");
    direction = ObliqueDirection();
    const Float3::Pointer ct = CtLike(direction);
    auto cast = itk::CastImageFilter<Float3, Short3>::New();
    cast->SetInput(ct);
    cast->Update();
    ASSERT_TRUE(WriteImageFile<Short3>(Short3::Pointer(cast->GetOutput()), folder + "/ct.nii.gz"));
    source = WithNiftiCodes(folder + "/ct.nii.gz", 1, 2, 1001, 2.5f, "HU estimate");
    ASSERT_TRUE(WriteImageFile<Short3>(Short3::Pointer(cast->GetOutput()), folder + "/ct.mha"));
    ASSERT_TRUE(WriteImageFile<Float3>(ct, folder + "/map.nii.gz"));
    floatSource = WithNiftiCodes(folder + "/map.nii.gz", 2, 4, 0, 0.0f, "");
    // Labels 0 ... 3 of tissue classes.
    auto labels = MakeIndexImage<UChar3>({ 7, 6, 5 }, 0, { 0.8, 0.8, 2.5 }, { -12.5, 30.0, -4.0 }, &direction);
    itk::ImageRegionIteratorWithIndex<UChar3> label(labels, labels->GetLargestPossibleRegion());
    for (; !label.IsAtEnd(); ++label)
    {
      const auto i = label.GetIndex();
      label.Set(static_cast<unsigned char>((i[0] / 2 + i[1] / 3 + i[2]) % 4));
    }
    ASSERT_TRUE(WriteImageFile<UChar3>(labels, folder + "/labels.nii"));
    byteSource = WithNiftiCodes(folder + "/labels.nii", 1, 1, 1002, 0.0f, "labels");
    ASSERT_TRUE(WriteImageFile<Float3>(ct, folder + "/fixed.nii.gz"));
    fixed = WithNiftiCodes(folder + "/fixed.nii.gz", 0, 3, 0, 0.0f, "");
  }

  std::string folder;
  Direction3 direction;
  std::string source, floatSource, byteSource, fixed;
};

// Every voxel of the written file, read as float, equals the result's.
::testing::AssertionResult SameVoxels(const Float3::Pointer& result, const std::string& file)
{
  const Float3::Pointer read = ReadImage<Float3>(file);
  if (!read)
  {
    return ::testing::AssertionFailure() << file << " does not read";
  }
  const auto n = result->GetLargestPossibleRegion().GetNumberOfPixels();
  if (read->GetLargestPossibleRegion().GetNumberOfPixels() != n)
  {
    return ::testing::AssertionFailure() << "size differs";
  }
  for (std::size_t i = 0; i < n; ++i)
  {
    if (read->GetBufferPointer()[i] != result->GetBufferPointer()[i])
    {
      return ::testing::AssertionFailure() << "voxel " << i << " holds " << read->GetBufferPointer()[i] << ", not "
                                           << result->GetBufferPointer()[i];
    }
  }
  for (unsigned int d = 0; d < 3; ++d)
  {
    if (std::abs(read->GetOrigin()[d] - result->GetOrigin()[d]) > 1e-4)
    {
      return ::testing::AssertionFailure() << "origin " << d << " differs";
    }
    for (unsigned int e = 0; e < 3; ++e)
    {
      if (std::abs(read->GetDirection()(d, e) - result->GetDirection()(d, e)) > 1e-5)
      {
        return ::testing::AssertionFailure() << "direction " << d << "," << e << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether the derived write went through; a refusal comes as ImageWriteError
// for the target file.
bool Written(const Float3::Pointer& image, const std::string& file, const std::string& source,
             const std::string& gridSource = std::string())
{
  try
  {
    WriteDerivedImageFileOrThrow(image, file, source, gridSource);
    return true;
  }
  catch (const ImageWriteError& error)
  {
    EXPECT_EQ(error.FileName(), file);
    return false;
  }
}
} // namespace

TEST_F(DerivedImageWriting, ResultsKeepTheSourcesCodesAndItsTypeWhileItHoldsTheValues)
{
  enum Change
  {
    Unchanged,   // whole numbers, in range of every integer source here
    Half,        // one voxel holds 0.5
    Beyond16Bit, // one voxel holds 40000
    Beyond8Bit   // one voxel holds 256
  };
  struct Case
  {
    const char* name;
    std::string source;
    Change change;
    const char* output;
    int datatype; // NIfTI codes: 2 uint8, 4 int16, 16 float32
    int qform, sform, intent;
    float p1;
    const char* intentName;
    std::string gridSource = std::string();
  };
  const std::vector<Case> cases = {
    { "int16 source, masked copy", source, Unchanged, "masked.nii.gz", 4, 1, 2, 1001, 2.5f, "HU estimate" },
    { "int16 source, non-integer result", source, Half, "denoised.nii.gz", 16, 1, 2, 1001, 2.5f, "HU estimate" },
    { "int16 source, value beyond its range", source, Beyond16Bit, "scaled.nii.gz", 16, 1, 2, 1001, 2.5f,
      "HU estimate" },
    { "uncompressed output", source, Unchanged, "masked.nii", 4, 1, 2, 1001, 2.5f, "HU estimate" },
    { "header and voxel pair", source, Unchanged, "pair.hdr", 4, 1, 2, 1001, 2.5f, "HU estimate" },
    { "uint8 source, labels", byteSource, Unchanged, "labels copy.nii.gz", 2, 1, 1, 1002, 0.0f, "labels" },
    { "uint8 source, label 256", byteSource, Beyond8Bit, "labels wide.nii.gz", 16, 1, 1, 1002, 0.0f, "labels" },
    { "float source, whole numbers", floatSource, Unchanged, "from map.nii.gz", 16, 2, 4, 0, 0.0f, "" },
    // ITK's own codes (1, 1; no intent) where the source has none to give.
    { "source without NIfTI header", folder + "/ct.mha", Unchanged, "from mha.nii.gz", 4, 1, 1, 0, 0.0f, "" },
    // A registered image: values of the moving source on the fixed grid.
    { "grid of another file", source, Half, "registered.nii.gz", 16, 0, 3, 1001, 2.5f, "HU estimate", fixed },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Float3::Pointer result;
    if (c.source == byteSource)
    {
      result = ReadImage<Float3>(byteSource);
    }
    else
    {
      result = CtLike(direction);
    }
    ASSERT_TRUE(result);
    const Float3::IndexType voxel{ { 3, 2, 1 } };
    const float changed[] = { result->GetPixel(voxel), 0.5f, 40000.0f, 256.0f };
    result->SetPixel(voxel, changed[c.change]);

    const std::string output = folder + "/" + c.output;
    ASSERT_NO_THROW(WriteDerivedImageFileOrThrow(result, output, c.source, c.gridSource));
    const NiftiCodeFields fields = NiftiCodeFieldsOf(output);
    EXPECT_EQ(fields.datatype, c.datatype);
    EXPECT_EQ(fields.qformCode, c.qform);
    EXPECT_EQ(fields.sformCode, c.sform);
    EXPECT_EQ(fields.intentCode, c.intent);
    EXPECT_EQ(fields.intentP1, c.p1);
    EXPECT_EQ(fields.intentName, c.intentName);
    EXPECT_TRUE(SameVoxels(result, output));
    EXPECT_TRUE(orvel::subdirectoriesInDirectory(folder).empty()) << "no temporary folder stays";
  }
}

// A format other than NIfTI has no codes to set: written in the source's
// type all the same.
// A map's file note (what it holds) is written as the NIfTI description,
// read back here from the header bytes (80 at offset 148); a note longer than
// the field is cut to 79 characters, other formats are written as before, and
// an image without a note keeps ITK's empty description.
TEST_F(DerivedImageWriting, AFileNoteBecomesTheNiftiDescription)
{
  const Float3::Pointer map = CtLike(direction);
  const std::string note = "Tensor trace l1+l2+l3 = 3 x mean diffusivity";
  const std::string longNote(100, 'x');
  struct Case
  {
    std::string file, note, description;
  };
  const Case cases[] = {
    { folder + "/noted.nii.gz", note, note },
    { folder + "/noted.nii", note, note },
    { folder + "/long.nii.gz", longNote, std::string(79, 'x') },
    { folder + "/plain.nii.gz", "", "" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.file);
    Float3::Pointer written = map;
    if (!c.note.empty())
    {
      auto copy = itk::CastImageFilter<Float3, Float3>::New();
      copy->SetInput(map);
      copy->Update();
      written = copy->GetOutput();
      itk::EncapsulateMetaData<std::string>(written->GetMetaDataDictionary(), "ITK_FileNotes", c.note);
    }
    ASSERT_TRUE(WriteImageFile<Float3>(written, c.file));
    const std::string bytes = FileBytes(c.file);
    ASSERT_GE(bytes.size(), 348u);
    EXPECT_EQ(std::string(bytes.data() + 148, ::strnlen(bytes.data() + 148, 80)), c.description);
    EXPECT_TRUE(SameVoxels(map, c.file));
    EXPECT_EQ(NiftiCodeFieldsOf(c.file).qformCode, 1) << "ITK's own codes stay";
  }
  Float3::Pointer noted = map;
  auto copy = itk::CastImageFilter<Float3, Float3>::New();
  copy->SetInput(map);
  copy->Update();
  noted = copy->GetOutput();
  itk::EncapsulateMetaData<std::string>(noted->GetMetaDataDictionary(), "ITK_FileNotes", note);
  ASSERT_TRUE(WriteImageFile<Float3>(noted, folder + "/noted.mha"));
  EXPECT_TRUE(SameVoxels(map, folder + "/noted.mha"));
}

TEST_F(DerivedImageWriting, OtherFormatsKeepTheSourcesType)
{
  const Float3::Pointer result = CtLike(direction);
  const std::string output = folder + "/copy.mha";
  ASSERT_NO_THROW(WriteDerivedImageFileOrThrow(result, output, source));
  const std::string bytes = FileBytes(output);
  EXPECT_NE(bytes.find("ElementType = MET_SHORT"), std::string::npos) << bytes.substr(0, 400);
  EXPECT_TRUE(SameVoxels(result, output));
}

// A two-dimensional result (a denoised slice) keeps them too.
TEST_F(DerivedImageWriting, PlanesKeepTheCodesAndTheType)
{
  auto slice = MakeIndexImage<Float2>({ 9, 7 }, -1024.0);
  using Short2 = itk::Image<short, 2>;
  ASSERT_TRUE(WriteImageFile<Short2>(MakeIndexImage<Short2>({ 9, 7 }, -1024.0), folder + "/slice.nii.gz"));
  const std::string sliceSource = WithNiftiCodes(folder + "/slice.nii.gz", 1, 2, 1001, 2.5f, "HU estimate");
  const std::string output = folder + "/slice copy.nii.gz";
  ASSERT_NO_THROW(WriteDerivedImageFileOrThrow(slice, output, sliceSource));
  const NiftiCodeFields fields = NiftiCodeFieldsOf(output);
  EXPECT_EQ(fields.datatype, 4);
  EXPECT_EQ(fields.qformCode, 1);
  EXPECT_EQ(fields.sformCode, 2);
  EXPECT_EQ(fields.intentCode, 1001);
  auto reader = itk::ImageFileReader<Float2>::New();
  reader->SetFileName(output);
  reader->Update();
  const Float2::Pointer read = reader->GetOutput();
  for (std::size_t i = 0; i < 63; ++i)
  {
    ASSERT_EQ(read->GetBufferPointer()[i], slice->GetBufferPointer()[i]) << i;
  }
}

// A source whose header cannot be read: nothing written, an earlier file
// stays, and the message names the target and the reason.
TEST_F(DerivedImageWriting, AnUnreadableSourceWritesNothing)
{
  const std::string output = folder + "/result.nii.gz";
  WriteMaybeCompressed(output, "earlier");
  const Float3::Pointer result = CtLike(direction);
  std::string damaged = FileBytes(source);
  Put<float>(damaged, 80, std::numeric_limits<float>::quiet_NaN()); // pixdim[1]
  WriteMaybeCompressed(folder + "/damaged.nii.gz", damaged);
  for (const std::string& bad : { folder + "/missing.nii.gz", folder + "/damaged.nii.gz" })
  {
    SCOPED_TRACE(bad);
    bool written = true;
    const std::string message = CaptureStderr([&] { written = Written(result, output, bad); });
    EXPECT_FALSE(written);
    EXPECT_NE(message.find("Error occurred while trying to write the image '" + output +
                           "': the header of its source image cannot be read"),
              std::string::npos)
      << message;
    EXPECT_EQ(FileBytes(output), "earlier");
  }
  bool written = true;
  CaptureStderr([&] { written = Written(result, output, source, folder + "/missing.nii.gz"); });
  EXPECT_FALSE(written) << "an unreadable grid source too";
}

// A mask on a file's grid takes that file's transform codes but not its
// intent; without a readable NIfTI grid file it is written with ITK's codes.
TEST_F(DerivedImageWriting, MasksOnAFilesGridTakeItsTransformCodesOnly)
{
  auto mask = MakeIndexImage<UChar3>({ 7, 6, 5 }, 0, { 0.8, 0.8, 2.5 }, { -12.5, 30.0, -4.0 }, &direction);
  mask->FillBuffer(0);
  mask->SetPixel({ { 3, 2, 1 } }, 2);
  std::string damaged = FileBytes(source);
  Put<float>(damaged, 80, std::numeric_limits<float>::quiet_NaN()); // pixdim[1]
  WriteMaybeCompressed(folder + "/damaged.nii.gz", damaged);
  struct Case
  {
    const char* name;
    std::string grid;
    int qform, sform;
  };
  const std::vector<Case> cases = {
    { "NIfTI grid file", source, 1, 2 },
    { "other format", folder + "/ct.mha", 1, 1 },
    { "missing file", folder + "/gone.nii.gz", 1, 1 },
    { "damaged header", folder + "/damaged.nii.gz", 1, 1 },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string output = folder + "/mask " + c.name + ".nii.gz";
    CaptureStderr([&] { EXPECT_TRUE(WriteImageFileOnGridOf<UChar3>(mask, output, c.grid)); });
    const NiftiCodeFields fields = NiftiCodeFieldsOf(output);
    EXPECT_EQ(fields.datatype, 2);
    EXPECT_EQ(fields.qformCode, c.qform);
    EXPECT_EQ(fields.sformCode, c.sform);
    EXPECT_EQ(fields.intentCode, 0);
    EXPECT_EQ(fields.intentName, "");
    const auto read = ReadImage<Float3>(output);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetPixel({ { 3, 2, 1 } }), 2.0f);
  }
}
