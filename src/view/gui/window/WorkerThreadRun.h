#pragma once

#include <functional>

// Runs long work on a worker thread while the calling (GUI) thread keeps
// painting and handling timers and queued calls, but no user input: the
// window system's clicks, keys, wheel turns, drops and window closes that
// arrive meanwhile are dropped (not kept for later, when they would close or
// change what the work has read), and each press, key or drop calls refused
// on the calling thread, so that the user can be told to wait. The work gets
// a reporter that it may call from its own thread with the share done (0 to
// 1); each report reaches show on the calling thread, in order. Returns when
// the work has ended; an exception thrown by the work is rethrown here.
void RunOnWorkerThread(const std::function<void(const std::function<void(double)>& report)>& work,
                       const std::function<void(double)>& show, const std::function<void()>& refused = {});

// Whether a RunOnWorkerThread call is working now (on the GUI thread).
bool WorkerRunInProgress();
