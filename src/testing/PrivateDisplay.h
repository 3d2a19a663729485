#pragma once

#include <string>
#include <sys/types.h>

namespace tevra_testing
{
// A private X server (Xvfb) for one test process. GUI tests that run side by
// side on one shared display lay their top-level windows over each other at
// the same place: a window that appears or closes over another exposes it
// (an extra paint, an extra render) and the pixels read back from an
// overlapped view are undefined. With its own display every test process
// sees only its own windows.
//
// Starting sets DISPLAY for this process and the programs it starts; the
// server ends with the object, or, if this process ends otherwise, when its
// last client (this process's application) is gone.
// Without Xvfb on the PATH, or when TEVRA_TEST_SHARED_DISPLAY is set, the
// display that was given is kept.
class PrivateDisplay
{
public:
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // The display this process uses from now on, e.g. ":93"; empty when the
  // given one is kept.
  const std::string& Name() const { return mName; }

private:
  pid_t mServer = 0;
  std::string mName;
};
} // namespace tevra_testing
