#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tevra_testing
{
// Something that happens to a disk while a write runs: a thread watches the
// folder (inotify) and, as soon as an entry whose name starts with the prefix
// is made in it (the private folder or file a staged write begins with),
// runs the action once, on that thread, while the write goes on: a
// FileSizeLimit that takes hold (a limit any user can set), the rest of a
// small disk filled by another file. The watch ends with the object, which
// waits for the action to end; Acted() says whether it ran.
class EntryCreationWatch
{
public:
  EntryCreationWatch(const std::string& folder, std::string prefix, std::function<void()> action);
  ~EntryCreationWatch();
  EntryCreationWatch(const EntryCreationWatch&) = delete;
  EntryCreationWatch& operator=(const EntryCreationWatch&) = delete;

  // False when the folder could not be watched.
  bool Watching() const { return m_watch >= 0; }
  bool Acted() const { return m_acted.load(); }

private:
  void Watch();

  std::string m_prefix;
  std::function<void()> m_action;
  int m_inotify = -1;
  int m_watch = -1;
  int m_stop[2] = { -1, -1 };
  std::atomic<bool> m_acted{ false };
  std::thread m_thread;
};
} // namespace tevra_testing
