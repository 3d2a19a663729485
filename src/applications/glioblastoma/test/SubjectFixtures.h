#pragma once

#include "ImageModality.h"

#include <map>
#include <string>
#include <vector>

// Tiny synthetic subjects of the subject-based predictors (survival, molecular
// subtype): a 12 × 12 × 12 label map with a tumour core (enhancing around a
// non-enhancing centre), edema around it, ventricles (label 7) in a corner and
// brain (label 3) elsewhere; eleven intensity images whose values encode the
// position, the label, the image and the subject; an atlas label image on the
// same grid (atlas labels 1 and 21, two region groups, split at x = 6) and the
// clinical file "features.csv" holding "age,label".
namespace glioblastoma_testing
{
using SubjectMap = std::map<TEVRA::ImageModalityType, std::string>;

// Writes subject number `subject` (0, 1, ...) into folder/id and returns its
// map. The core grows with the subject number.
SubjectMap WriteSyntheticSubject(const std::string& folder, const std::string& id, int subject, double age,
                                 double label);

// The lines of a text and the comma-separated fields of a line.
std::vector<std::string> Lines(const std::string& text);
std::vector<std::string> Fields(const std::string& line);

// A 12 × 12 × 12 region template with regions 1 .. 9 in slabs along x.
void WriteRegionTemplate(const std::string& path);
} // namespace glioblastoma_testing
