#pragma once

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/resource.h>

namespace tevra_testing
{
// Makes every file write of this process (all its threads) stop at the byte
// limit, as a full disk does: writes beyond it fail with EFBIG, the signal
// is ignored. The earlier limit and handler come back with the object. The
// limit holds for the test's own output too: when that goes to a file longer
// than the limit, the standard streams fail while it holds, and they are made
// good again with the object, or every later print of the process is lost.
class FileSizeLimit
{
public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = m_saved;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit()
  {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_savedHandler);
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
    std::clearerr(stdout);
    std::clearerr(stderr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit m_saved{};
  void (*m_savedHandler)(int) = SIG_DFL;
};
} // namespace tevra_testing
