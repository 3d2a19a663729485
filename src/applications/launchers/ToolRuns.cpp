/*
 * Runs outside programs on behalf of the applications. An entry checks its inputs, builds an
 * argument vector and hands it to tool.run through RunOrFail, which turns a non-zero status into
 * an ApplicationFailure. Where the result file is known beforehand, its last write is noted before
 * the run and compared afterwards, so a status of 0 alone does not count as success. CallFolder
 * ties a temporary folder to the lifetime of one call.
 */
#include "ToolRuns.h"

#include "ApplicationFailure.h"
#include "FileSystem.h"
#include "Paths.h"
#include "Registry.h"
#include "ToolCommands.h"
#include "ToolOutputs.h"

#include <filesystem>

namespace launchers
{
CallFolder::CallFolder() : m_path(orvel::createTemporaryDirectory()) {}

CallFolder::~CallFolder()
{
  // An empty path means that no folder was made, so there is nothing to remove.
  if (!m_path.empty())
  {
    // The error code keeps a failed removal from throwing out of the destructor, which would end
    // the program.
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
}

std::string NotInstalledText(const ToolProgram& tool, const std::string& name, const std::string& message)
{
  return message + "\nThe tool program '" + name + "' is not installed: it was looked for at '" + tool.path + "'.";
}

void RequireInstalled(const ToolProgram& tool, const std::string& name, const std::string& message)
{
  if (!tool.Installed())
  {
    throw ApplicationFailure(NotInstalledText(tool, name, message));
  }
}

void RunOrFail(const ToolProgram& tool, const std::vector<std::string>& arguments, const std::string& name,
               const std::string& after)
{
  if (tool.run(tool.path, arguments) != 0)
  {
    throw ApplicationFailure(name + " returned with exit code != 0" + after);
  }
}

std::string RunBreastDensity(const std::string& image, const std::string& tempFolder, const ToolProgram& tool)
{
  // The image is checked before the tool, so a missing input is reported even where the tool is
  // not installed.
  if (image.empty())
  {
    throw ApplicationFailure("This can only run with a DICOM image as input");
  }
  RequireInstalled(tool, "kalde", "Cannot find :" + tool.path);
  // The folder is named after the input file; that name cannot lead out of
  // the temporary folder.
  const std::string outputFolder =
    tempFolder + "/" + folderEntryName(orvel::getFilenameBase(image, false), "image");
  std::error_code folderError;
  std::filesystem::create_directories(outputFolder, folderError);
  const std::string totalMask = outputFolder + "/Result_Images/totalmask/totalmask.dcm";
  // Must be taken before the run: the folder name depends only on the image name, so a second run
  // on the same image can find the earlier mask there.
  const auto before = lastWritten(totalMask);
  // The joined line is for reading only. The tool gets the image and the folder as separate
  // arguments, so blanks in a path do not split it.
  tool.Log("Running KALDE Single Image with command '" + tool.path + " " + image + " " + outputFolder + "'");
  RunOrFail(tool, { image, outputFolder }, "KALDE");
  if (!writtenSince(totalMask, before))
  {
    throw ApplicationFailure("KALDE failed to generate results: '" + totalMask + "' was not written.");
  }
  return outputFolder;
}

void RunTexturePipeline(const std::string& image, const TexturePipelineParameters& parameters,
                        const ToolProgram& tool)
{
  const std::string& outputFolder = parameters.outputFolder;
  if (image.empty())
  {
    throw ApplicationFailure("This can only run with a DICOM image as input");
  }
  std::error_code folderError;
  // Comes before the check for the tool, so the folder is made even when the tool turns out to be
  // missing.
  std::filesystem::create_directories(outputFolder, folderError);
  RequireInstalled(tool, "RezadeVuriredOzeriziz", "RezadeVuriredOzeriziz executable doesn't exist; can't run");
  RunOrFail(tool, { "-i", image, "-o", outputFolder }, "RezadeVuriredOzeriziz");
}

std::string DeepMedicModelProblem(const std::string& modelFolder)
{
  if (!orvel::isDir(modelFolder))
  {
    return "Model directory was not found, please try with another";
  }
  if (!orvel::isFile(modelFolder + "/modelConfig.txt"))
  {
    return "'modelConfig.txt' was not found in the directory, please check";
  }
  return std::string();
}

std::string RunDeepMedic(const DeepMedicParameters& parameters, const DeepMedicInputs& inputs,
                         const ToolProgram& tool)
{
  const std::string& modelFolder = parameters.modelFolder;
  const std::string& outputFolder = parameters.outputFolder;
  // Empty when there is nothing to hand over, for example for a ModalityAgnostic model without any
  // image.
  const std::string inputList = deepMedicInputList(modelFolder, inputs.t1, inputs.t1ce, inputs.t2, inputs.flair);
  if (inputList.empty())
  {
    throw ApplicationFailure("DeepMedic needs the following images to work: T1-Gd, T1, T2, FLAIR");
  }
  RequireInstalled(tool, "DeepMedic", "DeepMedic executable doesn't exist; can't run");
  const std::string segmentation = deepMedicSegmentationFile(outputFolder);
  // Noted before the run so that a segmentation left in the output folder by an earlier run is not
  // returned as this one's.
  const auto before = lastWritten(segmentation);
  RunOrFail(tool, deepMedicArguments(modelFolder, outputFolder, inputList, inputs.mask), "DeepMedic");
  if (!writtenSince(segmentation, before))
  {
    throw ApplicationFailure("DeepMedic failed to generate results");
  }
  return segmentation;
}

std::string NarvoInputsProblem(const NarvoParameters& parameters)
{
  // Goes through pointers to avoid copying the strings, and stops at the first empty one. The
  // output folder shares the sentence about images.
  for (const std::string* given : { &parameters.t1ceImage, &parameters.t1Image, &parameters.t2Image,
                                    &parameters.flairImage, &parameters.outputFolder })
  {
    if (given->empty())
    {
      return "All input images need to be provided for Narvo Pipeline to run.";
    }
  }
  return std::string();
}

void RunNarvoPipeline(const NarvoParameters& parameters, const ToolProgram& tool)
{
  // Repeats the check for callers that did not ask beforehand, and does so before looking for the
  // tool.
  if (const std::string problem = NarvoInputsProblem(parameters); !problem.empty())
  {
    throw ApplicationFailure(problem);
  }
  RequireInstalled(tool, "NarvoPipeline", "Could not find the NarvoPipeline executable");
  RunOrFail(tool,
            { "-t1", parameters.t1Image, "-t1c", parameters.t1ceImage, "-t2", parameters.t2Image, "-fl",
              parameters.flairImage, "-o", parameters.outputFolder },
            "Narvo Pipeline");
}

void RunSegvue(const std::vector<std::string>& images, const std::string& maskFile, const std::string& tempFolder,
               const ToolProgram& tool)
{
  Registry workspace;
  fillSegvueWorkspace(workspace, tempFolder, images, maskFile);
  // The name is fixed, so two viewers given the same temporary folder would share this file.
  const std::string workspaceFile = tempFolder + "/testXML.segvue";
  // The viewer gets only the path of the workspace, so the file has to be written before the run.
  workspace.WriteToXMLFile(workspaceFile.c_str());
  RunOrFail(tool, { "-w", workspaceFile }, "Segvue", "; the drawn mask is unchanged.");
}
} // namespace launchers
