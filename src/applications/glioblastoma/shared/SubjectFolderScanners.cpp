/*
 * Each loader walks the sorted sub-folders of a study folder, fills local path strings from the
 * file names found there, notes the empty ones in a Lacks object, and turns a complete subject
 * into a map from image kind to path. An empty string means "not found" throughout, so a scan
 * never has to signal failure itself. StructuralImages carries the eight conventional and
 * diffusion paths that three of the loaders share, and Lacks gives both the decision to keep a
 * subject and the text that explains a refusal. The order inside a loader is therefore scan, note,
 * report, then build the map. Nothing is kept between subjects or calls.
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
// Sorting makes the order of the subjects, and so the row order of later tables, independent of
// the order in which the listing returns them. Byte order puts "S10" before "S2" and upper case
// before lower case.
std::vector<std::string> sortedSubfolders(const std::string& folder)
{
  std::vector<std::string> names = orvel::subdirectoriesInDirectory(folder, false, false);
  std::sort(names.begin(), names.end()); // byte order
  return names;
}

std::string lowerCase(std::string text)
{
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for bytes above 127.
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
  // A missing sub-folder leaves the targets as they are, so it shows up later as missing images in
  // the subject's report and does not stop the scan of the other subjects.
  if (!orvel::directoryExists(folder))
    return;
  for (const std::string& entry : orvel::filesInDirectory(folder, false))
  {
    const std::string path = folder + "/" + entry;
    if (!isSupportedImageExtension(orvel::getFilenameExtension(path, false)))
      continue;
    // The modality is judged from the entry alone, so words in the names of the folders above
    // cannot change the result.
    const TEVRA::ImageModalityType modality = modalityFromFileName(entry, false);
    for (const auto& rule : rules)
    {
      if (rule.first == modality)
      {
        *rule.second = path;
        // One file fills at most one target per scan. A file whose modality has no rule is passed
        // over without a message.
        break;
      }
    }
  }
}

// Tests by really opening the file, so one that exists but cannot be read counts as missing. The
// stream closes when it goes out of scope.
bool readable(const std::string& path)
{
  std::ifstream file(path);
  return file.good();
}

// What one subject lacks, grouped by the sub-folder where it belongs:
// "no T1 or FLAIR image in CONVENTIONAL; no features.csv".
class Lacks
{
public:
  // A required image of a sub-folder (empty path: not found).
  void Image(const std::string& path, const std::string& name, const std::string& folder)
  {
    if (!path.empty())
      return;
    // The search by folder gathers all missing images of one folder into one phrase, even if the
    // notes for it come in several calls. Groups keep the order in which their folders were first
    // noted, so the text follows the order of the calls in the loader. A map would sort them by
    // name.
    for (auto& group : m_images)
    {
      if (group.first == folder)
      {
        group.second.push_back(name);
        return;
      }
    }
    // First missing image of this folder: the group starts with this one name.
    m_images.push_back({ folder, { name } });
  }
  // A required file or item outside those groups.
  void Item(bool missing, const std::string& text)
  {
    if (missing)
      m_items.push_back(text);
  }
  // The loaders use this as the test for a qualified subject, so whatever is never noted here is
  // optional.
  bool None() const { return m_images.empty() && m_items.empty(); }
  std::string Text() const
  {
    std::vector<std::string> parts;
    for (const auto& [folder, names] : m_images)
    {
      std::string list;
      // Joins the names with commas and a final "or": one name stays "T1", two give "T1 or FLAIR",
      // three give "T1, T2 or FLAIR". At i = 0 nothing is put in front, and the last index gets "
      // or ".
      for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
      parts.push_back("no " + list + " image in " + folder);
    }
    // Items come after the image groups, whatever the order in which they were noted.
    parts.insert(parts.end(), m_items.begin(), m_items.end());
    std::string text;
    for (const std::string& part : parts)
      text += (text.empty() ? "" : "; ") + part;
    return text;
  }
  // Adds the subject to the caller's list when something is lacking.
  void Report(const std::string& subject, LeftOutSubjects* leftOut) const
  {
    // A null list means that the caller does not want the reasons; the subject is left out all the
    // same, since the loaders test None() themselves.
    if (leftOut != nullptr && !None())
      leftOut->push_back({ subject, Text() });
  }

private:
  std::vector<std::pair<std::string, std::vector<std::string>>> m_images;
  std::vector<std::string> m_items;
};

// The conventional images and diffusion maps every scanner reads the same way.
struct StructuralImages
{
  // Each path stays empty until a scan finds its image, and also when the scan for its folder is
  // never called.
  std::string t1, t1ce, t2, flair, ax, fa, rad, tr;

  void ScanConventional(const std::string& subject)
  {
    scanByModality(subject + "/CONVENTIONAL",
                   { { TEVRA::T1Gd, &t1ce }, { TEVRA::T1, &t1 }, { TEVRA::T2, &t2 }, { TEVRA::FLAIR, &flair } });
  }
  void ScanDiffusion(const std::string& subject)
  {
    scanByModality(
      subject + "/DTI",
      { { TEVRA::DTI_AX, &ax }, { TEVRA::DTI_FA, &fa }, { TEVRA::DTI_RAD, &rad }, { TEVRA::DTI_TR, &tr } });
  }
  void NoteConventional(Lacks& lacks) const
  {
    // The order of this list is the order of the names in the message. The first entry spells out
    // the pair type because the element type of a braced list cannot be deduced from entries that
    // are braces themselves. Pointers avoid copying the paths.
    for (const auto& [path, name] : { std::pair<const std::string*, const char*>{ &t1, "T1" },
                                      { &t1ce, "T1Gd" },
                                      { &t2, "T2" },
                                      { &flair, "FLAIR" } })
      lacks.Image(*path, name, "CONVENTIONAL");
  }
  void NoteDiffusion(Lacks& lacks) const
  {
    for (const auto& [path, name] : { std::pair<const std::string*, const char*>{ &ax, "AX" },
                                      { &fa, "FA" },
                                      { &rad, "RAD" },
                                      { &tr, "TR" } })
      lacks.Image(*path, name, "DTI");
  }
  // A map with the eight keys.
  SubjectMap Map() const
  {
    // All eight keys are present even when their images were not scanned; the value is then an
    // empty path. Readers must therefore test for an empty path and not just for the key.
    return { { TEVRA::T1, t1 },     { TEVRA::T1Gd, t1ce }, { TEVRA::T2, t2 },       { TEVRA::FLAIR, flair },
             { TEVRA::DTI_AX, ax }, { TEVRA::DTI_FA, fa }, { TEVRA::DTI_RAD, rad }, { TEVRA::DTI_TR, tr } };
  }
};
} // namespace

bool isSupportedImageExtension(const std::string& extension)
{
  // The compound ending has to arrive as one string: ".gz" alone is refused, as is ".NII".
  return extension == ".img" || extension == ".nii" || extension == ".nii.gz";
}

std::string LeftOutText(const LeftOutSubjects& leftOut)
{
  std::string text;
  for (const auto& [subject, reason] : leftOut)
    text += subject + ": " + reason + "\n";
  return text;
}

// A subject qualifies with a segmentation, the four conventional images, RCBV, pSR and PH, the
// four diffusion maps and a features.csv that opens. The atlas and the parameter file are looked
// for but not noted as lacking, so their entries may be empty paths.
std::vector<SubjectMap> LoadQualifiedSubjectsForSurvival(const std::string& directoryname, LeftOutSubjects* leftOut)
{
  std::vector<SubjectMap> subjects;
  for (const std::string& name : sortedSubfolders(directoryname))
  {
    const std::string subject = directoryname + "/" + name;
    std::string label, atlas, parameters, rcbv, psr, ph, features;
    StructuralImages images;

    const std::string segmentation = subject + "/SEGMENTATION";
    if (orvel::directoryExists(segmentation))
    {
      const std::vector<std::string> entries = orvel::filesInDirectory(segmentation, false);
      // A lone file is taken as the segmentation whatever its name or extension. The naming rules
      // below apply from two files on.
      if (entries.size() == 1)
        label = segmentation + "/" + entries.front();
      else
      {
        for (const std::string& entry : entries)
        {
          const std::string path = segmentation + "/" + entry;
          const std::string extension = orvel::getFilenameExtension(path, false);
          // The entry's own name tells what it is: the folders above it are
          // the user's (a study folder named "atlas" must not make every
          // image an atlas). Every image of the SEGMENTATION folder that is
          // no atlas is a label; the last one in name order is kept.
          const std::string lower = lowerCase(entry);
          const bool image = isSupportedImageExtension(extension);
          // The atlas test comes before the label test, so a name with both words, such as
          // "Atlas_Label.nii.gz", becomes the atlas and not the segmentation. Lower-casing the
          // entry first lets "Atlas" and "ATLAS" match too.
          if (image && (lower.find("atlas") != std::string::npos || lower.find("tolve_label") != std::string::npos))
            atlas = path;
          else if (image)
            label = path;
          else if (extension == ".txt" && lower.find("parameter") != std::string::npos)
            parameters = path;
        }
      }
    }
    images.ScanConventional(subject);
    scanByModality(subject + "/PERFUSION", { { TEVRA::RCBV, &rcbv }, { TEVRA::pSR, &psr }, { TEVRA::PH, &ph } });
    images.ScanDiffusion(subject);
    // Only whether the file opens is tested here. Its content is read later, when the features are
    // computed, and a bad line fails there.
    if (readable(subject + "/features.csv"))
      features = subject + "/features.csv";

    Lacks lacks;
    lacks.Image(label, "segmentation", "SEGMENTATION");
    images.NoteConventional(lacks);
    for (const auto& [path, kind] : { std::pair<const std::string*, const char*>{ &rcbv, "RCBV" },
                                      { &psr, "pSR" },
                                      { &ph, "PH" } })
      lacks.Image(*path, kind, "PERFUSION");
    images.NoteDiffusion(lacks);
    lacks.Item(features.empty(), "no readable features.csv");
    // The report has to come before the continue below, or the subject would vanish without a
    // reason.
    lacks.Report(name, leftOut);
    if (!lacks.None())
      continue;
    SubjectMap map = images.Map();
    // insert does not replace a key that is already there. That has no effect here because none of
    // these keys is among the eight that Map() sets.
    map.insert({ { TEVRA::pSR, psr },
                 { TEVRA::PH, ph },
                 { TEVRA::RCBV, rcbv },
                 { TEVRA::SEG, label },
                 { TEVRA::ATLAS, atlas },
                 { TEVRA::PARAMS, parameters },
                 { TEVRA::SUDOID, name },
                 { TEVRA::FEAT, features } });
    subjects.push_back(std::move(map));
  }
  return subjects;
}

// The switches decide both what is read and what is required, with two exceptions: the perfusion
// image is read even when usePerfData is off, and the segmentation is read but never required.
// Both then go into the map as found, possibly as empty paths.
std::vector<SubjectMap> LoadQualifiedSubjectsForRecurrence(TEVRA::MachineLearningApplicationSubtype type,
                                                           const std::string& directoryname, bool useT1Data,
                                                           bool useDTIData, bool usePerfData, bool /*useDistData*/,
                                                           LeftOutSubjects* leftOut)
{
  std::vector<SubjectMap> subjects;
  for (const std::string& name : sortedSubfolders(directoryname))
  {
    const std::string subject = directoryname + "/" + name;
    std::string nearDrawing, farDrawing, label, perfusion;
    StructuralImages images;

    const std::string drawing = subject + "/DRAWING";
    if (orvel::directoryExists(drawing))
    {
      for (const std::string& entry : orvel::filesInDirectory(drawing, false))
      {
        const std::string path = drawing + "/" + entry;
        if (!isSupportedImageExtension(orvel::getFilenameExtension(path, false)))
          continue;
        // The tokens are case-sensitive, and one file may be both drawings.
        if (entry.find("near") != std::string::npos || entry.find("Infiltrated") != std::string::npos)
          nearDrawing = path;
        // This is a second test and not an else branch, so a name with both tokens, such as
        // "near_far.nii.gz", fills both paths. A later matching file replaces an earlier one.
        if (entry.find("far") != std::string::npos || entry.find("Pure") != std::string::npos)
          farDrawing = path;
      }
    }
    scanByModality(subject + "/SEGMENTATION", { { TEVRA::SEG, &label } });
    scanByModality(subject + "/PERFUSION", { { TEVRA::PERFUSION, &perfusion } });
    // With a switch off, the matching paths stay empty and are not noted as lacking, so the
    // subject can still qualify.
    if (useT1Data)
      images.ScanConventional(subject);
    if (useDTIData)
      images.ScanDiffusion(subject);

    const bool training = type == TEVRA::TRAINING;
    Lacks lacks;
    if (useT1Data)
      images.NoteConventional(lacks);
    if (usePerfData)
      lacks.Image(perfusion, "perfusion", "PERFUSION");
    if (useDTIData)
      images.NoteDiffusion(lacks);
    // Drawings are demanded for training only; for other types a missing DRAWING folder goes
    // unreported.
    if (training)
    {
      lacks.Image(nearDrawing, "near (or Infiltrated)", "DRAWING");
      lacks.Image(farDrawing, "far (or Pure)", "DRAWING");
    }
    lacks.Report(name, leftOut);
    if (!lacks.None())
      continue;
    SubjectMap map = images.Map();
    map.insert({ { TEVRA::SEG, label }, { TEVRA::SUDOID, name }, { TEVRA::PERFUSION, perfusion } });
    if (training)
    {
      // Outside training these two keys are absent, not empty, so a reader has to look them up
      // with find or an equivalent that copes with a missing key.
      map[TEVRA::NEAR] = nearDrawing;
      map[TEVRA::FAR] = farDrawing;
    }
    subjects.push_back(std::move(map));
  }
  return subjects;
}

