#pragma once

#include "ModelApplicationRuns.h"
#include "PerfusionPCAParameters.h"

#include <string>

// The perfusion PCA runs of the main window: the settings checked, then scan,
// load, component setting, training or application, and the message that
// reports the outcome. The component count is kept when given, else the
// variance threshold in percent sets it.
namespace GlioblastomaRuns
{
// Why the count or the variance cannot be used (a count below 1, a variance
// not above 0 and at most 100), or empty.
std::string PerfusionPCASettingsProblem(const PerfusionPCAParameters& parameters);

// Neither setting given: the parameter files are written, no component image.
void RunPerfusionPCATraining(ApplicationMessages& messages, const PerfusionPCAParameters& parameters);

void RunPerfusionPCAApplication(ApplicationMessages& messages, const PerfusionPCAParameters& parameters);
} // namespace GlioblastomaRuns
