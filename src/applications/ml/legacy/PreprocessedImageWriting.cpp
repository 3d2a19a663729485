// The stage files of the loaded-subject preprocessing.
#include "OutputWritingManager.h"

#include "ImageWriteError.h"
#include "ImageWriting.h"

#include <stdexcept>

// Validates the stage and the names, then tries the images of each chosen group and gathers
// failures in one text, so one bad image does not keep the others from being written. The
// exception comes only after the last attempt.
template <class TImage>
void OutputWritingManager::WritePreprocessedImages(
  const typename TImage::Pointer& t1ce, const typename TImage::Pointer& flair, const typename TImage::Pointer& t1,
  const typename TImage::Pointer& t2, const std::vector<typename TImage::Pointer>& perfusion,
  const std::vector<typename TImage::Pointer>& dti, const std::vector<std::string>& fileNames, int stage,
  bool useConventionalData, bool usePerfusionData, bool useDTIData) const
{
  // Indexed by stage, so the order here must follow the stage numbers.
  static const char* const suffixes[] = { "_susan.nii.gz", "_n3.nii.gz", "_registration.nii.gz" };
  if (stage < 0 || stage > 2)
  {
    throw std::invalid_argument("Unknown preprocessing stage " + std::to_string(stage) + ".");
  }
  // Six names are required even when a group is switched off, because each group reads fixed
  // positions of the list.
  if (fileNames.size() < 6)
  {
    throw std::invalid_argument("The preprocessing stage writer needs six file names.");
  }
  const std::string suffix = suffixes[stage];
  std::string unwritten;
  // Only ImageWriteError is collected; an exception of another type leaves the method at once.
  const auto write = [&](const typename TImage::Pointer& image, const std::string& path)
  {
    // Each file that was not written is named with the writer's reason.
    if (image.IsNull())
    {
      unwritten += "\n" + path + ": there is no image to write.";
      return;
    }
    try
    {
      WriteImageFileOrThrow<TImage>(image, path);
    }
    catch (const ImageWriteError& error)
    {
      unwritten += "\n" + path + ": " + error.Reason();
    }
  };
  if (useConventionalData)
  {
    // With folder "/out", name "a" and stage 1 the path is "/out/T1CE/a_n3.nii.gz".
    write(t1ce, m_OutputFolder + "/T1CE/" + fileNames[0] + suffix);
    write(flair, m_OutputFolder + "/T2Flair/" + fileNames[1] + suffix);
    write(t1, m_OutputFolder + "/T1/" + fileNames[2] + suffix);
    write(t2, m_OutputFolder + "/T2/" + fileNames[3] + suffix);
  }
  if (usePerfusionData)
  {
    for (std::size_t i = 0; i < perfusion.size(); ++i)
    {
      // The index starts at 0 and is not padded, so sorting by name puts "_10" before "_2".
      write(perfusion[i], m_OutputFolder + "/Perfusion/" + fileNames[4] + "_" + std::to_string(i) + suffix);
    }
  }
  if (useDTIData)
  {
    // An empty list writes nothing and counts as no failure.
    for (std::size_t i = 0; i < dti.size(); ++i)
    {
      write(dti[i], m_OutputFolder + "/DTI/" + fileNames[5] + "_" + std::to_string(i) + suffix);
    }
  }
  // Each entry begins with a line break, so the message lists one file per line.
  if (!unwritten.empty())
  {
    throw std::runtime_error("These preprocessed images could not be written:" + unwritten);
  }
}

using Float3 = itk::Image<float, 3>;
// The template's body is in this source file, so other sources can link only the image types
// instantiated here; a further type needs its own line.
template void OutputWritingManager::WritePreprocessedImages<Float3>(const Float3::Pointer&, const Float3::Pointer&,
                                                                    const Float3::Pointer&, const Float3::Pointer&,
                                                                    const std::vector<Float3::Pointer>&,
                                                                    const std::vector<Float3::Pointer>&,
                                                                    const std::vector<std::string>&, int, bool, bool,
                                                                    bool) const;
