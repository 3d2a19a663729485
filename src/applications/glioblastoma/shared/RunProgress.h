#pragma once

#include <cstddef>
#include <functional>

// How far a predictor's or estimator's run is: the share of its work done
// (0 to 1, never decreasing), told on the thread that runs the work, after
// every subject of each pass over the subjects and after each closing stage.
// Empty: nobody listens.
using RunProgress = std::function<void(double share)>;

// Tells progress, when set, that done of total items of the part of the run
// that spans the shares from .. to are finished (total 0: the part is).
inline void ReportRunPart(const RunProgress& progress, double from, double to, std::size_t done, std::size_t total)
{
  if (progress)
  {
    progress(from + (to - from) * (total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total)));
  }
}
