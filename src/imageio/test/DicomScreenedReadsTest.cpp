// Reads the DICOM screening must vouch for: single files whose header
// disagrees with their pixel data or places them absurdly are refused naming
// the file and the value, a damaged length cannot make the screening take
// the machine's memory before any bound is set, and a JPEG 2000 code stream
// of another size than its header says never reaches a decoder.
#include "DicomFileCheck.h"
#include "DicomSeriesFiles.h"
#include "DicomTestCorpus.h"
#include "ImageFixtures.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "ScratchHome.h"

#include <gdcmTransferSyntax.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

using namespace imageio_testing;

namespace
{
using dicom_corpus::Float3;

// One slice of the corpus head (40 rows x 48 columns of int16) alone in a
// folder of its own.
std::string WriteSingleSlice(const std::string& name)
{
  const std::string folder = tevra_testing::MakeScratchDir(name);
  dicom_corpus::SeriesLayout layout;
  layout.slices = 1;
  layout.prefix = name;
  return dicom_corpus::WriteSeries(folder, layout).files.front();
}

std::string FolderOf(const std::string& file)
{
  return file.substr(0, file.rfind('/'));
}

// What the program answers for a file given alone: the text a user is shown
// for its series (the screening's refusal, or what is known against it) and
// whether an image was read.
struct Answer
{
  std::string problem;
  bool read = false;
  std::string readReason; // the reason the read itself throws; empty when it read
};

Answer OpenAlone(const std::string& file)
{
  Answer answer;
  answer.problem = SeriesRefusal(FolderOf(file), file);
  CaptureStdout([&] { answer.readReason = ReadFailure([&] { answer.read = ReadImage<Float3>(file).IsNotNull(); }); });
  return answer;
}

// A big-endian DICOM file written byte by byte (GDCM writes none): explicit
// VR, 16 x 16 pixels of 16 bits holding 7 x (x + 16 y), and before the pixel
// data the private element (0029,1010) given (already coded).
std::string BigEndianFile(const std::string& privateElement)
{
  const auto little16 = [](std::uint16_t v) { return std::string{ char(v & 0xff), char(v >> 8) }; };
  const auto little32 = [&](std::uint32_t v) { return little16(v & 0xffff) + little16(v >> 16); };
  const auto big16 = [](std::uint16_t v) { return std::string{ char(v >> 8), char(v & 0xff) }; };
  const auto big32 = [&](std::uint32_t v) { return big16(v >> 16) + big16(v & 0xffff); };
  const auto even = [](std::string v, char pad) { return v.size() % 2 ? v + pad : v; };
  const auto meta = [&](std::uint16_t element, const std::string& vr, std::string value)
  {
    value = even(value, '\0');
    return little16(2) + little16(element) + vr +
           (vr == "OB" ? std::string(2, '\0') + little32(std::uint32_t(value.size()))
                       : little16(std::uint16_t(value.size()))) +
           value;
  };
  const auto text = [&](std::uint16_t group, std::uint16_t element, const std::string& vr, const std::string& value)
  {
    const std::string padded = even(value, vr == "UI" ? '\0' : ' ');
    return big16(group) + big16(element) + vr + big16(std::uint16_t(padded.size())) + padded;
  };
  const auto number = [&](std::uint16_t element, std::uint16_t value)
  { return big16(0x0028) + big16(element) + "US" + big16(2) + big16(value); };
  std::string group = meta(0x0001, "OB", std::string("\0\1", 2)) + meta(0x0002, "UI", "1.2.840.10008.5.1.4.1.1.4") +
                      meta(0x0003, "UI", "1.2.826.0.1.3680043.2.1125.70.8.1") +
                      meta(0x0010, "UI", "1.2.840.10008.1.2.2");
  group = little16(2) + little16(0) + "UL" + little16(4) + little32(std::uint32_t(group.size())) + group;
  std::string pixels;
  for (std::uint16_t i = 0; i < 256; ++i)
  {
    pixels += big16(std::uint16_t(7 * i));
  }
  const std::string dataSet =
    text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.4") +
    text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1125.70.8.1") + text(0x0008, 0x0060, "CS", "MR") +
    text(0x0020, 0x000d, "UI", "1.2.826.0.1.3680043.2.1125.70.8") +
    text(0x0020, 0x000e, "UI", "1.2.826.0.1.3680043.2.1125.70.8.2") + text(0x0020, 0x0013, "IS", "1") +
    text(0x0020, 0x0032, "DS", "0\\0\\0") + text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0") + number(0x0002, 1) +
    text(0x0028, 0x0004, "CS", "MONOCHROME2") + number(0x0010, 16) + number(0x0011, 16) +
    text(0x0028, 0x0030, "DS", "1\\1") + number(0x0100, 16) + number(0x0101, 16) + number(0x0102, 15) +
    number(0x0103, 0) + text(0x0029, 0x0010, "LO", "TEVRA") + privateElement + big16(0x7fe0) + big16(0x0010) +
    "OW" + std::string(2, '\0') + big32(std::uint32_t(pixels.size())) + pixels;
  return std::string(128, '\0') + "DICM" + group + dataSet;
}

std::string BigEndianElement(std::uint16_t element, std::uint32_t declaredLength, const std::string& value)
{
  const auto big16 = [](std::uint16_t v) { return std::string{ char(v >> 8), char(v & 0xff) }; };
  return big16(0x0029) + big16(element) + "OB" + std::string(2, '\0') + big16(std::uint16_t(declaredLength >> 16)) +
         big16(std::uint16_t(declaredLength & 0xffff)) + value;
}

// A sequence of undefined length (0029,1010) with one item holding an
// element (0029,1011) whose length declares what the file cannot hold: the
// layout walk does not follow sequences, GDCM's header read does.
std::string BigEndianSequenceWithLength(std::uint32_t declaredLength)
{
  const auto big16 = [](std::uint16_t v) { return std::string{ char(v >> 8), char(v & 0xff) }; };
  const std::string undefined(4, '\xff');
  const std::string zero(4, '\0');
  return big16(0x0029) + big16(0x1010) + "SQ" + std::string(2, '\0') + undefined + big16(0xfffe) + big16(0xe000) +
         undefined + BigEndianElement(0x1011, declaredLength, std::string(64, '\1')) + big16(0xfffe) +
         big16(0xe00d) + zero + big16(0xfffe) + big16(0xe0dd) + zero;
}

// The screening program run by hand on one file ("files" mode): its answer
// lines and the peak resident memory of the program, in MiB.
struct ScreenRun
{
  std::string answers;
  double peakMegabytes = 0;
  int status = -1;
};

ScreenRun RunScreeningProgram(const std::string& file)
{
  const std::string program = orvel::dicomScreenProgram();
  const std::string output = tevra_testing::MakeScratchDir("screen-run") + "/answers.txt";
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{ const_cast<char*>(program.c_str()), const_cast<char*>("files"),
                           const_cast<char*>(file.c_str()), nullptr };
  pid_t child = -1;
  ScreenRun run;
  const int error = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0)
  {
    ADD_FAILURE() << "cannot start " << program;
    return run;
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.answers = tevra_testing::ReadTextFile(output);
  return run;
}
} // namespace

