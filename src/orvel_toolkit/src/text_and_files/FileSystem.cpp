/*
 * Wraps the POSIX file calls for testing, creating, copying, listing, measuring and removing files
 * and folders. Several public names are plain forwards to one worker, such as createDir, copyDir,
 * getFolderSize or createTmpDir. Failure is reported in different ways: many functions return
 * false, the listing functions and removeDirectoryRecursively throw ToolkitError for a missing
 * folder, and createTmpDir returns an empty text. Copying and removing walk trees recursively and
 * carry on after a failed entry, remembering the failure for the result.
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
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orvel
{
namespace
{
// Writes the message to the error stream as well as throwing it, so it is seen even where the
// exception is swallowed.
[[noreturn]] void throwMissingFolder(const std::string& folder)
{
  const std::string message = "Supplied directory name wasn't found: " + folder;
  std::cerr << message << std::endl;
  throw ToolkitError(message);
}

// Stricter than directoryExists: a folder without read permission exists but does not open here.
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

// Reads errno, so it has to be called straight after the failed opendir, before another call can
// change it.
void writeListingError(const std::string& folder)
{
  std::cerr << "Error(" << errno << ") occurred while opening directory '" << folder << "'" << std::endl;
}

// Removes one entry depth first without following links; false when something
// stayed in place.
bool removeTree(const std::string& path)
{
  struct stat status;
  // lstat describes a link itself, so a link to a folder is unlinked below and its target is left
  // alone.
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
      // The recursive call stands first in the expression; the other way round, one failure would
      // short-circuit the removal of the remaining entries.
      complete = removeTree(joinEntry(path, name)) && complete;
    }
    ::closedir(listing);
  }
  else
  {
    complete = false;
  }
  return ::rmdir(path.c_str()) == 0 && complete;
}

// True when the destination path is the source folder or lies inside it,
// decided by device and inode of the destination's nearest existing folder and
// of each folder above it.
bool liesInsideFolder(const std::string& destination, const std::string& sourceFolder)
{
  struct stat source;
  if (::stat(sourceFolder.c_str(), &source) != 0)
  {
    return false;
  }
  // The destination may not exist yet, so trailing parts are cut until something does: with only
  // "out" present, "out/a/b" becomes "out/a" and then "out". A relative name without a slash falls
  // back to the current folder.
  std::string folder = destination.empty() ? std::string(".") : destination;
  struct stat status;
  while (::stat(folder.c_str(), &status) != 0)
  {
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos)
    {
      folder = ".";
    }
    else if (slash == 0)
    {
      folder = "/";
    }
    else
    {
      folder.erase(slash);
    }
  }
  // Walking up through ".." reaches the root, whose parent is itself.
  for (int depth = 0; depth < 4096; ++depth)
  {
    // Device and inode identify a folder whatever path or link led to it, which comparing path
    // texts would miss.
    if (status.st_dev == source.st_dev && status.st_ino == source.st_ino)
    {
      return true;
    }
    folder += "/..";
    struct stat parent;
    // A folder that is its own parent is the root, so the walk ends without having met the source.
    if (::stat(folder.c_str(), &parent) != 0 || (parent.st_dev == status.st_dev && parent.st_ino == status.st_ino))
    {
      return false;
    }
    status = parent;
  }
  return false;
}

const char* const kCopyFailure =
  "Something went wrong when trying to do the copy. Ensure you have write access to destination.";
} // namespace

bool writeWholeBuffer(int file, const char* data, std::size_t size)
{
  // write may accept less than asked: if 4 of 10 bytes are taken, the next round offers the
  // remaining 6 from data + 4. A result of 0 counts as failure, since retrying it could loop for
  // ever. Size 0 succeeds without a write.
  while (size > 0)
  {
    const ssize_t done = ::write(file, data, size);
    if (done < 0 && errno == EINTR)
    {
      continue;
    }
    if (done <= 0)
    {
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// True for readable devices and pipes too, not just regular files; links are followed.
bool fileExists(const std::string& path)
{
  // Decided from the status alone: opening a named pipe would wait for a
  // writer for ever.
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

// Unlike fileExists, accepts folders as well.
bool isReadablePath(const std::string& path)
{
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && ::access(path.c_str(), R_OK) == 0;
}

// Follows links, so two names of one file compare equal; false when either path cannot be
// examined.
bool sameFileOrFolder(const std::string& first, const std::string& second)
{
  struct stat firstStatus;
  struct stat secondStatus;
  return ::stat(first.c_str(), &firstStatus) == 0 && ::stat(second.c_str(), &secondStatus) == 0 &&
         firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

bool isFile(const std::string& path)
{
  return fileExists(path);
}

bool directoryExists(const std::string& path)
{
  std::string folder = path;
  // Takes off one trailing slash but leaves "/" whole.
  if (folder.size() > 1 && folder.back() == '/')
  {
    folder.pop_back();
  }
  struct stat status;
  return !folder.empty() && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isDir(const std::string& path)
{
  return directoryExists(path);
}

// Follows links, so a dangling link counts as not existing.
bool exists(const std::string& path)
{
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// Creates the last path component only; the parent must exist. A folder that can already be listed
// counts as success, and the process umask narrows the mode.
bool createDir(const std::string& folder)
{
  if (opensAsFolder(folder))
  {
    return true;
  }
  return ::mkdir(folder.c_str(), 0777) == 0;
}

// As createDir, but a newly made folder is open to its owner alone; an existing one keeps its
// mode.
bool createPrivateDir(const std::string& folder)
{
  if (opensAsFolder(folder))
  {
    return true;
  }
  return ::mkdir(folder.c_str(), 0700) == 0;
}

void ensureFolder(const std::string& folder)
{
  if (opensAsFolder(folder) || ::mkdir(folder.c_str(), 0777) == 0)
  {
    return;
  }
  // Saved at once, because the stat inside directoryExists may overwrite errno.
  const int failure = errno;
  // Also reached for an existing folder that may not be listed, which opensAsFolder rejected.
  if (failure == EEXIST && directoryExists(folder))
  {
    return; // made by someone else in the meantime
  }
  const std::string reason =
    failure == EEXIST ? std::string("a file of that name is in the way") : std::string(std::strerror(failure));
  throw ToolkitError("The folder '" + folder + "' could not be created: " + reason + ".");
}

// This and the next three names forward to createDir and share its result rules.
bool makeDir(const std::string& folder)
{
  return createDir(folder);
}
bool createDirectory(const std::string& folder)
{
  return createDir(folder);
}
bool makeDirectory(const std::string& folder)
{
  return createDir(folder);
}
bool createFolder(const std::string& folder)
{
  return createDir(folder);
}

// Throws when the folder is missing, but returns false when some of it could not be removed. The
// unnamed flag has no effect.
bool removeDirectoryRecursively(const std::string& folder, bool)
{
  if (!directoryExists(folder))
  {
    throwMissingFolder(folder);
  }
  std::string root = folder;
  // With a trailing slash, lstat in removeTree would resolve a link to its folder; without it, the
  // link itself is removed.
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

// rmdir refuses a folder that still has entries; removeDirectoryRecursively is the one that
// empties it first.
bool removeDir(const std::string& folder)
{
  return ::rmdir(folder.c_str()) == 0;
}
bool deleteDir(const std::string& folder)
{
  return removeDir(folder);
}

// Copies the bytes of a regular file, following a link at the source. The source's permissions are
// not carried over: a new file gets 0666 less the umask.
bool copyFile(const std::string& source, const std::string& destination)
{
  struct stat sourceStatus;
  if (::stat(source.c_str(), &sourceStatus) != 0 || !S_ISREG(sourceStatus.st_mode))
  {
    std::cerr << "The input file '" << source << "' cannot be verified as a file." << std::endl;
    return false;
  }
  // Opening the destination truncates it: when it is the source itself (by
  // another name or a link) the data would be gone before it is read.
  struct stat destinationStatus;
  if (::stat(destination.c_str(), &destinationStatus) == 0 && destinationStatus.st_dev == sourceStatus.st_dev &&
      destinationStatus.st_ino == sourceStatus.st_ino)
  {
    std::cerr << "The file '" << source << "' cannot be copied onto itself ('" << destination << "')." << std::endl;
    return false;
  }
  const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0)
  {
    std::cerr << "The input file '" << source << "' cannot be verified as a file." << std::endl;
    return false;
  }
  // Has to be asked before the open below, which creates the file; the cleanup after a failed copy
  // depends on it.
  const bool existedBefore = ::access(destination.c_str(), F_OK) == 0;
  const int output = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (output < 0)
  {
    ::close(input);
    std::cerr << kCopyFailure << std::endl;
    return false;
  }
  bool complete = true;
  std::vector<char> buffer(1 << 16);
  while (complete)
  {
    const ssize_t count = ::read(input, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR)
    {
      continue;
    }
    if (count <= 0)
    {
      // 0 is the normal end of the file; a negative count is a read error and makes the copy fail.
      complete = count == 0;
      break;
    }
    complete = writeWholeBuffer(output, buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(input);
  // A full disk or a failing share may only report at the close.
  complete = ::close(output) == 0 && complete;
  if (!complete)
  {
    // A cut copy must not pass for the file; a link or device named as the
    // destination stays.
    struct stat written;
    if (!existedBefore || (::lstat(destination.c_str(), &written) == 0 && S_ISREG(written.st_mode)))
    {
      ::unlink(destination.c_str());
    }
    std::cerr << kCopyFailure << std::endl;
    return false;
  }
  return true;
}

// Copies a tree into the destination, merging with a folder already there, and calls itself for
// subfolders. The unnamed flag has no effect.
bool copyDir(const std::string& source, const std::string& destination, bool)
{
  if (!directoryExists(source))
  {
    std::cerr << "The input folder '" << source << "' cannot be verified as a folder." << std::endl;
    return false;
  }
  // Checked before the destination is created, so a refused copy leaves nothing behind.
  if (liesInsideFolder(destination, source))
  {
    // Copying into itself would empty its files or nest without end.
    std::cerr << "The folder '" << source << "' cannot be copied into itself ('" << destination << "')." << std::endl;
    return false;
  }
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
      // An entry that vanished since it was listed is skipped without failing the copy.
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
          // readlink adds no terminator; the zero-filled buffer with one byte held back supplies
          // it.
          const ssize_t length = ::readlink(from.c_str(), target.data(), target.size() - 1);
          // The link text is copied unchanged, so a relative link is resolved from its new place.
          // symlink does not replace an existing name, so copying again over the same destination
          // reports failure here.
          complete = length >= 0 && ::symlink(target.data(), to.c_str()) == 0 && complete;
          continue;
        }
        // A link to a file is treated as its target from here on, so the copy holds the contents
        // and not a link.
        linkStatus = targetStatus;
      }
      if (S_ISREG(linkStatus.st_mode))
      {
        // The copy stands before "&& complete" so that later entries are still copied after a
        // failure. Entries that are neither files nor folders, such as pipes, are passed over
        // without counting as failed.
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
  // The folder test also catches the mkdir above failing, whose result is not looked at there.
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

// 0 stands for an empty file as well as for a missing path or something that is not a regular
// file.
std::int64_t getFileSize(const std::string& file)
{
  struct stat status;
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
  {
    return 0;
  }
  return static_cast<std::int64_t>(status.st_size);
}

// Adds the sizes of the folder's direct entries as readdir gives them, "." and ".." included.
// Subfolders are not entered: each adds the size of its own directory entry, not of its contents.
std::int64_t getFolderSize(const std::string& folder)
{
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr)
  {
    // The error stream gets the C library's words; the caller the folder and
    // the reason in words a user reads.
    const std::string reason = std::strerror(errno);
    std::cerr << "prsize: " << reason << std::endl;
    throw ToolkitError("The folder '" + folder + "' cannot be listed: " + reason + ".");
  }
  std::int64_t total = 0;
  while (dirent* entry = ::readdir(listing))
  {
    struct stat status;
    if (::stat(joinEntry(folder, entry->d_name).c_str(), &status) != 0)
    {
      // Reached by a dangling link, for example, since stat follows links; the rest is still
      // summed.
      std::fprintf(stderr, "Couldn't stat %s\n", entry->d_name);
      continue;
    }
    total += static_cast<std::int64_t>(status.st_size);
  }
  ::closedir(listing);
  return total;
}

std::int64_t getDirSize(const std::string& folder)
{
  return getFolderSize(folder);
}
std::int64_t getDirectorySize(const std::string& folder)
{
  return getFolderSize(folder);
}

// Returns entries of every type, subfolders included, despite the name. A folder that exists but
// cannot be listed gives an empty result and a line on the error stream, while a missing one
// throws.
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
    entries.push_back(returnFullPath ? prefix + name : name);
  }
  ::closedir(listing);
  // readdir gives no particular order; sorting makes the result repeatable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Filters the plain listing of the folder and, when asked, of its subfolders. Entries are sorted
// within each folder, not across the whole result. The unnamed flag has no effect.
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
      // Searches the full path, so a matching folder name keeps the entries below it too.
      const bool containsText = containedText.empty() || entry.find(containedText) != std::string::npos;
      // The extension must match exactly; an empty one is not a wildcard.
      if (containsText && entryExtension == extension)
      {
        kept.push_back(entry);
      }
    }
  }
  return kept;
}

// Puts nested folders before the folder that holds them: for "f" containing "a/b" the full paths
// come as "f/a/b", then "f/a". With returnFullPath false, nested names come without their parents.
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
    // A link to a folder has its own type and is left out, so the recursion cannot run round a
    // cycle of links.
    bool isFolder = entry->d_type == DT_DIR;
    // Some file systems do not fill in the type; lstat then decides by the same rule, links
    // excluded.
    if (entry->d_type == DT_UNKNOWN)
    {
      struct stat status;
      isFolder = ::lstat(joinEntry(folder, name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    if (!isFolder)
    {
      continue;
    }
    // Keeps the recursion out of "." and "..", and also out of hidden folders, which are listed
    // below but not searched.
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
  // Without a home folder (HOME unset or empty) the system's temporary folder
  // holds it; never a folder at the root of the file system.
  std::string home = getEnvironmentVariableValue("HOME");
  while (home.size() > 1 && home.back() == '/')
  {
    home.pop_back();
  }
  if (home.empty() || home == "/")
  {
    home = getEnvironmentVariableValue("TMPDIR");
    // TMPDIR is used only when it names an existing folder.
    if (home.empty() || !directoryExists(home))
    {
      home = "/tmp";
    }
  }
  const std::string base = home + "/.orvelTemp/";
  if (!directoryExists(base))
  {
    ::mkdir(base.c_str(), 0700);
  }
  // mkdtemp replaces the six X characters and creates the folder in one step; these make the name
  // unique, the thread's hash merely precedes them.
  std::string pattern = base + "tmp_" + getCurrentProcessID() + "_XXXXXX";
  // mkdtemp writes into its argument, so it needs a modifiable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
  {
    // Callers have to test for the empty text, for instance when the base folder could not be
    // made.
    return std::string();
  }
  // Ends with a slash so that a file name can be appended directly. Nothing here removes the
  // folder later; that is left to the caller.
  return std::string(buffer.data()) + "/";
}

std::string createTemporaryDirectory()
{
  return createTmpDir();
}
std::string makeTemporaryDirectory()
{
  return createTmpDir();
}
std::string makeTempDir()
{
  return createTmpDir();
}
} // namespace orvel
