/*
 * Tests, creates, copies, lists, measures and removes files and folders with POSIX calls and C++
 * streams. Many failures come back as false or an empty result, often with a text on the error
 * stream; a missing folder given to the listings or to recursive removal, and a folder that
 * getFolderSize cannot open, throw ToolkitError instead. Several public names simply forward to
 * one implementation. The recursive walks do not enter linked folders they meet on the way, so a
 * cycle of links cannot trap them.
 */
#include "FileSystem.h"

#include "Environment.h"
#include "Paths.h"
#include "Processes.h"
#include "ToolkitError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orvel
{
namespace
{
[[noreturn]] void throwMissingFolder(const std::string& folder)
{
  const std::string message = "Supplied directory name wasn't found: " + folder;
  std::cerr << message << std::endl;
  throw ToolkitError(message);
}

bool opensAsFolder(const std::string& folder)
{
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr)
  {
    return false;
  }
  ::closedir(listing);
  return true;
}

std::string joinEntry(const std::string& folder, const std::string& name)
{
  return folder + "/" + name;
}

// Call this straight after the failed opendir: it reports errno, which a later library call may
// overwrite.
void writeListingError(const std::string& folder)
{
  std::cerr << "Error(" << errno << ") occurred while opening directory '" << folder << "'" << std::endl;
}

// Removes one entry depth first without following links; false when something
// stayed in place.
bool removeTree(const std::string& path)
{
  struct stat status;
  // lstat looks at a link itself, so a link to a folder is unlinked below and its target keeps its
  // content.
  if (::lstat(path.c_str(), &status) != 0)
  {
    // An entry that is already gone counts as removed.
    return errno == ENOENT;
  }
  if (!S_ISDIR(status.st_mode))
  {
    return ::unlink(path.c_str()) == 0;
  }
  bool complete = true;
  if (DIR* listing = ::opendir(path.c_str()))
  {
    while (dirent* entry = ::readdir(listing))
    {
      const std::string name = entry->d_name;
      if (name == "." || name == "..")
      {
        continue;
      }
      // The recursive call stands before "&& complete" so that one failure does not stop the
      // remaining entries from being removed.
      complete = removeTree(joinEntry(path, name)) && complete;
    }
    ::closedir(listing);
  }
  else
  {
    complete = false;
  }
  // rmdir comes last because it refuses a folder that still holds entries.
  return ::rmdir(path.c_str()) == 0 && complete;
}

const char* const kCopyFailure =
  "Something went wrong when trying to do the copy. Ensure you have write access to destination.";
} // namespace

// True only for something other than a folder that can also be opened for reading, so an
// unreadable file counts as absent. Links are followed.
bool fileExists(const std::string& path)
{
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
  {
    return false;
  }
  std::ifstream stream(path);
  return stream.is_open();
}

bool isFile(const std::string& path) { return fileExists(path); }