// Single files whose header disagrees with their pixels (uncompressed or
// JPEG coded) or places them absurdly: each is refused naming the file and
// the value, none is read, and nothing ends the process. A sound slice
// beside them reads.
TEST(DicomScreenedReads, FilesWhoseHeaderDisagreesWithTheirPixelsAreRefusedNamingTheValue)
{
  struct Case
  {
    std::string name;
    std::uint16_t group;
    std::uint16_t element;
    std::string vr;
    std::string value;
    std::string named; // what the refusal must name
    int syntax = -1;   // the transfer syntax the slice is rewritten in first, when given
  };
  // The slices hold 40 rows of 48 int16 columns: 3840 bytes of pixels.
  const std::vector<Case> cases = {
    { "rows7", 0x0028, 0x0010, "US", "7", "Rows (0028,0010) 7" },
    { "rows41", 0x0028, 0x0010, "US", "41", "Rows (0028,0010) 41" },
    { "columns47", 0x0028, 0x0011, "US", "47", "Columns (0028,0011) 47" },
    { "zeroorientation", 0x0020, 0x0037, "DS", "0\\0\\0\\0\\0\\0", "'0\\0\\0\\0\\0\\0'" },
    { "skeworientation", 0x0020, 0x0037, "DS", "1\\0\\0\\0.6\\0.8\\0", "'1\\0\\0\\0.6\\0.8\\0'" },
    { "thickness", 0x0018, 0x0050, "DS", "1e308", "Slice Thickness (0018,0050) holds '1e308'" },
    { "between", 0x0018, 0x0088, "DS", "-1e308", "Spacing Between Slices (0018,0088) holds '-1e308'" },
    { "imager", 0x0018, 0x1164, "DS", "1e308\\1e308", "Imager Pixel Spacing (0018,1164) holds '1e308\\1e308'" },
    // Compressed frames keep their own size; GDCM would keep 7 of their rows.
    { "jpegrows7", 0x0028, 0x0010, "US", "7",
      "Rows (0028,0010) 7 and Columns (0028,0011) 48, but the JPEG code stream of frame 1 holds 40 rows",
      gdcm::TransferSyntax::JPEGLosslessProcess14_1 },
    { "jpeglscolumns9", 0x0028, 0x0011, "US", "9",
      "Rows (0028,0010) 40 and Columns (0028,0011) 9, but the JPEG code stream of frame 1 holds 40 rows and 48 "
      "columns",
      gdcm::TransferSyntax::JPEGLSLossless },
  };
  const std::string sound = WriteSingleSlice("sound");
  const Answer soundAnswer = OpenAlone(sound);
  EXPECT_TRUE(soundAnswer.read && soundAnswer.problem.empty()) << soundAnswer.problem;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string file = WriteSingleSlice(c.name);
    if (c.syntax >= 0)
    {
      ChangeDicomTransferSyntax(file, c.syntax);
    }
    ChangeDicomElement(file, c.group, c.element, c.vr, c.value);
    const Answer answer = OpenAlone(file);
    EXPECT_FALSE(answer.read);
    EXPECT_NE(answer.problem.find(file), std::string::npos) << answer.problem;
    EXPECT_NE(answer.problem.find(c.named), std::string::npos) << answer.problem;
    // The read's own reason names the file and the value as well.
    EXPECT_NE(answer.readReason.find(file), std::string::npos) << answer.readReason;
    EXPECT_NE(answer.readReason.find(c.named), std::string::npos) << answer.readReason;
  }
  // The pixel data's own length is named beside the declared one: 40 x 48
  // pixels of two bytes.
  const std::string rows = WriteSingleSlice("rowsnamed");
  ChangeDicomElement(rows, 0x0028, 0x0010, "US", "7");
  std::string reason;
  EXPECT_EQ(orvel::screenDicomFile(rows, &reason), orvel::DicomFileShape::Damaged);
  EXPECT_EQ(reason, "its pixel data hold 3840 bytes, but its header declares 672 (Rows (0028,0010) 7 x Columns "
                    "(0028,0011) 48 x 1 frame x 1 sample of 16 bits)");
}

