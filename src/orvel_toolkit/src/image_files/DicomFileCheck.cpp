#include "DicomFileCheck.h"

#include "FileSystem.h"
#include "Paths.h"
#include "WholeFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <locale>
#include <map>
#include <mutex>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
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
using Clock = std::chrono::steady_clock;

constexpr const char* kProgramName = "tevra-dicom-screen";
// The descriptor on which the program takes requests and gives answers.
constexpr int kChannel = 3;

// The file as it was when screened: a file replaced or rewritten is screened
// again.
struct FileIdentity
{
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0; // nanoseconds

  bool operator==(const FileIdentity& other) const
  {
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified;
  }
};

struct Screened
{
  FileIdentity identity;
  DicomScreening screening;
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
  const unsigned little = head[0] | (head[1] << 8);
  const unsigned big = (head[0] << 8) | head[1];
  const auto opensDataSet = [](unsigned group) { return group % 2 == 0 && group >= 0x0002 && group <= 0x0028; };
  return opensDataSet(little) || opensDataSet(big);
}

std::vector<std::string> splitFields(const std::string& line)
{
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start))
  {
    fields.push_back(unescapedField(line.substr(start, tab - start)));
    start = tab + 1;
  }
  fields.push_back(unescapedField(line.substr(start)));
  return fields;
}

std::string secondsText(double seconds)
{
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(seconds < 10 ? 2 : 4);
  text << seconds;
  return text.str();
}

