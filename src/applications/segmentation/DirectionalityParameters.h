#pragma once

#include <string>

// What the directionality dialog asks for: the earlier and the later region
// images and the folder the report and the visualisation images go to.
struct DirectionalityParameters
{
  std::string preRegionFile;
  std::string postRegionFile;
  std::string outputFolder;
};
