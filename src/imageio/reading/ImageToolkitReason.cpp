#include "ImageToolkitReason.h"

#include "Text.h"

std::string ImageToolkitReason(const itk::ExceptionObject& error)
{
  std::string description = error.GetDescription();
  // "ITK ERROR: ImageFileReader(0x55d0c8a1f2e0): Could not create IO object..."
  const std::string opening = "ITK ERROR: ";
  if (description.rfind(opening, 0) == 0)
  {
    // The class name is one word and the address has no blank in it.
    const std::size_t open = description.find('(', opening.size());
    const std::size_t close = open == std::string::npos ? open : description.find("): ", open);
    const auto oneWord = [&](std::size_t from, std::size_t to)
    {
      return to > from && description.find_first_of(" \t\n", from) >= to;
    };
    if (close != std::string::npos && oneWord(opening.size(), open) && oneWord(open + 1, close))
    {
      description.erase(0, close + 3);
    }
    else
    {
      description.erase(0, opening.size());
    }
  }
  std::string reason = orvel::onOneLine(description);
  while (!reason.empty() && reason.back() == '.')
  {
    reason.pop_back();
  }
  return reason;
}
