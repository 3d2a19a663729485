/*
 * Turns an OpenCV exception into one line, without trailing full stops so that it fits into a
 * sentence or parentheses.
 */
#include "OpenCVReason.h"

#include "Text.h"

std::string OpenCVReason(const cv::Exception& error)
{
  std::string reason = orvel::onOneLine(error.err);
  while (!reason.empty() && reason.back() == '.')
  {
    reason.pop_back();
  }
  if (error.code == cv::Error::StsAssert)
  {
    return "a check of the machine-learning library failed (" + reason + ")";
  }
  return reason.empty() ? "the machine-learning library stopped without a reason" : reason;
}
