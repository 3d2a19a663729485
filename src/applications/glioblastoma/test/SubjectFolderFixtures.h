#pragma once

// Subject folders for the scanner and application-run tests: empty files
// whose names carry the modality tokens the scanners look for.
#include "ScratchHome.h"

#include <string>

#include <sys/stat.h>

namespace glioblastoma_testing
{
// A subject folder with every file the survival, EGFRvIII and subtype scan requires.
inline void WriteCompleteSubjectFolder(const std::string& input, const std::string& name)
{
  const std::string subject = input + "/" + name;
  ::mkdir(subject.c_str(), 0700);
  for (const char* folder : { "/SEGMENTATION", "/CONVENTIONAL", "/PERFUSION", "/DTI" })
    ::mkdir((subject + folder).c_str(), 0700);
  tevra_testing::WriteTextFile(subject + "/SEGMENTATION/tumor.nii.gz", "");
  for (const char* file : { "s_t1.nii.gz", "s_t1ce.nii.gz", "s_t2.nii", "s_flair.img" })
    tevra_testing::WriteTextFile(subject + "/CONVENTIONAL/" + file, "");
  for (const char* file : { "s_rcbv.nii.gz", "s_psr.nii.gz", "s_ph.nii.gz" })
    tevra_testing::WriteTextFile(subject + "/PERFUSION/" + file, "");
  for (const char* file : { "s_ax.nii.gz", "s_fa.nii.gz", "s_rad.nii.gz", "s_tr.nii.gz" })
    tevra_testing::WriteTextFile(subject + "/DTI/" + file, "");
  tevra_testing::WriteTextFile(subject + "/features.csv", "");
}

// A subject folder for the recurrence scan: label, perfusion series, the four
// conventional images, the four DTI maps and, when asked, both drawings.
inline void WriteRecurrenceSubjectFolder(const std::string& input, const std::string& name, bool drawings)
{
  const std::string subject = input + "/" + name;
  ::mkdir(subject.c_str(), 0700);
  for (const char* folder : { "/SEGMENTATION", "/CONVENTIONAL", "/PERFUSION", "/DTI", "/DRAWING" })
    ::mkdir((subject + folder).c_str(), 0700);
  tevra_testing::WriteTextFile(subject + "/SEGMENTATION/s_label.nii.gz", "");
  tevra_testing::WriteTextFile(subject + "/PERFUSION/s_perf.nii.gz", "");
  for (const char* file : { "s_t1.nii.gz", "s_t1ce.nii.gz", "s_t2.nii", "s_flair.img" })
    tevra_testing::WriteTextFile(subject + "/CONVENTIONAL/" + file, "");
  for (const char* file : { "s_ax.nii.gz", "s_fa.nii.gz", "s_rad.nii.gz", "s_tr.nii.gz" })
    tevra_testing::WriteTextFile(subject + "/DTI/" + file, "");
  if (drawings)
  {
    tevra_testing::WriteTextFile(subject + "/DRAWING/s_near.nii.gz", "");
    tevra_testing::WriteTextFile(subject + "/DRAWING/s_far.nii.gz", "");
  }
}

// A subject folder with every image the pseudo-progression scan requires (the
// recurrence subject plus the rCBV, PSR and PH maps; no features.csv).
inline void WritePseudoProgressionSubjectFolder(const std::string& input, const std::string& name)
{
  WriteRecurrenceSubjectFolder(input, name, false);
  for (const char* file : { "s_rcbv.nii.gz", "s_psr.nii.gz", "s_ph.nii.gz" })
    tevra_testing::WriteTextFile(input + "/" + name + "/PERFUSION/" + file, "");
}
} // namespace glioblastoma_testing
