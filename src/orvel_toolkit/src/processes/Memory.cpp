/*
 * Reads memory figures from sysconf and the Linux /proc files and returns them in bytes. Each call
 * reads afresh and keeps no state; failure is told by a special value that differs between the
 * functions: 0, -1 or -1000.
 */
#include "Memory.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace orvel
{
namespace
{
// A "<key>: <number> kB" figure of /proc/meminfo in bytes; -1 when absent.
// Kept for getTotalMemory and getCurrentlyUsedMemory, which scripts and
// programs outside Tevra call.
std::int64_t memInfoBytes(const std::string& key)
{
  std::ifstream file("/proc/meminfo");
  std::string line;
  while (std::getline(file, line))
  {
    // The colon is part of the comparison, so a longer key that begins with the same letters does
    // not match.
    if (line.compare(0, key.size() + 1, key + ":") == 0)
    {
      std::istringstream fields(line.substr(key.size() + 1));
      std::int64_t kilobytes = -1;
      if (fields >> kilobytes)
      {
        return kilobytes * 1024;
      }
    }
  }
  return -1;
}
} // namespace

std::uint64_t getTotalMemory()
{
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0)
  {
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  }
  // Fallback for when sysconf gives no usable page count or page size; memInfoBytes' -1 becomes 0
  // here.
  const std::int64_t total = memInfoBytes("MemTotal");
  return total > 0 ? static_cast<std::uint64_t>(total) : 0;
}

std::int64_t getCurrentlyUsedMemory()
{
  const std::int64_t total = memInfoBytes("MemTotal");
  const std::int64_t available = memInfoBytes("MemAvailable");
  // Either figure missing makes the difference meaningless.
  if (total < 0 || available < 0)
  {
    return -1;
  }
  return total - available;
}

std::int64_t getCurrentlyUsedMemoryByCurrentProcess()
{
  std::ifstream file("/proc/self/status");
  if (!file)
  {
    return -1000;
  }
  std::string line;
  while (std::getline(file, line))
  {
    // rfind with position 0 tests only the start of the line.
    if (line.rfind("VmRSS:", 0) == 0)
    {
      std::istringstream fields(line.substr(6));
      std::int64_t kilobytes = 0;
      if (fields >> kilobytes)
      {
        return kilobytes * 1024; // the kernel's "kB" are KiB
      }
      return -1000;
    }
  }
  return -1000;
}
} // namespace orvel
