/*
 * Runs programs as child processes for tests and reads back what they wrote. StartProgram forks
 * and points the child's streams at two files, so the child can write any amount without blocking
 * on a reader. The pid and file paths travel in StartedProgram to FinishProgram, which reaps the
 * child and so is called once per start. RunProgram chains the two.
 */
#include "ProgramRun.h"

#include "FileSystem.h"
#include "ScratchHome.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tevra_testing
{
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment,
                            const std::vector<std::string>& removed)
{
  const std::string folder = MakeScratchDir("run");
  StartedProgram started;
  started.outFile = folder + "/stdout";
  started.errFile = folder + "/stderr";
  const pid_t child = ::fork();
  if (child == 0)
  {
    const int out = ::open(started.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(started.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Changed after the fork, so the test process keeps its own environment. Removals come second:
    // a name in both lists ends up unset.
    for (const auto& [name, value] : environment)
    {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    for (const std::string& name : removed)
    {
      ::unsetenv(name.c_str());
    }
    // The pointers borrow from the strings, which must outlive execv. Arguments { "-v" } give
    // program, "-v", null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
    {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv needs the closing null and returns only on failure; the child then ends with status
    // 126.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(126);
  }
  started.pid = child;
  return started;
}

ProgramRun FinishProgram(const StartedProgram& started, bool terminate)
{
  if (terminate)
  {
    ::kill(started.pid, SIGTERM);
  }
  int status = 0;
  ::waitpid(started.pid, &status, 0);
  ProgramRun run;
  // A child ended by SIGTERM (15) gives 143.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadTextFile(started.outFile);
  run.err = ReadTextFile(started.errFile);
  return run;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment)
{
  return FinishProgram(StartProgram(program, arguments, environment));
}

std::vector<std::string> StartEnvironmentOf(int pid)
{
  const std::string block = ReadTextFile("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> variables;
  std::string::size_type start = 0;
  while (start < block.size())
  {
    const std::string::size_type end = block.find('\0', start);
    // "A=1\0B=2\0" yields "A=1" and "B=2"; a last entry without a NUL is kept too.
    variables.push_back(block.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
    {
      break;
    }
    start = end + 1;
  }
  return variables;
}

std::string CopyTevraIntoTree(const std::string& root, bool withDefinitionFolder)
{
  // Parents come before children because mkdir makes one level at a time; root must already exist.
  for (const char* folder : { "/bin", "/Resources", "/Resources/bin", "/Resources/etc" })
  {
    ::mkdir((root + folder).c_str(), 0700);
  }
  if (withDefinitionFolder)
  {
    ::mkdir((root + "/Resources/etc/cwlDefinitions").c_str(), 0700);
  }
  const std::string copy = root + "/bin/Tevra";
  orvel::copyFile(TEVRA_EXECUTABLE, copy);
  ::chmod(copy.c_str(), 0700);
  return copy;
}
} // namespace tevra_testing
