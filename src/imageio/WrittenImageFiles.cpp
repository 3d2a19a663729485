/*
 * Gives an image writer a temporary folder inside the target's folder, checks what was written
 * there and then renames it into place. The constructor splits the target path and makes the
 * folder, and StagedFileName tells the caller where to write. Problem is meant to be asked once
 * the writer has finished, and MoveIntoPlace comes last. The destructor removes the folder with
 * whatever is still in it, so a write that is given up before the move leaves the target as it
 * was.
 */
#include "WrittenImageFiles.h"

#include "NiftiFileCheck.h"

#include "FileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace imageio_detail
{
namespace
{
std::string lowerCase(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool endsWith(const std::string& text, const std::string& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Formats whose writers store the voxels uncompressed (binary), so the files
// hold at least one byte per voxel byte.
bool storesRawVoxels(const std::string& name)
{
  const std::string lower = lowerCase(name);
  for (const char* extension : { ".mha", ".mhd", ".nrrd", ".nhdr", ".hdr", ".gipl", ".mrc" })
  {
    if (endsWith(lower, extension))
    {
      return true;
    }
  }
  return false;
}
} // namespace

StagedImageFiles::StagedImageFiles(const std::string& targetFile)
{
  const std::size_t slash = targetFile.find_last_of('/');
  m_targetFolder = slash == std::string::npos ? std::string(".") : targetFile.substr(0, slash);
  if (m_targetFolder.empty())
  {
    // A target such as "/a.nii" has its only slash at position 0, so the folder part comes out
    // empty and stands for the root.
    m_targetFolder = "/";
  }
  m_targetName = slash == std::string::npos ? targetFile : targetFile.substr(slash + 1);
  // The folder lies inside the target folder because rename, used in MoveIntoPlace, cannot cross
  // file systems.
  std::string pattern = m_targetFolder + "/.tevra-writing-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp writes the final name over the six X characters, so it needs a writable buffer that
  // ends in a null character.
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) != nullptr)
  {
    // When mkdtemp fails, m_folder stays empty, and the destructor then removes nothing.
    m_folder = buffer.data();
  }
}

StagedImageFiles::~StagedImageFiles()
{
  if (!m_folder.empty() && orvel::directoryExists(m_folder))
  {
    orvel::removeDirectoryRecursively(m_folder);
  }
}

std::string StagedImageFiles::StagedFileName() const
{
  return m_folder + "/" + m_targetName;
}

std::string StagedImageFiles::Problem(std::uint64_t voxelBytes) const
{
  if (!orvel::isFile(StagedFileName()))
  {
    return "no file was written.";
  }
  if (IsOneFileNiftiName(m_targetName))
  {
    const std::string problem = NiftiFileProblem(StagedFileName());
    return problem.empty() ? std::string() : "the write did not complete (a full disk?). " + problem;
  }
  if (storesRawVoxels(m_targetName))
  {
    std::uint64_t total = 0;
    // Sizes are summed over the files because a format such as ".mhd" can keep its header and its
    // voxels apart.
    for (const std::string& file : orvel::filesInDirectory(m_folder, true))
    {
      total += static_cast<std::uint64_t>(orvel::getFileSize(file));
    }
    if (total < voxelBytes)
    {
      return "the write did not complete (a full disk?): " + std::to_string(total) + " bytes were written for " +
             std::to_string(voxelBytes) + " bytes of voxels.";
    }
  }
  return std::string();
}

bool StagedImageFiles::MoveIntoPlace()
{
  std::vector<std::string> names = orvel::filesInDirectory(m_folder, false);
  // The file named as the target (a header naming its data file) goes last.
  std::stable_partition(names.begin(), names.end(), [this](const std::string& name) { return name != m_targetName; });
  for (const std::string& name : names)
  {
    // rename replaces a file of the same name that is already in the target folder.
    if (std::rename((m_folder + "/" + name).c_str(), (m_targetFolder + "/" + name).c_str()) != 0)
    {
      return false;
    }
  }
  return true;
}
} // namespace imageio_detail
