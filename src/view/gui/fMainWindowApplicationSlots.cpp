/*
 * Handles an application in two halves. An entry handler sets up a dialog held by the window and
 * hands it to UserInteraction's RunDialog; the dialog's run signal, routed by connectSignals, then
 * reaches a Call slot that receives the settings by position. The dialogs outlive a single
 * opening, so start folders, model links and default models are written again before a dialog is
 * run. Slots are matched by signature text, so a changed parameter list here needs the same change
 * in the connection.
 */
#include "fMainWindow.h"

#include "Logging.h"
#include "MessageBoxes.h"
#include "PretrainedModelLink.h"
#include "TevraGlobals.h"
#include "UserInteraction.h"

#include <QTableWidget>

// The application handlers: reached by a menu entry or an application
// dialog's signal, they open the application's dialog or run an application
// on the GUI thread. An application that is not built yet says so in the
// "Error" box (and the daily log) instead of pretending to have run.

void fMainWindow::StartEGFREstimate() {}

// Reached from the recurrence dialog's SubjectBasedRecurrenceEstimate signal. The four flags are
// adjacent bools matched by position only, so swapping two here would still compile and connect
// but mix up the kinds of data.
void fMainWindow::StartRecurrenceEstimate(const std::string& outputdirectory, bool cbT1Data, bool cbDTIData,
                                          bool cbPerfData, bool cbDistData)
{
  reportNotBuilt("The Glioblastoma Infiltration Index");
}

void fMainWindow::LoadedSubjectExistingRecurrenceEstimate(const std::string& outputdirectory,
                                                          const std::string& modeldirectory, bool cbT1Data,
                                                          bool cbDTIData, bool cbPerfData, bool cbDistData)
{
  reportNotBuilt("The Glioblastoma Infiltration Index");
}

void fMainWindow::LoadedSubjectExistingPseudoprogressionEstimate(const std::string& outputdirectory,
                                                                 const std::string& modeldirectory, bool cbT1Data,
                                                                 bool cbDTIData, bool cbPerfData, bool cbDistData)
{
  reportNotBuilt("The Glioblastoma Pseudo-progression Index");
}

// The strings arrive from the skull-stripping dialog in the order atlas, mask, input, output. The
// const on these by-value parameters plays no part in Qt's signature matching, which strips it.
void fMainWindow::CallImageSkullStripping(const std::string referenceAtlas, const std::string referenceMask,
                                          const std::string inputImageFile, const std::string outputImageFile)
{
  reportNotBuilt("Skull stripping");
}

// Twelve arguments in the order of RunDiffusionMeasuresCalculation: four file names, five flags
// for the measures, the output folder, then the registration switch and its fixed image.
void fMainWindow::CallDiffusionMeasuresCalculation(const std::string inputImage, const std::string maskImage,
                                                   const std::string BValFile, const std::string BVecFile,
                                                   const bool ax, const bool fa, const bool rad, const bool tr,
                                                   const bool bzero, const std::string outputFolder,
                                                   const bool registrationRequested,
                                                   const std::string registrationFixedImage)
{
  reportNotBuilt("Diffusion Derivatives");
}

// All settings travel in one object, so a new training option need not alter this slot's
// signature.
void fMainWindow::CallTrainingSimulation(const TrainingModuleParameters params)
{
  reportNotBuilt("The Training Module");
}

void fMainWindow::CallDeepMedicSegmentation(const std::string modelDirectory, const std::string outputDirectory)
{
  reportNotBuilt("Deep-learning segmentation");
}

void fMainWindow::CallTexturePipeline(const std::string outputDirectory)
{
  reportNotBuilt("The Breast Texture Feature Pipeline");
}

void fMainWindow::CallNarvoPipeline(const std::string t1ceImage, const std::string t1Image, const std::string t2Image,
                                    const std::string flImage, const std::string outputDir)
{
  reportNotBuilt("The Narvo Pipeline");
}

// Reached from the drawing panel's sig_ChangeLabelValuesClicked, not from an application dialog;
// old and new values both come as plain strings.
void fMainWindow::CallLabelValuesChange(const std::string oldValues, const std::string newValues)
{
  reportNotBuilt("Changing label values");
}