std::vector<SubjectMap> LoadQualifiedSubjectsForPseudoProgression(const std::string& directoryname,
                                                                  bool useConventionalData, bool useDTIData,
                                                                  LeftOutSubjects* leftOut)
{
  std::vector<SubjectMap> subjects;
  for (const std::string& name : sortedSubfolders(directoryname))
  {
    const std::string subject = directoryname + "/" + name;
    std::string label, rcbv, psr, ph, perfusion, features;
    StructuralImages images;
    scanByModality(subject + "/SEGMENTATION", { { TEVRA::SEG, &label } });
    scanByModality(
      subject + "/PERFUSION",
      { { TEVRA::RCBV, &rcbv }, { TEVRA::pSR, &psr }, { TEVRA::PH, &ph }, { TEVRA::PERFUSION, &perfusion } });
    if (useConventionalData)
      images.ScanConventional(subject);
    if (useDTIData)
      images.ScanDiffusion(subject);
    // A missing features.csv does not leave the subject out here, unlike in the survival loader;
    // its entry is then an empty path.
    if (orvel::fileExists(subject + "/features.csv"))
      features = subject + "/features.csv";

    // Every image is required, whatever the switches said: a folder that was
    // not read is named as such.
    Lacks lacks;
    // With a switch off, the folder gets one item saying that it was not read, in place of a list
    // of images that may well exist. As that item counts as lacking, no subject can qualify unless
    // both switches are on.
    lacks.Image(label, "segmentation", "SEGMENTATION");
    if (useConventionalData)
      images.NoteConventional(lacks);
    else
      lacks.Item(true, "CONVENTIONAL not read (the conventional images are switched off, yet required)");
    for (const auto& [path, kind] : { std::pair<const std::string*, const char*>{ &rcbv, "RCBV" },
                                      { &psr, "pSR" },
                                      { &ph, "PH" },
                                      { &perfusion, "perfusion" } })
      lacks.Image(*path, kind, "PERFUSION");
    if (useDTIData)
      images.NoteDiffusion(lacks);
    else
      lacks.Item(true, "DTI not read (the diffusion images are switched off, yet required)");
    lacks.Report(name, leftOut);
    if (!lacks.None())
      continue;
    SubjectMap map = images.Map();
    map.insert({ { TEVRA::PH, ph },
                 { TEVRA::pSR, psr },
                 { TEVRA::RCBV, rcbv },
                 { TEVRA::PERFUSION, perfusion },
                 { TEVRA::FEAT, features },
                 { TEVRA::SEG, label },
                 { TEVRA::SUDOID, name } });
    subjects.push_back(std::move(map));
    // Printed after the subject was accepted, so the output lists qualified subjects in map order.
    std::cout << name << "\n";
  }
  return subjects;
}

// Images are expected directly in the subject's folder, not in modality sub-folders. If several
// files match one kind, the last in listing order is kept.
std::vector<SubjectMap> LoadQualifiedSubjectsForPCA(const std::string& directoryname, LeftOutSubjects* leftOut)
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
      const TEVRA::ImageModalityType modality = modalityFromFileName(entry, false);
      if (modality == TEVRA::SEG)
        label = path;
      else if (modality == TEVRA::PERFUSION)
        perfusion = path;
    }
    Lacks lacks;
    lacks.Image(perfusion, "perfusion", "the subject's folder");
    lacks.Image(label, "label", "the subject's folder");
    lacks.Report(name, leftOut);
    if (lacks.None())
      subjects.push_back({ { TEVRA::PERFUSION, perfusion }, { TEVRA::SEG, label }, { TEVRA::SUDOID, name } });
  }
  return subjects;
}
} // namespace GlioblastomaSubjects
