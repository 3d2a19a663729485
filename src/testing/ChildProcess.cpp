/*
 * Forks, runs the call in the child and turns the way the child ended into an assertion result:
 * exit status 0 for true, 1 for false or an exception.
 */
#include "ChildProcess.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace tevra_testing
{
::testing::AssertionResult AnswersInAChild(const std::function<bool()>& call)
{
  // Output still buffered here would be copied by fork and printed twice, since the child flushes
  // too.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0)
  {
    bool answer = false;
    try
    {
      answer = call();
    }
    catch (...)
    {
      std::fprintf(stderr, "the call threw\n");
    }
    std::fflush(nullptr);
    ::_exit(answer ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child)
  {
    return ::testing::AssertionFailure() << "no child process could be started";
  }
  if (WIFSIGNALED(status))
  {
    return ::testing::AssertionFailure() << "the call ended its process (signal " << WTERMSIG(status) << ")";
  }
  return WEXITSTATUS(status) == 0 ? ::testing::AssertionSuccess()
                                  : ::testing::AssertionFailure() << "the call answered otherwise";
}
} // namespace tevra_testing
