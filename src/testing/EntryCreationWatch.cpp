/*
 * Watches a folder with inotify on a thread of its own and runs an action at the first new or
 * moved-in entry whose name has the prefix. The constructor adds the watch before it starts the
 * thread, so entries made after it returns are queued, not missed. The destructor wakes the thread
 * through a pipe and joins it before closing the descriptors.
 */
#include "EntryCreationWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <utility>

namespace tevra_testing
{
EntryCreationWatch::EntryCreationWatch(const std::string& folder, std::string prefix, std::function<void()> action)
  : m_prefix(std::move(prefix)), m_action(std::move(action))
{
  m_inotify = ::inotify_init1(IN_CLOEXEC);
  if (m_inotify < 0 || ::pipe(m_stop) != 0)
  {
    return;
  }
  m_watch = ::inotify_add_watch(m_inotify, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  if (m_watch >= 0)
  {
    m_thread = std::thread([this] { Watch(); });
  }
}

EntryCreationWatch::~EntryCreationWatch()
{
  if (m_thread.joinable())
  {
    const char stop = 's';
    (void)!::write(m_stop[1], &stop, 1);
    m_thread.join();
  }
  for (int descriptor : { m_inotify, m_stop[0], m_stop[1] })
  {
    if (descriptor >= 0)
    {
      ::close(descriptor);
    }
  }
}

void EntryCreationWatch::Watch()
{
  // Room for one event with the longest name, as inotify refuses a read that cannot hold the next
  // event.
  alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
  while (!m_acted.load())
  {
    pollfd waits[2] = { { m_inotify, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
    if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN))
    {
      return;
    }
    const ssize_t length = ::read(m_inotify, events, sizeof(events));
    for (ssize_t at = 0; at < length && !m_acted.load();)
    {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::strncmp(event->name, m_prefix.c_str(), m_prefix.size()) == 0)
      {
        m_action();
        // Set after the action, so Acted() turns true once it has finished.
        m_acted.store(true);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}
} // namespace tevra_testing
