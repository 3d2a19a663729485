#include "fMainWindow.h"

#include "BiasCorrectionRun.h"
#include "DicomConversion.h"
#include "ExternalProgramRunner.h"
#include "ExternalToolPath.h"
#include "FileSystem.h"
#include "ImageCreation.h"
#include "ImageModality.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "PretrainedModelLink.h"
#include "RegistrationRun.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "ToolRuns.h"
#include "UserInteraction.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTableWidget>
#include <itkGDCMImageIO.h>
#include <itkImageFileReader.h>

#include <filesystem>
#include <map>
#include <optional>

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

void fMainWindow::CallDCM2NIfTIConversion(DicomConversionParameters parameters)
{
  convertDicomFolder(parameters.inputFolder, parameters.outputFolder);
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
  launchers::ToolProgram program = toolProgram(tool);
  program.path = path;
  if (program.Installed())
  {
    return true;
  }
  const std::string text = launchers::NotInstalledText(program, tool, message);
  orvel::Logging(dailyLogFile, text);
  showModalMessage(text, parent, "Error");
  return false;
}

bool fMainWindow::writeDrawnMask(const std::string& file)
{
  const ImageTypeFloat3D::Pointer mask = getMaskImage();
  try
  {
    WriteImageFileOrThrow<ImageTypeFloat3D>(mask, file);
  }
  catch (const ImageWriteError& error)
  {
    showModalMessage("The drawn mask could not be written to '" + file + "': " + error.Reason(), this, "Error");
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

bool fMainWindow::mammogramSelectedOrSay()
{
  if (m_imagesTable->selectedItems().isEmpty())
  {
    showModalMessage("At least 1 supported image needs to be loaded and selected", this, "Error");
    return false;
  }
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

std::optional<std::string> fMainWindow::runBreastDensityOnLastImage()
{
  if (!mammogramSelectedOrSay())
  {
    return std::nullopt;
  }
  return applicationRunner().Run(
    "Breast density estimation", [&](const ApplicationRunner::Progress&)
    { return launchers::RunBreastDensity(m_lastOpenedPath, m_tempFolder, toolProgram("kalde")); });
}

void fMainWindow::ApplicationKALDESingle()
{
  if (const auto outputFolder = runBreastDensityOnLastImage())
  {
    updateProgress(100, "Finished and loading mask", 100);
    runGuarded("Breast density estimation",
               [&] { readMaskFile(*outputFolder + "/Result_Images/totalmask/totalmask.dcm"); });
  }
}

void fMainWindow::ApplicationBreastSegmentation()
{
  const auto outputFolder = runBreastDensityOnLastImage();
  if (!outputFolder)
  {
    return;
  }
  runGuarded("Breast segmentation",
             [&]
             {
               using Label2D = itk::Image<float, 2>;
               auto reader = itk::ImageFileReader<Label2D>::New();
               reader->SetImageIO(itk::GDCMImageIO::New());
               reader->SetFileName(*outputFolder + "/Result_Images/totalmask/totalmask.dcm");
               reader->Update();
               // Label 2 (the dense tissue) joins label 1: one breast label.
               const Label2D::Pointer labels =
                 ReplaceImageValues<Label2D>(reader->GetOutput(), LabelValueChanges{ { 2.0 }, { 1.0 } });
               const std::string maskFile = *outputFolder + "/actualMask.nii.gz";
               try
               {
                 WriteImageFileOrThrow<Label2D>(labels, maskFile);
               }
               catch (const ImageWriteError& error)
               {
                 throw std::runtime_error("the breast mask could not be written to '" + maskFile +
                                          "': " + error.Reason());
               }
               readMaskFile(maskFile);
             });
}

void fMainWindow::ApplicationKALDEBatch()
{
  // The tool list of this build has no entry for the batch tool; it is then
  // the shipped program.
  launchers::ToolProgram tool = toolProgram("kalde");
  tool.path = m_toolPaths["kalde"].empty() ? tool.path : m_toolPaths["kalde"];
  applicationRunner().RunWork("Breast density estimation",
                              [&](const ApplicationRunner::Progress&)
                              {
                                launchers::RequireInstalled(tool, "kalde", "Cannot find :" + tool.path);
                                launchers::RunOrFail(tool, {}, "KALDE");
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

void fMainWindow::CallDeepMedicSegmentation(DeepMedicParameters parameters)
{
  const std::string& outputDirectory = parameters.outputFolder;
  if (const std::string problem = launchers::DeepMedicModelProblem(parameters.modelFolder); !problem.empty())
  {
    showModalMessage(problem, nullptr, "Error");
    return;
  }
  std::error_code folderError;
  std::filesystem::create_directories(outputDirectory, folderError);
  launchers::DeepMedicInputs inputs;
  if (isMaskDefined() && !writeDrawnMask(inputs.mask = outputDirectory + "/dm_mask.nii.gz"))
  {
    return;
  }
  // T1, T1Gd, T2, FLAIR: the written file of each modality.
  const std::map<int, std::pair<std::string*, const char*>> fileOfModality = {
    { TEVRA::T1, { &inputs.t1, "/t1.nii.gz" } },
    { TEVRA::T1Gd, { &inputs.t1ce, "/t1ce.nii.gz" } },
    { TEVRA::T2, { &inputs.t2, "/t2.nii.gz" } },
    { TEVRA::FLAIR, { &inputs.flair, "/flair.nii.gz" } }
  };
  for (std::size_t i = 0; i < m_slicerManagers.size(); ++i)
  {
    const auto file = fileOfModality.find(m_slicerManagers[i]->mImageType);
    if (file == fileOfModality.end())
    {
      showModalMessage("DeepMedic needs the following images to work: T1-Gd, T1, T2, FLAIR", this, "Error");
      continue;
    }
    *file->second.first = orvel::normPath(m_tempFolder + file->second.second);
    WriteImageInFileForm(static_cast<int>(i), QString::fromStdString(*file->second.first));
  }
  if (!confirmLongRun("Deep Learning inference takes 5-30 minutes to run; the window keeps working meanwhile. Press "
                      "OK to continue..."))
  {
    return;
  }
  const auto segmentation =
    applicationRunner().Run("Deep-learning segmentation", [&](const ApplicationRunner::Progress&)
                            { return launchers::RunDeepMedic(parameters, inputs, toolProgram("DeepMedic")); });
  if (segmentation)
  {
    runGuarded("Deep-learning segmentation", [&] { readMaskFile(*segmentation); });
    updateProgress(100, "Completed.", 100);
  }
}

// ---- Segmentation pipeline.

void fMainWindow::CallNarvoPipeline(NarvoParameters parameters)
{
  if (const std::string problem = launchers::NarvoInputsProblem(parameters); !problem.empty())
  {
    showModalMessage(problem, nullptr, "Error");
    return;
  }
  const launchers::ToolProgram tool = toolProgram("NarvoPipeline");
  if (!toolIsInstalled("NarvoPipeline", tool.path, "Could not find the NarvoPipeline executable", nullptr) ||
      !confirmLongRun("Narvo Pipeline takes ~30 minutes to run; the window keeps working meanwhile. Press OK to "
                      "continue..."))
  {
    return;
  }
  applicationRunner().RunWork("Narvo Pipeline", [&](const ApplicationRunner::Progress&)
                              { launchers::RunNarvoPipeline(parameters, tool); });
}

// ---- 3-D visualiser and the fibre-tract application.

void fMainWindow::ApplicationVasko()
{
  const int index = SelectedImageIndex();
  const std::string problem = m_slicerManagers.empty()
                                ? "Please load at least a single image before trying 3D Visualizer"
                              : !isMaskDefined() ? "Please initialize a valid mask before trying 3D Visualizer"
                              : index < 0        ? "Please select the image to show in the 3D Visualizer"
                                                 : "";
  if (!problem.empty())
  {
    showModalMessage(problem, this, "Error");
    return;
  }
  const launchers::ToolProgram tool = toolProgram("Vasko");
  const std::string maskFile = m_tempFolder + "/vasko_mask.nii.gz";
  if (!toolIsInstalled("Vasko", tool.path, "The 3D Visualizer cannot start.", this) || !writeDrawnMask(maskFile))
  {
    return;
  }
  const std::string image = m_slicerManagers[static_cast<std::size_t>(index)]->mFileName;
  applicationRunner().RunWork("The 3D Visualizer",
                              [&](const ApplicationRunner::Progress&) {
                                launchers::RunOrFail(tool, { "-i", image, "-m", maskFile }, "The 3D Visualizer");
                              });
}

void fMainWindow::ApplicationSpindrel()
{
  MessageRequest request;
  request.parent = this;
  request.text = QStringLiteral("Spindrel is available for <a href=\"%1\">Windows</a> only!")
                   .arg(QString::fromStdString(downloadLink(m_linksYaml, "Latest Downloads")).toHtmlEscaped());
  UserInteraction::Current().ShowMessage(request);
}

// ---- Registration and bias correction through the preprocessing tool, or
// in-process when it is not installed.

ApplicationRunner fMainWindow::applicationRunner()
{
  return ApplicationRunner(
    this, [this](int percent, const std::string& text) { setProgress(percent, text, 100); }, dailyLogFile);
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
    // Some forty seconds of work end with what it wrote, where the user looks.
    std::string written;
    for (const RegistrationParameters::MovingImage& moving : parameters.movingImages)
    {
      written += "\n" + moving.output;
    }
    setProgress(0, result->note.empty() ? "Registration Complete." : "Registration Complete. (" + result->note + ")",
                100);
    showNonModalMessage("Registration finished. The registered image(s) were written to:" + written, this,
                        "Registration");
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
  launchers::CallFolder folder;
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

// ---- Segmentation viewer.

void fMainWindow::ApplicationSEGVUE()
{
  if (m_slicerManagers.empty())
  {
    showModalMessage("Please load a single image before calling Segvue", this, "Error");
    return;
  }
  const launchers::ToolProgram tool = toolProgram("segvue");
  const std::string maskFile = m_tempFolder + "/mask.nii.gz";
  if (!toolIsInstalled("Segvue", tool.path, "The segmentation viewer cannot start.", this) || !writeDrawnMask(maskFile))
  {
    return;
  }
  std::vector<std::string> images;
  for (int row = 0; row < m_imagesTable->rowCount() && row < static_cast<int>(m_slicerManagers.size()); ++row)
  {
    images.push_back(m_slicerManagers[static_cast<std::size_t>(row)]->mFileName);
  }
  if (applicationRunner().RunWork("Segvue", [&](const ApplicationRunner::Progress&)
                                  { launchers::RunSegvue(images, maskFile, m_tempFolder, tool); }))
  {
    runGuarded("Segvue", [&] { readMaskFile(maskFile); });
    updateProgress(0, "Mask saved from Segvue loaded", 100);
  }
}
