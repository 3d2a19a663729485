#pragma once

#include <memory>
#include <string>

class SimpleImageManager;

// Reads an image for analysis without showing it: imageType 0 a NIfTI file,
// any other value a DICOM series (given by its folder or one of its files).
// Null when it cannot be read or lacks what its modality needs (a perfusion
// series, every volume of diffusion maps or of a series); the reason goes to
// the daily log.
// Kept for NonViewedImageList::Load, which code that drives this part of the
// window from outside calls.
std::unique_ptr<SimpleImageManager> ReadImageForAnalysis(const std::string& fileName, int imageType, int modality);
