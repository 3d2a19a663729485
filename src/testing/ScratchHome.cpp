/*
 * Keeps test runs away from the real HOME and offers the file helpers the tests use.
 * RunInScratchHome makes a folder, sets HOME and a marker variable, and starts the same program
 * again; the marker tells the child not to do so a second time and gives ScratchHome its answer.
 * MakeScratchDir builds case folders below that HOME. Both get their names from MakePrivateFolder.
 */
#include "ScratchHome.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <mutex>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tevra_testing
{
namespace
{
constexpr const char* kOwnedHomeVariable = "TEVRA_TEST_SCRATCH_HOME";

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
  return ::remove(path) == 0 ? 0 : 0; // keep walking; RemoveTree checks afterwards
}
} // namespace

std::string MakePrivateFolder(const std::string& stem)
{
  static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937 generator{ std::random_device{}() };
  static std::mutex generatorInUse;
  // The generator is shared by the threads of the process, and drawing from it changes its state.
  const std::lock_guard<std::mutex> lock(generatorInUse);
  // sizeof counts the closing zero: 37 bytes hold 36 characters, so the last index to pick is 37 -
  // 2 = 35.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kCharacters) - 2);
  for (int attempt = 0; attempt < 1000; ++attempt)
  {
    std::string path = stem;
    for (int i = 0; i < 6; ++i)
    {
      path += kCharacters[pick(generator)];
    }
    // mkdir checks and creates in one step, so two processes that draw the same name cannot both
    // get it; the loser sees EEXIST and draws again.
    if (::mkdir(path.c_str(), 0700) == 0)
    {
      return path;
    }
    if (errno != EEXIST)
    {
      break;
    }
  }
  throw std::runtime_error("cannot create a private folder " + stem + "XXXXXX: " + std::strerror(errno));
}

bool RemoveTree(const std::string& path)
{
  struct stat st;
  // lstat looks at the link itself, so a dangling symbolic link still counts as present.
  if (::lstat(path.c_str(), &st) != 0)
  {
    return true;
  }
  ::nftw(path.c_str(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS);
  return ::lstat(path.c_str(), &st) != 0;
}

int RunInScratchHome(int argc, char** argv)
{
  if (std::getenv(kOwnedHomeVariable) != nullptr)
  {
    return -1; // already inside the scratch HOME
  }
  std::string base = BinaryDir() + "/testhome";
  ::mkdir(base.c_str(), 0700);
  if (const char* configured = std::getenv("TEVRA_TEST_HOME_BASE"); configured != nullptr && *configured != '\0')
  {
    base = configured;
    ::mkdir(base.c_str(), 0700);
  }
  std::string home;
  try
  {
    home = MakePrivateFolder(base + "/home-");
  }
  catch (const std::exception& error)
  {
    std::fprintf(stderr, "cannot create a scratch HOME: %s\n", error.what());
    return 1;
  }
  ::setenv("HOME", home.c_str(), 1);
  ::setenv(kOwnedHomeVariable, home.c_str(), 1);

  pid_t child = 0;
  // The variables must be set before this, since the child gets a copy of environ as it is now.
  if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0)
  {
    std::perror("posix_spawn");
    RemoveTree(home);
    return 1;
  }
  int status = 0;
  // A signal can interrupt the wait; without the retry the folder would be removed while the child
  // still uses it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
  {
  }
  if (std::getenv("TEVRA_KEEP_TEST_HOME") == nullptr)
  {
    RemoveTree(home);
  }
  else
  {
    std::fprintf(stderr, "scratch HOME kept: %s\n", home.c_str());
  }
  if (WIFEXITED(status))
  {
    return WEXITSTATUS(status);
  }
  std::fprintf(stderr, "test process ended by signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return 1;
}

std::string ScratchHome()
{
  const char* home = std::getenv(kOwnedHomeVariable);
  return home != nullptr ? home : std::string();
}

std::string MakeScratchDir(const std::string& prefix)
{
  std::string root = ScratchHome();
  if (root.empty())
  {
    root = "/tmp";
  }
  return MakePrivateFolder(root + "/" + prefix + "-");
}

void WriteTextFile(const std::string& path, const std::string& content)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
  {
    throw std::runtime_error("cannot write " + path);
  }
  out << content;
}

std::string ReadTextFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string SourceDir()
{
  const char* dir = std::getenv("TEVRA_SOURCE_DIR");
  return dir != nullptr ? dir : std::string(TEVRA_DEFAULT_SOURCE_DIR);
}

std::string BinaryDir()
{
  const char* dir = std::getenv("TEVRA_BINARY_DIR");
  return dir != nullptr ? dir : std::string(TEVRA_DEFAULT_BINARY_DIR);
}
} // namespace tevra_testing
