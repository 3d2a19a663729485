#include "HelpPagesLibrary.h"

#include "Logging.h"
#include "Paths.h"
#include "TevraGlobals.h"

#include <dlfcn.h>

namespace
{
constexpr const char* LibraryName = "libtevra_help_pages.so";

// Opened once; never closed, since the pages' code must outlive every page.
const HelpPagesEntries* openLibrary(std::string& reason)
{
  // Already linked (a program that uses the pages directly) or found on the
  // loader's path; otherwise in the program's "../lib" folder.
  const std::string besideProgram = orvel::getExecutablePath() + "../lib/" + LibraryName;
  void* library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (library == nullptr)
  {
    library = ::dlopen(besideProgram.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (library == nullptr)
  {
    const char* loaderText = ::dlerror();
    orvel::Logging(dailyLogFile, "The help pages' library '" + besideProgram +
                                   "' could not be loaded: " + (loaderText != nullptr ? loaderText : ""));
    reason = "Tevra cannot show its help pages: the library that shows them (" + besideProgram +
             ") is missing or cannot be loaded (see the daily log). Reinstall Tevra.";
    return nullptr;
  }
  using EntriesFunction = const HelpPagesEntries* (*)();
  auto entries = reinterpret_cast<EntriesFunction>(::dlsym(library, HelpPagesEntriesFunction));
  if (entries == nullptr)
  {
    orvel::Logging(dailyLogFile, "The help pages' library '" + besideProgram + "' has no " +
                                   HelpPagesEntriesFunction);
    reason = "Tevra cannot show its help pages: the library that shows them (" + besideProgram +
             ") is of another version. Reinstall Tevra.";
    return nullptr;
  }
  return entries();
}
} // namespace

const HelpPagesEntries* loadHelpPages(std::string& reason)
{
  static std::string failure;
  static const HelpPagesEntries* const entries = openLibrary(failure);
  reason = failure;
  return entries;
}
