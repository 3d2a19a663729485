#include "fMainWindow.h"

#include "BiasCorrectionRun.h"
#include "BiasFieldCorrection.h"
#include "DerivedImageWriting.h"
#include "DicomConversion.h"
#include "DiffusionMeasuresRun.h"
#include "DiffusionTensorMaps.h"
#include "ExternalProgramRunner.h"
#include "ExternalToolPath.h"
#include "FileSystem.h"
#include "ImageCreation.h"
#include "ImageModality.h"
#include "ImageRegistration.h"
#include "ImageWriting.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "Processes.h"
#include "RegistrationRun.h"
#include "Registry.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "ToolCommands.h"
#include "ToolOutputs.h"
#include "UserInteraction.h"
#include "WorkerThreadRun.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTableWidget>
#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <unistd.h>

// The tool-program side of the window: the one runner through which every
// tool program starts, and the launchers that write a tool's inputs, start it
// and load what it wrote.

std::string fMainWindow::toolProgramPath(const std::string& name) const
{
  return externalToolPath(name, m_toolExecutableFolder.empty() ? exePath : m_toolExecutableFolder);
}

int fMainWindow::runExternalProgram(QString program, QStringList arguments)
{
  std::vector<std::string> argumentVector;
  argumentVector.reserve(static_cast<std::size_t>(arguments.size()));
  for (const QString& argument : arguments)
  {
    argumentVector.push_back(argument.toStdString());
  }
  return launchers::runCountedProgram(m_runningToolCount, dailyLogFile, program.toStdString(), argumentVector);
}

void fMainWindow::CallDCM2NIfTIConversion(const std::string firstImageInSeries, const std::string outputFileName)
{
  convertDicomFolder(firstImageInSeries, outputFileName);
}

std::vector<std::string> fMainWindow::convertDicomFolder(const std::string& inputFolder,
                                                         const std::string& outputFolder)
{
  const auto converted = applicationRunner().Run(
    "DICOM to NIfTI conversion",
    [&](const ApplicationRunner::Progress&)
    {
      return launchers::ConvertDicomToNifti(
        m_dcm2niftiDialog.m_converterPath.toStdString(), inputFolder, outputFolder,
        [this](const std::string& program, const std::vector<std::string>& arguments, std::string& output)
        { return launchers::runCountedProgram(m_runningToolCount, dailyLogFile, program, arguments, output); });
    });
  if (!converted)
  {
    return {};
  }
  showNonModalMessage("Saved in:\n\n " + outputFolder, this, "DICOM Conversion Success");
  return *converted;
}

void fMainWindow::CallDCM2NIfTIConversion(const std::string firstImageInSeries, bool loadAsImage)
{
  const std::vector<std::string> converted = convertDicomFolder(firstImageInSeries, m_tempFolder + "/dcmConv/");
  if (converted.empty())
  {
    return;
  }
  runGuarded("Opening the converted image",
             [&]
             {
               if (loadAsImage)
               {
                 LoadImageFile(converted.front(), 0, true);
               }
               else
               {
                 readMaskFile(converted.front());
               }
             });
}

// ---- Shared steps of the launchers.

