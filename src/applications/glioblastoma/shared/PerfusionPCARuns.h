#pragma once

#include "ModelApplicationRuns.h"

#include <string>

// The perfusion PCA runs of the main window: scan, load, component setting,
// training or application, and the message that reports the outcome. The
// component count comes from nPCAImages when given (text that is no whole
// number counts as 0), else from the variance threshold in percent.
namespace GlioblastomaRuns
{
void RunPerfusionPCATraining(ApplicationMessages& messages, const std::string& inputFolder,
                             const std::string& outputFolder, const std::string& nPCAImages,
                             const std::string& variance);

void RunPerfusionPCAApplication(ApplicationMessages& messages, const std::string& inputFolder,
                                const std::string& outputFolder, const std::string& modelFolder,
                                const std::string& nPCAImages, const std::string& variance);
} // namespace GlioblastomaRuns
