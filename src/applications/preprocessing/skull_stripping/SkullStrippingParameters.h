#pragma once

#include <string>

// What the skull stripping dialog asks for: the atlas, its brain mask, the
// head to strip and the file to write.
struct SkullStrippingParameters
{
  std::string referenceAtlas;
  std::string referenceMask;
  std::string inputImage;
  std::string outputImage;
};
