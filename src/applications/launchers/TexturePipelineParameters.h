#pragma once

#include <string>

// What the breast texture pipeline dialog asks for: the folder the texture
// tool writes its features into (made when missing).
struct TexturePipelineParameters
{
  std::string outputFolder;
};
