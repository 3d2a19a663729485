#pragma once

#include <string>

// What the Narvo pipeline dialog asks for: the four images of one subject and
// the folder the pipeline writes into.
struct NarvoParameters
{
  std::string t1ceImage;
  std::string t1Image;
  std::string t2Image;
  std::string flairImage;
  std::string outputFolder;
};