// The four ints and two floats are told apart by position only: spline order, Otsu bins,
// iterations, fitting levels, then filter noise and FWHM.
void fMainWindow::CallBiasCorrection(const std::string correctionType, QString saveFileName, int bias_splineOrder,
                                     int bias_otsuBins, int bias_maxIterations, int bias_fittingLevels,
                                     float bias_filterNoise, float bias_fwhm)
{
  reportNotBuilt("Bias Correction");
}

// Clears all three output flags whatever the caller had stored in them and returns false, so a
// caller that tests either the result or a flag sees no data present.
bool fMainWindow::CheckCompletenessOfInputData(bool& convDataPresent, bool& perfusionDataPresent, bool& dtiDataPresent,
                                               bool existingmodel)
{
  convDataPresent = perfusionDataPresent = dtiDataPresent = false;
  return false;
}

void fMainWindow::ApplicationBreastSegmentation()
{
  reportNotBuilt("Breast segmentation");
}

// Reports at once instead of opening m_texturePipelineDialog, whose run signal is connected to
// CallTexturePipeline, which gives the same message.
void fMainWindow::ApplicationTexturePipeline()
{
  reportNotBuilt("The Breast Texture Feature Pipeline");
}

void fMainWindow::ApplicationKALDESingle()
{
  reportNotBuilt("Breast density estimation");
}

void fMainWindow::ApplicationKALDEBatch()
{
  reportNotBuilt("Breast density estimation");
}

void fMainWindow::ApplicationSpindrel()
{
  reportNotBuilt("Spindrel");
}

void fMainWindow::ApplicationDirectionality()
{
  UserInteraction::Current().RunDialog(m_directionalityDialog);
}

// The recurrence, pseudo-progression and survival entries say that their
// application was taken out of this release; their dialogs stay built and
// connected, but no menu entry opens them.
void fMainWindow::ApplicationRecurrence()
{
  showModalMessage("This functionality has been removed from this Tevra release, and we are actively working on a "
                   "more optimized robust implementation that should enable generalization in multi-institutional "
                   "data.",
                   this, "Information");
}

void fMainWindow::ApplicationPseudoProgression()
{
  showModalMessage("This functionality has been removed from this Tevra release, and we are actively working on an "
                   "optimized robust implementation that should enable generalization in multi-institutional data. We "
                   "expect this to be released in our next patch release, in Q4 2020.",
                   this, "Information");
}

void fMainWindow::ApplicationPopulationAtlas()
{
  // Copied at each opening, before RunDialog, so the dialog follows the window's current start
  // folder rather than the one of its last use.
  m_populationAtlasDialog.m_startPath = m_dialogStartFolder;
  UserInteraction::Current().RunDialog(m_populationAtlasDialog);
}

void fMainWindow::ApplicationMolecularSubtype()
{
  m_molecularSubtypeDialog.m_startPath = m_dialogStartFolder;
  // The second argument is the key looked up in the links data, so it has to stay spelled as it is
  // there. The dialog's DownloadUrl signal goes to downloadFromURL.
  m_molecularSubtypeDialog.m_modelLink = pretrainedModelLink(m_linksYaml, "MolecularSubtypePredictor");
  UserInteraction::Current().RunDialog(m_molecularSubtypeDialog);
}

void fMainWindow::ApplicationSurvival()
{
  showModalMessage("This functionality has been removed from this Tevra release, and we are actively working on an "
                   "optimized robust implementation that would enable generalization in multi-institutional data.",
                   this, "Information");
}

void fMainWindow::ApplicationEGFRvIIISVM()
{
  m_egfrvIIIDialog.m_startPath = m_dialogStartFolder;
  m_egfrvIIIDialog.m_modelLink = pretrainedModelLink(m_linksYaml, "EGFRvIIISVMIndex");
  UserInteraction::Current().RunDialog(m_egfrvIIIDialog);
}

void fMainWindow::ApplicationGeodesic()
{
  reportNotBuilt("Geodesic Segmentation");
}

void fMainWindow::ApplicationGeodesicTraining()
{
  reportNotBuilt("Geodesic Training Segmentation");
}

void fMainWindow::ApplicationGeodesicTreshold()
{
  reportNotBuilt("Geodesic thresholding");
}

