#pragma once

#include "DiffusionMeasuresParameters.h"
#include "ToolProgram.h"

#include <functional>

// Computes the diffusion measures and writes the chosen maps into the output
// folder ("FractionalAnisotropy.nii.gz" ...). With registration, each map is
// first written as "unregistered_<name>.nii.gz", then registered rigidly onto
// the fixed image: by the registration program (every transform
// "affine_<name>.mat" before any resampling), or in-process when it is not
// installed; the registered trace map keeps the note that says it holds the
// trace. The progress callback gets the share done (0 to 1). Throws
// ApplicationFailure with the sentence for the user (the input file that is
// missing, the computation's reason, the registration stage that failed).
void RunDiffusionMeasures(const DiffusionMeasuresParameters& parameters, const launchers::ToolProgram& registration,
                          const std::function<void(double)>& progress = {});
