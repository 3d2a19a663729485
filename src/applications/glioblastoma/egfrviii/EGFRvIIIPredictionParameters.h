#pragma once

#include "ModelRunParameters.h"

// What the EGFRvIII dialog asks for: the stored model and the folders (training is not offered).
using EGFRvIIIPredictionParameters = GlioblastomaRuns::PredictorParameters;
