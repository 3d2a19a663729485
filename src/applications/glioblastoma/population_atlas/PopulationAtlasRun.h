#pragma once

#include "ModelApplicationRuns.h"
#include "PopulationAtlases.h"

#include <string>

// The population-atlas application as the main window runs it: the subject
// list is read and checked, one tumour-location atlas per atlas label present
// is built, written and shown, and the spatial location features are written.
namespace GlioblastomaRuns
{
// Where the written atlases go and where the run's closing status is shown.
class ImageViewer
{
public:
  virtual ~ImageViewer() = default;
  virtual void LoadImage(const std::string& path) = 0;
  virtual void Status(const std::string& text) = 0;
};

// The subject list is a CSV file whose first line names the columns
// "patient_ids", "images" and "atlas_labels" (any case, any order); every
// further line gives a subject, its segmentation and its atlas label (a whole
// number; labels of 0 or below belong to no atlas). An atlas is built for each
// label present, written as outputFolder/AtlasMap_<label - 1>.nii.gz and
// loaded, then the region template is loaded. The features go to
// outputFolder/locationfeatures.csv, with a converted copy of the list left
// in the output folder. Every failure ends the run with an "Error" message.
void RunPopulationAtlas(PopulationAtlases& atlases, ApplicationMessages& messages, ImageViewer& viewer,
                        const std::string& subjectList, const std::string& regionTemplate,
                        const std::string& outputFolder);
} // namespace GlioblastomaRuns
