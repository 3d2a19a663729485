#pragma once

#include <string>

namespace GeodesicTrainingSegmentation
{
// The message of a run's file that could not be written into the folder,
// ended as a sentence and followed by what the user does about that folder.
std::string WithWriteFailureAdvice(const std::string& message, const std::string& folder);
} // namespace GeodesicTrainingSegmentation
