/*
 * Sorts files into sound DICOM, damaged DICOM and no DICOM, and groups a folder's files into
 * series. The parsing is left to a separate program, so a file that makes the reader crash or hang
 * ends that program and not this process. inspectDicomFiles answers from a cache while a file is
 * unchanged, drops what mayBeDicom rules out and sends the rest one by one through
 * screenWithProgram to ScreeningProcess::ask, which listDicomSeries uses too. Separate mutexes
 * guard the cache, the conversation with the program and the time limit.
 */
#include "DicomFileCheck.h"

#include "Paths.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvel
{
namespace
{
constexpr const char* kProgramName = "tevra-dicom-screen";

// The file as it was when screened: a file replaced or rewritten is screened
// again.
struct FileIdentity
{
  // An inode number is unique only within its device, so the two are compared together. They show
  // a file replaced by another; size and time show one rewritten in place.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0; // nanoseconds

  bool operator==(const FileIdentity& other) const
  {
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified;
  }
};

// A cache entry, stored under the file name as the caller gave it. Its answer holds only while the
// identity still matches.
struct Screened
{
  FileIdentity identity;
  DicomFileShape shape = DicomFileShape::NotDicom;
  std::string reason;
  std::string series;
};

std::mutex& cacheMutex()
{
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, Screened>& cache()
{
  static std::map<std::string, Screened> screened;
  return screened;
}

// stat follows symbolic links, so the identity is that of the file behind the link. On false,
// identity is left as it was.
bool identify(const std::string& file, FileIdentity& identity)
{
  struct stat status;
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(file.c_str(), R_OK) != 0)
  {
    return false;
  }
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return true;
}

// Whether GDCM could take the file for DICOM at all: the preamble's "DICM",
// or a first element of a group that opens DICOM data sets (0002 to 0028,
// in either byte order). Everything else (NIfTI, NRRD, text, compressed
// files) is no DICOM without running the screening program.
bool mayBeDicom(const std::string& file)
{
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (stream == nullptr)
  {
    return false;
  }
  // 132 bytes are the 128-byte preamble and the four letters after it. A shorter file can still
  // pass by its first element.
  unsigned char head[132] = {};
  const std::size_t count = std::fread(head, 1, sizeof(head), stream);
  std::fclose(stream);
  if (count < 4)
  {
    return false;
  }
  if (count == sizeof(head) && head[128] == 'D' && head[129] == 'I' && head[130] == 'C' && head[131] == 'M')
  {
    return true;
  }
  // The first two bytes are tried as a group number in both orders: 08 00 passes as little-endian
  // 0x0008, 00 08 as big-endian. The 5C 01 that opens a little-endian NIfTI-1 file gives 0x015C
  // and 0x5C01, both out of range.
  const unsigned little = head[0] | (head[1] << 8);
  const unsigned big = (head[0] << 8) | head[1];
  const auto opensDataSet = [](unsigned group) { return group % 2 == 0 && group >= 0x0002 && group <= 0x0028; };
  return opensDataSet(little) || opensDataSet(big);
}

// The screening program kept running beside this process and asked one
// request at a time over a socket pair (a socket, so that writing to a
// program that has ended gives an error instead of a signal). When it ends
// on a request, the request has failed and the next one starts it anew.
class ScreeningProcess
{
public:
  ~ScreeningProcess() { stop(); }

  // Sends one request line and collects answer lines until one for which
  // complete() is true. False when the program ended or did not answer
  // within the time given; it is then stopped (endStatus is -2 for the time).
  bool ask(const std::string& program, const std::string& request,
           const std::function<bool(const std::string&)>& complete, std::vector<std::string>& answer, int& endStatus,
           std::chrono::milliseconds timeout)
  {
    answer.clear();
    endStatus = 0;
    // One deadline spans the whole answer, however many lines it has.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The fields are reset without calling stop(), because the program is the parent's child and
    // waitpid could not collect it here. The first request also comes through this branch, with
    // m_owner still -1, and nothing changes.
    if (m_owner != ::getpid())
    {
      // A forked copy of this process must not share the parent's program.
      m_socket = -1;
      m_child = -1;
      m_buffer.clear();
    }
    if (m_socket < 0 && !start(program))
    {
      endStatus = -1;
      return false;
    }
    const std::string line = request + "\n";
    std::size_t sent = 0;
    while (sent < line.size())
    {
      const ssize_t count = ::send(m_socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (count < 0 && errno == EINTR)
      {
        continue;
      }
      if (count <= 0)
      {
        endStatus = stop();
        return false;
      }
      sent += static_cast<std::size_t>(count);
    }
    for (;;)
    {
      // Lines already in the buffer are used up before the socket is read again, since one recv
      // may bring several lines or only part of one. A part without its newline waits in m_buffer
      // for the rest.
      const std::size_t end = m_buffer.find('\n');
      if (end != std::string::npos)
      {
        answer.push_back(m_buffer.substr(0, end));
        m_buffer.erase(0, end + 1);
        if (complete(answer.back()))
        {
          return true;
        }
        continue;
      }
      pollfd waiting{ m_socket, POLLIN, 0 };
      const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // With no time left poll is skipped and 0 stands for the timeout; a negative time would make
      // poll wait without limit.
      const int ready = left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR)
      {
        continue;
      }
      if (ready <= 0)
      {
        // No answer in time: a file GDCM loops on (or decodes for ever)
        // counts as damaged too.
        ::kill(m_child, SIGKILL);
        // The kill has to come before this call, because stop() waits for the program's end
        // without a time limit. The status would only show the kill, so -2 is reported instead.
        stop();
        endStatus = -2;
        return false;
      }
      char chunk[4096];
      const ssize_t count = ::recv(m_socket, chunk, sizeof(chunk), 0);
      if (count < 0 && errno == EINTR)
      {
        continue;
      }
      if (count <= 0)
      {
        endStatus = stop();
        return false;
      }
      m_buffer.append(chunk, static_cast<std::size_t>(count));
    }
  }

private:
  bool start(const std::string& program)
  {
    int ends[2];
    // Both ends are close-on-exec, so other programs this process starts do not inherit them. The
    // child's copies made by dup2 on standard input and output do not have that flag and stay
    // open.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    {
      return false;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::vector<char*> argv{ const_cast<char*>(program.c_str()), const_cast<char*>("serve"), nullptr };
    pid_t child = -1;
    const int error = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // The parent's copy of ends[1] is closed by now on either path. If it stayed open, recv would
    // not report the end of the conversation when the program ends.
    if (error != 0)
    {
      ::close(ends[0]);
      return false;
    }
    m_socket = ends[0];
    m_child = child;
    m_owner = ::getpid();
    m_buffer.clear();
    return true;
  }

  // Closes the conversation and collects the program's end; its status
  // (128 + signal for a signal), or 0 when it was not running.
  int stop()
  {
    int status = 0;
    // The socket is closed before the wait, as the program could otherwise still be waiting for a
    // request while waitpid waits for the program.
    if (m_socket >= 0)
    {
      ::close(m_socket);
      m_socket = -1;
    }
    if (m_child > 0)
    {
      int raw = 0;
      while (::waitpid(m_child, &raw, 0) < 0 && errno == EINTR)
      {
      }
      // A program ended by signal 11 gives 128 + 11 = 139.
      status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
      m_child = -1;
    }
    m_buffer.clear();
    return status;
  }

  int m_socket = -1;
  pid_t m_child = -1;
  pid_t m_owner = -1;
  std::string m_buffer;
};

// Held for a request together with its answer: the answer lines do not say which request they
// belong to, so two conversations at once would mix them up.
std::mutex& screeningMutex()
{
  static std::mutex mutex;
  return mutex;
}

ScreeningProcess& screeningProcess()
{
  static ScreeningProcess process;
  return process;
}

// Grouping a folder's files into series reads headers only.
constexpr std::chrono::milliseconds kSeriesListingTime(120000);

std::mutex& timeBoundMutex()
{
  static std::mutex mutex;
  return mutex;
}

// Returns the stored value itself, so timeBoundMutex must be held while the reference is used.
DicomScreeningTimeBound& currentTimeBound()
{
  static DicomScreeningTimeBound bound;
  return bound;
}

// The program's answer for one file.
DicomFileShape screenWithProgram(const std::string& program, const std::string& file, off_t size,
                                 std::string& reason, std::string& series)
{
  const DicomScreeningTimeBound bound = dicomScreeningTimeBound();
  // The time allowed grows with the file. With a base of 10 s and 0.5 s per megabyte, 20971520
  // bytes are 20 megabytes and get 10 + 20 * 0.5 = 20 s, passed on as 20000 ms. The bound was
  // copied before screeningMutex is taken, so setting a new one does not wait for a running
  // request.
  const double seconds = bound.baseSeconds + bound.secondsPerMegabyte * static_cast<double>(size) / (1 << 20);
  const std::lock_guard<std::mutex> lock(screeningMutex());
  std::vector<std::string> answer;
  int endStatus = 0;
  if (!screeningProcess().ask(
        program, "file\t" + escapedField(file), [](const std::string&) { return true; }, answer, endStatus,
        std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0))))
  {
    if (endStatus == -2)
    {
      std::ostringstream text;
      text.imbue(std::locale::classic());
      text << "reading it took longer than " << seconds << " s, which no sound file of its size needs";
      reason = text.str();
    }
    else
    {
      reason = endStatus < 0
                 ? std::string("the screening program could not be started")
                 : "reading it ends GDCM (the screening program ended with status " + std::to_string(endStatus) + ")";
    }
    return DicomFileShape::Damaged;
  }
  const std::string& line = answer.back();
  if (line == "sound")
  {
    return DicomFileShape::Sound;
  }
  if (line == "notdicom")
  {
    return DicomFileShape::NotDicom;
  }
  if (line.rfind("damagedseries ", 0) == 0)
  {
    // The prefix is 14 characters long. In "damagedseries 1.2.3 cut short" the next space is at
    // 19, so the series is the 19 - 14 = 5 characters "1.2.3" and the reason "cut short". Without
    // that space the reason is empty.
    const std::size_t space = line.find(' ', 14);
    series = line.substr(14, space == std::string::npos ? std::string::npos : space - 14);
    reason = space == std::string::npos ? std::string() : line.substr(space + 1);
    return DicomFileShape::Damaged;
  }
  // An answer in none of the known forms also counts as damaged, with the whole line as its
  // reason.
  reason = line.rfind("damaged ", 0) == 0 ? line.substr(8) : line;
  return DicomFileShape::Damaged;
}
} // namespace

