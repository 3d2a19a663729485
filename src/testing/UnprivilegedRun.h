#pragma once

#include <string>

namespace tevra_testing
{
// The outcome of a test run again as an unprivileged user.
struct UnprivilegedRun
{
  bool started = false; // the copy of the test program was made and started
  int status = -1;      // its exit status (128 + signal number after a signal)
  std::string output;   // its standard output and error, or why it did not start
};

// For the refusals that root is exempt from (an unreadable file, a read-only
// folder): runs the calling test once more, alone, as the user "nobody"
// (uid and gid 65534, no supplementary groups) through setpriv. The build
// tree may be closed to that user (it often lies under /root or a private
// folder), so the test program is copied into a fresh folder under /tmp
// that the user owns, with a HOME of its own inside; the child starts there
// and the folder is removed afterwards. Call it only as root.
UnprivilegedRun RunCurrentTestUnprivileged();

// True when the run ended with status 0 after passing exactly one test (a
// filter that matched nothing would also end with 0).
bool PassedOneTest(const UnprivilegedRun& run);
} // namespace tevra_testing
