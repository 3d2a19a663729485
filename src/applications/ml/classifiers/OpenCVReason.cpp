#include "OpenCVReason.h"

#include <cctype>

std::string OpenCVReason(const cv::Exception& error)
{
  std::string reason;
  for (const char c : error.err)
  {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (blank && (reason.empty() || reason.back() == ' '))
    {
      continue;
    }
    reason += blank ? ' ' : c;
  }
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.'))
  {
    reason.pop_back();
  }
  if (error.code == cv::Error::StsAssert)
  {
    return "a check of the machine-learning library failed (" + reason + ")";
  }
  return reason.empty() ? "the machine-learning library stopped without a reason" : reason;
}