DicomScreeningTimeBound dicomScreeningTimeBound()
{
  const std::lock_guard<std::mutex> lock(timeBoundMutex());
  return currentTimeBound();
}

void setDicomScreeningTimeBound(const DicomScreeningTimeBound& bound)
{
  const std::lock_guard<std::mutex> lock(timeBoundMutex());
  currentTimeBound() = bound;
}

std::string dicomScreenProgram()
{
  const std::string folder = getExecutablePath();
  // The folder is joined without a separator, so it has to end with a slash. The first regular
  // file that may be executed wins; with none the result is empty.
  for (const std::string& candidate : { folder + "../Resources/bin/" + kProgramName, folder + kProgramName })
  {
    struct stat status;
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
    {
      return candidate;
    }
  }
  return std::string();
}

std::vector<DicomFileShape> inspectDicomFiles(const std::vector<std::string>& fileNames,
                                              std::vector<std::string>* reasons,
                                              std::vector<std::string>* damagedSeries,
                                              const std::function<void(std::size_t, std::size_t)>& progress)
{
  std::vector<DicomFileShape> shapes(fileNames.size(), DicomFileShape::NotDicom);
  std::vector<std::string> texts(fileNames.size());
  std::vector<std::string> seriesOf(fileNames.size());
  std::vector<FileIdentity> identities(fileNames.size());
  std::vector<std::size_t> pending;
  {
    // The lock covers the lookup and not the screening, which can take long. Two threads may
    // therefore screen the same file at once, and each stores its own answer.
    const std::lock_guard<std::mutex> lock(cacheMutex());
    for (std::size_t i = 0; i < fileNames.size(); ++i)
    {
      // The identity is taken before the file is screened, so a file changed meanwhile no longer
      // matches its entry and is screened again next time.
      if (!identify(fileNames[i], identities[i]))
      {
        continue; // a folder, a pipe, nothing readable: no DICOM file
      }
      const auto found = cache().find(fileNames[i]);
      if (found != cache().end() && found->second.identity == identities[i])
      {
        shapes[i] = found->second.shape;
        texts[i] = found->second.reason;
        seriesOf[i] = found->second.series;
        continue;
      }
      pending.push_back(i);
    }
  }
  std::vector<std::string> screened;
  // Leads from a position in screened back to the one in fileNames: with three files, the first
  // cached and the others passing mayBeDicom, it holds 1 and 2.
  std::vector<std::size_t> screenedIndex;
  bool programMissing = false;
  for (const std::size_t i : pending)
  {
    if (mayBeDicom(fileNames[i]))
    {
      screened.push_back(fileNames[i]);
      screenedIndex.push_back(i);
    }
  }
  if (!screened.empty())
  {
    // Damaged is the starting value, so without the program a file that may be DICOM is not taken
    // for sound.
    std::vector<DicomFileShape> found(screened.size(), DicomFileShape::Damaged);
    std::vector<std::string> foundReasons(screened.size());
    std::vector<std::string> foundSeries(screened.size());
    const std::string program = dicomScreenProgram();
    programMissing = program.empty();
    if (programMissing)
    {
      const std::string reason = std::string("the DICOM screening program '") + kProgramName +
                                 "' is missing, so DICOM files cannot be read safely";
      std::cerr << "The " << reason << ".\n";
      std::fill(foundReasons.begin(), foundReasons.end(), reason);
    }
    else
    {
      for (std::size_t k = 0; k < screened.size(); ++k)
      {
        found[k] = screenWithProgram(program, screened[k], identities[screenedIndex[k]].size, foundReasons[k],
                                     foundSeries[k]);
        if (progress)
        {
          // Counts only the files sent to the program; cached and ruled-out ones are not in the
          // total.
          progress(k + 1, screened.size());
        }
      }
    }
    for (std::size_t k = 0; k < screened.size(); ++k)
    {
      shapes[screenedIndex[k]] = found[k];
      texts[screenedIndex[k]] = foundReasons[k];
      seriesOf[screenedIndex[k]] = foundSeries[k];
    }
  }
  {
    // Answers given without the program are not kept: it may be installed
    // later.
    const std::lock_guard<std::mutex> lock(cacheMutex());
    for (const std::size_t i : pending)
    {
      // With the program missing, NotDicom can only come from mayBeDicom, which does not need it,
      // so that answer is kept.
      if (!programMissing || shapes[i] == DicomFileShape::NotDicom)
      {
        cache()[fileNames[i]] = Screened{ identities[i], shapes[i], texts[i], seriesOf[i] };
      }
    }
  }
  if (reasons != nullptr)
  {
    *reasons = std::move(texts);
  }
  if (damagedSeries != nullptr)
  {
    *damagedSeries = std::move(seriesOf);
  }
  return shapes;
}