bool directoryExists(const std::string& path)
{
  std::string folder = path;
  // The size test keeps the root folder "/" from becoming an empty path.
  if (folder.size() > 1 && folder.back() == '/')
  {
    folder.pop_back();
  }
  struct stat status;
  return !folder.empty() && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isDir(const std::string& path) { return directoryExists(path); }

bool exists(const std::string& path)
{
  struct stat status;
  // stat follows links, so a dangling link does not exist by this test.
  return ::stat(path.c_str(), &status) == 0;
}

// A folder that is already there counts as success. Only the last level is created: for "a/b" the
// folder "a" must exist. The process's umask narrows the 0777 mode.
bool createDir(const std::string& folder)
{
  if (opensAsFolder(folder))
  {
    return true;
  }
  return ::mkdir(folder.c_str(), 0777) == 0;
}

bool makeDir(const std::string& folder) { return createDir(folder); }
bool createDirectory(const std::string& folder) { return createDir(folder); }
bool makeDirectory(const std::string& folder) { return createDir(folder); }
bool createFolder(const std::string& folder) { return createDir(folder); }

bool removeDirectoryRecursively(const std::string& folder, bool)
{
  if (!directoryExists(folder))
  {
    throwMissingFolder(folder);
  }
  std::string root = folder;
  // With a trailing slash lstat would follow a link to a folder. Stripped of it, "link/" is seen
  // as the link, and only the link is removed.
  while (root.size() > 1 && root.back() == '/')
  {
    root.pop_back();
  }
  if (!removeTree(root))
  {
    std::cerr << "Error during delete." << std::endl;
    return false;
  }
  return true;
}

// Succeeds only on an empty folder, as rmdir refuses any other.
bool removeDir(const std::string& folder) { return ::rmdir(folder.c_str()) == 0; }
bool deleteDir(const std::string& folder) { return removeDir(folder); }

bool copyFile(const std::string& source, const std::string& destination)
{
  std::ifstream input(source, std::ios::binary);
  // An input stream can open a folder on Linux, so being open does not prove that the source is a
  // file.
  if (!input.is_open() || directoryExists(source))
  {
    std::cerr << "The input file '" << source << "' cannot be verified as a file." << std::endl;
    return false;
  }
  {
    // The enclosing block closes the output before the destination is tested below.
    std::ofstream output(destination, std::ios::binary | std::ios::trunc);
    if (output.is_open())
    {
      output << input.rdbuf();
      output.flush();
      // Inserting an empty source sets the output's fail bit because no character was written. The
      // peek finds the end of the input in that case, so copying an empty file is not reported as
      // a failure.
      if (!output && input.peek() != std::ifstream::traits_type::eof())
      {
        std::cerr << kCopyFailure << std::endl;
        return false;
      }
    }
  }
  if (!fileExists(destination))
  {
    std::cerr << kCopyFailure << std::endl;
    return false;
  }
  return true;
}

// Copies into an existing destination as well, merging with what is there and overwriting files of
// the same name. The unnamed flag has no effect.
bool copyDir(const std::string& source, const std::string& destination, bool)
{
  if (!directoryExists(source))
  {
    std::cerr << "The input folder '" << source << "' cannot be verified as a folder." << std::endl;
    return false;
  }
  // The result of mkdir is not looked at here; the directoryExists test at the end catches a
  // destination that could not be created, for instance because its parent is missing.
  if (!directoryExists(destination) && !opensAsFolder(destination))
  {
    ::mkdir(destination.c_str(), 0777);
  }
  bool complete = true;
  if (DIR* listing = ::opendir(source.c_str()))
  {
    while (dirent* entry = ::readdir(listing))
    {
      const std::string name = entry->d_name;
      if (name == "." || name == "..")
      {
        continue;
      }
      const std::string from = joinEntry(source, name);
      const std::string to = joinEntry(destination, name);
      struct stat linkStatus;
      if (::lstat(from.c_str(), &linkStatus) != 0)
      {
        continue;
      }
      if (S_ISLNK(linkStatus.st_mode))
      {
        struct stat targetStatus;
        if (::stat(from.c_str(), &targetStatus) != 0)
        {
          continue; // dangling link
        }
        if (S_ISDIR(targetStatus.st_mode))
        {
          // A linked folder is copied as a link: entering it could recurse for
          // ever on a cycle.
          std::vector<char> target(static_cast<std::size_t>(linkStatus.st_size) + 1 + 4096, '\0');
          // readlink writes no terminating zero. The zero-filled buffer and the byte held back
          // from the size supply it.
          const ssize_t length = ::readlink(from.c_str(), target.data(), target.size() - 1);
          // The link text is copied unchanged, so a relative target is resolved from the new
          // place. symlink fails when the name already exists, so a repeated copy to the same
          // destination gives false if the source holds a linked folder.
          complete = length >= 0 && ::symlink(target.data(), to.c_str()) == 0 && complete;
          continue;
        }
        // From here a link to a file is treated as the file itself, and its content is copied.
        linkStatus = targetStatus;
      }
      // Sockets, pipes and devices match neither branch; they are left out without making the copy
      // incomplete.
      if (S_ISREG(linkStatus.st_mode))
      {
        complete = copyFile(from, to) && complete;
      }
      else if (S_ISDIR(linkStatus.st_mode))
      {
        complete = copyDir(from, to, false) && complete;
      }
    }
    ::closedir(listing);
  }
  else
  {
    complete = false;
  }
  if (!directoryExists(destination) || !complete)
  {
    std::cerr << kCopyFailure << std::endl;
    return false;
  }
  return true;
}

bool copyDirectory(const std::string& source, const std::string& destination)
{
  return copyDir(source, destination, false);
}

bool copyFolder(const std::string& source, const std::string& destination)
{
  return copyDir(source, destination, false);
}

// Zero stands for an empty file, but also for a folder or a file that cannot be opened.
std::int64_t getFileSize(const std::string& file)
{
  if (directoryExists(file))
  {
    return 0;
  }
  std::ifstream stream(file, std::ios::binary);
  if (!stream.is_open())
  {
    return 0;
  }
  const std::streampos begin = stream.tellg();
  stream.seekg(0, std::ios::end);
  const std::streampos end = stream.tellg();
  return static_cast<std::int64_t>(end - begin);
}

std::int64_t getFolderSize(const std::string& folder)
{
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr)
  {
    const std::string message = std::string("prsize: ") + std::strerror(errno);
    std::cerr << message << std::endl;
    throw ToolkitError(message);
  }
  std::int64_t total = 0;
  while (dirent* entry = ::readdir(listing))
  {
    struct stat status;
    // The sum stays on one level: a subfolder adds the size of its own directory entry, not of its
    // content. stat follows links, so a linked file adds its target's size.
    if (::stat(joinEntry(folder, entry->d_name).c_str(), &status) != 0)
    {
      std::fprintf(stderr, "Couldn't stat %s\n", entry->d_name);
      continue;
    }
    total += static_cast<std::int64_t>(status.st_size);
  }
  ::closedir(listing);
  return total;
}