// A big-endian file is walked like the others: an element longer than the
// whole file is refused naming its tag and length. One whose damaged length
// lies in a sequence (which the walk does not follow) makes GDCM's header
// read allocate what it declares (1.33 GB): the screening's address space is
// bounded before that read, so the program stays far below it and refuses
// the file. The sound file reads with its values.
TEST(DicomScreenedReads, AHeaderReadIsBoundedBeforeGdcmAllocatesWhatALengthClaims)
{
  const std::string folder = tevra_testing::MakeScratchDir("big-endian");
  const std::string sound = folder + "/sound.dcm";
  tevra_testing::WriteTextFile(sound, BigEndianFile(BigEndianElement(0x1010, 64, std::string(64, '\1'))));
  std::string reason;
  ASSERT_EQ(orvel::screenDicomFile(sound, &reason), orvel::DicomFileShape::Sound) << reason;
  Float3::Pointer read;
  ReadFailure([&] { read = ReadImage<Float3>(sound); });
  ASSERT_TRUE(read.IsNotNull());
  EXPECT_EQ(read->GetPixel({ { 5, 3, 0 } }), 7.0f * (5 + 16 * 3));
  EXPECT_EQ(read->GetPixel({ { 15, 15, 0 } }), 7.0f * 255);

  constexpr std::uint32_t claimed = 0x4f4f4f4f; // 1,330,597,711 bytes
  const std::string longer = folder + "/longer.dcm";
  tevra_testing::WriteTextFile(longer, BigEndianFile(BigEndianElement(0x1010, claimed, std::string(64, '\1'))));
  EXPECT_EQ(orvel::screenDicomFile(longer, &reason), orvel::DicomFileShape::Damaged);
  EXPECT_EQ(reason, "its data element (0029,1010) declares 1330597711 bytes, more than the " +
                      std::to_string(orvel::getFileSize(longer)) + " bytes of the whole file");

  const std::string nested = folder + "/nested.dcm";
  tevra_testing::WriteTextFile(nested, BigEndianFile(BigEndianSequenceWithLength(claimed)));
  ASSERT_LT(orvel::getFileSize(nested), 1 << 20);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer ends a process whose allocation fails where the
  // program's own build throws; the screening program then ends at the bound
  // instead of answering, and the file is refused all the same.
  constexpr bool failedAllocationEndsTheProgram = true;
#else
  constexpr bool failedAllocationEndsTheProgram = false;
#endif
  const ScreenRun run = RunScreeningProgram(nested);
  if (!failedAllocationEndsTheProgram)
  {
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.answers.find(nested + ": damaged\treading its header needed more memory than "),
              std::string::npos)
      << run.answers;
  }
  EXPECT_LT(run.peakMegabytes, 1330597711.0 / (1 << 20) / 2) << run.answers;
  EXPECT_EQ(orvel::screenDicomFile(nested, &reason), orvel::DicomFileShape::Damaged);
  EXPECT_EQ(reason.rfind(failedAllocationEndsTheProgram ? "reading it ends GDCM (the screening program ended"
                                                        : "reading its header needed more memory than ",
                         0),
            0u)
    << reason;
  EXPECT_TRUE(ReadFailure([&] { ReadImage<Float3>(nested); }).find(nested) != std::string::npos);
}

