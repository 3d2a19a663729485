#include "WriteFailureAdvice.h"

namespace GeodesicTrainingSegmentation
{
std::string WriteFailureAdvice(const std::string& folder)
{
  return " Free space on the disk of '" + folder +
         "' (or make that folder writable) and run Geodesic Training Segmentation again.";
}
} // namespace GeodesicTrainingSegmentation
