#pragma once

#include <string>

// The modality of an image: which kind of scan or derived map it is. Values are
// stored and compared as numbers (in the predictors' subject maps), so their
// order never changes.
namespace TEVRA
{
enum ImageModalityType : int
{
  DEF = 0, // no modality known
  T1,
  T1Gd,
  T2,
  FLAIR,
  DTI_AX,
  DTI_FA,
  DTI_RAD,
  DTI_TR,
  PERFUSION,
  DTI,
  REC,
  PP,
  CT,
  PET,
  pSR,
  PH,
  RCBV,
  SEG,
  ATLAS,
  PARAMS,
  SUDOID,
  NEAR,
  FAR,
  FFDM,
  FEAT
};
} // namespace TEVRA

// The text of each modality, indexed by its value; each entry is zero-padded
// to 15 characters.
inline constexpr int ImageModalityCount = 26;
inline constexpr char ImageModalityNames[ImageModalityCount][15] = {
  "DEF", "T1",  "T1Gd", "T2", "FLAIR", "DTI_AX", "DTI_FA", "DTI_RAD", "DTI_TR", "PERFUSION", "DTI", "REC",  "PP",
  "CT",  "PET", "pSR",  "PH", "RCBV",  "SEG",    "ATLAS",  "PARAMS",  "SUDOID", "NEAR",      "FAR", "FFDM", "FEAT"
};

// Guesses the modality from tokens in the file's base name (folder and
// extension removed, ".nii.gz" counting as one extension), compared without
// regard to letter case; DEF when no token is found. With check set, a path
// that is neither a readable file nor a folder throws orvel::ToolkitError
// ("[getFilenameBase()] Supplied file name'...'wasn't found.").
TEVRA::ImageModalityType modalityFromFileName(const std::string& fileName, bool check);
