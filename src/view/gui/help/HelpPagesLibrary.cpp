/*
 * Finds the help pages' shared library, resolves its exported function and passes on the table of
 * entries that function returns. loadHelpPages keeps the outcome: its first call runs
 * findHelpPages, which tries a copy already in the process before openHelpPagesLibrary loads the
 * file by path. Where the load or the lookup of the function fails, the result is nullptr with a
 * text for the user.
 */
#include "HelpPagesLibrary.h"

#include "Logging.h"
#include "Paths.h"
#include "TevraGlobals.h"

#include <dlfcn.h>

namespace
{
constexpr const char* LibraryName = "libtevra_help_pages.so";

// RTLD_NOLOAD gives a handle only for a library already in the process, so the first try loads
// nothing. If that fails, or the function is not found in it, the path is used.
const HelpPagesEntries* findHelpPages(std::string& reason)
{
  // Already linked (a program that uses the pages directly); otherwise in
  // the program's "../lib" folder.
  if (void* linked = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
  {
    using EntriesFunction = const HelpPagesEntries* (*)();
    if (auto entries = reinterpret_cast<EntriesFunction>(::dlsym(linked, HelpPagesEntriesFunction)))
    {
      return entries();
    }
  }
  return openHelpPagesLibrary(orvel::getExecutablePath() + "../lib/" + LibraryName, reason);
}
} // namespace

const HelpPagesEntries* openHelpPagesLibrary(const std::string& path, std::string& reason)
{
  // Never closed, since the pages' code must outlive every page.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
  {
    // Reading dlerror also clears it, so its text is taken once, before any further loader call.
    const char* loaderText = ::dlerror();
    orvel::Logging(dailyLogFile, "The help pages' library '" + path +
                                   "' could not be loaded: " + (loaderText != nullptr ? loaderText : ""));
    reason = "Tevra cannot show its help pages: the library that shows them (" + path +
             ") is missing or cannot be loaded (see the daily log). Reinstall Tevra.";
    return nullptr;
  }
  using EntriesFunction = const HelpPagesEntries* (*)();
  auto entries = reinterpret_cast<EntriesFunction>(::dlsym(library, HelpPagesEntriesFunction));
  if (entries == nullptr)
  {
    orvel::Logging(dailyLogFile, "The help pages' library '" + path + "' has no " + HelpPagesEntriesFunction);
    reason = "Tevra cannot show its help pages: the library that shows them (" + path +
             ") is of another version. Reinstall Tevra.";
    return nullptr;
  }
  reason.clear();
  return entries();
}

const HelpPagesEntries* loadHelpPages(std::string& reason)
{
  // Must stay declared before entries, whose initialiser fills it. Both are set once per process,
  // so a failed load is not tried again and later calls repeat the same reason.
  static std::string failure;
  static const HelpPagesEntries* const entries = findHelpPages(failure);
  reason = failure;
  return entries;
}
