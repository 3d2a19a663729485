/*
 * Turns a write error into advice: "disk full" and "disk full." both become "disk full. Free space
 * on the disk of ...".
 */
#include "WriteFailureAdvice.h"

namespace GeodesicTrainingSegmentation
{
std::string WithWriteFailureAdvice(const std::string& message, const std::string& folder)
{
  const bool ended = !message.empty() && message.back() == '.';
  return message + (ended ? "" : ".") + " Free space on the disk of '" + folder +
         "' (or make that folder writable) and run Geodesic Training Segmentation again.";
}
} // namespace GeodesicTrainingSegmentation
