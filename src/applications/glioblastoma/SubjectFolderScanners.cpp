/*
 * Turns a folder of subjects into a list of maps from image kind to file path, one loader per
 * application. Each direct sub-folder counts as one subject, and its name becomes the subject's
 * id. A loader starts with empty path strings, fills them from the files it finds, and skips the
 * subject without a message if a required one is still empty. An empty string thus means "not
 * found" throughout, and where an optional file is missing its key is still present with an empty
 * path. Images are recognised by name and extension only; none is opened here.
 */
#include "SubjectFolderScanners.h"

#include "FileSystem.h"
#include "Paths.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <utility>

namespace GlioblastomaSubjects
{
namespace
{
// Sorting makes the subject order independent of how the file system lists the folders. Byte order
// puts "S10" before "S2", and capitals before small letters.
std::vector<std::string> sortedSubfolders(const std::string& folder)
{
  std::vector<std::string> names = orvel::subdirectoriesInDirectory(folder, false, false);
  std::sort(names.begin(), names.end()); // byte order
  return names;
}

std::string lowerCase(std::string text)
{
  // The lambda takes an unsigned char because tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Fills the targets of one sub-folder: per entry the first rule whose
// modality matches (and whose extension is an image one) takes its path; a
// later entry of the same kind replaces an earlier one.
void scanByModality(const std::string& folder,
                    const std::vector<std::pair<TEVRA::ImageModalityType, std::string*>>& rules)
{
  // A missing sub-folder is no error: the targets stay empty, and the caller decides whether the
  // subject can do without them.
  if (!orvel::directoryExists(folder))
    return;
  for (const std::string& entry : orvel::filesInDirectory(folder, false))
  {
    const std::string path = folder + "/" + entry;
    if (!isSupportedImageExtension(orvel::getFilenameExtension(path, false)))
      continue;
    // Only the entry name is judged, not the whole path, so the names of the folders above cannot
    // affect the modality.
    const TEVRA::ImageModalityType modality = modalityFromFileName(entry, false);
    for (const auto& rule : rules)
    {
      if (rule.first == modality)
      {
        *rule.second = path;
        // One file fills at most one target, even if two rules name the same modality.
        break;
      }
    }
  }
}

// Tries to open the file, so one that exists but may not be read counts as absent.
bool readable(const std::string& path)
{
  std::ifstream file(path);
  return file.good();
}
} // namespace

// The comparison is exact: the leading dot is needed, ".NII" is refused, and so is a bare ".gz". A
// compressed image passes only if the caller supplies the double extension ".nii.gz" as a whole.
bool isSupportedImageExtension(const std::string& extension)
{
  return extension == ".img" || extension == ".nii" || extension == ".nii.gz";
}

// The strictest of the loaders about features: a subject needs its label, eleven images and a
// features.csv that can be opened.
std::vector<SubjectMap> LoadQualifiedSubjectsForSurvival(const std::string& directoryname)
{
  std::vector<SubjectMap> subjects;
  for (const std::string& name : sortedSubfolders(directoryname))
  {
    const std::string subject = directoryname + "/" + name;
    // Declared inside the loop so that each subject starts with empty paths; otherwise a file of
    // the previous subject could fill a gap in this one.
    std::string label, atlas, parameters, t1, t1ce, t2, flair, rcbv, psr, ph, ax, fa, rad, tr, features;

    const std::string segmentation = subject + "/SEGMENTATION";
    if (orvel::directoryExists(segmentation))
    {
      const std::vector<std::string> entries = orvel::filesInDirectory(segmentation, false);
      // A lone file is taken as the label whatever its name or extension. With two or more
      // entries, the names have to tell them apart.
      if (entries.size() == 1)
        label = segmentation + "/" + entries.front();
      else
      {
        for (const std::string& entry : entries)
        {
          const std::string path = segmentation + "/" + entry;
          const std::string extension = orvel::getFilenameExtension(path, false);
          // Lower case makes the name tests below ignore case; the stored path keeps its spelling.
          // The text searched is the full path, folders included.
          const std::string lower = lowerCase(path);
          const bool image = isSupportedImageExtension(extension);
          // The atlas test has to come first. The path already contains the folder name
          // "SEGMENTATION", so the label branch below matches any image that gets that far, an
          // atlas too if the order were reversed.
          if (image && (lower.find("atlas") != std::string::npos || lower.find("tolve_label") != std::string::npos))
            atlas = path;
          else if (image && lower.find("segmentation") != std::string::npos)
            label = path;
          else if (extension == ".txt" && lower.find("parameter") != std::string::npos)
            parameters = path;
        }
      }
    }
    scanByModality(subject + "/CONVENTIONAL",
                   { { TEVRA::T1Gd, &t1ce }, { TEVRA::T1, &t1 }, { TEVRA::T2, &t2 }, { TEVRA::FLAIR, &flair } });
    scanByModality(subject + "/PERFUSION", { { TEVRA::RCBV, &rcbv }, { TEVRA::pSR, &psr }, { TEVRA::PH, &ph } });
    scanByModality(
      subject + "/DTI",
      { { TEVRA::DTI_AX, &ax }, { TEVRA::DTI_FA, &fa }, { TEVRA::DTI_RAD, &rad }, { TEVRA::DTI_TR, &tr } });
    if (readable(subject + "/features.csv"))
      features = subject + "/features.csv";

    // Pointers let one test cover all thirteen strings without copying them. The atlas and the
    // parameter file are not in the list, so a subject qualifies without them.
    const std::vector<const std::string*> required = { &label, &t1,  &t2, &t1ce, &flair, &rcbv,    &ax,
                                                       &fa,    &rad, &tr, &psr,  &ph,    &features };
    if (std::any_of(required.begin(), required.end(), [](const std::string* text) { return text->empty(); }))
      continue;
    // ATLAS and PARAMS may hold empty strings here, so a reader must test the text and not just
    // the presence of the key.
    subjects.push_back({ { TEVRA::T1, t1 },
                         { TEVRA::T1Gd, t1ce },
                         { TEVRA::T2, t2 },
                         { TEVRA::FLAIR, flair },
                         { TEVRA::DTI_AX, ax },
                         { TEVRA::DTI_FA, fa },
                         { TEVRA::DTI_RAD, rad },
                         { TEVRA::DTI_TR, tr },
                         { TEVRA::pSR, psr },
                         { TEVRA::PH, ph },
                         { TEVRA::RCBV, rcbv },
                         { TEVRA::SEG, label },
                         { TEVRA::ATLAS, atlas },
                         { TEVRA::PARAMS, parameters },
                         { TEVRA::SUDOID, name },
                         { TEVRA::FEAT, features } });
  }
  return subjects;
}

// What a subject needs depends on the call: each of the three data switches adds its images to the
// requirements, and training adds the two drawings. The distance switch has no effect on the
// choice.
std::vector<SubjectMap> LoadQualifiedSubjectsForRecurrence(TEVRA::MachineLearningApplicationSubtype type,
                                                           const std::string& directoryname, bool useT1Data,
                                                           bool useDTIData, bool usePerfData, bool /*useDistData*/)
{
  std::vector<SubjectMap> subjects;
  for (const std::string& name : sortedSubfolders(directoryname))
  {
    const std::string subject = directoryname + "/" + name;
    std::string nearDrawing, farDrawing, label, perfusion, t1, t1ce, t2, flair, ax, fa, rad, tr;

    const std::string drawing = subject + "/DRAWING";
    if (orvel::directoryExists(drawing))
    {
      for (const std::string& entry : orvel::filesInDirectory(drawing, false))
      {
        // Drawings are told apart by words in the file name and not by modality, so they do not go
        // through scanByModality. As there, a later match replaces an earlier one.
        const std::string path = drawing + "/" + entry;
        if (!isSupportedImageExtension(orvel::getFilenameExtension(path, false)))
          continue;
        // The tokens are case-sensitive, and one file may be both drawings.
        if (entry.find("near") != std::string::npos || entry.find("Infiltrated") != std::string::npos)
          nearDrawing = path;
        if (entry.find("far") != std::string::npos || entry.find("Pure") != std::string::npos)
          farDrawing = path;
      }
    }
    scanByModality(subject + "/SEGMENTATION", { { TEVRA::SEG, &label } });
    // Runs whatever the perfusion switch says, so the map can hold a perfusion path that was not
    // asked for. The switch only decides whether a missing one rules the subject out.
    scanByModality(subject + "/PERFUSION", { { TEVRA::PERFUSION, &perfusion } });
    // With a switch off its folder is not read, and the paths stay empty in the map even when the
    // images exist.
    if (useT1Data)
      scanByModality(subject + "/CONVENTIONAL",
                     { { TEVRA::T1Gd, &t1ce }, { TEVRA::T1, &t1 }, { TEVRA::T2, &t2 }, { TEVRA::FLAIR, &flair } });
    if (useDTIData)
      scanByModality(
        subject + "/DTI",
        { { TEVRA::DTI_AX, &ax }, { TEVRA::DTI_FA, &fa }, { TEVRA::DTI_RAD, &rad }, { TEVRA::DTI_TR, &tr } });

    const bool training = type == TEVRA::TRAINING;
    // Example: with only useT1Data set and a type other than TRAINING, the four conventional
    // images are enough. In training the same subject is skipped unless it also has both drawings.
    if ((useT1Data && (t1.empty() || t2.empty() || t1ce.empty() || flair.empty())) ||
        (usePerfData && perfusion.empty()) || (useDTIData && (ax.empty() || fa.empty() || rad.empty() || tr.empty())) ||
        (training && (nearDrawing.empty() || farDrawing.empty())))
      continue;
    SubjectMap map{
      { TEVRA::T1, t1 },     { TEVRA::T2, t2 },       { TEVRA::T1Gd, t1ce },          { TEVRA::FLAIR, flair },
      { TEVRA::DTI_AX, ax }, { TEVRA::DTI_FA, fa },   { TEVRA::DTI_RAD, rad },        { TEVRA::DTI_TR, tr },
      { TEVRA::SEG, label }, { TEVRA::SUDOID, name }, { TEVRA::PERFUSION, perfusion }
    };
    // The NEAR and FAR keys exist only in training maps; in others they are absent, not empty.
    if (training)
    {
      map[TEVRA::NEAR] = nearDrawing;
      map[TEVRA::FAR] = farDrawing;
    }
    // Moving avoids a copy of the paths; the map is not used again in this pass.
    subjects.push_back(std::move(map));
  }
  return subjects;
}

// Looks in the same kind of sub-folders as the recurrence loader, but needs the three perfusion
// measures as well as the perfusion series itself, and makes no difference between training and
// estimation.
std::vector<SubjectMap> LoadQualifiedSubjectsForPseudoProgression(const std::string& directoryname,
                                                                  bool useConventionalData, bool useDTIData)
{
  std::vector<SubjectMap> subjects;
  for (const std::string& name : sortedSubfolders(directoryname))
  {
    const std::string subject = directoryname + "/" + name;
    std::string label, rcbv, psr, ph, perfusion, t1, t1ce, t2, flair, ax, fa, rad, tr, features;
    scanByModality(subject + "/SEGMENTATION", { { TEVRA::SEG, &label } });
    // All four kinds share one folder. The modality read from its name sends each file to a single
    // target.
    scanByModality(
      subject + "/PERFUSION",
      { { TEVRA::RCBV, &rcbv }, { TEVRA::pSR, &psr }, { TEVRA::PH, &ph }, { TEVRA::PERFUSION, &perfusion } });
    if (useConventionalData)
      scanByModality(subject + "/CONVENTIONAL",
                     { { TEVRA::T1Gd, &t1ce }, { TEVRA::T1, &t1 }, { TEVRA::T2, &t2 }, { TEVRA::FLAIR, &flair } });
    if (useDTIData)
      scanByModality(
        subject + "/DTI",
        { { TEVRA::DTI_AX, &ax }, { TEVRA::DTI_FA, &fa }, { TEVRA::DTI_RAD, &rad }, { TEVRA::DTI_TR, &tr } });
    // Optional here, in contrast to the survival loader: the path is stored under FEAT but is not
    // among the required ones.
    if (orvel::fileExists(subject + "/features.csv"))
      features = subject + "/features.csv";

    const std::vector<const std::string*> required = { &label, &t1,  &t2, &t1ce, &flair, &rcbv,     &ax,
                                                       &fa,    &rad, &tr, &psr,  &ph,    &perfusion };
    if (std::any_of(required.begin(), required.end(), [](const std::string* text) { return text->empty(); }))
      continue;
    subjects.push_back({ { TEVRA::T1, t1 },
                         { TEVRA::T2, t2 },
                         { TEVRA::T1Gd, t1ce },
                         { TEVRA::FLAIR, flair },
                         { TEVRA::DTI_AX, ax },
                         { TEVRA::DTI_FA, fa },
                         { TEVRA::DTI_RAD, rad },
                         { TEVRA::DTI_TR, tr },
                         { TEVRA::PH, ph },
                         { TEVRA::pSR, psr },
                         { TEVRA::RCBV, rcbv },
                         { TEVRA::PERFUSION, perfusion },
                         { TEVRA::FEAT, features },
                         { TEVRA::SEG, label },
                         { TEVRA::SUDOID, name } });
    // Reached only by subjects that passed the test, so the console shows which ones were
    // accepted.
    std::cout << name << "\n";
  }
  return subjects;
}

// Expects a flat layout: the images lie directly in the subject's folder, not in sub-folders such
// as PERFUSION, so the entries are examined here without scanByModality.
std::vector<SubjectMap> LoadQualifiedSubjectsForPCA(const std::string& directoryname)
{
  std::vector<SubjectMap> subjects;
  for (const std::string& name : sortedSubfolders(directoryname))
  {
    const std::string subject = directoryname + "/" + name;
    std::string label, perfusion;
    for (const std::string& entry : orvel::filesInDirectory(subject, false))
    {
      const std::string path = subject + "/" + entry;
      if (!isSupportedImageExtension(orvel::getFilenameExtension(path, false)))
        continue;
      // Images of other kinds are ignored. If two files have the same kind, the one listed last is
      // used.
      const TEVRA::ImageModalityType modality = modalityFromFileName(entry, false);
      if (modality == TEVRA::SEG)
        label = path;
      else if (modality == TEVRA::PERFUSION)
        perfusion = path;
    }
    // Both files are needed; the map then has just these two paths and the subject's name.
    if (!label.empty() && !perfusion.empty())
      subjects.push_back({ { TEVRA::PERFUSION, perfusion }, { TEVRA::SEG, label }, { TEVRA::SUDOID, name } });
  }
  return subjects;
}
} // namespace GlioblastomaSubjects
