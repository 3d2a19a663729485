#pragma once

#include "ImageModality.h"

#include <map>
#include <string>
#include <vector>

// Scanners that turn a folder of subject folders into per-subject file maps
// for the folder-based glioblastoma applications. They look only at folder
// listings and names (no image is opened) and skip a subject that lacks a
// required file without a message; the caller reports an empty list.
namespace GlioblastomaSubjects
{
using SubjectMap = std::map<TEVRA::ImageModalityType, std::string>;

// The image extensions the subject scanners accept (case-sensitive).
bool isSupportedImageExtension(const std::string& extension);

// Subjects with SEGMENTATION, CONVENTIONAL, PERFUSION and DTI images and a
// "features.csv", in ascending byte order of their folder names. Every map
// holds T1, T1Gd, T2, FLAIR, the four DTI maps, pSR, PH, RCBV, SEG, ATLAS and
// PARAMS (possibly empty), SUDOID (the folder name) and FEAT. The input
// folder must exist (the listing throws otherwise).
std::vector<SubjectMap> LoadQualifiedSubjectsForSurvival(const std::string& directoryname);

// Subjects whose folder holds a perfusion series and a label image (judged by
// the modality token of the entry's name): PERFUSION, SEG and SUDOID.
std::vector<SubjectMap> LoadQualifiedSubjectsForPCA(const std::string& directoryname);
} // namespace GlioblastomaSubjects