void fMainWindow::ApplicationSEGVUE()
{
  reportNotBuilt("Segvue");
}

void fMainWindow::ApplicationDeepMedicSegmentation(int type)
{
  // One dialog serves the different segmentation types, so the default model is set at each
  // opening; without this the dialog would keep the type of its previous use.
  m_deepMedicDialog.SetDefaultModel(type);
  m_deepMedicDialog.m_startPath = m_dialogStartFolder;
  UserInteraction::Current().RunDialog(m_deepMedicDialog);
}

void fMainWindow::ApplicationVasko()
{
  reportNotBuilt("The 3D Visualizer");
}

void fMainWindow::ApplicationPCA()
{
  UserInteraction::Current().RunDialog(m_pcaDialog);
}

void fMainWindow::ApplicationPerfusionMeasuresCalculation()
{
  UserInteraction::Current().RunDialog(m_perfusionEstimatorDialog);
}

void fMainWindow::ApplicationPerfusionAlignmentCalculation()
{
  UserInteraction::Current().RunDialog(m_perfusionAlignerDialog);
}

void fMainWindow::ApplicationDiffusionMeasuresCalculation()
{
  UserInteraction::Current().RunDialog(m_diffusionEstimatorDialog);
}

void fMainWindow::ApplicationTrainingModule()
{
  // The only dialog here held by pointer: it must have been created before the menu entry can be
  // used, because RunDialog is given the dereferenced object.
  UserInteraction::Current().RunDialog(*m_trainingSimulator);
}

void fMainWindow::ImageMamogramPreprocess()
{
  reportNotBuilt("Mammogram preprocessing");
}

void fMainWindow::ImageNarvoPipeline()
{
  m_narvoSegmentationDialog.m_startPath = m_dialogStartFolder;
  UserInteraction::Current().RunDialog(m_narvoSegmentationDialog);
}

void fMainWindow::ImageBiasCorrection()
{
  // The test looks at the selection, not at the row count, so it also stops when images are listed
  // but no row is selected. The early return keeps the dialog from opening.
  if (m_imagesTable->selectedItems().isEmpty())
  {
    showModalMessage("Please load an image to run bias correction on", this, "Error");
    return;
  }
  m_biasCorrectionDialog.m_startPath = m_dialogStartFolder;
  UserInteraction::Current().RunDialog(m_biasCorrectionDialog);
}

void fMainWindow::ImageRegistration()
{
  m_registrationDialog.m_startPath = m_dialogStartFolder;
  UserInteraction::Current().RunDialog(m_registrationDialog);
}

void fMainWindow::ImageHistogramMatching()
{
  m_histoMatcherDialog.m_startPath = m_dialogStartFolder;
  // Plain joining adds no separator, so the start folder has to end in a slash: "/data/" gives
  // "/data/histoMatch_output.nii.gz". Setting the name at each opening replaces an output name
  // left from an earlier use.
  m_histoMatcherDialog.SetOutputFile(m_dialogStartFolder + QStringLiteral("histoMatch_output.nii.gz"));
  UserInteraction::Current().RunDialog(m_histoMatcherDialog);
}

void fMainWindow::ImageDeepMedicNormalizer()
{
  UserInteraction::Current().RunDialog(m_deepMedicNormalizerDialog);
}

void fMainWindow::ImageSkullStripping()
{
  UserInteraction::Current().RunDialog(m_skullStripperDialog);
}

void fMainWindow::DCM2NIfTIConversion()
{
  UserInteraction::Current().RunDialog(m_dcm2niftiDialog);
}

void fMainWindow::CustomPreprocessing() {}

void fMainWindow::GeodesicTrainingFinishedHandler() {}

void fMainWindow::GeodesicTrainingFinishedWithErrorHandler(QString errorMessage) {}

// Lists and strings come by value, so the slot has its own copies, whatever the caller does with
// its variables afterwards.
void fMainWindow::Registration(std::string fixedFileName, std::vector<std::string> inputFileNames,
                               std::vector<std::string> outputFileNames, std::vector<std::string> matrixFileNames,
                               std::string metrics, bool rigidMode, bool affineMode, bool deformMode, std::string radii,
                               std::string iterations, std::string degreesOfFreedom)
{
  reportNotBuilt("Registration");
}
