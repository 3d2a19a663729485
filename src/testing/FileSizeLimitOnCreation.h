#pragma once

#include "FileSizeLimit.h"

#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace tevra_testing
{
// A disk that fills while a write runs, for any user: a thread watches the
// folder (inotify) and, as soon as an entry whose name starts with the prefix
// is made in it (the private folder or file a staged write begins with),
// limits every file write of this process to the bytes given
// (FileSizeLimit), so the writes after that point fail part-way as they do
// when the disk fills. The limit holds until the object goes; Applied() says
// whether the entry appeared while it was watching.
class FileSizeLimitOnCreation
{
public:
  FileSizeLimitOnCreation(const std::string& folder, std::string prefix, rlim_t bytes);
  ~FileSizeLimitOnCreation();
  FileSizeLimitOnCreation(const FileSizeLimitOnCreation&) = delete;
  FileSizeLimitOnCreation& operator=(const FileSizeLimitOnCreation&) = delete;

  // False when the folder could not be watched.
  bool Watching() const { return m_watch >= 0; }
  bool Applied() const { return m_applied.load(); }

private:
  void Watch();

  std::string m_prefix;
  rlim_t m_bytes;
  int m_inotify = -1;
  int m_watch = -1;
  int m_stop[2] = { -1, -1 };
  std::atomic<bool> m_applied{ false };
  std::unique_ptr<FileSizeLimit> m_limit;
  std::thread m_thread;
};
} // namespace tevra_testing
