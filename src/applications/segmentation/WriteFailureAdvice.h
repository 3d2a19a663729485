#pragma once

#include <string>

namespace GeodesicTrainingSegmentation
{
// What a user does when a run's file could not be written into the folder:
// one sentence, beginning with a blank, for the end of the run's message.
std::string WriteFailureAdvice(const std::string& folder);
} // namespace GeodesicTrainingSegmentation
