#pragma once

#include "ModelRunParameters.h"

// What the pseudo-progression dialog asks for: a batch of subjects or a training, the folders and the feature groups.
using PseudoProgressionParameters = GlioblastomaRuns::EstimatorParameters;
