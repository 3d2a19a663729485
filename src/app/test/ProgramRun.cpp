#include "ProgramRun.h"

#include "FileSystem.h"
#include "ScratchHome.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tevra_testing
{
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment)
{
  const std::string folder = MakeScratchDir("run");
  const std::string outFile = folder + "/stdout";
  const std::string errFile = folder + "/stderr";
  ProgramRun run;
  const pid_t child = ::fork();
  if (child == 0)
  {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    for (const auto& [name, value] : environment)
    {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
    {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(126);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadTextFile(outFile);
  run.err = ReadTextFile(errFile);
  return run;
}

std::string CopyTevraIntoTree(const std::string& root, bool withDefinitionFolder)
{
  for (const char* folder : {"/bin", "/Resources", "/Resources/bin", "/Resources/etc"})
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
