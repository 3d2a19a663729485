// The program reads every image header through one checked reader
// (orvel::ImageInfo, in the toolkit) and every image file's voxels with the
// image IO it hands out (imageio's ReadImage and OpenImageReader): a NIfTI
// header holding a NaN transform ends the process inside ITK, so no product
// code may ask ITK for a header or a file by itself. The scan below finds such
// reads; tests, the one reader itself and the reading of DICOM files through
// GDCM (after their own screening) are the places allowed to.
#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Where ITK readers may be used directly, and why.
const char* const kAllowedFiles[] = {
  // The one checked header reader and its NIfTI image IO.
  "src/orvel_toolkit/src/image_files/ImageInfo.cpp",
  "src/orvel_toolkit/src/image_files/NiftiSliceImageIO.h",
  "src/orvel_toolkit/src/image_files/NiftiSliceImageIO.cpp",
  // The voxel reader that takes its image IO from it, and its instances.
  "src/imageio/reading/OpenImageReader.h",
  "src/imageio/reading/OpenImageReader.hxx",
  "src/imageio/reading/ImageReadingFloat.cpp",
  "src/imageio/reading/ImageReadingInteger.cpp",
  // The screening program that looks at one DICOM file in a process of its own.
  "src/orvel_toolkit/src/image_files/DicomScreen.cpp",
};

// Folders of DICOM reading, which gives GDCM only screened files.
const char* const kAllowedFolders[] = { "src/imageio/dicom/" };

// ITK's ways of reading a header or a file.
const std::regex kDirectRead(R"(ImageFileReader\s*<|ImageIOFactory::CreateImageIO|ReadImageInformation\s*\(|)"
                             R"(NiftiImageIO::New|itk::ReadImage\s*<|ImageSeriesReader\s*<)");

// A reader handed GDCM's image IO within the next four lines reads a DICOM
// file.
bool ReadsDicomThroughGdcm(const std::vector<std::string>& lines, std::size_t at)
{
  for (std::size_t i = at; i < lines.size() && i <= at + 4; ++i)
  {
    if (lines[i].find("GDCMImageIO") != std::string::npos || lines[i].find("SetImageIO(dicomIO)") != std::string::npos)
    {
      return true;
    }
  }
  return false;
}

bool Allowed(const std::string& relative)
{
  for (const char* file : kAllowedFiles)
  {
    if (relative == file)
    {
      return true;
    }
  }
  for (const char* folder : kAllowedFolders)
  {
    if (relative.rfind(folder, 0) == 0)
    {
      return true;
    }
  }
  return relative.find("/test/") != std::string::npos;
}

// Every direct read in product code outside the allowed places, as
// "file:line: text".
std::vector<std::string> DirectReads(const fs::path& root)
{
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / "src"))
  {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".hxx"))
    {
      continue;
    }
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    if (Allowed(relative))
    {
      continue;
    }
    std::ifstream file(entry.path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
    {
      lines.push_back(line);
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
      const std::string& line = lines[i];
      const std::size_t comment = line.find("//");
      const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
      if (std::regex_search(code, kDirectRead) && !ReadsDicomThroughGdcm(lines, i))
      {
        found.push_back(relative + ":" + std::to_string(i + 1) + ": " + line);
      }
    }
  }
  return found;
}

std::string Joined(const std::vector<std::string>& lines)
{
  std::string text;
  for (const std::string& line : lines)
  {
    text += line + "\n";
  }
  return text;
}

TEST(DirectImageReads, ProductCodeReadsHeadersOnlyThroughTheCheckedReader)
{
  const std::vector<std::string> found = DirectReads(tevra_testing::SourceDir());
  EXPECT_TRUE(found.empty()) << "Read these through orvel::ImageInfo (headers) or ReadImage/OpenImageReader "
                                "(voxels) instead:\n"
                             << Joined(found);
}

// The scan finds what it must: a copy of the tree's layout holding one file
// of each kind of direct read, and the allowed places.
TEST(DirectImageReads, TheScanFindsEachKindOfDirectRead)
{
  const fs::path root = tevra_testing::MakeScratchDir("scan");
  fs::create_directories(root / "src/applications/x");
  fs::create_directories(root / "src/imageio/dicom");
  fs::create_directories(root / "src/applications/x/test");
  const std::vector<std::string> reads = {
    "auto io = itk::ImageIOFactory::CreateImageIO(name.c_str(), itk::ImageIOFactory::ReadMode);",
    "  io->ReadImageInformation();",
    "auto reader = itk::ImageFileReader<Image>::New();",
    "reader->SetImageIO(itk::NiftiImageIO::New());",
    "auto image = itk::ReadImage<Image>(name);",
    "auto series = itk::ImageSeriesReader<Image>::New();",
  };
  std::string product;
  for (const std::string& read : reads)
  {
    product += read + "\n\n\n\n\n\n";
  }
  tevra_testing::WriteTextFile((root / "src/applications/x/Reads.cpp").string(), product);
  tevra_testing::WriteTextFile((root / "src/applications/x/test/ReadsTest.cpp").string(), product);
  tevra_testing::WriteTextFile((root / "src/imageio/dicom/Series.hxx").string(), product);
  tevra_testing::WriteTextFile((root / "src/applications/x/Dicom.cpp").string(),
                               "auto reader = itk::ImageFileReader<Slice>::New();\n"
                               "reader->SetImageIO(itk::GDCMImageIO::New());\n"
                               "// io->ReadImageInformation(); in a comment\n");
  const std::vector<std::string> found = DirectReads(root);
  ASSERT_EQ(found.size(), reads.size()) << Joined(found);
  for (std::size_t i = 0; i < reads.size(); ++i)
  {
    EXPECT_EQ(found[i], "src/applications/x/Reads.cpp:" + std::to_string(6 * i + 1) + ": " + reads[i]);
  }
}
} // namespace