// A new private folder (mode 0700) in the system's temporary folder for the
// files the decoders of the screening program write; empty when none could be
// made. It is named with this process, so that the folders of programs that
// were killed (and could not remove theirs) go when the next one starts.
std::string makeScratchFolder()
{
  const char* base = std::getenv("TMPDIR");
  const std::string folder = base != nullptr && *base == '/' ? base : "/tmp";
  const std::string prefix = std::string(kProgramName) + ".";
  removeStaleProcessEntries(folder, prefix);
  const std::string pattern = folder + "/" + processNameStart(prefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return ::mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

// How a request to the screening program ended.
enum class Outcome
{
  Answered,
  Ended,    // the program ended before its answer was complete
  TimedOut, // the deadline passed first; the program was stopped
  NotStarted
};

// The screening program kept running beside this process and asked one
// request at a time over a socket pair (a socket, so that writing to a
// program that has ended gives an error instead of a signal) on descriptor 3
// of the program; its standard input, output and error are the null device.
// It runs in a process group of its own, so that stopping it stops the
// decoders it started too, with a private temporary folder for their files,
// removed when it stops.
class ScreeningProcess
{
public:
  ~ScreeningProcess() { stop(true); }

  // Sends the request (fields joined by tabs after a fresh identifier) and
  // hands each line answering it, split into its fields without the
  // identifier, to take, which returns true once the answer is complete and
  // may move the deadline on. Lines that answer no request of this call are
  // skipped. tick is called about once a second while the call waits.
  Outcome ask(const std::string& program, const std::vector<std::string>& request,
              const std::function<bool(const std::vector<std::string>&)>& take, Clock::time_point& deadline,
              const std::function<void()>& tick, int& endStatus)
  {
    endStatus = 0;
    if (m_owner != ::getpid())
    {
      // A forked copy of this process must not share the parent's program.
      m_socket = -1;
      m_child = -1;
      m_buffer.clear();
      m_scratch.clear();
    }
    if (m_socket < 0 && !start(program))
    {
      return Outcome::NotStarted;
    }
    // Whatever came before this request answers none of it.
    m_buffer.clear();
    const std::string identifier = std::to_string(++m_requests);
    std::string line = identifier;
    for (const std::string& field : request)
    {
      line += "\t" + escapedField(field);
    }
    line += "\n";
    std::size_t sent = 0;
    auto lastTick = Clock::now();
    for (;;)
    {
      // Answer lines already read, each taken only while the deadline (which
      // an earlier line may have moved) has not passed.
      for (std::size_t end = m_buffer.find('\n'); end != std::string::npos && Clock::now() < deadline;
           end = m_buffer.find('\n'))
      {
        const std::string answer = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        if (answer.compare(0, identifier.size() + 1, identifier + "\t") != 0)
        {
          continue; // an answer to an earlier request, or no answer at all
        }
        const std::vector<std::string> fields = splitFields(answer.substr(identifier.size() + 1));
        if (take(fields))
        {
          return Outcome::Answered;
        }
      }
      const auto now = Clock::now();
      if (now >= deadline)
      {
        // A file GDCM loops on (or decodes for ever), or a program that
        // takes no requests.
        stop(true);
        return Outcome::TimedOut;
      }
      if (tick && now - lastTick >= std::chrono::seconds(1))
      {
        lastTick = now;
        tick();
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      pollfd waiting{ m_socket, static_cast<short>(POLLIN | (sent < line.size() ? POLLOUT : 0)), 0 };
      const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (ready < 0 && errno != EINTR)
      {
        endStatus = stop(true);
        return Outcome::Ended;
      }
      if (ready <= 0)
      {
        continue;
      }
      if ((waiting.revents & POLLOUT) != 0 && sent < line.size())
      {
        const ssize_t count = ::send(m_socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        {
          endStatus = stop(false);
          return Outcome::Ended;
        }
        sent += count > 0 ? static_cast<std::size_t>(count) : 0;
      }
      if ((waiting.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
      {
        char chunk[65536];
        const ssize_t count = ::recv(m_socket, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
        {
          endStatus = stop(false);
          return Outcome::Ended;
        }
        if (count > 0)
        {
          m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
      }
    }
  }

  // Stops the program (and forgets it), for example before another program
  // is used.
  void reset() { stop(true); }

private:
  bool start(const std::string& program)
  {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    {
      return false;
    }
    // dup2 onto the descriptor it already has would keep it closed on exec.
    if (ends[1] == kChannel)
    {
      const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kChannel + 1);
      ::close(ends[1]);
      ends[1] = moved;
    }
    m_scratch = makeScratchFolder();
    std::vector<std::string> variables;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable)
    {
      if (std::strncmp(*variable, "TMPDIR=", 7) != 0)
      {
        variables.emplace_back(*variable);
      }
    }
    if (!m_scratch.empty())
    {
      variables.push_back("TMPDIR=" + m_scratch);
    }
    std::vector<char*> environment;
    for (std::string& variable : variables)
    {
      environment.push_back(variable.data());
    }
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], kChannel);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of this process (a log, a pipe a caller reads to its end)
    // stays open in the program or the decoders it starts.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, kChannel + 1);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv{ const_cast<char*>(program.c_str()), const_cast<char*>("serve"),
                             const_cast<char*>(m_scratch.c_str()), nullptr };
    pid_t child = -1;
    const int error = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environment.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (error != 0)
    {
      ::close(ends[0]);
      removeScratch();
      return false;
    }
    m_socket = ends[0];
    m_child = child;
    m_owner = ::getpid();
    m_buffer.clear();
    return true;
  }

  // Closes the conversation and collects the program's end; its status
  // (128 + signal for a signal), or 0 when it was not running. kill stops
  // the program and everything it started first.
  int stop(bool kill)
  {
    int status = 0;
    if (m_socket >= 0)
    {
      ::close(m_socket);
      m_socket = -1;
    }
    if (m_child > 0)
    {
      if (kill)
      {
        ::kill(-m_child, SIGKILL);
      }
      int raw = 0;
      while (::waitpid(m_child, &raw, 0) < 0 && errno == EINTR)
      {
      }
      status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
      // Decoders it started and left behind end with it.
      ::kill(-m_child, SIGKILL);
      m_child = -1;
    }
    m_buffer.clear();
    removeScratch();
    return status;
  }

  void removeScratch()
  {
    if (!m_scratch.empty() && m_owner == ::getpid())
    {
      try
      {
        removeDirectoryRecursively(m_scratch);
      }
      catch (const std::exception&)
      {
        // A temporary folder left behind is no reason to fail a screening.
      }
    }
    m_scratch.clear();
  }

  int m_socket = -1;
  pid_t m_child = -1;
  pid_t m_owner = -1;
  std::uint64_t m_requests = 0;
  std::string m_buffer;
  std::string m_scratch;
};

// One request at a time: the program answers one file after another.
std::timed_mutex& screeningMutex()
{
  static std::timed_mutex mutex;
  return mutex;
}

// Takes the screening program for one request, waiting for another caller's
// request at most until the deadline (that caller's own deadline may lie far
// beyond, a large file's decoding for one); tick is called about once a
// second while waiting. False when the deadline passed first.
bool takeScreeningProgram(std::unique_lock<std::timed_mutex>& lock, Clock::time_point deadline,
                          const std::function<void()>& tick)
{
  for (;;)
  {
    const auto now = Clock::now();
    const auto slice = std::min(deadline, now + std::chrono::seconds(1));
    if (lock.try_lock_until(slice))
    {
      return true;
    }
    if (Clock::now() >= deadline)
    {
      return false;
    }
    if (tick)
    {
      tick();
    }
  }
}

ScreeningProcess& screeningProcess()
{
  static ScreeningProcess process;
  return process;
}

std::mutex& settingsMutex()
{
  static std::mutex mutex;
  return mutex;
}

DicomScreeningTimeBound& currentTimeBound()
{
  static DicomScreeningTimeBound bound;
  return bound;
}

std::string& programOverride()
{
  static std::string program;
  return program;
}

Clock::time_point deadlineAfter(double seconds)
{
  const double bounded = std::min(seconds, 1e7); // about four months: "never" without overflowing the clock
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

// The program's answer for one file.
DicomScreening screenWithProgram(const std::string& program, const std::string& file,
                                 const std::function<void(double)>& busy)
{
  const DicomScreeningTimeBound bound = dicomScreeningTimeBound();
  const double load = dicomScreeningLoadFactor();
  const double headerSeconds = bound.headerSeconds * load;
  double decodeSeconds = 0.0;
  DicomScreening screening;
  screening.shape = DicomFileShape::Damaged;
  std::string verdict;
  std::string verdictReason;
  const auto started = Clock::now();
  auto deadline = deadlineAfter(headerSeconds);
  const auto take = [&](const std::vector<std::string>& fields)
  {
    if (fields.front() == "header")
    {
      screening.headerRead =
        parseDicomHeaderFactsFields(std::vector<std::string>(fields.begin() + 1, fields.end()), screening.header);
      if (screening.headerRead)
      {
        decodeSeconds = load * (bound.decodeSeconds ? bound.decodeSeconds(file, screening.header)
                                                    : dicomDecodeSeconds(screening.header));
        deadline = deadlineAfter(decodeSeconds);
      }
      return false;
    }
    verdict = fields.front();
    verdictReason = fields.size() > 1 ? fields[1] : std::string();
    return true;
  };
  const auto tick = [&]
  {
    if (busy)
    {
      busy(std::chrono::duration<double>(Clock::now() - started).count());
    }
  };
  int endStatus = 0;
  std::unique_lock<std::timed_mutex> lock(screeningMutex(), std::defer_lock);
  if (!takeScreeningProgram(lock, deadline, tick))
  {
    screening.shape = DicomFileShape::Unfinished;
    screening.reason = "the DICOM screening program was busy with another file for more than " +
                       secondsText(headerSeconds) + " s";
    return screening;
  }
  // The bounds count from the moment the program takes the request.
  deadline = deadlineAfter(headerSeconds);
  switch (screeningProcess().ask(program, { "file", file }, take, deadline, tick, endStatus))
  {
    case Outcome::Answered:
      break;
    case Outcome::NotStarted:
      screening.reason = "the DICOM screening program '" + program + "' could not be started";
      return screening;
    case Outcome::Ended:
      screening.reason =
        "reading it ends GDCM (the screening program ended with status " + std::to_string(endStatus) + ")";
      return screening;
    case Outcome::TimedOut:
      screening.shape = DicomFileShape::Unfinished;
      screening.reason = screening.headerRead
                           ? "decoding its pixel data (" + std::to_string(screening.header.frames) + " frames of " +
                               std::to_string(screening.header.rows) + " x " +
                               std::to_string(screening.header.columns) + " pixels) did not finish within " +
                               secondsText(decodeSeconds) + " s"
                           : "reading its header did not finish within " + secondsText(headerSeconds) + " s";
      return screening;
  }
  if (verdict == "sound")
  {
    screening.shape = DicomFileShape::Sound;
  }
  else if (verdict == "notdicom")
  {
    screening.shape = DicomFileShape::NotDicom;
    screening.headerRead = false;
  }
  else
  {
    screening.reason = verdict == "damaged" && !verdictReason.empty()
                         ? verdictReason
                         : "the screening program gave no reason ('" + verdict + "')";
  }
  return screening;
}
} // namespace

DicomScreeningTimeBound dicomScreeningTimeBound()
{
  const std::lock_guard<std::mutex> lock(settingsMutex());
  return currentTimeBound();
}

void setDicomScreeningTimeBound(const DicomScreeningTimeBound& bound)
{
  {
    const std::lock_guard<std::mutex> lock(settingsMutex());
    currentTimeBound() = bound;
  }
  forgetUnfinishedDicomScreenings();
}

void forgetUnfinishedDicomScreenings()
{
  const std::lock_guard<std::mutex> lock(cacheMutex());
  for (auto entry = cache().begin(); entry != cache().end();)
  {
    entry = entry->second.screening.shape == DicomFileShape::Unfinished ? cache().erase(entry) : std::next(entry);
  }
}

double dicomDecodeSeconds(const DicomHeaderFacts& header)
{
  const std::string& syntax = header.transferSyntax;
  const auto startsWith = [&syntax](const char* prefix) { return syntax.rfind(prefix, 0) == 0; };
  // Seconds per MiB of decoded pixel data at most, several times what the
  // decoders need on a machine loaded with one task per processor.
  double cost = 2.0; // JPEG 2000 and anything unknown
  if (syntax.empty() || syntax == "1.2.840.10008.1.2" || syntax == "1.2.840.10008.1.2.1" ||
      syntax == "1.2.840.10008.1.2.2" || syntax == "1.2.840.10008.1.2.1.99")
  {
    cost = 0.05;
  }
  else if (syntax == "1.2.840.10008.1.2.5")
  {
    cost = 0.1;
  }
  else if (syntax == "1.2.840.10008.1.2.4.50" || syntax == "1.2.840.10008.1.2.4.51")
  {
    cost = 0.25;
  }
  else if (startsWith("1.2.840.10008.1.2.4.5") || startsWith("1.2.840.10008.1.2.4.6") ||
           syntax == "1.2.840.10008.1.2.4.70" || startsWith("1.2.840.10008.1.2.4.8"))
  {
    cost = 0.5;
  }
  const double mebibytes = static_cast<double>(header.DecodedBytes()) / (1 << 20);
  return 10.0 + cost * mebibytes;
}

double dicomScreeningLoadFactor()
{
  double load[1] = { 0.0 };
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (::getloadavg(load, 1) != 1 || processors < 1 || !std::isfinite(load[0]) || load[0] < 0.0)
  {
    return 1.0;
  }
  return 1.0 + load[0] / static_cast<double>(processors);
}

std::string dicomScreenProgram()
{
  {
    const std::lock_guard<std::mutex> lock(settingsMutex());
    if (!programOverride().empty())
    {
      struct stat status;
      const std::string& program = programOverride();
      return ::stat(program.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(program.c_str(), X_OK) == 0
               ? program
               : std::string();
    }
  }
  const std::string folder = getExecutablePath();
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

void setDicomScreenProgram(const std::string& program)
{
  {
    const std::lock_guard<std::timed_mutex> lock(screeningMutex());
    screeningProcess().reset();
  }
  {
    const std::lock_guard<std::mutex> lock(settingsMutex());
    programOverride() = program;
  }
  const std::lock_guard<std::mutex> lock(cacheMutex());
  cache().clear();
}

std::vector<DicomScreening> screenDicomFiles(const std::vector<std::string>& fileNames,
                                             const std::function<void(const DicomScreeningProgress&)>& progress)
{
  std::vector<DicomScreening> screenings(fileNames.size());
  std::vector<FileIdentity> identities(fileNames.size());
  std::vector<std::size_t> pending;
  {
    const std::lock_guard<std::mutex> lock(cacheMutex());
    for (std::size_t i = 0; i < fileNames.size(); ++i)
    {
      if (!identify(fileNames[i], identities[i]))
      {
        continue; // a folder, a pipe, nothing readable: no DICOM file
      }
      const auto found = cache().find(fileNames[i]);
      if (found != cache().end() && found->second.identity == identities[i])
      {
        screenings[i] = found->second.screening;
        continue;
      }
      pending.push_back(i);
    }
  }
  std::vector<std::size_t> screened;
  for (const std::size_t i : pending)
  {
    if (mayBeDicom(fileNames[i]))
    {
      screened.push_back(i);
    }
  }
  bool programMissing = false;
  if (!screened.empty())
  {
    const std::string program = dicomScreenProgram();
    programMissing = program.empty();
    if (programMissing)
    {
      const std::string reason = std::string("the DICOM screening program '") + kProgramName +
                                 "' is missing, so DICOM files cannot be read safely";
      for (const std::size_t i : screened)
      {
        screenings[i].shape = DicomFileShape::Damaged;
        screenings[i].reason = reason;
      }
    }
    else
    {
      DicomScreeningProgress state;
      state.total = screened.size();
      if (progress)
      {
        progress(state);
      }
      for (const std::size_t i : screened)
      {
        const auto busy = [&](double seconds)
        {
          if (progress)
          {
            DicomScreeningProgress still = state;
            still.file = fileNames[i];
            still.seconds = seconds;
            progress(still);
          }
        };
        screenings[i] = screenWithProgram(program, fileNames[i], busy);
        ++state.done;
        if (progress)
        {
          progress(state);
        }
      }
    }
  }
  {
    // Answers given without the program are not kept (it may be installed
    // later); files the program did not finish are kept only until
    // forgetUnfinishedDicomScreenings.
    const std::lock_guard<std::mutex> lock(cacheMutex());
    for (const std::size_t i : pending)
    {
      const DicomScreening& screening = screenings[i];
      if (!programMissing || screening.shape == DicomFileShape::NotDicom)
      {
        cache()[fileNames[i]] = Screened{ identities[i], screening };
      }
    }
  }
  return screenings;
}

DicomFileShape screenDicomFile(const std::string& fileName, std::string* reason)
{
  const DicomScreening screening = screenDicomFiles({ fileName }).front();
  if (reason != nullptr)
  {
    *reason = screening.reason;
  }
  return screening.shape;
}

DicomFileShape inspectDicomFile(const std::string& fileName)
{
  return screenDicomFile(fileName);
}

bool isDicomFileContent(const std::string& fileName)
{
  return inspectDicomFile(fileName) == DicomFileShape::Sound;
}

namespace
{
// Asks the screening program one listing request and hands each answer line
// but "done" and "failed" to take; true once it answered "done". what names
// the work in the problem ("Grouping the DICOM files of '...' into series").
bool askForListing(const std::vector<std::string>& request, double seconds, const std::string& what,
                   const std::function<void(const std::vector<std::string>&)>& take, std::string& problem)
{
  const std::string program = dicomScreenProgram();
  if (program.empty())
  {
    problem = std::string("The DICOM screening program '") + kProgramName + "' is missing.";
    return false;
  }
  std::string failure;
  bool done = false;
  const auto answer = [&](const std::vector<std::string>& fields)
  {
    const std::string& kind = fields.front();
    if (kind == "done")
    {
      done = true;
      return true;
    }
    if (kind == "failed")
    {
      failure = fields.size() > 1 ? fields[1] : std::string("no reason given");
      return true;
    }
    take(fields);
    return false;
  };
  auto deadline = deadlineAfter(seconds);
  int endStatus = 0;
  Outcome outcome = Outcome::NotStarted;
  bool busy = false;
  {
    std::unique_lock<std::timed_mutex> lock(screeningMutex(), std::defer_lock);
    busy = !takeScreeningProgram(lock, deadline, {});
    if (!busy)
    {
      deadline = deadlineAfter(seconds);
      outcome = screeningProcess().ask(program, request, answer, deadline, {}, endStatus);
    }
  }
  if (busy)
  {
    problem = what + " failed (the DICOM screening program was busy with other files for more than " +
              secondsText(seconds) + " s).";
    return false;
  }
  if (outcome != Outcome::Answered || !done)
  {
    const std::string why = outcome == Outcome::Answered   ? failure
                            : outcome == Outcome::TimedOut ? "it did not finish within " + secondsText(seconds) + " s"
                            : outcome == Outcome::NotStarted
                              ? std::string("the screening program could not be started")
                              : "the screening program ended with status " + std::to_string(endStatus);
    problem = what + " failed (" + why + ").";
    return false;
  }
  return true;
}
} // namespace

bool listDicomSeries(const std::string& folder, const std::vector<std::string>& restrictions,
                     std::vector<std::vector<std::string>>& series, std::string& problem)
{
  series.clear();
  // The generator reads every file's header: a minute, and a tenth of a
  // second more per file.
  std::size_t entries = 0;
  if (DIR* listing = ::opendir(folder.c_str()))
  {
    while (::readdir(listing) != nullptr)
    {
      ++entries;
    }
    ::closedir(listing);
  }
  const double seconds = (60.0 + 0.1 * static_cast<double>(entries)) * dicomScreeningLoadFactor();
  std::vector<std::string> request{ "series", folder };
  request.insert(request.end(), restrictions.begin(), restrictions.end());
  const auto take = [&](const std::vector<std::string>& fields)
  {
    if (fields.front() == "series")
    {
      series.emplace_back();
    }
    else if (fields.front() == "file" && fields.size() == 2 && !series.empty())
    {
      series.back().push_back(fields[1]);
    }
  };
  if (!askForListing(request, seconds, "Grouping the DICOM files of '" + folder + "' into series", take, problem))
  {
    series.clear();
    return false;
  }
  return true;
}

bool listDicomDirFiles(const std::string& dicomdir, std::vector<std::string>& files, std::string& problem)
{
  files.clear();
  const auto take = [&](const std::vector<std::string>& fields)
  {
    if (fields.front() == "record" && fields.size() == 2)
    {
      files.push_back(fields[1]);
    }
  };
  const double seconds = 60.0 * dicomScreeningLoadFactor();
  if (!askForListing({ "dicomdir", dicomdir }, seconds, "Reading the DICOMDIR '" + dicomdir + "'", take, problem))
  {
    files.clear();
    return false;
  }
  return true;
}
} // namespace orvel
