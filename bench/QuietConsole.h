#pragma once

// While a QuietConsole lives, what the process writes to its standard output
// (the applications' progress lines) goes to /dev/null; Say() still reaches
// the real console. It works on the descriptor, below std::cout's buffer:
// the work may print from several threads at once (cross-validation folds,
// feature jobs), which std::cout's own buffer, synchronised with C's stdio,
// takes safely, while a string stream put in its place would be written by
// those threads unguarded and corrupt the heap.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace tevra_bench
{
class QuietConsole
{
public:
  QuietConsole()
    : m_console(::dup(STDOUT_FILENO))
  {
    if (m_console < 0)
    {
      throw std::runtime_error("cannot keep the console's descriptor while the work runs");
    }
    Silence();
  }

  ~QuietConsole()
  {
    Restore();
    ::close(m_console);
  }

  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

  // Writes the text to the console, the work's own lines staying silenced.
  void Say(const std::string& text)
  {
    Restore();
    std::cout << text << std::flush;
    Silence();
  }

private:
  void Silence()
  {
    std::cout.flush();
    std::fflush(stdout);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0)
    {
      ::dup2(sink, STDOUT_FILENO);
      ::close(sink);
    }
  }

  void Restore()
  {
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(m_console, STDOUT_FILENO);
  }

  int m_console;
};
} // namespace tevra_bench
