#pragma once

#include <string>

// What the population atlas dialog asks for: the subject list (CSV), the
// atlas (region template) image and the folder the atlases and the location
// features go to.
struct PopulationAtlasParameters
{
  std::string subjectList;
  std::string atlasFile;
  std::string outputFolder;
};