// A JPEG 2000 slice whose header says 7 rows while its code stream holds
// 40: GDCM's decoder would write the stream's 40 rows into a buffer sized for
// 7. The screening refuses it before any decoder runs, alone and inside its
// series (which is then refused naming it); the sound JPEG 2000 slices read
// with the values of the uncompressed ones.
TEST(DicomScreenedReads, AJpeg2000StreamOfOtherRowsThanItsHeaderIsRefusedBeforeDecoding)
{
  const std::string folder = tevra_testing::MakeScratchDir("j2k");
  dicom_corpus::SeriesLayout layout;
  layout.slices = 4;
  const dicom_corpus::WrittenSeries series = dicom_corpus::WriteSeries(folder, layout);
  Float3::Pointer plain;
  CaptureStderr([&] { plain = ReadImage<Float3>(folder); });
  ASSERT_TRUE(plain.IsNotNull());
  for (const std::string& file : series.files)
  {
    ChangeDicomTransferSyntax(file, gdcm::TransferSyntax::JPEG2000Lossless);
  }
  orvel::setDicomScreenProgram(""); // no answer of the uncompressed files is kept
  Float3::Pointer compressed;
  CaptureStderr([&] { compressed = ReadImage<Float3>(folder); });
  ASSERT_TRUE(compressed.IsNotNull());
  const std::size_t voxels = plain->GetBufferedRegion().GetNumberOfPixels();
  ASSERT_EQ(compressed->GetBufferedRegion().GetNumberOfPixels(), voxels);
  EXPECT_TRUE(std::equal(plain->GetBufferPointer(), plain->GetBufferPointer() + voxels,
                         compressed->GetBufferPointer()));

  const std::string& damaged = series.files[2];
  ChangeDicomElement(damaged, 0x0028, 0x0010, "US", "7");
  std::string reason;
  EXPECT_EQ(orvel::screenDicomFile(damaged, &reason), orvel::DicomFileShape::Damaged);
  EXPECT_EQ(reason, "its header declares Rows (0028,0010) 7 and Columns (0028,0011) 48, but the JPEG 2000 code "
                    "stream of frame 1 holds 40 rows and 48 columns");
  const std::string problem = SeriesRefusal(folder, series.files.front());
  EXPECT_NE(problem.find(damaged.substr(damaged.rfind('/') + 1)), std::string::npos) << problem;
  EXPECT_NE(problem.find("Rows (0028,0010) 7"), std::string::npos) << problem;
  EXPECT_NE(ReadFailure([&] { ReadImage<Float3>(folder); }).find("Rows (0028,0010) 7"), std::string::npos);
  EXPECT_NE(ReadFailure([&] { ReadImage<Float3>(damaged); }).find("Rows (0028,0010) 7"), std::string::npos);
}
