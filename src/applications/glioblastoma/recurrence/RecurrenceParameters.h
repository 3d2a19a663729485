#pragma once

#include "ModelRunParameters.h"

// What the infiltration (recurrence) dialog asks for: the loaded subject, a batch of subjects or a training, the
// folders and the feature groups.
using RecurrenceParameters = GlioblastomaRuns::EstimatorParameters;
