#include "OutputFiles.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using tevra_testing::MakeScratchDir;

namespace
{
std::string FileBytes(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Texts of many sizes (empty, a few bytes, several megabytes), every byte
// value included, each file its own.
std::vector<std::string> Texts(std::size_t count, unsigned seed)
{
  std::mt19937 random(seed);
  std::vector<std::string> texts;
  for (std::size_t index = 0; index < count; ++index)
  {
    const std::size_t size = index == 0 ? 0 : index % 9 == 0 ? (std::size_t{ 3 } << 20) + index : random() % 5000;
    std::string text(size, '\0');
    for (char& byte : text)
    {
      byte = static_cast<char>(random() & 0xff);
    }
    texts.push_back(text);
  }
  return texts;
}
} // namespace

// Files written side by side hold, each, exactly its own text, however many
// there are and whichever thread wrote them; and nothing is left to write
// afterwards (a second Write writes nothing again).
TEST(OutputFiles, EveryFileHoldsExactlyItsOwnText)
{
  const std::string folder = MakeScratchDir("output-files");
  for (const std::size_t count : { std::size_t{ 1 }, std::size_t{ 3 }, std::size_t{ 40 } })
  {
    SCOPED_TRACE(count);
    const std::vector<std::string> texts = Texts(count, static_cast<unsigned>(count));
    OutputFiles files;
    int madeWhileWriting = 0;
    for (std::size_t index = 0; index < count; ++index)
    {
      files.Add(folder + "/" + std::to_string(count) + "-" + std::to_string(index) + ".bin",
                [&texts, index] { return texts[index]; });
    }
    const std::string dependent = folder + "/" + std::to_string(count) + "-model.txt";
    files.AddDependent(dependent,
                       [&madeWhileWriting, dependent]
                       {
                         ++madeWhileWriting;
                         std::ofstream(dependent) << "model";
                       });
    EXPECT_EQ(files.Count(), count + 1);
    files.Write();
    EXPECT_EQ(files.Count(), 0u);
    EXPECT_EQ(madeWhileWriting, 1);
    EXPECT_EQ(FileBytes(dependent), "model") << "a dependent file stays when every file was written";
    for (std::size_t index = 0; index < count; ++index)
    {
      const std::string path = folder + "/" + std::to_string(count) + "-" + std::to_string(index) + ".bin";
      ASSERT_EQ(FileBytes(path), texts[index]) << path;
    }
    std::filesystem::remove(folder + "/" + std::to_string(count) + "-0.bin");
    files.Write();
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + std::to_string(count) + "-0.bin"));
    EXPECT_EQ(madeWhileWriting, 1);
  }
}

// A file that cannot be written fails the whole Write with its path, and it
// is the first failure in the order the files were added, whichever thread
// met which failure first; every file added before it is whole, and the
// dependent file (a model) is not left beside the others, whether it was
// written before or after the failure. Repeated, as the threads' timing
// differs from one Write to the next.
TEST(OutputFiles, TheFirstFailureInOrderIsReportedAndEveryFileBeforeItIsWhole)
{
  const std::string folder = MakeScratchDir("output-failures");
  std::filesystem::create_directory(folder + "/a-folder");
  const std::vector<std::string> texts = Texts(24, 7);
  for (int round = 0; round < 20; ++round)
  {
    SCOPED_TRACE(round);
    OutputFiles files;
    std::vector<std::string> paths;
    for (std::size_t index = 0; index < texts.size(); ++index)
    {
      std::string path = folder + "/" + std::to_string(round) + "-" + std::to_string(index) + ".bin";
      if (index == 9)
      {
        path = folder + "/missing-folder/" + std::to_string(round) + ".bin";
      }
      else if (index == 15)
      {
        path = folder + "/a-folder"; // a folder where the file would go
      }
      paths.push_back(path);
    }
    const std::string model = folder + "/model-" + std::to_string(round) + ".txt";
    const auto addModel = [&files, &model]
    { files.AddDependent(model, [&model] { std::ofstream(model) << "model"; }); };
    // First or last in the order: it may be written before or after the
    // failure.
    if (round % 2 == 0)
    {
      addModel();
    }
    for (std::size_t index = 0; index < texts.size(); ++index)
    {
      files.Add(paths[index], [&texts, index] { return texts[index]; });
    }
    if (round % 2 == 1)
    {
      addModel();
    }
    try
    {
      files.Write();
      ADD_FAILURE() << "a file that cannot be written was taken as written";
    }
    catch (const std::runtime_error& error)
    {
      EXPECT_EQ(std::string(error.what()),
                "The file '" + paths[9] + "' could not be written (is the disk full or the folder read-only?).");
    }
    for (std::size_t index = 0; index < 9; ++index)
    {
      ASSERT_EQ(FileBytes(paths[index]), texts[index]) << paths[index];
    }
    EXPECT_FALSE(std::filesystem::exists(model)) << "a model without its files";
  }

  // A dependent writing reports its own failure, and what it left goes.
  OutputFiles files;
  files.Add(folder + "/before.bin", [] { return std::string("whole"); });
  files.AddDependent(folder + "/half-model.txt",
                     [&folder]
                     {
                       std::ofstream(folder + "/half-model.txt") << "<opencv_storage>";
                       throw std::runtime_error("The model could not be saved.");
                     });
  files.Add(folder + "/a-folder", [] { return std::string("never"); });
  EXPECT_THROW(
    {
      try
      {
        files.Write();
      }
      catch (const std::runtime_error& error)
      {
        EXPECT_STREQ(error.what(), "The model could not be saved.");
        throw;
      }
    },
    std::runtime_error);
  EXPECT_EQ(FileBytes(folder + "/before.bin"), "whole");
  EXPECT_FALSE(std::filesystem::exists(folder + "/half-model.txt"));

  // After a step's own failure: what can be written is, and nothing throws
  // over the step's error.
  files.Add(folder + "/scaling.bin", [] { return std::string("scaling"); });
  files.Add(folder + "/a-folder", [] { return std::string("never"); });
  EXPECT_NO_THROW(files.WriteBeforeFailure());
  EXPECT_EQ(FileBytes(folder + "/scaling.bin"), "scaling");
  EXPECT_EQ(files.Count(), 0u);
}
