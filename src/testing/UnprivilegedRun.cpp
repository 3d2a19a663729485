/*
 * Runs the current GoogleTest test once more as user and group 65534 and collects its output and
 * exit status. RunCurrentTestUnprivileged copies the executable into a new folder below /tmp, adds
 * a HOME, gives all three to that user, and lets runChild start the copy through setpriv with a
 * filter naming this one test. If a step before the start fails, run.output holds the reason and
 * run.started is not set to true. The folder is removed after the child has ended.
 */
#include "UnprivilegedRun.h"

#include "ScratchHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tevra_testing
{
namespace
{
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Call it directly after the failed call, before anything else can change errno.
std::string errorText(const std::string& what)
{
  return what + ": " + std::strerror(errno);
}

// Copies the running executable to target (mode 0700); empty text on
// success, otherwise the reason.
std::string copySelf(const std::string& target)
{
  const int in = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (in < 0)
  {
    return errorText("cannot read /proc/self/exe");
  }
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (out < 0)
  {
    ::close(in);
    return errorText("cannot create " + target);
  }
  std::vector<char> buffer(1 << 20);
  std::string failure;
  for (;;)
  {
    const ssize_t count = ::read(in, buffer.data(), buffer.size());
    if (count == 0)
    {
      break;
    }
    if (count < 0)
    {
      if (errno == EINTR)
        continue;
      failure = errorText("cannot read /proc/self/exe");
      break;
    }
    // write may take fewer bytes than asked: of 1000 bytes it may take 600, and the next round
    // then writes 400 from offset 600. An interrupted write is repeated.
    for (ssize_t written = 0; written < count && failure.empty();)
    {
      const ssize_t step = ::write(out, buffer.data() + written, static_cast<std::size_t>(count - written));
      if (step < 0 && errno != EINTR)
        failure = errorText("cannot write " + target);
      else if (step > 0)
        written += step;
    }
    if (!failure.empty())
      break;
  }
  ::close(in);
  // Some file systems report a failed write at close; an earlier reason is kept, being the first
  // cause.
  if (::close(out) != 0 && failure.empty())
  {
    failure = errorText("cannot write " + target);
  }
  return failure;
}

std::string findSetpriv()
{
  for (const char* candidate : { "/usr/bin/setpriv", "/bin/setpriv" })
  {
    if (::access(candidate, X_OK) == 0)
      return candidate;
  }
  return std::string();
}

// The environment of this process with HOME and the scratch-HOME marker
// pointing at home (so that the child does not make a scratch HOME of its
// own in the build tree).
std::vector<std::string> childEnvironment(const std::string& home)
{
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry)
  {
    const std::string text = *entry;
    // rfind with position 0 matches at the start only, so a variable such as OLDHOME= stays in the
    // list.
    if (text.rfind("HOME=", 0) != 0 && text.rfind("TEVRA_TEST_SCRATCH_HOME=", 0) != 0)
      entries.push_back(text);
  }
  entries.push_back("HOME=" + home);
  entries.push_back("TEVRA_TEST_SCRATCH_HOME=" + home);
  return entries;
}

// The pointers lead into the strings, so texts must outlive the result and stay unchanged. The
// closing nullptr marks the end, as posix_spawn expects.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
  std::vector<char*> result;
  for (std::string& text : texts)
    result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

void runChild(const std::string& setpriv, const std::string& folder, const std::string& program,
              const std::string& home, const std::string& filter, UnprivilegedRun& run)
{
  std::vector<std::string> arguments = { setpriv,
                                         "--reuid=" + std::to_string(kNobody),
                                         "--regid=" + std::to_string(kNoGroup),
                                         "--clear-groups",
                                         "--",
                                         program,
                                         "--gtest_filter=" + filter,
                                         "--gtest_color=no" };
  std::vector<std::string> environment = childEnvironment(home);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);

  int pipeEnds[2];
  // Both ends close on exec; the copies made by dup2 below do not, so the child holds the write
  // end only as its standard output and error.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
  {
    run.output = errorText("cannot make a pipe");
    return;
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  // The caller's working folder may be closed to the user.
  ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = 0;
  const int spawnError = ::posix_spawn(&child, setpriv.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawnError != 0)
  {
    ::close(pipeEnds[0]);
    run.output = "cannot start " + setpriv + ": " + std::strerror(spawnError);
    return;
  }
  run.started = true;
  char buffer[4096];
  // The parent's write end is closed by now, or this loop would never see the end of the output.
  // Reading comes before waitpid, because a child that fills the pipe blocks until someone reads.
  for (;;)
  {
    const ssize_t count = ::read(pipeEnds[0], buffer, sizeof(buffer));
    if (count > 0)
      run.output.append(buffer, static_cast<std::size_t>(count));
    else if (count == 0 || errno != EINTR)
      break;
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
  {
  }
  // A signal is given as 128 plus its number, as shells do: SIGKILL (9) gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
} // namespace

UnprivilegedRun RunCurrentTestUnprivileged()
{
  UnprivilegedRun run;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr)
  {
    run.output = "no test is running";
    return run;
  }
  const std::string setpriv = findSetpriv();
  if (setpriv.empty())
  {
    run.output = "setpriv (util-linux) is not installed; it runs the test as the user nobody";
    return run;
  }
  std::string folder;
  try
  {
    folder = MakePrivateFolder("/tmp/tevra-unprivileged-");
  }
  catch (const std::exception& error)
  {
    run.output = error.what();
    return run;
  }
  const std::string program = folder + "/test-program";
  const std::string home = folder + "/home";
  std::string failure = copySelf(program);
  if (failure.empty() && ::mkdir(home.c_str(), 0700) != 0)
    failure = errorText("cannot make " + home);
  // Giving files to another user needs privileges; without them chown fails, the child is not
  // started and the reason goes to run.output.
  for (const std::string& path : { folder, program, home })
  {
    if (failure.empty() && ::chown(path.c_str(), kNobody, kNoGroup) != 0)
      failure = errorText("cannot give " + path + " to the user nobody");
  }
  if (failure.empty())
    runChild(setpriv, folder, program, home, std::string(test->test_suite_name()) + "." + test->name(), run);
  else
    run.output = failure;
  RemoveTree(folder);
  return run;
}

bool PassedOneTest(const UnprivilegedRun& run)
{
  // Status 0 alone is not enough: a skipped test, or a filter that matches none, also ends with 0,
  // but the summary then reads 0 tests.
  return run.started && run.status == 0 && run.output.find("[  PASSED  ] 1 test.") != std::string::npos;
}
} // namespace tevra_testing
