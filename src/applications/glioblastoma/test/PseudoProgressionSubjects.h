#pragma once

#include "ImageModality.h"

#include <map>
#include <string>

// Small synthetic subjects of the pseudo-progression estimator: a 10 x 10 x 6 label image with a
// label-1 lesion (a ball of 41 voxels around a point that moves with the subject) inside a label-2
// rim, eleven scans and a 45-time-point perfusion series whose values encode the position, the
// scan, the subject and its class code (so the two classes of each model differ), and the class
// code file.
namespace glioblastoma_testing
{
using PseudoSubject = std::map<TEVRA::ImageModalityType, std::string>;

struct PseudoSubjectShape
{
  int timePoints = 45;
  bool emptyRegion = false;
};

// Creates the per-user folders that hold the daily log, which the estimator writes its errors to.
void PrepareDailyLog();

// Writes subject `number` with the class code into folder/id and returns its map (SUDOID = id).
PseudoSubject WritePseudoProgressionSubject(const std::string& folder, const std::string& id, int number,
                                            double classCode, const PseudoSubjectShape& shape = {});
} // namespace glioblastoma_testing
