// What the screening decodes is bounded by what a file's header declares:
// compressed frames cut before their end-of-image marker are refused before
// any decoder sees them (an external decoder grows without end on some of
// them), the address space of the screening program and its decoders is
// bounded, a file declaring more than the screening decodes is refused with
// its figures, and a deflated data set may inflate neither to less nor to
// much more than its declared image.
#include "DicomFileCheck.h"
#include "DicomSeriesFiles.h"
#include "ImageFixtures.h"
#include "ImageReading.h"

#include "FileSystem.h"
#include "SanitizerBuild.h"
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <gdcmFragment.h>
#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmJPEGCodec.h>
#include <gdcmReader.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

using namespace imageio_testing;

namespace
{
const std::string kExternalJpegDecoder = "/usr/bin/pvrg-jpeg";

gdcm::DataElement Text(std::uint16_t group, std::uint16_t element, const gdcm::VR& vr, std::string value)
{
  if (value.size() % 2 != 0)
  {
    value += vr == gdcm::VR::UI ? '\0' : ' ';
  }
  gdcm::DataElement entry(gdcm::Tag(group, element));
  entry.SetVR(vr);
  entry.SetByteValue(value.data(), static_cast<std::uint32_t>(value.size()));
  return entry;
}

// A 12-bit CT slice of columns x rows voxels (tissue, bone and noise)
// compressed as lossy 12-bit JPEG, as older CT and MR archives hold them.
void WriteLossyTwelveBit(const std::string& file, unsigned int columns, unsigned int rows)
{
  std::mt19937 random(12);
  std::normal_distribution<double> noise(0.0, 30.0);
  std::vector<std::uint16_t> voxels;
  for (unsigned int y = 0; y < rows; ++y)
  {
    for (unsigned int x = 0; x < columns; ++x)
    {
      const double dx = x / (columns / 2.0) - 1.0;
      const double dy = y / (rows / 2.0) - 1.0;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double value = r > 0.9 ? 0.0 : r > 0.8 ? 2400.0 : 1040.0 + noise(random);
      voxels.push_back(static_cast<std::uint16_t>(std::clamp(value, 0.0, 4095.0)));
    }
  }
  gdcm::SmartPointer<gdcm::Image> raw = new gdcm::Image;
  raw->SetNumberOfDimensions(2);
  raw->SetDimension(0, columns);
  raw->SetDimension(1, rows);
  raw->SetPixelFormat(gdcm::PixelFormat(1, 16, 12, 11, 0));
  raw->SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  raw->SetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
  pixels.SetByteValue(reinterpret_cast<const char*>(voxels.data()),
                      static_cast<std::uint32_t>(voxels.size() * sizeof(std::uint16_t)));
  raw->SetDataElement(pixels);

  gdcm::JPEGCodec lossy;
  lossy.SetLossless(false);
  lossy.SetQuality(90);
  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(gdcm::TransferSyntax::JPEGExtendedProcess2_4);
  change.SetUserCodec(&lossy);
  change.SetInput(*raw);
  ASSERT_TRUE(change.Change());

  gdcm::ImageWriter writer;
  writer.SetImage(change.GetOutput());
  gdcm::DataSet& dataSet = writer.GetFile().GetDataSet();
  gdcm::UIDGenerator uids;
  dataSet.Replace(Text(0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.2")); // CT image
  dataSet.Replace(Text(0x0008, 0x0018, gdcm::VR::UI, uids.Generate()));
  dataSet.Replace(Text(0x0008, 0x0060, gdcm::VR::CS, "CT"));
  dataSet.Replace(Text(0x0020, 0x000d, gdcm::VR::UI, uids.Generate()));
  dataSet.Replace(Text(0x0020, 0x000e, gdcm::VR::UI, uids.Generate()));
  writer.SetFileName(file.c_str());
  ASSERT_TRUE(writer.Write()) << file;
}

// The bytes of every fragment of a file's compressed pixel data.
std::vector<std::string> Fragments(const std::string& file)
{
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  EXPECT_TRUE(reader.Read()) << file;
  std::vector<std::string> fragments;
  const gdcm::SequenceOfFragments* sequence =
    reader.GetFile().GetDataSet().GetDataElement(gdcm::Tag(0x7fe0, 0x0010)).GetSequenceOfFragments();
  for (std::size_t i = 0; sequence != nullptr && i < sequence->GetNumberOfFragments(); ++i)
  {
    const gdcm::ByteValue* bytes = sequence->GetFragment(i).GetByteValue();
    fragments.emplace_back(bytes->GetPointer(), bytes->GetLength());
  }
  return fragments;
}

// Rewrites the file with these fragments as its compressed pixel data.
void ReplaceFragments(const std::string& file, const std::vector<std::string>& fragments)
{
  gdcm::Reader reader;
  reader.SetFileName(file.c_str());
  ASSERT_TRUE(reader.Read()) << file;
  gdcm::SmartPointer<gdcm::SequenceOfFragments> sequence = new gdcm::SequenceOfFragments;
  for (std::string bytes : fragments)
  {
    if (bytes.size() % 2 != 0)
    {
      bytes += '\0';
    }
    gdcm::Fragment fragment;
    fragment.SetByteValue(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    sequence->AddFragment(fragment);
  }
  gdcm::DataElement pixels(gdcm::Tag(0x7fe0, 0x0010));
  pixels.SetVR(gdcm::VR::OB);
  pixels.SetValue(*sequence);
  reader.GetFile().GetDataSet().Replace(pixels);
  gdcm::Writer writer;
  writer.SetFile(reader.GetFile());
  writer.SetFileName(file.c_str());
  ASSERT_TRUE(writer.Write()) << file;
}

// What the screening said of a file, and the largest resident size any
// process it started reached (the screening program, the shell GDCM starts
// and the external decoder), measured in a child process of this test that
// adopts every orphan and waits for all of them. The child holds at most
// 4 GB of address space (outside the sanitizer build), so that a fault here
// cannot take the machine.
struct MeasuredScreening
{
  std::string shape;
  std::string reason;
  double peakMegabytes = 0.0;
};

MeasuredScreening ScreenMeasured(const std::string& file)
{
  int channel[2];
  if (::pipe(channel) != 0)
  {
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0)
  {
    ::close(channel[0]);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The address sanitizer reserves terabytes of address space for its
    // shadow memory and cannot start under such a bound; the sanitizer
    // build runs without it.
    if (!tevra_testing::SanitizerBuild)
    {
      rlimit safety{ std::uint64_t(4) << 30, std::uint64_t(4) << 30 };
      ::setrlimit(RLIMIT_AS, &safety);
    }
    std::string reason;
    const orvel::DicomFileShape shape = orvel::screenDicomFile(file, &reason);
    orvel::setDicomScreenProgram(std::string()); // stops the program
    int status = 0;
    while (::waitpid(-1, &status, 0) > 0 || errno == EINTR)
    {
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const std::string answer =
      std::string(shape == orvel::DicomFileShape::Sound      ? "sound"
                  : shape == orvel::DicomFileShape::Damaged  ? "damaged"
                  : shape == orvel::DicomFileShape::Unfinished ? "unfinished"
                                                               : "notdicom") +
      "\n" + std::to_string(usage.ru_maxrss) + "\n" + reason;
    const ssize_t written = ::write(channel[1], answer.data(), answer.size());
    ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t count; (count = ::read(channel[0], buffer, sizeof(buffer))) != 0;)
  {
    if (count > 0)
    {
      answer.append(buffer, static_cast<std::size_t>(count));
    }
    else if (errno != EINTR)
    {
      break;
    }
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  MeasuredScreening measured;
  const std::size_t first = answer.find('\n');
  const std::size_t second = answer.find('\n', first + 1);
  if (first == std::string::npos || second == std::string::npos)
  {
    return measured;
  }
  measured.shape = answer.substr(0, first);
  measured.peakMegabytes = std::stod(answer.substr(first + 1, second - first - 1)) / 1024.0;
  measured.reason = answer.substr(second + 1);
  return measured;
}
} // namespace

// Lossy 12-bit JPEG slices cut at many places, among them inside a Huffman
// table (the external decoder then grows by hundreds of MB a second): each is
// refused as cut, naming the frame, and nothing the screening started comes
// near the smallest memory bound (256 MB beside the program's own).
TEST(DicomDecodingBounds, CutFramesAreRefusedAndNeverTakeTheMachinesMemory)
{
  ASSERT_TRUE(orvel::isFile(kExternalJpegDecoder))
    << "Debian's libgdcm-tools is not installed (scripts/install-deps.sh)";
  const std::string folder = tevra_testing::MakeScratchDir("cut-jpeg");
  const std::string whole = folder + "/whole.dcm";
  WriteLossyTwelveBit(whole, 256, 256);
  ASSERT_EQ(orvel::screenDicomFile(whole), orvel::DicomFileShape::Sound);
  const std::vector<std::string> fragments = Fragments(whole);
  ASSERT_EQ(fragments.size(), 1u);
  const std::string& stream = fragments.front();
  const std::size_t table = stream.find("\xff\xc4");
  ASSERT_NE(table, std::string::npos) << "no Huffman table in the JPEG stream";

  std::vector<std::size_t> cuts{ table + 18, table + 30 };
  for (int part = 1; part < 8; ++part)
  {
    cuts.push_back(stream.size() * part / 8);
  }
  for (const std::size_t cut : cuts)
  {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(stream.size()) + " bytes");
    const std::string file = folder + "/cut_" + std::to_string(cut) + ".dcm";
    tevra_testing::WriteTextFile(file, tevra_testing::ReadTextFile(whole));
    // Zeros after the cut, as a disk or a transfer leaves them, so that
    // the stream is long enough for the declared pixels.
    ReplaceFragments(file, { stream.substr(0, cut) + std::string(600, '\0') });
    const MeasuredScreening measured = ScreenMeasured(file);
    EXPECT_EQ(measured.shape, "damaged");
    EXPECT_EQ(measured.reason,
              "its compressed pixel data are cut: the code stream of frame 1 of 1 (fragment 1 of 1, " +
                std::to_string(cut + 600 + cut % 2) + " bytes) ends before its end-of-image marker");
    EXPECT_LT(measured.peakMegabytes, 256.0);
  }

  // Through the readers: the file is named with the reason.
  const std::string cutFile = folder + "/cut_" + std::to_string(cuts.front()) + ".dcm";
  Float3::Pointer image;
  ReadFailure([&] { image = ReadImage<Float3>(cutFile); });
  EXPECT_FALSE(image);
  const std::string problem = SeriesRefusal(folder, cutFile);
  EXPECT_NE(problem.find("'" + cutFile + "' is damaged: its compressed pixel data are cut"), std::string::npos)
    << problem;
}

// A frame of a multi-frame file cut: the frame is named.
TEST(DicomDecodingBounds, ACutFrameOfSeveralIsNamed)
{
  const std::string file = tevra_testing::MakeScratchDir("frames") + "/frames.dcm";
  WriteJpegLosslessMultiFrame(file, 64, 48, 3);
  ASSERT_EQ(orvel::screenDicomFile(file), orvel::DicomFileShape::Sound);
  std::vector<std::string> fragments = Fragments(file);
  ASSERT_EQ(fragments.size(), 3u);
  fragments[1] = fragments[1].substr(0, fragments[1].size() * 2 / 3);
  ReplaceFragments(file, fragments);
  std::string reason;
  EXPECT_EQ(orvel::screenDicomFile(file, &reason), orvel::DicomFileShape::Damaged);
  EXPECT_EQ(reason.rfind("its compressed pixel data are cut: the code stream of frame 2 of 3 (fragment 2 of 3, ", 0),
            0u)
    << reason;
}

namespace
{
// Cuts the bytes of a file at its pixel data element (at the offset given)
// and writes the element's header anew for pixel data of the length given,
// with or without VR as the data set is written.
void PixelDataHeader(std::string& bytes, std::size_t pixels, std::uint64_t length)
{
  const bool explicitVR = bytes.compare(pixels + 4, 2, "OW") == 0 || bytes.compare(pixels + 4, 2, "OB") == 0;
  bytes.resize(pixels);
  bytes += explicitVR ? std::string("\xe0\x7f\x10\x00OW\0\0", 8) : std::string("\xe0\x7f\x10\x00", 4);
  for (int shift = 0; shift < 32; shift += 8)
  {
    bytes += static_cast<char>((length >> shift) & 0xff);
  }
}

// Rewrites an image file with explicit VRs (GDCM converts the data set).
void MakeExplicit(const std::string& file)
{
  ChangeDicomTransferSyntax(file, gdcm::TransferSyntax::ExplicitVRLittleEndian);
}

} // namespace

// A file declaring more pixel data than the screening decodes (65 frames of
// 4096 x 4096 16-bit pixels, 2.03 GiB; sparse, so the test writes little):
// refused with the figures, never answered sound and decoded unchecked.
TEST(DicomDecodingBounds, AnImageBeyondTheScreeningsBoundIsRefusedWithItsFigures)
{
  const std::string folder = tevra_testing::MakeScratchDir("huge");
  DicomSeriesSpec spec;
  spec.slices = 1;
  const std::string file = WriteDicomSeries(folder, spec).front();
  ChangeDicomElement(file, 0x0028, 0x0010, "US", "4096");
  ChangeDicomElement(file, 0x0028, 0x0011, "US", "4096");
  ChangeDicomElement(file, 0x0028, 0x0008, "IS", "65");
  // The pixel data element as the last one, its length the declared image,
  // the file extended with holes to hold it.
  std::string bytes = tevra_testing::ReadTextFile(file);
  const std::size_t pixels = bytes.rfind(std::string("\xe0\x7f\x10\x00", 4));
  ASSERT_NE(pixels, std::string::npos);
  const std::uint64_t declared = std::uint64_t(65) * 4096 * 4096 * 2;
  PixelDataHeader(bytes, pixels, declared);
  tevra_testing::WriteTextFile(file, bytes);
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(bytes.size() + declared)), 0);

  const MeasuredScreening measured = ScreenMeasured(file);
  EXPECT_EQ(measured.shape, "damaged");
  EXPECT_EQ(measured.reason, "its header declares 65 frames of 4096 x 4096 pixels (2181038080 bytes decoded), more "
                             "than the 2048 MB of pixel data Tevra checks and reads in one file");
  // Refused from the header: the pixel data were not read.
  EXPECT_LT(measured.peakMegabytes, 256.0);
}

namespace
{
// Rewrites an explicit little-endian file as a deflated one: the file meta
// group kept (its transfer syntax changed), the data set deflated after it.
void Deflate(const std::string& file)
{
  std::string bytes = tevra_testing::ReadTextFile(file);
  ASSERT_EQ(bytes.substr(128, 4), "DICM");
  const auto little32 = [&bytes](std::size_t at)
  {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
    {
      value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
  };
  const std::size_t metaEnd = 132 + 12 + little32(132 + 8);
  std::string meta = bytes.substr(0, metaEnd);
  const std::string explicitSyntax("1.2.840.10008.1.2.1\0", 20);
  const std::size_t at = meta.find(explicitSyntax);
  ASSERT_NE(at, std::string::npos);
  // "1.2.840.10008.1.2.1.99" takes two bytes more: the element's length and
  // the group's length grow by two.
  meta.replace(at, explicitSyntax.size(), std::string("1.2.840.10008.1.2.1.99", 22));
  meta[at - 2] = static_cast<char>(meta[at - 2] + 2);
  const std::uint32_t group = little32(132 + 8) + 2;
  for (int i = 0; i < 4; ++i)
  {
    meta[132 + 8 + i] = static_cast<char>((group >> (8 * i)) & 0xff);
  }
  const std::string dataSet = bytes.substr(metaEnd);
  z_stream stream{};
  ASSERT_EQ(::deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string deflated(::deflateBound(&stream, dataSet.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dataSet.data()));
  stream.avail_in = static_cast<uInt>(dataSet.size());
  stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
  stream.avail_out = static_cast<uInt>(deflated.size());
  ASSERT_EQ(::deflate(&stream, Z_FINISH), Z_STREAM_END);
  deflated.resize(stream.total_out);
  ::deflateEnd(&stream);
  tevra_testing::WriteTextFile(file, meta + deflated);
}
} // namespace

// Deflated files: sound ones read; one whose header declares a far larger
// image than its data set holds, or whose data set inflates far beyond its
// declared image, is refused with the figures before GDCM inflates it.
TEST(DicomDecodingBounds, ADeflatedDataSetIsBoundByItsDeclaredImage)
{
  const std::string folder = tevra_testing::MakeScratchDir("deflated");
  DicomSeriesSpec spec;
  spec.slices = 1;
  spec.columns = 512;
  spec.rows = 512;
  const std::string sound = WriteDicomSeries(folder, spec).front();
  MakeExplicit(sound);
  Deflate(sound);
  std::string reason;
  ASSERT_EQ(orvel::screenDicomFile(sound, &reason), orvel::DicomFileShape::Sound) << reason;

  // The header says 16384 x 16384; the data set holds 512 x 512 pixels and
  // incompressible private data, so that the file is large enough for what
  // deflate could pack into it.
  const std::string smaller = tevra_testing::MakeScratchDir("declared") + "/slice.dcm";
  {
    const std::string plain = WriteDicomSeries(tevra_testing::MakeScratchDir("plain"), spec).front();
    MakeExplicit(plain);
    std::mt19937 random(7);
    std::string noise(600000, '\0');
    for (char& c : noise)
    {
      c = static_cast<char>(random() & 0xff);
    }
    ChangeDicomElement(plain, 0x0009, 0x0010, "LO", "TEVRA TEST");
    ChangeDicomElement(plain, 0x0009, 0x1000, "OB", noise);
    ChangeDicomElement(plain, 0x0028, 0x0010, "US", "16384");
    ChangeDicomElement(plain, 0x0028, 0x0011, "US", "16384");
    tevra_testing::WriteTextFile(smaller, tevra_testing::ReadTextFile(plain));
    Deflate(smaller);
  }
  EXPECT_EQ(orvel::screenDicomFile(smaller, &reason), orvel::DicomFileShape::Damaged);
  EXPECT_NE(reason.find("its deflated data set inflates to "), std::string::npos) << reason;
  EXPECT_NE(reason.find("bytes, fewer than the 1 frame of 16384 x 16384 pixels (536870912 bytes decoded) its header "
                        "declares; it is cut short"),
            std::string::npos)
    << reason;

  // The header says 64 x 64; the pixel data element holds 100 MB of zeros.
  const std::string larger = tevra_testing::MakeScratchDir("inflating") + "/slice.dcm";
  {
    DicomSeriesSpec small = spec;
    small.columns = 64;
    small.rows = 64;
    const std::string plain = WriteDicomSeries(tevra_testing::MakeScratchDir("plain"), small).front();
    MakeExplicit(plain);
    std::string bytes = tevra_testing::ReadTextFile(plain);
    const std::size_t pixels = bytes.rfind(std::string("\xe0\x7f\x10\x00", 4));
    ASSERT_NE(pixels, std::string::npos);
    const std::uint32_t length = 100u << 20;
    PixelDataHeader(bytes, pixels, length);
    bytes += std::string(length, '\0');
    tevra_testing::WriteTextFile(larger, bytes);
    Deflate(larger);
  }
  EXPECT_EQ(orvel::screenDicomFile(larger, &reason), orvel::DicomFileShape::Damaged);
  EXPECT_EQ(reason, "its deflated data set inflates to more than 67119104 bytes, more than the 1 frame of 64 x 64 "
                    "pixels (8192 bytes decoded) its header declares and room for its other elements");
}
