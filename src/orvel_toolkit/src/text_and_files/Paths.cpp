/*
 * Takes paths apart, joins and normalises them, and asks the system about links, the running
 * executable, the working folder and the user. splitFileName is the core of the file-name getters;
 * normPath and join carry absPath, relPath and realPath. Much of this is plain text work that does
 * not touch the disk, so a path need not exist unless a function checks for it. Failures come back
 * as an empty or fallback text, as false, or as an exception whose message is also written to the
 * error stream.
 */
#include "Paths.h"

#include "Environment.h"
#include "FileSystem.h"
#include "Text.h"
#include "ToolkitError.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <libgen.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvel
{
namespace
{
// Endings that splitFileName takes off before it looks for the extension proper.
constexpr const char* kSecondExtensions[] = { ".gz", ".bz", ".zip", ".bz2" };

bool endsWith(const std::string& text, const std::string& ending)
{
  // The size test has to come first: for a text shorter than the ending the subtraction would wrap
  // around and compare would throw.
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The message goes to the error stream and to the caller; a missing file's
// path goes with it.
[[noreturn]] void throwWithMessage(const std::string& message, const std::string* missingFile = nullptr)
{
  std::cerr << message << std::endl;
  if (missingFile != nullptr)
  {
    throw MissingFileError(message, *missingFile);
  }
  throw ToolkitError(message);
}

// dirname and basename may change their argument and keep static storage, so
// each works on its own copy and its answer is copied at once.
bool systemDirname(const std::string& path, std::string& result)
{
  // PATH_MAX counts the terminating zero, so a path of exactly that length is already too long.
  if (path.size() >= PATH_MAX)
  {
    return false;
  }
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  const char* answer = ::dirname(copy.data());
  if (answer == nullptr)
  {
    return false;
  }
  result = answer;
  return true;
}

bool systemBasename(const std::string& path, std::string& result)
{
  if (path.size() >= PATH_MAX)
  {
    return false;
  }
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  const char* answer = ::basename(copy.data()); // POSIX form from <libgen.h>
  if (answer == nullptr)
  {
    return false;
  }
  result = answer;
  return true;
}

std::vector<std::string> components(const std::string& path)
{
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty parts are dropped, so "/a//b/" gives "a" and "b". The leading '/' leaves no trace; a
  // caller that needs to know whether the path was absolute must look at the text itself.
  while (start <= path.size())
  {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos)
    {
      end = path.size();
    }
    if (end > start)
    {
      parts.push_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

std::string readExecutableLink()
{
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // readlink adds no terminating zero and cuts a long answer without an error. A length that fills
  // the space is therefore treated as cut off and refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() - 1)
  {
    return std::string();
  }
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}
} // namespace

bool splitFileName(const std::string& path, std::string& folder, std::string& base, std::string& extension)
{
  for (const char* second : kSecondExtensions)
  {
    if (endsWith(path, second))
    {
      // The rest of the name is split first and the ending put back afterwards: "x.nii.gz" is
      // split as "x.nii" into "x" and ".nii", and the extension then grows to ".nii.gz". A plain
      // "x.gz" gives "x" and ".gz".
      splitFileName(path.substr(0, path.size() - std::strlen(second)), folder, base, extension);
      extension += second;
      return true;
    }
  }
  std::string directory;
  if (!systemDirname(path, directory))
  {
    throwWithMessage("No filename path has been detected.");
  }
  directory = replaceString(directory, "\\", "/");
  // dirname answers without a final '/', except for the root: "a/b.txt" gives "a" and then "a/",
  // "b.txt" gives "./", and "/b.txt" stays at "/".
  if (directory.empty() || directory.back() != '/')
  {
    directory += '/';
  }
  std::string fileName;
  if (!systemBasename(path, fileName))
  {
    throwWithMessage("No filename base has been detected.");
  }
  folder = directory;
  // The last dot decides, so "scan.v2.nii" has the base "scan.v2".
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos)
  {
    base = fileName;
    extension.clear();
  }
  else
  {
    base = fileName.substr(0, dot);
    extension = fileName.substr(dot);
  }
  return true;
}

std::string getFilenameBase(const std::string& path, bool check)
{
  // The folder test also lets through a folder that exists but that the user may not read.
  if (check && !(isReadablePath(path) || directoryExists(path)))
  {
    throwWithMessage("[getFilenameBase()] Supplied file name'" + path + "'wasn't found.", &path);
  }
  std::string folder, base, extension;
  splitFileName(path, folder, base, extension);
  return base;
}

std::string getFilenameExtension(const std::string& path, bool check)
{
  if (check && !(isReadablePath(path) || directoryExists(path)))
  {
    throwWithMessage("[getFilenameExtension()] Supplied file name'" + path + "'wasn't found.", &path);
  }
  std::string folder, base, extension;
  splitFileName(path, folder, base, extension);
  return extension;
}

std::string getFilenamePath(const std::string& path, bool check)
{
  // This test runs whatever check says, so the answer depends on the disk: "/data/run" gives
  // "/data/run" when it is a folder and "/data/" otherwise.
  if (directoryExists(path))
  {
    return path;
  }
  if (check && !isReadablePath(path))
  {
    throwWithMessage("[getFilenamePath()] Supplied file name'" + path + "'wasn't found.", &path);
  }
  std::string folder, base, extension;
  splitFileName(path, folder, base, extension);
  return folder;
}

std::string getFullPath()
{
  const std::string path = readExecutableLink();
  if (path.empty())
  {
    std::cerr << "[getFullPath()] Error during getting full path..";
  }
  return path;
}

std::string getExecutableName()
{
  // Reads the link directly instead of through getFullPath, so a failure here prints no message.
  const std::string path = readExecutableLink();
  if (path.empty())
  {
    return std::string();
  }
  std::string folder, base, extension;
  splitFileName(path, folder, base, extension);
  return base;
}

std::string getExecutablePath()
{
  const std::string path = getFullPath();
  if (path.empty())
  {
    return std::string();
  }
  std::string folder, base, extension;
  splitFileName(path, folder, base, extension);
  std::string normalised = normPath(folder);
  // normPath drops the final '/' except for the root, so it is put back here without doubling it
  // there.
  if (normalised.empty() || normalised.back() != '/')
  {
    normalised += '/';
  }
  return normalised;
}

// Works on the text alone and does not look at links, so "link/.." becomes "." even where the link
// leads to another folder; realPath is the one that resolves them.
std::string normPath(const std::string& path)
{
  if (path.empty())
  {
    return std::string();
  }
  const bool absolute = path[0] == '/';
  std::vector<std::string> kept;
  for (const std::string& part : components(path))
  {
    if (part == ".")
    {
      continue;
    }
    if (part == "..")
    {
      if (absolute)
      {
        // The root has no parent, so "/../a" becomes "/a".
        if (!kept.empty())
        {
          kept.pop_back();
        }
      }
      else if (kept.empty() || kept.back() == "..")
      {
        // A relative path may climb above its start, so leading ".." parts are kept: "../../a"
        // stays as it is, while "a/../b" becomes "b".
        kept.push_back(part);
      }
      else
      {
        kept.pop_back();
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string result = absolute ? "/" : "";
  for (const std::string& part : kept)
  {
    result = join(result, part);
  }
  result = replaceString(result, "\\", "/");
  // A relative path whose parts cancel out, such as "a/..", names the current folder.
  return result.empty() ? "." : result;
}

std::string normalizePath(const std::string& path)
{
  return normPath(path);
}

std::string join(const std::string& first, const std::string& second)
{
  if (first.empty())
  {
    return second;
  }
  // An absolute second path replaces the first. absPath, relPath and realPath rely on this to pass
  // any path through join with the working folder.
  if (!second.empty() && second[0] == '/')
  {
    return second;
  }
  if (first.back() == '/')
  {
    return first + second;
  }
  // An empty second text still gets the separator: "a" and "" give "a/".
  return first + "/" + second;
}

bool isabs(const std::string& path)
{
  return !path.empty() && path[0] == '/';
}

std::string getCWD()
{
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr)
  {
    return "/";
  }
  std::string folder = replaceString(buffer.data(), "\\", "/");
  if (folder.empty() || folder.back() != '/')
  {
    folder += '/';
  }
  return folder;
}

std::string absPath(const std::string& path)
{
  return normPath(join(getCWD(), path));
}

std::string relPath(const std::string& path, const std::string& base)
{
  if (path.empty() || path[0] != '/')
  {
    return path;
  }
  const std::vector<std::string> target = components(normPath(path));
  // A relative base is taken from the working folder. Both sides are normalised so that equal
  // folders compare equal part by part.
  const std::vector<std::string> from = components(normPath(join(getCWD(), base)));
  std::size_t common = 0;
  while (common < target.size() && common < from.size() && target[common] == from[common])
  {
    ++common;
  }
  std::string result;
  // One ".." for each base part beyond the shared start, then the rest of the target: "/a/b/c"
  // seen from "/a/d" gives "../b/c".
  for (std::size_t i = common; i < from.size(); ++i)
  {
    result = result.empty() ? ".." : result + "/..";
  }
  for (std::size_t i = common; i < target.size(); ++i)
  {
    result = result.empty() ? target[i] : result + "/" + target[i];
  }
  return result.empty() ? "." : result;
}

std::string relativePath(const std::string& path, const std::string& base)
{
  return relPath(path, base);
}

std::string realPath(const std::string& path)
{
  // With a null second argument realpath allocates the answer with malloc, so it must be released
  // with free once normPath has made its own text from it.
  char* resolved = ::realpath(join(getCWD(), path).c_str(), nullptr);
  if (resolved == nullptr)
  {
    return std::string();
  }
  const std::string result = normPath(resolved);
  std::free(resolved);
  return result;
}

bool isLink(const std::string& path)
{
  struct stat status;
  // lstat looks at the link itself, so a link whose target is gone still counts.
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool isSymbolicLink(const std::string& path)
{
  return isLink(path);
}

bool makeSymbolicLink(const std::string& target, const std::string& link)
{
  if (!isReadablePath(target))
  {
    throwWithMessage("Supplied file name wasn't found.", &target);
  }
  // symlink does not replace an existing entry; a link name already in use gives false.
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

std::string getUserName()
{
  char buffer[1024] = {};
  // Fails for a process without a login session, such as a background service; the account lookup
  // then takes over.
  if (::getlogin_r(buffer, sizeof(buffer)) == 0 && buffer[0] != '\0')
  {
    return buffer;
  }
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> storage(16384);
  // A user without an entry gives 0 with found left null, so both are tested. The name points into
  // storage and is copied into the returned string before storage goes away.
  if (::getpwuid_r(::geteuid(), &entry, storage.data(), storage.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr)
  {
    return found->pw_name;
  }
  return getEnvironmentVariableValue("USER");
}

std::string getUserHomeDirectory()
{
  return getEnvironmentVariableValue("HOME");
}
} // namespace orvel
