/*
 * Guesses an image's modality by looking for tokens in its lower-cased base name, one group after
 * another. A new token has to be weighed against the groups above it, which win over it, and those
 * below it, which it can hide.
 */
#include "ImageModality.h"

#include "Paths.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace
{
// This is a plain substring search without word limits, and it respects letter case, so the text
// must already be in lower case.
bool ContainsAny(const std::string& text, std::initializer_list<const char*> tokens)
{
  return std::any_of(tokens.begin(), tokens.end(),
                     [&text](const char* token) { return text.find(token) != std::string::npos; });
}
} // namespace

TEVRA::ImageModalityType modalityFromFileName(const std::string& fileName, bool check)
{
  // A missing file throws here when check is set, before a token is tested.
  std::string base = orvel::getFilenameBase(fileName, check);
  std::transform(base.begin(), base.end(), base.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  // The groups are tested in this order; the first one with a matching token
  // decides (contrast-enhanced T1 before plain T1, DTI before its maps).
  if (ContainsAny(base, { "_t1ce", "_t1-gad", "_t1-ce", "_t1-gd", "_t1gd", "t1gd_", "t1ce", "t1-gad", "t1-ce", "t1-gd",
                          "t1ce.nii.gz", "t1gd.nii.gz" }))
    return TEVRA::T1Gd;
  if (ContainsAny(base, { "_t1", "t1_", "t1.nii.gz" }))
    return TEVRA::T1;
  // A T2 token together with "flair" means FLAIR: "sub_t2_flair" returns FLAIR, "sub_t2" returns
  // T2.
  if (ContainsAny(base, { "_t2", "t2_", "t2.nii.gz" }))
    return base.find("flair") != std::string::npos ? TEVRA::FLAIR : TEVRA::T2;
  if (ContainsAny(base, { "_flair", "flair_", ".flair.", "flair.nii.gz", "fl.nii.gz" }))
    return TEVRA::FLAIR;
  // Since this comes before the map groups, "sub_dti_fa" returns DTI, while "sub_fa" goes on to
  // DTI_FA.
  if (ContainsAny(base, { "_dti", "dti_", "_b0", "b0_" }))
    return TEVRA::DTI;
  if (ContainsAny(base, { "_rad", "rad_", "radial_", "_radial", "radial.nii.gz", "rad.nii.gz" }))
    return TEVRA::DTI_RAD;
  if (ContainsAny(base, { "_ax", "ax_", "axial_", "_axial", "axial.nii.gz", "ax.nii.gz" }))
    return TEVRA::DTI_AX;
  if (ContainsAny(base, { "_fa", "fa_", "fractional_", "_fractional", "fractional.nii.gz", "fa.nii.gz" }))
    return TEVRA::DTI_FA;
  if (ContainsAny(base, { "_tr", "tr_", "trace_", "_trace", "trace.nii.gz", "tr.nii.gz" }))
    return TEVRA::DTI_TR;
  if (ContainsAny(base, { "_rcbv", "rcbv_", "_rcbv_", "rcbv" }))
    return TEVRA::RCBV;
  if (ContainsAny(base, { "_psr", "psr_", "_psr_", "psr" }))
    return TEVRA::pSR;
  // The bare "ph" matches inside any word, so the groups below are reached only by names without
  // these two letters in a row.
  if (ContainsAny(base, { "_ph", "ph_", "_ph_", "ph" }))
    return TEVRA::PH;
  if (ContainsAny(base, { "perf", "dsc" }))
    return TEVRA::PERFUSION;
  if (ContainsAny(base, { "label-map", "label", "segmentation" }))
    return TEVRA::SEG;
  if (ContainsAny(base, { "ct2pet", "_ct." }))
    return TEVRA::CT;
  if (ContainsAny(base, { "_pet", "pet_", "_pet_" }))
    return TEVRA::PET;
  return TEVRA::DEF;
}
