/*
 * Builds the argument lists and file names for external tools, and the layer tree of a viewer
 * workspace. Apart from fillSegvueWorkspace, which fills a Registry owned by the caller, the
 * functions work on strings alone and never look at the disk. Arguments stay separate vector
 * elements, so a path with spaces needs no quoting. Some results feed the next step: the text from
 * deepMedicInputList is the input list of deepMedicArguments, and the transform file of one rundle
 * call is an input of the other.
 */
#include "ToolCommands.h"

#include "Registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace launchers
{
namespace
{
std::string fileNameOf(const std::string& path)
{
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lowerCase(std::string text)
{
  // std::tolower is defined for unsigned char values (and EOF) only; a plain char from a non-ASCII
  // path can be negative, hence the lambda's parameter type.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}
} // namespace

// Strips at most one compression ending, then the text from the last dot: "/out/m.nii.gz" is cut
// to "m.nii", then to "m", and gives "/out/m.txt".
std::string registrationRecordFile(const std::string& firstMatrixFile)
{
  const std::size_t slash = firstMatrixFile.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : firstMatrixFile.substr(0, slash + 1);
  std::string name = fileNameOf(firstMatrixFile);
  // Double extensions (".nii.gz") count as one, as elsewhere in the program.
  for (const char* second : { ".gz", ".bz2", ".bz", ".zip" })
  {
    const std::string end = second;
    if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
    {
      name.erase(name.size() - end.size());
      break;
    }
  }
  const std::size_t dot = name.find_last_of('.');
  // A leading dot belongs to the name, so ".hidden" gives ".hidden.txt" and not a bare ".txt".
  if (dot != std::string::npos && dot > 0)
  {
    name.erase(dot);
  }
  return folder + name + ".txt";
}

bool isTemporaryMatrixName(const std::string& matrixFile)
{
  return fileNameOf(matrixFile).find("_reg_to_remove_") != std::string::npos;
}

std::string shortNumber(double value)
{
  char text[64];
  // "%g" changes to an exponent for large and small values: 1234567 gives "1.23457e+06". Such
  // texts stay far below 64 bytes.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string deepMedicInputList(const std::string& modelFolder, const std::string& t1, const std::string& t1ce,
                               const std::string& t2, const std::string& flair)
{
  // The whole path is searched, so the word in a parent folder's name selects this branch as well.
  if (lowerCase(modelFolder).find("modalityagnostic") != std::string::npos)
  {
    for (const std::string* path : { &t1, &t1ce, &t2, &flair })
    {
      if (!path->empty())
      {
        return *path;
      }
    }
    return "";
  }
  return t1 + "," + t1ce + "," + t2 + "," + flair;
}

std::vector<std::string> deepMedicArguments(const std::string& modelFolder, const std::string& outputFolder,
                                            const std::string& inputList, const std::string& maskFile)
{
  // The output folder is given twice, both times after "-o", as the tool
  // expects.
  std::vector<std::string> arguments = { "-md", modelFolder, "-o", outputFolder, "-i", inputList, "-o", outputFolder };
  // An empty path stands for no mask; the option and its value are left out together, so that no
  // empty argument is passed.
  if (!maskFile.empty())
  {
    arguments.push_back("-m");
    arguments.push_back(maskFile);
  }
  return arguments;
}

std::string deepMedicSegmentationFile(const std::string& outputFolder)
{
  return outputFolder + "/predictions/testApiSession/predictions/Segm.nii.gz";
}

std::vector<std::string> rundleTransformArguments(const std::string& fixedImage, const std::string& movingImage,
                                                  const std::string& transformFile)
{
  return { "-d", "3", "-a", "-ia-image-centers", "-dof", "6", "-i", fixedImage, movingImage, "-o", transformFile };
}

// Run this after the call built by rundleTransformArguments: "-r" reads the transform file that
// the other call names after "-o".
std::vector<std::string> rundleResampleArguments(const std::string& fixedImage, const std::string& transformFile,
                                                 const std::string& movingImage, const std::string& outputImage)
{
  return { "-d", "3", "-rf", fixedImage, "-ri", "LINEAR", "-r", transformFile, "-rm", movingImage, outputImage };
}

std::string folderEntryName(const std::string& name, const std::string& fallback)
{
  // Slashes are replaced before the test, so "a/.." turns into "a_.." and is kept, while a bare
  // ".." gives the fallback, which is returned as it was passed.
  std::string entry = name;
  std::replace(entry.begin(), entry.end(), '/', '_');
  if (entry.empty() || entry == "." || entry == "..")
  {
    return fallback;
  }
  return entry;
}

void fillSegvueWorkspace(Registry& workspace, const std::string& saveLocation,
                         const std::vector<std::string>& imageFiles, const std::string& maskFile)
{
  workspace.Entry("SaveLocation").Set(saveLocation);
  workspace.Entry("Version").Set("20161029");
  for (std::size_t i = 0; i < imageFiles.size(); ++i)
  {
    // Layer numbers follow the list without gaps: two images become 000 (MainRole) and 001
    // (OverlayRole), and the mask then gets 002.
    Registry& layer = workspace.Folder(Registry::Key("Layers.Layer[%03d]", static_cast<int>(i)));
    layer.Entry("AbsolutePath").Set(imageFiles[i]);
    layer.Entry("Role").Set(i == 0 ? "MainRole" : "OverlayRole");
    Registry& meta = layer.Folder("LayerMetaData");
    meta.Entry("Alpha").Set("255");
    meta.Entry("CustomNickName").Set("");
    meta.Entry("Sticky").Set("0");
    Registry& colorMap = meta.Folder("DisplayMapping.ColorMap");
    colorMap.Entry("ColorMap").Set("");
    colorMap.Entry("Preset").Set("Grayscale");
    Registry& project = layer.Folder("ProjectMetaData");
    project.Entry("GaussianBlurScale").Set("1");
    project.Entry("RemappingExponent").Set("3");
    project.Entry("RemappingSteepness").Set("0.04");
    project.Entry("ORLA.SliceViewLayerLayout").Set("Stacked");
  }
  // The image count is the next free index. With no images the mask becomes Layer[000] and no
  // layer has the main role.
  Registry& segmentation = workspace.Folder(Registry::Key("Layers.Layer[%03d]", static_cast<int>(imageFiles.size())));
  segmentation.Entry("AbsolutePath").Set(maskFile);
  segmentation.Entry("Role").Set("SegmentationRole");
  Registry& meta = segmentation.Folder("LayerMetaData");
  // A practically-zero opacity, as the viewer's own workspaces carry it.
  meta.Entry("Alpha").Set("6.21436e-310");
  meta.Entry("CustomNickName").Set("");
  meta.Entry("Sticky").Set("1");
}
} // namespace launchers
