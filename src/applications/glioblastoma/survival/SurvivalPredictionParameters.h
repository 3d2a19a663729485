#pragma once

#include "ModelRunParameters.h"

// What the survival dialog asks for: apply a stored model or train one, and the folders.
using SurvivalPredictionParameters = GlioblastomaRuns::PredictorParameters;