namespace
{
using launchers::lastWritten;
using launchers::writtenSince;
QStringList toQStringList(const std::vector<std::string>& texts)
{
  QStringList list;
  for (const std::string& text : texts)
  {
    list << QString::fromStdString(text);
  }
  return list;
}

// A regular file that this process may execute.
bool isRunnableFile(const std::string& path)
{
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// A new private folder for one call, removed with what it holds when the
// call ends.
class CallFolder
{
public:
  CallFolder() : m_path(orvel::createTemporaryDirectory()) {}
  ~CallFolder()
  {
    if (!m_path.empty())
    {
      std::error_code error;
      std::filesystem::remove_all(m_path, error);
    }
  }
  CallFolder(const CallFolder&) = delete;
  CallFolder& operator=(const CallFolder&) = delete;
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

const char* const mammogramOnlyMessage =
  "You have tried running an application that is only valid for mammogram images. Please load the correct image "
  "type or change the modality using the combo-box beside the image name.";
} // namespace

void fMainWindow::runGuarded(const std::string& what, const std::function<void()>& work)
{
  try
  {
    work();
  }
  catch (const std::exception& error)
  {
    orvel::Logging(dailyLogFile, what + " failed: " + error.what());
    showModalMessage(what + " failed: " + error.what(), this, "Error");
  }
  catch (...)
  {
    orvel::Logging(dailyLogFile, what + " failed.");
    showModalMessage(what + " failed.", this, "Error");
  }
}

bool fMainWindow::toolIsInstalled(const std::string& tool, const std::string& path, const std::string& message,
                                  QWidget* parent)
{
  if (isRunnableFile(path))
  {
    return true;
  }
  const std::string text =
    message + "\nThe tool program '" + tool + "' is not installed: it was looked for at '" + path + "'.";
  orvel::Logging(dailyLogFile, text);
  showModalMessage(text, parent, "Error");
  return false;
}

int fMainWindow::runTool(const std::string& program, const std::vector<std::string>& arguments)
{
  return runExternalProgram(QString::fromStdString(program), toQStringList(arguments));
}

bool fMainWindow::writeDrawnMask(const std::string& file)
{
  const ImageTypeFloat3D::Pointer mask = getMaskImage();
  if (!mask || !WriteImageFile<ImageTypeFloat3D>(mask, file))
  {
    showModalMessage("The drawn mask could not be written to '" + file + "'.", this, "Error");
    return false;
  }
  return true;
}

bool fMainWindow::confirmLongRun(const std::string& text)
{
  QuestionRequest question;
  question.title = QStringLiteral("Long running Application");
  question.text = QString::fromStdString(text);
  question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
  QCoreApplication::processEvents();
  return UserInteraction::Current().Ask(question).button == QMessageBox::Ok;
}

bool fMainWindow::imageSelectedOrSay()
{
  if (m_imagesTable->selectedItems().isEmpty())
  {
    showModalMessage("At least 1 supported image needs to be loaded and selected", this, "Error");
    return false;
  }
  return true;
}

bool fMainWindow::firstImageIsMammogramOrSay()
{
  const SlicerManager::ImageType::Pointer first =
    m_slicerManagers.empty() ? nullptr : m_slicerManagers.front()->GetITKImage();
  if (!first || first->GetLargestPossibleRegion().GetSize()[2] != 1)
  {
    showModalMessage(mammogramOnlyMessage, nullptr, "Error");
    return false;
  }
  return true;
}

// ---- Breast tools.

std::string fMainWindow::runBreastDensityOnLastImage()
{
  if (!imageSelectedOrSay() || !firstImageIsMammogramOrSay())
  {
    return "";
  }
  if (m_lastOpenedPath.empty())
  {
    showModalMessage("This can only run with a DICOM image as input", this, "Error");
    return "";
  }
  updateProgress(15, "Initializing and running KALDE compiled by MCC", 100);
  const std::string program = toolProgramPath("kalde");
  if (!toolIsInstalled("kalde", program, "Cannot find :" + program, this))
  {
    return "";
  }
  // The folder is named after the input file; that name cannot lead out of
  // the temporary folder.
  const std::string base = launchers::folderEntryName(orvel::getFilenameBase(m_lastOpenedPath, false), "image");
  const std::string outputFolder = m_tempFolder + "/" + base;
  std::error_code folderError;
  std::filesystem::create_directories(outputFolder, folderError);
  const std::string totalMask = outputFolder + "/Result_Images/totalmask/totalmask.dcm";
  const auto before = lastWritten(totalMask);
  orvel::Logging(dailyLogFile, "Running KALDE Single Image with command '" + program + " " + m_lastOpenedPath + " " +
                                 outputFolder + "'");
  if (runTool(program, { m_lastOpenedPath, outputFolder }) != 0)
  {
    showModalMessage("KALDE returned with exit code != 0", this, "Error");
    updateProgress(0, "", 100);
    return "";
  }
  if (!writtenSince(totalMask, before))
  {
    showModalMessage("KALDE failed to generate results: '" + totalMask + "' was not written.", this, "Error");
    updateProgress(0, "", 100);
    return "";
  }
  updateProgress(100, "Finished and loading mask", 100);
  return outputFolder;
}

void fMainWindow::ApplicationKALDESingle()
{
  runGuarded("Breast density estimation",
             [this]
             {
               const std::string outputFolder = runBreastDensityOnLastImage();
               if (!outputFolder.empty())
               {
                 readMaskFile(outputFolder + "/Result_Images/totalmask/totalmask.dcm");
               }
             });
}

void fMainWindow::ApplicationBreastSegmentation()
{
  runGuarded("Breast segmentation",
             [this]
             {
               const std::string outputFolder = runBreastDensityOnLastImage();
               if (outputFolder.empty())
               {
                 return;
               }
               using Label2D = itk::Image<float, 2>;
               auto reader = itk::ImageFileReader<Label2D>::New();
               reader->SetImageIO(itk::GDCMImageIO::New());
               reader->SetFileName(outputFolder + "/Result_Images/totalmask/totalmask.dcm");
               try
               {
                 reader->Update();
               }
               catch (const itk::ExceptionObject& error)
               {
                 std::cerr << "Error while loading DICOM image(s): " << error.GetNameOfClass() << "\n";
                 showModalMessage(std::string("The breast mask written by KALDE could not be read: ") + error.what(),
                                  this, "Error");
                 return;
               }
               // Label 2 (the dense tissue) joins label 1: one breast label.
               const Label2D::Pointer labels = ReplaceImageValues<Label2D>(reader->GetOutput(), "2", "1");
               const std::string maskFile = outputFolder + "/actualMask.nii.gz";
               if (!labels || !WriteImageFile<Label2D>(labels, maskFile))
               {
                 showModalMessage("The breast mask could not be written to '" + maskFile + "'.", this, "Error");
                 return;
               }
               readMaskFile(maskFile);
             });
}

void fMainWindow::ApplicationKALDEBatch()
{
  runGuarded("Breast density estimation",
             [this]
             {
               // The tool list of this build has no entry for the batch tool;
               // it is then the shipped program.
               std::string program = m_toolPaths["kalde"];
               if (program.empty())
               {
                 program = toolProgramPath("kalde");
               }
               if (!toolIsInstalled("kalde", program, "Cannot find :" + program, this))
               {
                 return;
               }
               if (runTool(program, {}) != 0)
               {
                 showModalMessage("KALDE returned with exit code != 0", this, "Error");
               }
             });
}

void fMainWindow::ApplicationTexturePipeline()
{
  if (!imageSelectedOrSay() || !firstImageIsMammogramOrSay())
  {
    return;
  }
  m_texturePipelineDialog.m_startPath = m_dialogStartFolder;
  UserInteraction::Current().RunDialog(m_texturePipelineDialog);
}

void fMainWindow::CallTexturePipeline(const std::string outputDirectory)
{
  runGuarded("The Breast Texture Feature Pipeline",
             [&]
             {
               if (m_lastOpenedPath.empty())
               {
                 showModalMessage("This can only run with a DICOM image as input", this, "Error");
                 return;
               }
               std::error_code folderError;
               std::filesystem::create_directories(outputDirectory, folderError);
               updateProgress(5, "Starting RezadeVuriredOzeriziz extraction", 100);
               const std::string program = toolProgramPath("RezadeVuriredOzeriziz");
               if (!toolIsInstalled("RezadeVuriredOzeriziz", program,
                                    "RezadeVuriredOzeriziz executable doesn't exist; can't run", this))
               {
                 updateProgress(0, "", 100);
                 return;
               }
               showNonModalMessage(
                 "WARNING: Depending on the size of the image, the Texture Feature Extraction can take 1-10 "
                 "minutes. UI will be unresponsive during this time",
                 this, "Output Results");
               if (runTool(program, { "-i", m_lastOpenedPath, "-o", outputDirectory }) != 0)
               {
                 showModalMessage("RezadeVuriredOzeriziz returned with exit code != 0", this, "Error");
                 updateProgress(0, "", 100);
                 return;
               }
               updateProgress(100, "RezadeVuriredOzeriziz finished successfully", 100);
             });
}

void fMainWindow::ImageMamogramPreprocess()
{
  if (m_imagesTable->selectedItems().isEmpty())
  {
    showModalMessage("Please load an image to run bias correction on", this, "Error");
    return;
  }
  if (m_slicerManagers.empty() || m_slicerManagers.front()->mImageType != TEVRA::FFDM)
  {
    showModalMessage(mammogramOnlyMessage, nullptr, "Error");
    return;
  }
  // A mammogram loaded from a folder must be that folder's only file; one
  // loaded from a file is a single image.
  const std::string source = m_slicerManagers.front()->mFileName;
  runGuarded("Mammogram preprocessing",
             [&]
             {
               if (orvel::isDir(source) && orvel::filesInDirectory(source, true).size() >= 2)
               {
                 showModalMessage("Only a single DICOM image per folder is supported", nullptr, "Error");
               }
             });
}

// ---- Deep-learning segmentation.

void fMainWindow::ApplicationDeepMedicSegmentation(int type)
{
  if (type > 2)
  {
    showModalMessage("Unsupported model type, please check", this, "Error");
    return;
  }
  if (type < 2 && m_slicerManagers.size() < 4)
  {
    showModalMessage("This model needs the following images to work: T1CE, T1, T2, FLAIR", this, "Error");
    return;
  }
  m_deepMedicDialog.SetDefaultModel(type);
  m_deepMedicDialog.m_startPath = m_dialogStartFolder;
  UserInteraction::Current().RunDialog(m_deepMedicDialog);
}

void fMainWindow::CallDeepMedicSegmentation(const std::string modelDirectory, const std::string outputDirectory)
{
  runGuarded(
    "Deep-learning segmentation",
    [&]
    {
      if (!orvel::isDir(modelDirectory))
      {
        showModalMessage("Model directory was not found, please try with another", nullptr, "Error");
        return;
      }
      if (!orvel::isFile(modelDirectory + "/modelConfig.txt"))
      {
        showModalMessage("'modelConfig.txt' was not found in the directory, please check", nullptr, "Error");
        return;
      }
      std::error_code folderError;
      std::filesystem::create_directories(outputDirectory, folderError);
      std::string maskFile;
      if (isMaskDefined())
      {
        maskFile = outputDirectory + "/dm_mask.nii.gz";
        if (!writeDrawnMask(maskFile))
        {
          return;
        }
      }
      // T1, T1Gd, T2, FLAIR: the written file of each modality.
      std::map<int, std::string> inputs;
      const std::map<int, std::string> fileOfModality = { { TEVRA::T1, "/t1.nii.gz" },
                                                          { TEVRA::T1Gd, "/t1ce.nii.gz" },
                                                          { TEVRA::T2, "/t2.nii.gz" },
                                                          { TEVRA::FLAIR, "/flair.nii.gz" } };
      for (std::size_t i = 0; i < m_slicerManagers.size(); ++i)
      {
        const auto file = fileOfModality.find(m_slicerManagers[i]->mImageType);
        if (file == fileOfModality.end())
        {
          showModalMessage("DeepMedic needs the following images to work: T1-Gd, T1, T2, FLAIR", this, "Error");
          continue;
        }
        const std::string path = orvel::normPath(m_tempFolder + file->second);
        WriteImageInFileForm(static_cast<int>(i), QString::fromStdString(path));
        inputs[file->first] = path;
      }
      if (!confirmLongRun("Deep Learning inference takes 5-30 minutes to run, during which Tevra will not be "
                          "responsive; press OK to continue..."))
      {
        return;
      }
      const std::string inputList = launchers::deepMedicInputList(
        modelDirectory, inputs[TEVRA::T1], inputs[TEVRA::T1Gd], inputs[TEVRA::T2], inputs[TEVRA::FLAIR]);
      if (inputList.empty())
      {
        showModalMessage("DeepMedic needs the following images to work: T1-Gd, T1, T2, FLAIR", nullptr, "Error");
        return;
      }
      updateProgress(5, "Starting DeepMedic Segmentation", 100);
      const std::vector<std::string> arguments =
        launchers::deepMedicArguments(modelDirectory, outputDirectory, inputList, maskFile);
      const std::string program = toolProgramPath("DeepMedic");
      if (!toolIsInstalled("DeepMedic", program, "DeepMedic executable doesn't exist; can't run", nullptr))
      {
        updateProgress(0, "", 100);
        return;
      }
      const std::string segmentation = launchers::deepMedicSegmentationFile(outputDirectory);
      const auto before = lastWritten(segmentation);
      if (runTool(program, arguments) != 0)
      {
        showModalMessage("DeepMedic returned with exit code != 0", nullptr, "Error");
        updateProgress(0, "", 100);
        return;
      }
      if (!writtenSince(segmentation, before))
      {
        showModalMessage("DeepMedic failed to generate results", nullptr, "Error");
        updateProgress(0, "", 100);
        return;
      }
      readMaskFile(segmentation);
      updateProgress(100, "Completed.", 100);
    });
}

// ---- Segmentation pipeline.

void fMainWindow::CallNarvoPipeline(const std::string t1ceImage, const std::string t1Image, const std::string t2Image,
                                    const std::string flImage, const std::string outputDir)
{
  runGuarded("The Narvo Pipeline",
             [&]
             {
               if (t1ceImage.empty() || t1Image.empty() || t2Image.empty() || flImage.empty() || outputDir.empty())
               {
                 showModalMessage("All input images need to be provided for Narvo Pipeline to run.", nullptr, "Error");
                 return;
               }
               const std::string program = toolProgramPath("NarvoPipeline");
               if (!toolIsInstalled("NarvoPipeline", program, "Could not find the NarvoPipeline executable", nullptr))
               {
                 return;
               }
               const std::vector<std::string> arguments = { "-t1",   t1Image, "-t1c",  t1ceImage, "-t2",
                                                            t2Image, "-fl",   flImage, "-o",      outputDir };
               if (!confirmLongRun("Narvo Pipeline takes ~30 minutes to run, during which Tevra will not be "
                                   "responsive; press OK to continue..."))
               {
                 return;
               }
               updateProgress(5, "Starting Narvo Pipeline", 100);
               if (runTool(program, arguments) != 0)
               {
                 showModalMessage("Narvo Pipeline returned with exit code != 0", nullptr, "Error");
                 updateProgress(0, "", 100);
               }
             });
}

// ---- 3-D visualiser and the fibre-tract application.

void fMainWindow::ApplicationVasko()
{
  runGuarded("The 3D Visualizer",
             [this]
             {
               if (m_slicerManagers.empty())
               {
                 showModalMessage("Please load at least a single image before trying 3D Visualizer", this, "Error");
                 return;
               }
               if (!isMaskDefined())
               {
                 showModalMessage("Please initialize a valid mask before trying 3D Visualizer", this, "Error");
                 return;
               }
               const int index = SelectedImageIndex();
               if (index < 0)
               {
                 showModalMessage("Please select the image to show in the 3D Visualizer", this, "Error");
                 return;
               }
               const std::string program = toolProgramPath("Vasko");
               if (!toolIsInstalled("Vasko", program, "The 3D Visualizer cannot start.", this))
               {
                 return;
               }
               const std::string maskFile = m_tempFolder + "/vasko_mask.nii.gz";
               if (!writeDrawnMask(maskFile))
               {
                 return;
               }
               const std::string image = m_slicerManagers[static_cast<std::size_t>(index)]->mFileName;
               if (runTool(program, { "-i", image, "-m", maskFile }) != 0)
               {
                 showModalMessage("The 3D Visualizer returned with exit code != 0", this, "Error");
               }
             });
}

void fMainWindow::ApplicationSpindrel()
{
  // The address of the downloads page from the links file, when it gives one.
  std::string address;
  try
  {
    const YAML::Node node = m_linksYaml["inputs"]["Latest Downloads"]["Data"];
    if (node && node.IsScalar() && node.as<std::string>() != "N.A.")
    {
      address = node.as<std::string>();
    }
  }
  catch (const YAML::Exception&)
  {
  }
  MessageRequest request;
  request.parent = this;
  request.text = QStringLiteral("Spindrel is available for <a href=\"%1\">Windows</a> only!")
                   .arg(QString::fromStdString(address).toHtmlEscaped());
  UserInteraction::Current().ShowMessage(request);
}

// ---- Registration and bias correction through the preprocessing tool, or
// in-process when it is not installed.

ApplicationRunner fMainWindow::applicationRunner()
{
  return ApplicationRunner(
    this, [this](int percent, const std::string& text) { updateProgress(percent, text, 100); }, dailyLogFile);
}

launchers::ToolProgram fMainWindow::toolProgram(const std::string& name)
{
  return { toolProgramPath(name),
           [this](const std::string& program, const std::vector<std::string>& arguments)
           { return launchers::runCountedProgram(m_runningToolCount, dailyLogFile, program, arguments); },
           dailyLogFile };
}

void fMainWindow::Registration(RegistrationParameters parameters)
{
  const auto result = applicationRunner().Run(
    "Registration", [&](const ApplicationRunner::Progress& progress)
    { return RunRegistration(parameters, toolProgram("Preprocessing"), m_maskForRegistration, progress); });
  if (result)
  {
    updateProgress(0, result->note.empty() ? "Registration Complete." : "Registration Complete. (" + result->note + ")",
                   100);
  }
}

void fMainWindow::ImageBiasCorrection()
{
  const QList<QTableWidgetItem*> selected = m_imagesTable->selectedItems();
  if (selected.isEmpty())
  {
    showModalMessage("Please load an image to run bias correction on", this, "Error");
    return;
  }
  if (SelectedImageIndex() < 0)
  {
    return;
  }
  m_biasCorrectionDialog.m_startPath = m_dialogStartFolder;
  UserInteraction::Current().RunDialog(m_biasCorrectionDialog);
}

void fMainWindow::CallBiasCorrection(BiasCorrectionParameters parameters)
{
  const int index = SelectedImageIndex();
  if (parameters.outputFile.empty() || index < 0)
  {
    if (index < 0)
    {
      showModalMessage("Please load an image to run bias correction on", this, "Error");
    }
    return;
  }
  CallFolder folder;
  const std::string input = orvel::normPath(folder.path() + "/TEMP_TEVRA_BIASCORRECTION.nii.gz");
  // The tool's own copy: the status line names only the user's output.
  if (!folder.path().empty())
  {
    WriteImageInFileForm(index, QString::fromStdString(input));
  }
  if (!orvel::isFile(input))
  {
    updateProgress(0, "Error in Bias correction!", 100);
    showModalMessage("No temporary copy of the image could be written for the bias correction.", this, "Error");
    return;
  }
  const auto result = applicationRunner().Run(
    "Bias correction",
    [&](const ApplicationRunner::Progress& progress)
    { return RunBiasCorrection(parameters, input, toolProgram("Preprocessing"), progress); },
    "Error in Bias correction!");
  if (!result)
  {
    return;
  }
  updateProgress(90, "Displaying output", 100);
  LoadImageFile(parameters.outputFile, 0, true);
  if (result->note.empty())
  {
    updateProgress(0, "Bias correction finished", 100);
    return;
  }
  updateProgress(0, "Bias correction finished (" + result->note + ")", 100);
  showModalMessage("Bias correction finished. " + result->note +
                     ": this program holds no N3 correction, "
                     "and N4 is its successor with the same options.",
                   this, "Bias Correction");
}

// ---- Diffusion measures, optionally registered to a fixed image.

void fMainWindow::CallDiffusionMeasuresCalculation(const std::string inputImage, const std::string maskImage,
                                                   const std::string BValFile, const std::string BVecFile,
                                                   const bool ax, const bool fa, const bool rad, const bool tr,
                                                   const bool bzero, const std::string outputFolder,
                                                   const bool registrationRequested,
                                                   const std::string registrationFixedImage)
{
  const DiffusionMeasuresParameters parameters{ inputImage,
                                                maskImage,
                                                BValFile,
                                                BVecFile,
                                                ax,
                                                fa,
                                                rad,
                                                tr,
                                                bzero,
                                                outputFolder,
                                                registrationRequested,
                                                registrationFixedImage };
  // The registration tool lies beside the executable.
  launchers::ToolProgram rundle = toolProgram("rundle");
  rundle.path = (m_toolExecutableFolder.empty() ? orvel::getExecutablePath() : m_toolExecutableFolder) + "rundle";
  if (!applicationRunner().RunWork("Diffusion Derivatives", [&](const ApplicationRunner::Progress& progress)
                                   { RunDiffusionMeasures(parameters, rundle, progress); }))
  {
    return;
  }
  updateProgress(100, "Diffusion measures written to " + outputFolder, 100);
  if (tr)
  {
    showNonModalMessage("Diffusion measures written to " + outputFolder + ".\n\n" +
                          DiffusionTensorMaps::TraceMapExplanation,
                        this, "Diffusion Derivatives");
  }
}

// ---- Segmentation viewer.

void fMainWindow::ApplicationSEGVUE()
{
  runGuarded("Segvue",
             [this]
             {
               if (m_slicerManagers.empty())
               {
                 showModalMessage("Please load a single image before calling Segvue", this, "Error");
                 return;
               }
               const std::string program = toolProgramPath("segvue");
               if (!toolIsInstalled("Segvue", program, "The segmentation viewer cannot start.", this))
               {
                 return;
               }
               const std::string maskFile = m_tempFolder + "/mask.nii.gz";
               if (!writeDrawnMask(maskFile))
               {
                 return;
               }
               std::vector<std::string> images;
               for (int row = 0; row < m_imagesTable->rowCount() && row < static_cast<int>(m_slicerManagers.size());
                    ++row)
               {
                 images.push_back(m_slicerManagers[static_cast<std::size_t>(row)]->mFileName);
               }
               Registry workspace;
               launchers::fillSegvueWorkspace(workspace, m_tempFolder, images, maskFile);
               const std::string workspaceFile = m_tempFolder + "/testXML.segvue";
               workspace.WriteToXMLFile(workspaceFile.c_str());
               if (runTool(program, { "-w", workspaceFile }) != 0)
               {
                 showModalMessage("Segvue returned with exit code != 0; the drawn mask is unchanged.", this, "Error");
                 return;
               }
               readMaskFile(maskFile);
               updateProgress(0, "Mask saved from Segvue loaded", 100);
             });
}
