/*
 * Chooses an exception's wording by its runtime type, with what() as the fallback.
 */
#include "FailureReason.h"

#include "ImageToolkitReason.h"
#include "OpenCVReason.h"

#include <itkMacro.h>
#include <opencv2/core.hpp>

std::string FailureReason(const std::exception& error)
{
  // A pointer cast yields null on a mismatch instead of throwing, so control falls through.
  if (const auto* toolkit = dynamic_cast<const itk::ExceptionObject*>(&error))
  {
    return ImageToolkitReason(*toolkit);
  }
  if (const auto* library = dynamic_cast<const cv::Exception*>(&error))
  {
    return OpenCVReason(*library);
  }
  return error.what();
}
