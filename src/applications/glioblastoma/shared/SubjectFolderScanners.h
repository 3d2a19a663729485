#pragma once

#include "ImageModality.h"
#include "MachineLearningApplicationSubtype.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Scanners that turn a folder of subject folders into per-subject file maps
// for the folder-based glioblastoma applications. They look only at folder
// listings and names (no image is opened). A subject that lacks a required
// file is left out; when the caller passes a list, each one left out is added
// to it with the files it lacks, so that the caller can name it.
namespace GlioblastomaSubjects
{
using SubjectMap = std::map<TEVRA::ImageModalityType, std::string>;

// Subject folder names (in scan order) with why each was left out, e.g.
// "no T1 or FLAIR image in CONVENTIONAL; no features.csv".
using LeftOutSubjects = std::vector<std::pair<std::string, std::string>>;

// One line per subject left out: "<name>: <reason>"; empty for none.
std::string LeftOutText(const LeftOutSubjects& leftOut);

// The image extensions the subject scanners accept (case-sensitive).
bool isSupportedImageExtension(const std::string& extension);

// Subjects with SEGMENTATION, CONVENTIONAL, PERFUSION and DTI images and a
// "features.csv", in ascending byte order of their folder names. Every map
// holds T1, T1Gd, T2, FLAIR, the four DTI maps, pSR, PH, RCBV, SEG, ATLAS and
// PARAMS (possibly empty), SUDOID (the folder name) and FEAT. The input
// folder must exist (the listing throws otherwise).
std::vector<SubjectMap> LoadQualifiedSubjectsForSurvival(const std::string& directoryname,
                                                         LeftOutSubjects* leftOut = nullptr);

// Subjects for the recurrence estimator. PERFUSION and SEG are read always,
// T1, T1Gd, T2 and FLAIR from CONVENTIONAL with useT1Data, the four DTI maps
// with useDTIData, and NEAR and FAR from DRAWING (a name containing "near" or
// "Infiltrated", "far" or "Pure"). A subject qualifies with the conventional
// images when useT1Data, PERFUSION when usePerfData, the DTI maps when
// useDTIData and both drawings for TRAINING; SEG is never required. Every map
// holds the eleven image keys (possibly empty) and SUDOID, and NEAR and FAR
// for TRAINING only. useDistData has no effect. The input folder must exist.
std::vector<SubjectMap> LoadQualifiedSubjectsForRecurrence(TEVRA::MachineLearningApplicationSubtype type,
                                                           const std::string& directoryname, bool useT1Data,
                                                           bool useDTIData, bool usePerfData, bool useDistData,
                                                           LeftOutSubjects* leftOut = nullptr);

// Subjects for the pseudo-progression estimator: SEG, the conventional, DTI
// and perfusion images (RCBV, pSR, PH, PERFUSION) are all required, whatever
// the switches (a folder not read leaves its keys empty, so the subject does
// not qualify); FEAT is the subject's "features.csv" when present, else empty.
// Each qualified subject's name is printed on the standard output. The input
// folder must exist.
std::vector<SubjectMap> LoadQualifiedSubjectsForPseudoProgression(const std::string& directoryname,
                                                                  bool useConventionalData, bool useDTIData,
                                                                  LeftOutSubjects* leftOut = nullptr);

// Subjects whose folder holds a perfusion series and a label image (judged by
// the modality token of the entry's name): PERFUSION, SEG and SUDOID.
std::vector<SubjectMap> LoadQualifiedSubjectsForPCA(const std::string& directoryname,
                                                    LeftOutSubjects* leftOut = nullptr);
} // namespace GlioblastomaSubjects
