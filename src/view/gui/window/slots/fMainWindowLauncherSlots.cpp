/*
 * Starts external tool programs for the window and brings their results back into the viewer. A
 * typical launcher checks that suitable images are loaded, writes its inputs to the temporary
 * folder, runs the tool through applicationRunner() and hands the resulting label file to
 * readMaskFile. toolProgram() binds a tool's path to launchers::runCountedProgram, so the runs
 * share m_runningToolCount and the daily log. Loading that follows a run goes through runGuarded,
 * which turns an exception into a log line and a message box. A refused or failed run shows up as
 * an empty optional, an empty list or false, and has to be tested before anything is loaded.
 */
#include "fMainWindow.h"

#include "DicomConversion.h"
#include "ExternalProgramRunner.h"
#include "ExternalToolPath.h"
#include "FailureReason.h"
#include "FileSystem.h"
#include "ImageCreation.h"
#include "ImageModality.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "PretrainedModelLink.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "ToolRuns.h"
#include "UserInteraction.h"
#include "fDCM2NIfTIConverter.h"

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
  // The configured tool folder wins; while it is empty the lookup falls back to exePath.
  return externalToolPath(name, m_toolExecutableFolder.empty() ? exePath : m_toolExecutableFolder);
}

// Qt-typed entry to the counted runner: the arguments are converted one by one and keep their
// order, and the int of runCountedProgram is returned unchanged. The output text is not collected
// here, unlike in convertDicom.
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

// Runs the conversion under the application runner and returns the list of converted files. A run
// that yields no value gives an empty list and skips the success message, so a caller tests for
// empty before it takes an element.
std::vector<std::string> fMainWindow::convertDicomFolder(const std::string& inputFolder,
                                                         const std::string& outputFolder)
{
  const auto converted = applicationRunner().Run("DICOM to NIfTI conversion", [&](const ApplicationRunner::Progress&)
                                                 { return convertDicom(inputFolder, outputFolder); });
  if (!converted)
  {
    return {};
  }
  showDicomConverted(outputFolder);
  return *converted;
}

// Supplies ConvertDicomToNifti with a start function that has an extra output parameter, through
// which the program's text gets back to the conversion. The start still goes through
// runCountedProgram, so a conversion counts as a running tool like the others.
std::vector<std::string> fMainWindow::convertDicom(const std::string& inputFolder, const std::string& outputFolder)
{
  // The converter program is the one the conversion's dialog keeps.
  return launchers::ConvertDicomToNifti(
    m_applications.Dialog<fDCM2NIfTIConverter>("DCM2NIfTI").m_converterPath.toStdString(), inputFolder, outputFolder,
    [this](const std::string& program, const std::vector<std::string>& arguments, std::string& output)
    { return launchers::runCountedProgram(m_runningToolCount, dailyLogFile, program, arguments, output); });
}

void fMainWindow::showDicomConverted(const std::string& outputFolder)
{
  showNonModalMessage("Saved in:\n\n " + outputFolder, this, "DICOM Conversion Success");
}

// Converts into the dcmConv folder below the temporary folder, then opens the first converted
// file, either as an image or as the drawing. Further files of the list are not opened.
void fMainWindow::CallDCM2NIfTIConversion(const std::string firstImageInSeries, bool loadAsImage)
{
  const std::vector<std::string> converted = convertDicomFolder(firstImageInSeries, m_tempFolder + "/dcmConv/");
  // Covers a failed run as well as a run that produced no file; front() below needs at least one
  // element.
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

// Runs work and lets no exception out, so that a failure while loading a result does not escape
// into the Qt event loop. The log keeps the raw error text, while the box shows the wording of
// FailureReason. The caller is not told about the failure, so steps that depend on success belong
// inside work.
void fMainWindow::runGuarded(const std::string& what, const std::function<void()>& work)
{
  try
  {
    work();
  }
  catch (const std::exception& error)
  {
    orvel::Logging(dailyLogFile, what + " failed: " + error.what());
    showModalMessage(what + " failed: " + FailureReason(error), this, "Error");
  }
  catch (...)
  {
    // Something other than a std::exception carries no text to show, so the name of the action is
    // all that can be reported.
    orvel::Logging(dailyLogFile, what + " failed.");
    showModalMessage(what + " failed.", this, "Error");
  }
}

// Answers whether the program at path can be started and otherwise logs and shows why. The
// caller's path replaces the one toolProgram found, so the check and the message concern the file
// the caller is about to run.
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

// Writes the current drawing to file and returns false after telling the user that the write
// failed. Only ImageWriteError is handled here; other exceptions pass on to the caller. Callers
// check first that an image is loaded, because getMaskImage returns null without one.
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
  // Lets pending window events run before the question blocks, so that a menu or dialog that is
  // just closing is gone from the screen.
  QCoreApplication::processEvents();
  // Closing the question or pressing Cancel counts as no; Ok alone starts the run.
  return UserInteraction::Current().Ask(question).button == QMessageBox::Ok;
}

// Gate of the breast tools: a table row must be selected and the first loaded image must have
// exactly one slice. A size of 3000 x 4000 x 1 passes, 240 x 240 x 155 is refused. Each refusal
// shows its own message, so callers just return.
bool fMainWindow::mammogramSelectedOrSay()
{
  if (m_imagesTable->selectedItems().isEmpty())
  {
    showModalMessage("At least 1 supported image needs to be loaded and selected", this, "Error");
    return false;
  }
  const SlicerManager::ImageType::Pointer first =
    m_slicerManagers.empty() ? nullptr : m_slicerManagers.front()->GetITKImage();
  // The null test has to come first, since the size is read through the pointer.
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
  // A refusal and a failed run both end in nullopt. Neither caller needs to tell them apart,
  // because the refusal has already shown its message.
  if (!mammogramSelectedOrSay())
  {
    return std::nullopt;
  }
  // The tool works on the file at m_lastOpenedPath, not on the voxels held in memory. On success
  // the value is the output folder below which callers find Result_Images/totalmask/totalmask.dcm.
  return applicationRunner().Run(
    "Breast density estimation", [&](const ApplicationRunner::Progress&)
    { return launchers::RunBreastDensity(m_lastOpenedPath, m_tempFolder, toolProgram("kalde")); });
}