std::int64_t getDirSize(const std::string& folder) { return getFolderSize(folder); }
std::int64_t getDirectorySize(const std::string& folder) { return getFolderSize(folder); }

std::vector<std::string> filesInDirectory(const std::string& folder, bool returnFullPath)
{
  if (!directoryExists(folder))
  {
    throwMissingFolder(folder);
  }
  std::string prefix = normPath(folder);
  if (prefix.empty() || prefix.back() != '/')
  {
    prefix += '/';
  }
  std::vector<std::string> entries;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr)
  {
    writeListingError(folder);
    return entries;
  }
  while (dirent* entry = ::readdir(listing))
  {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "~")
    {
      continue;
    }
    // Entry types are not tested, so subfolders are listed along with files.
    entries.push_back(returnFullPath ? prefix + name : name);
  }
  ::closedir(listing);
  // readdir promises no order; sorting makes the result repeatable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Filters the sorted listing of each searched folder. Results are grouped by folder, with the
// given folder first, and are not sorted across folders. The unnamed flag has no effect.
std::vector<std::string> filesInDirectory(const std::string& folder, const std::string& containedText,
                                          const std::string& extension, bool, bool includeSubfolders)
{
  if (!directoryExists(folder))
  {
    throwMissingFolder(folder);
  }
  std::vector<std::string> folders{ folder };
  if (includeSubfolders)
  {
    const std::vector<std::string> subfolders = subdirectoriesInDirectory(folder, true, true);
    folders.insert(folders.end(), subfolders.begin(), subfolders.end());
  }
  std::vector<std::string> kept;
  for (const std::string& searched : folders)
  {
    for (const std::string& entry : filesInDirectory(normPath(searched), true))
    {
      std::string entryFolder, base, entryExtension;
      splitFileName(entry, entryFolder, base, entryExtension);
      // The text is looked for in the whole path, so "ct" also keeps every entry below a folder
      // named "ct", provided the extension matches.
      const bool containsText = containedText.empty() || entry.find(containedText) != std::string::npos;
      // The extension must match exactly; an empty one is no wildcard and keeps only entries whose
      // split gives no extension.
      if (containsText && entryExtension == extension)
      {
        kept.push_back(entry);
      }
    }
  }
  return kept;
}

// Lists folders in the order readdir gives them, with nested folders ahead of the folder that
// holds them. Without full paths only bare names are returned, so equal names from different
// levels cannot be told apart.
std::vector<std::string> subdirectoriesInDirectory(const std::string& folder, bool recursive, bool returnFullPath)
{
  if (!directoryExists(folder))
  {
    throwMissingFolder(folder);
  }
  std::vector<std::string> found;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr)
  {
    writeListingError(folder);
    return found;
  }
  while (dirent* entry = ::readdir(listing))
  {
    const std::string name = entry->d_name;
    bool isFolder = entry->d_type == DT_DIR;
    // Some file systems do not report the entry type. lstat then decides, and like DT_DIR it
    // leaves out links to folders.
    if (entry->d_type == DT_UNKNOWN)
    {
      struct stat status;
      isFolder = ::lstat(joinEntry(folder, name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    if (!isFolder)
    {
      continue;
    }
    // The dot test keeps the recursion out of "." and "..", which would never end. It also means
    // that a hidden folder such as ".git" is listed but not entered.
    if (recursive && name[0] != '.')
    {
      const std::vector<std::string> nested = subdirectoriesInDirectory(joinEntry(folder, name), true, returnFullPath);
      found.insert(found.end(), nested.begin(), nested.end());
    }
    if (name != "." && name != "..")
    {
      found.push_back(returnFullPath ? joinEntry(folder, name) : name);
    }
  }
  ::closedir(listing);
  return found;
}

std::string createTmpDir()
{
  // With HOME unset the base becomes "/.orvelTemp/".
  const std::string base = getEnvironmentVariableValue("HOME") + "/.orvelTemp/";
  if (!directoryExists(base))
  {
    ::mkdir(base.c_str(), 0700);
  }
  std::string pattern = base + "tmp_" + getCurrentProcessID() + "_XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated
  // buffer. That replacement makes the name unique even when one thread asks repeatedly.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
  {
    // A base folder that could not be created also ends here, so callers must check for an empty
    // result before appending a file name.
    return std::string();
  }
  return std::string(buffer.data()) + "/";
}

std::string createTemporaryDirectory() { return createTmpDir(); }
std::string makeTemporaryDirectory() { return createTmpDir(); }
std::string makeTempDir() { return createTmpDir(); }
} // namespace orvel
