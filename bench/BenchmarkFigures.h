#pragma once

// Small figures the peer-comparing benchmarks share: the median of timed
// passes, this process's peak memory, the machine's load, and raw float32
// files the peer writes.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace tevra_bench
{
inline double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Peak resident memory of this process so far, in MiB.
inline double PeakMegabytes()
{
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The machine's load average over the last minute to a tenth (-1 when
// unknown), printed beside the figures taken under it.
inline double LoadAverage()
{
  double load[1] = { -1.0 };
  return ::getloadavg(load, 1) == 1 ? std::round(load[0] * 10.0) / 10.0 : -1.0;
}

// Every float32 of a raw file, in the machine's byte order.
inline std::vector<float> ReadRawFloats(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto bytes = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
  in.seekg(0);
  std::vector<float> values(bytes / sizeof(float));
  in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
  return values;
}
} // namespace tevra_bench