DicomFileShape inspectDicomFile(const std::string& fileName)
{
  return inspectDicomFiles({ fileName }).front();
}

bool isDicomFileContent(const std::string& fileName)
{
  // False for a damaged DICOM file as well as for a file of another kind; isDamagedDicomFile tells
  // the two apart.
  return inspectDicomFile(fileName) == DicomFileShape::Sound;
}

bool isDamagedDicomFile(const std::string& fileName)
{
  return inspectDicomFile(fileName) == DicomFileShape::Damaged;
}

bool listDicomSeries(const std::string& folder, const std::vector<std::string>& restrictions,
                     std::vector<std::vector<std::string>>& series, std::string& problem)
{
  // Cleared first and filled only after a complete answer, so a failure leaves it empty.
  series.clear();
  const std::string program = dicomScreenProgram();
  if (program.empty())
  {
    problem = std::string("The DICOM screening program '") + kProgramName + "' is missing.";
    return false;
  }
  std::string request = "series\t" + escapedField(folder);
  for (const std::string& tag : restrictions)
  {
    request += "\t" + escapedField(tag);
  }
  std::vector<std::string> answer;
  int endStatus = 0;
  bool answered = false;
  {
    const std::lock_guard<std::mutex> lock(screeningMutex());
    answered = screeningProcess().ask(
      program, request, [](const std::string& line) { return line == "done" || line.rfind("failed", 0) == 0; }, answer,
      endStatus, kSeriesListingTime);
  }
  // A line starting with "failed" completes the answer too, so success needs "done" as the last
  // line.
  if (!answered || answer.empty() || answer.back() != "done")
  {
    problem = "Grouping the DICOM files of '" + folder + "' into series failed (" +
              (answered && !answer.empty() ? answer.back()
                                           : "the screening program ended with status " + std::to_string(endStatus)) +
              ").";
    return false;
  }
  // A "series" line opens a new list and the "file " lines after it go into that list. A file line
  // before the first "series" is dropped, as there is no list to take it.
  for (const std::string& line : answer)
  {
    if (line == "series")
    {
      series.emplace_back();
    }
    else if (line.rfind("file ", 0) == 0 && !series.empty())
    {
      series.back().push_back(unescapedField(line.substr(5)));
    }
  }
  return true;
}
} // namespace orvel
