#pragma once

#include "DeepMedicParameters.h"
#include "NarvoParameters.h"
#include "TexturePipelineParameters.h"
#include "ToolProgram.h"

#include <string>
#include <vector>

// The entries of the applications that are outside programs: each builds the
// program's argument list, runs it and checks what it wrote. Each throws
// ApplicationFailure with the sentence for the user (the program missing and
// where it was looked for, its failure status, the result it did not write).
namespace launchers
{
// Throws unless the tool is installed: message, then which tool is missing
// and where it was looked for.
void RequireInstalled(const ToolProgram& tool, const std::string& name, const std::string& message);
// That sentence.
std::string NotInstalledText(const ToolProgram& tool, const std::string& name, const std::string& message);
// Runs the tool; a status other than 0 throws "<name> returned with exit code != 0<after>".
void RunOrFail(const ToolProgram& tool, const std::vector<std::string>& arguments, const std::string& name,
               const std::string& after = std::string());

// A new private folder for one call, removed with what it holds when the
// call ends; its path is empty when it could not be made.
class CallFolder
{
public:
  CallFolder();
  ~CallFolder();
  CallFolder(const CallFolder&) = delete;
  CallFolder& operator=(const CallFolder&) = delete;
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

// The breast density tool on a mammogram: its output folder in tempFolder
// (named after the image), which holds Result_Images/totalmask/totalmask.dcm.
std::string RunBreastDensity(const std::string& image, const std::string& tempFolder, const ToolProgram& tool);

// The texture feature tool on a mammogram, writing into the output folder
// (made when missing).
void RunTexturePipeline(const std::string& image, const TexturePipelineParameters& parameters,
                        const ToolProgram& tool);

// The images of the four modalities written for the deep-learning model and
// the drawn mask (empty for none).
struct DeepMedicInputs
{
  std::string t1, t1ce, t2, flair, mask;
};
// The model folder's problem before any image is written, or empty.
std::string DeepMedicModelProblem(const std::string& modelFolder);
// The segmentation the model wrote.
std::string RunDeepMedic(const DeepMedicParameters& parameters, const DeepMedicInputs& inputs,
                         const ToolProgram& tool);

// The sentence refusing a Narvo run with an image or the output folder not
// given, or empty when all are.
std::string NarvoInputsProblem(const NarvoParameters& parameters);
// The Narvo segmentation pipeline on the four images, writing into the output
// folder; refuses what NarvoInputsProblem refuses.
void RunNarvoPipeline(const NarvoParameters& parameters, const ToolProgram& tool);

// The segmentation viewer on the images and the mask, through a workspace
// file written into tempFolder; the viewer saves the mask in place.
void RunSegvue(const std::vector<std::string>& images, const std::string& maskFile, const std::string& tempFolder,
               const ToolProgram& tool);
} // namespace launchers
