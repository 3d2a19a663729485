/*
 * Each writer follows a link to its target, clears dead leftovers from that folder, stages the new
 * content beside the target and renames it into place. StageText and MoveIntoPlace are the two
 * halves of that path; writeWholeFileWith swaps the first half for a callback that writes by name.
 * Failures end in Refuse, with errno saved before a clean-up call can change it. appendWholeLines
 * holds a file lock around reading, staging and renaming, because its result depends on what the
 * table held. Process id and host in the staging names let a later write tell a dead writer's file
 * from a live one's.
 */
#include "WholeFiles.h"

#include "FileSystem.h"
#include "FileWriteError.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel
{
std::string writeFailureReason(int error)
{
  if (error == ENOSPC || error == EDQUOT || error == EFBIG)
  {
    return "the disk is full";
  }
  if (error == EACCES || error == EPERM || error == EROFS)
  {
    return "the folder is read-only for you";
  }
  return "is the disk full or the folder read-only?";
}

const char* const kStagingPrefix = ".tevra-writing-";

namespace
{
// The host name with every character but letters and digits as '_', so that
// the '-' between the parts of a staging name stays unambiguous.
std::string HostPart()
{
  // The call is not given the last byte, which stays zero, so a name cut to fit still ends
  // properly.
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
  {
    return "host";
  }
  std::string host(name);
  for (char& c : host)
  {
    // 'my-pc.lan' becomes 'my_pc_lan'. The cast is needed because isalnum is undefined for
    // negative char values.
    c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return host;
}

// '/d/t.csv' gives '/d', '/t.csv' gives '/' and a bare 't.csv' gives '.', so the staging file
// lands in the target's own folder, where a rename can replace the target in one step.
std::string FolderOf(const std::string& path)
{
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
  {
    return ".";
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a new file gets: 0666 reduced by the umask (read without changing
// it, which another thread could see).
mode_t NewFileMode()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
  {
    // A line with the value 0022 is read as octal; 0666 without those bits is 0644, which is also
    // the answer when no such line is found.
    if (line.rfind("Umask:", 0) == 0)
    {
      return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    }
  }
  return 0644;
}


[[noreturn]] void Refuse(const std::string& path, const std::string& reason)
{
  throw FileWriteError("The file '" + path + "' could not be written (" + reason + ").", path, reason);
}

// A new empty staging file beside the target, ending like it; its
// descriptor, or -1 with errno set.
int CreateStaging(const std::string& path, std::string& staging)
{
  // For '/d/t.csv' the pattern is like '/d/.tevra-writing-123-pc-XXXXXX.t.csv'. mkstemps replaces
  // the six X in place, hence the writable buffer, and finds them by the length of the ending,
  // here 6.
  const std::string ending = "." + NameOf(path);
  std::string pattern = FolderOf(path) + "/" + stagingNameStart() + "XXXXXX" + ending;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int file = ::mkstemps(buffer.data(), static_cast<int>(ending.size()));
  if (file >= 0)
  {
    staging = buffer.data();
  }
  return file;
}

// Writes the text to a new staging file with the mode given; its path, or
// throws after removing it.
std::string StageText(const std::string& path, const std::string& text, mode_t mode)
{
  removeStaleStaging(FolderOf(path));
  std::string staging;
  const int file = CreateStaging(path, staging);
  if (file < 0)
  {
    Refuse(path, writeFailureReason(errno));
  }
  // The mode has to be set because mkstemps makes the file accessible to its owner alone.
  bool good = ::fchmod(file, mode) == 0 && writeWholeBuffer(file, text.data(), text.size());
  int error = good ? 0 : errno;
  // close can be the first call to report a failed write, on a network disk for instance, so its
  // result counts too; an earlier error takes precedence.
  if (::close(file) != 0 && good)
  {
    good = false;
    error = errno;
  }
  if (!good)
  {
    ::unlink(staging.c_str());
    Refuse(path, writeFailureReason(error));
  }
  return staging;
}

// A process that has the old file open keeps reading the old content after the rename. errno is
// saved first because unlink may overwrite it.
void MoveIntoPlace(const std::string& staging, const std::string& path)
{
  if (std::rename(staging.c_str(), path.c_str()) != 0)
  {
    const int error = errno;
    ::unlink(staging.c_str());
    Refuse(path, writeFailureReason(error));
  }
}

// The file a path names: a link is followed to its target, which the write
// then replaces (the link stays a link).
std::string Resolved(const std::string& path)
{
  std::error_code error;
  if (std::filesystem::is_symlink(path, error))
  {
    // canonical follows a chain of links to its end, so the staging file is made in the real
    // file's folder and not in the link's.
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (!error)
    {
      return target.string();
    }
  }
  return path;
}

// The parts of a staging name after the prefix: "<pid>-<host>-<unique>...";
// false for the nameless form "<unique>".
bool ParseStagingName(const std::string& rest, long& pid, std::string& host)
{
  // '123-pc-AbC123.t.csv' gives pid 123 and host 'pc'; 'AbC123.t.csv' has no '-' and gives false.
  // Both results are set only after the second '-' is found, so on false the caller's values
  // stand.
  const std::size_t first = rest.find('-');
  if (first == std::string::npos || first == 0)
  {
    return false;
  }
  for (std::size_t i = 0; i < first; ++i)
  {
    if (!std::isdigit(static_cast<unsigned char>(rest[i])))
    {
      return false;
    }
  }
  const std::size_t second = rest.find('-', first + 1);
  if (second == std::string::npos)
  {
    return false;
  }
  pid = std::strtol(rest.substr(0, first).c_str(), nullptr, 10);
  host = rest.substr(first + 1, second - first - 1);
  return true;
}
} // namespace

std::string processNameStart(const std::string& prefix)
{
  static const std::string host = HostPart();
  // The host is worked out once but the process id on each call, so a forked child gets names of
  // its own.
  return prefix + std::to_string(static_cast<long>(::getpid())) + "-" + host + "-";
}

std::string stagingNameStart()
{
  return processNameStart(kStagingPrefix);
}

void removeStaleStaging(const std::string& folder)
{
  removeStaleProcessEntries(folder, kStagingPrefix);
}

void removeStaleProcessEntries(const std::string& folder, const std::string& prefix)
{
  namespace fs = std::filesystem;
  static const std::string host = HostPart();
  const std::size_t prefixLength = prefix.size();
  const std::time_t now = std::time(nullptr);
  std::error_code error;
  fs::directory_iterator entries(folder.empty() ? std::string(".") : folder, error);
  if (error)
  {
    return;
  }
  for (const fs::directory_entry& entry : entries)
  {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefixLength, prefix) != 0)
    {
      continue;
    }
    struct stat status = {};
    // lstat judges a link itself, not what it points to. Entries that vanished since the listing
    // are passed over here as well.
    if (::lstat(entry.path().c_str(), &status) != 0 || status.st_uid != ::geteuid())
    {
      continue;
    }
    long pid = 0;
    std::string writerHost;
    bool stale = false;
    if (ParseStagingName(name.substr(prefixLength), pid, writerHost) && writerHost == host)
    {
      // Signal 0 sends nothing and just asks whether the process exists. ESRCH proves it gone,
      // while EPERM means that it runs under another user. A process id says nothing about another
      // host, so those entries go by age instead.
      stale = pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    else
    {
      // Age in seconds since the last change: at 3600 the entry stays, at 3601 it goes.
      stale = now - status.st_mtime > 3600;
    }
    if (stale)
    {
      fs::remove_all(entry.path(), error);
    }
  }
}

void writeWholeFile(const std::string& named, const std::string& text)
{
  const std::string path = Resolved(named);
  struct stat status = {};
  // An existing file hands its permission bits on, since the rename would otherwise lose them. The
  // mask strips the file type: 0100640 becomes 0640.
  const mode_t mode = ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : NewFileMode();
  MoveIntoPlace(StageText(path, text, mode), path);
}

void writeWholeFileWith(const std::string& named, const std::function<void(const std::string& staging)>& write,
                        const std::function<std::string(const std::string& staging)>& check)
{
  const std::string path = Resolved(named);
  removeStaleStaging(FolderOf(path));
  std::string staging;
  // Creating the file reserves its name; the descriptor is then closed, as write() opens the path
  // itself.
  const int file = CreateStaging(path, staging);
  if (file < 0)
  {
    Refuse(path, writeFailureReason(errno));
  }
  ::close(file);
  std::string problem;
  try
  {
    write(staging);
    // A library may not report its own write errors, so an empty file counts as a failure before
    // check() is asked.
    if (getFileSize(staging) == 0)
    {
      problem = "nothing reached it: is the disk full?";
    }
    else if (check)
    {
      problem = check(staging);
    }
  }
  catch (const std::exception& exception)
  {
    // The exception's text becomes the reason in the FileWriteError, so a caller meets the same
    // error type whether write() threw or check() complained.
    problem = exception.what();
  }
  if (!problem.empty())
  {
    ::unlink(staging.c_str());
    Refuse(path, problem);
  }
  // The mode is set by name after write(), so it also holds when the library removed the staging
  // file and made it anew.
  struct stat status = {};
  ::chmod(staging.c_str(), ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : NewFileMode());
  MoveIntoPlace(staging, path);
}

AppendOutcome appendWholeLines(const std::string& named, const std::string& header, const std::string& lines)
{
  const std::string path = Resolved(named);
  AppendOutcome outcome;
  // A pass starts over when the path changed under it, for instance because another process
  // created the table first or replaced it during the wait for the lock.
  for (;;)
  {
    const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0)
    {
      if (errno != ENOENT)
      {
        Refuse(path, writeFailureReason(errno));
      }
      // A new table: put in place only if no other appender made it first.
      const std::string staging = StageText(path, header + lines, NewFileMode());
      // link fails with EEXIST when the name is taken, whereas rename would silently replace the
      // table another appender just made. On success the file has two names, and the staging one
      // is dropped.
      if (::link(staging.c_str(), path.c_str()) == 0)
      {
        ::unlink(staging.c_str());
        outcome.created = true;
        return outcome;
      }
      const int error = errno;
      ::unlink(staging.c_str());
      if (error != EEXIST)
      {
        Refuse(path, writeFailureReason(error));
      }
      continue;
    }
    // The appenders take turns on the table's file; one that waited on a
    // table another replaced meanwhile starts again on the new one.
    struct stat opened = {};
    struct stat current = {};
    // The lock belongs to the opened file, not to its name. If A renames a new table into place
    // while B waits, B gets the lock on the old file; the inode numbers then differ, and building
    // on the old content would lose A's rows.
    if (::flock(file, LOCK_EX) != 0 || ::fstat(file, &opened) != 0 || ::stat(path.c_str(), &current) != 0 ||
        opened.st_ino != current.st_ino || opened.st_dev != current.st_dev)
    {
      ::close(file);
      continue;
    }
    std::string content;
    char buffer[1 << 16];
    for (;;)
    {
      const ssize_t read = ::read(file, buffer, sizeof(buffer));
      if (read < 0 && errno == EINTR)
      {
        continue;
      }
      if (read < 0)
      {
        const int error = errno;
        ::close(file);
        Refuse(path, std::string("it could not be read: ") + std::strerror(error));
      }
      if (read == 0)
      {
        break;
      }
      content.append(buffer, static_cast<std::size_t>(read));
    }
    // For 'a;b' with a line end followed by 'c;d' without one, cut is 4: 'c;d' is dropped and 3
    // bytes are reported. With no line end at all cut is 0 and the whole content goes.
    if (!content.empty() && content.back() != '\n')
    {
      const std::size_t lineStart = content.find_last_of('\n');
      const std::size_t cut = lineStart == std::string::npos ? 0 : lineStart + 1;
      std::string cutLine = content.substr(cut);
      if (cutLine.size() > 60)
      {
        cutLine = cutLine.substr(0, 60) + "...";
      }
      outcome.note = "The table '" + path + "' ended in a cut line ('" + cutLine + "', " +
                     std::to_string(content.size() - cut) +
                     " bytes without a line end, left by a write that did not finish); that line was removed "
                     "before the new rows were added.";
      content.resize(cut);
    }
    // Tested after the cut, so a table that held nothing but a broken first line gets the header
    // again.
    outcome.created = content.empty();
    try
    {
      // The lock is held until after the rename; closing the file earlier would let a waiting
      // appender read the table before these lines are in it.
      MoveIntoPlace(StageText(path, content + (outcome.created ? header : std::string()) + lines,
                              opened.st_mode & 07777),
                    path);
    }
    catch (...)
    {
      ::close(file);
      throw;
    }
    ::close(file);
    return outcome;
  }
}
} // namespace orvel
