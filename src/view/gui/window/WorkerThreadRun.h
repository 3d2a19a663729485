#pragma once

#include <functional>

// Runs long work on a worker thread while the calling (GUI) thread keeps
// painting and handling timers and queued calls, but no user input, so that
// nothing else can be started meanwhile. The work gets a reporter that it may
// call from its own thread with the share done (0 to 1); each report reaches
// show on the calling thread, in order. Returns when the work has ended; an
// exception thrown by the work is rethrown here.
void RunOnWorkerThread(const std::function<void(const std::function<void(double)>& report)>& work,
                       const std::function<void(double)>& show);
