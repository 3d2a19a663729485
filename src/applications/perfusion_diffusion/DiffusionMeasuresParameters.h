#pragma once

#include <string>

// What the diffusion derivatives dialog asks for: the diffusion-weighted
// series with its mask, b-values and gradient directions, the measures to
// write, the output folder, and whether (and onto which image) the maps are
// registered.
struct DiffusionMeasuresParameters
{
  std::string inputImage;
  std::string maskImage;
  std::string bValueFile;
  std::string bVectorFile;
  bool axialDiffusivity = false;
  bool fractionalAnisotropy = false;
  bool radialDiffusivity = false;
  bool trace = false; // written as "ApparentDiffusionCoefficient"
  bool b0 = false;
  std::string outputFolder;
  bool registration = false;
  std::string registrationFixedImage;
};
