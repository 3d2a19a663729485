#pragma once

#include "ModelRunParameters.h"

// What the molecular subtype dialog asks for: apply a stored model or train one, and the folders.
using MolecularSubtypeParameters = GlioblastomaRuns::PredictorParameters;