void fMainWindow::ApplicationKALDESingle()
{
  if (const auto outputFolder = runBreastDensityOnLastImage())
  {
    updateProgress(100, "Finished and loading mask", 100);
    // The tool's mask is loaded with its labels as they are; ApplicationBreastSegmentation merges
    // them first.
    runGuarded("Breast density estimation",
               [&] { readMaskFile(*outputFolder + "/Result_Images/totalmask/totalmask.dcm"); });
  }
}

// Runs the same density tool as ApplicationKALDESingle, but reduces its result to a single breast
// label. The merged mask is written as a separate NIfTI file beside the tool's results and loaded
// from there, so the DICOM mask of the tool stays unchanged.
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
               // Setting the reader's ImageIO explicitly makes ITK read the file as DICOM instead
               // of choosing a reader by itself.
               reader->SetImageIO(itk::GDCMImageIO::New());
               reader->SetFileName(*outputFolder + "/Result_Images/totalmask/totalmask.dcm");
               // The pixels are read at this call; a missing or unreadable file throws here and
               // ends in the box of runGuarded.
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
                 // Rethrown with the file name and reason in the text, so that runGuarded reports
                 // it and readMaskFile is not reached.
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
  // A path entered in m_toolPaths replaces the default of toolProgram; an empty entry leaves the
  // default in place.
  tool.path = m_toolPaths["kalde"].empty() ? tool.path : m_toolPaths["kalde"];
  applicationRunner().RunWork("Breast density estimation",
                              [&](const ApplicationRunner::Progress&)
                              {
                                // Comes before the start so that a missing program is reported
                                // with its path instead of as a failed run.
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

// ---- Segmentation pipeline.

// ---- 3-D visualiser and the fibre-tract application.

void fMainWindow::ApplicationVasko()
{
  const int index = SelectedImageIndex();
  // The conditions are tested in order and the first that applies gives the message: no image, no
  // drawing, no selection. An empty text means that the visualiser can start, and also that index
  // is a valid position in m_slicerManagers.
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
  // The mask is written only once the program has been found, because || stops at the first true
  // operand. Both calls show their own message on failure.
  if (!toolIsInstalled("Vasko", tool.path, "The 3D Visualizer cannot start.", this) || !writeDrawnMask(maskFile))
  {
    return;
  }
  // The visualiser receives the path of the selected image's file, whereas the drawing exists only
  // in memory and therefore had to be written out.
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
  // The text is HTML, so the link is escaped before it enters the href attribute; an & in it
  // becomes &amp; and a quote cannot end the attribute early.
  request.text = QStringLiteral("Spindrel is available for <a href=\"%1\">Windows</a> only!")
                   .arg(QString::fromStdString(downloadLink(m_linksYaml, "Latest Downloads")).toHtmlEscaped());
  UserInteraction::Current().ShowMessage(request);
}

// ---- The runner and the tool programs of the applications.

ApplicationRunner fMainWindow::applicationRunner()
{
  // Each call builds a new runner whose progress function writes to this window on a scale of 100.
  // It captures this, so a runner must not outlive the window.
  return ApplicationRunner(
    this, [this](int percent, const std::string& text) { setProgress(percent, text, 100); }, dailyLogFile);
}

launchers::ToolProgram fMainWindow::toolProgram(const std::string& name)
{
  // The members are filled by position: path, start function, log file. The start function
  // captures the window, so a ToolProgram is meant for use while the window exists.
  return { toolProgramPath(name),
           [this](const std::string& program, const std::vector<std::string>& arguments)
           { return launchers::runCountedProgram(m_runningToolCount, dailyLogFile, program, arguments); },
           dailyLogFile };
}

// ---- Segmentation viewer.

void fMainWindow::ApplicationSEGVUE()
{
  if (m_slicerManagers.empty())
  {
    showModalMessage("Please load a single image before calling Segvue", this, "Error");
    return;
  }
  // The same mask file serves as input and result: the drawing is written to it before the start,
  // and it is read back after a successful run.
  const launchers::ToolProgram tool = toolProgram("segvue");
  const std::string maskFile = m_tempFolder + "/mask.nii.gz";
  if (!toolIsInstalled("Segvue", tool.path, "The segmentation viewer cannot start.", this) || !writeDrawnMask(maskFile))
  {
    return;
  }
  std::vector<std::string> images;
  // Stops at the shorter of table and image list, so a row without a loaded image is never used as
  // an index: 3 rows and 2 images give 2 paths.
  for (int row = 0; row < m_imagesTable->rowCount() && row < static_cast<int>(m_slicerManagers.size()); ++row)
  {
    images.push_back(m_slicerManagers[static_cast<std::size_t>(row)]->mFileName);
  }
  // The mask is read back only if the run succeeded; after a failed run the drawing in the window
  // stays as it was.
  if (applicationRunner().RunWork("Segvue", [&](const ApplicationRunner::Progress&)
                                  { launchers::RunSegvue(images, maskFile, m_tempFolder, tool); }))
  {
    runGuarded("Segvue", [&] { readMaskFile(maskFile); });
    updateProgress(0, "Mask saved from Segvue loaded", 100);
  }
}
