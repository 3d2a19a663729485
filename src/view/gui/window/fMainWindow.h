#pragma once

#include "ApplicationRunner.h"
#include "BiasCorrectionParameters.h"
#include "ComparisonViewers.h"
#include "DeepMedicParameters.h"
#include "DeferredRunCalls.h"
#include "DerivedImageWriting.h"
#include "DialogApplicationHost.h"
#include "DicomConversionParameters.h"
#include "DiffusionMeasuresParameters.h"
#include "DirectionalityParameters.h"
#include "DrawingControls.h"
#include "DrawingMask.h"
#include "EGFRvIIIPredictionParameters.h"
#include "HistogramMatchingParameters.h"
#include "ImageGeometryComparison.h"
#include "ImageModality.h"
#include "ImageOpener.h"
#include "ImageOpeningHost.h"
#include "ImageSaver.h"
#include "LabelValueChanges.h"
#include "LinkedCursors.h"
#include "MachineLearningApplicationSubtype.h"
#include "MainMenus.h"
#include "MaskEditing.h"
#include "MaskEditingHost.h"
#include "MaskImagesHost.h"
#include "MaskUndoStack.h"
#include "MolecularSubtypeParameters.h"
#include "NarvoParameters.h"
#include "NonViewedImageList.h"
#include "OwnedPointerList.h"
#include "PerfusionAlignmentParameters.h"
#include "PerfusionDerivativesParameters.h"
#include "PerfusionPCAParameters.h"
#include "PointVal.h"
#include "PopulationAtlasParameters.h"
#include "PseudoProgressionParameters.h"
#include "RecurrenceParameters.h"
#include "RegistrationParameters.h"
#include "SbrtParameters.h"
#include "SkullStrippingParameters.h"
#include "SurvivalPredictionParameters.h"
#include "TexturePipelineParameters.h"
#include "ToolProgram.h"
#include "TrainingModuleParameters.h"
#include "ViewCommandHost.h"
#include "ViewNavigation.h"
#include "ViewNavigationHost.h"
#include "WhiteStripeParameters.h"
#include "WindowApplications.h"
#include "ZScoringParameters.h"
#include "fMainWindowForm.h"

// Application dialogs, held by value.
#include "fFetalBrain.h"
#include "fImagingSubtypePredictor.h"
#include "fPreprocessingDialog.h"
#include "fTrainingSimulator.h"

// Application objects, held by value.
#include "EGFRvIIIIndexPredictor.h"
#include "FetalBrain.h"
#include "MolecularSubtypePredictor.h"
#include "NiftiDataManager.h"
#include "OutputWritingManager.h"
#include "PopulationAtlases.h"
#include "PreprocessingPipelineClass.h"
#include "PseudoProgressionEstimator.h"
#include "RecurrenceEstimator.h"
#include "SkullStripping.h"
#include "SurvivalPredictor.h"

#include <QMainWindow>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <itkImage.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkSmartPointer.h>
#include <yaml-cpp/yaml.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DownloadManager;
class Landmarks;
struct SbrtInputs;
class PreferencesDialog;
class QAction;
class QCloseEvent;
class QDialog;
class QDragEnterEvent;
class QDropEvent;
class QHBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QSize;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QVTKOpenGLNativeWidget;
class SliceViewArea;
class Slicer;
class SlicerManager;
class SystemInformationDisplayWidget;
class TevraDockWidget;
class fBottomImageInfoTip;
class fDrawingPanel;
class fFeaturePanel;
struct HelpPagesEntries;
class fImagesPanel;
class fTumorPanel;
template <unsigned int D>
class GeodesicTrainingTevraApp;

// The three-dimensional float image the window hands out.
using ImageTypeFloat3D = itk::Image<float, 3>;
// A list of voxel indices {x, y, z}.
using VectorVectorDouble = std::vector<std::vector<double>>;

// The single main window of the graphical run: three slice views with their
// sliders, the window/level controls, the status-bar progress display, the
// dock of side panels, the information strip, the menus built from the
// application key lists, and the slots every menu entry, panel, dialog and
// image view manager reaches by signature. It holds the application dialogs
// and objects by value for the whole run.
//
// Everything outside reaches the window through its meta-object, so the order,
// names, parameter types and default arguments of its signals and slots are an
// interface: do not reorder or rename them.
//
// The declarations are grouped under the name of the file that defines them:
// fMainWindow.cpp beside this header, the others in slots/; a group headed
// by a concern's name (the view navigation's, the mask editing's, the image
// opener's) is defined here and hands each call to that concern. The slots keep their meta-object
// order, so a file's slots can head several runs.
class fMainWindow : public QMainWindow,
                    public ViewCommandHost,
                    private ImageOpeningHost,
                    private ViewNavigationHost,
                    private MaskEditingHost,
                    private MaskImagesHost,
                    private DrawingControls,
                    private DialogApplicationHost,
                    private Ui::fMainWindow
{
  Q_OBJECT

public:
  // fMainWindow.cpp
  fMainWindow();
  ~fMainWindow() override;
  fMainWindow(const fMainWindow&) = delete;
  fMainWindow& operator=(const fMainWindow&) = delete;

  // Whether the dock floats on a primary screen of this size (narrower than
  // 1200 or lower than 1024 pixels).
  static bool DockFloatsOnScreen(const QSize& screenSize);

  // fMainWindowDropAndCommandLine.cpp
  // Images, mask, point files, opacity and comparison mode named on the
  // command line; the program's entry calls it once after construction.
  void loadFromCommandLine(std::vector<std::string> images, bool comparisonMode, std::string maskFile,
                           std::string tumorPointsFile, std::string tissuePointsFile, float maskOpacity, bool closeAll);
  // The first of those images read ahead while the window was made (see
  // ImageOpener::UseReadAhead): loadFromCommandLine takes it instead of
  // reading the file again and releases what it did not take.
  void useCommandLineReadAhead(std::unique_ptr<ImageReadAhead> readAhead);

  // Reads an image for analysis without showing it (see NonViewedImageList::Load).
  // Kept for code that drives this part of the window from outside.
  void LoadNonViewingImage(const std::string& fileName, int& imageType, int& modality)
  {
    m_nonViewedImages->Load(fileName, imageType, modality);
  }

  // fMainWindowHelpSlots.cpp
  // Enables the Help menu's sample-data, support-link and model-library
  // entries that the links file gives an address, and disables the others
  // with a tooltip saying that this build does not provide them. Runs after
  // the links file is read; again after the links change.
  void ShowLinkAvailability();

  // What the view commands read at every event (ViewCommandHost); the
  // services they call are the slots of the same names below.
  int GetDrawingMode() const override { return m_maskEditing->DrawMode(); }
  int GetCurrentDockTab() const override;
  int GetDrawingLabel() const override { return m_maskEditing->DrawingLabel(); }
  int GetBrushIndex() const override { return m_maskEditing->BrushIndex(); }
  bool IsSeedTableFocused() const override;

  // Defined here: read access for the program's entry and for tests.
  bool IsAdvancedVisualizerEnabled() const { return m_advancedVisualizer; }
  const std::string& TemporaryFolder() const { return m_tempFolder; }
  int RunningToolCount() const { return m_runningToolCount.load(); }
  const Ui_fMainWindow& Form() const { return *this; }

signals:
  // Written by moc; emitted for the view navigation (fMainWindow.cpp).
  void SelectedImageHasChanged(SlicerManager*);
  void LandmarksFocused(bool bFocused);
  void SeedPointsFocused(bool bFocused);
  void TissuePointsFocused(bool bFocused);

public slots:
  // The mask editing's.
  void OnApplyMask() { m_maskEditing->ApplyMaskToImages(); }

  // fMainWindow.cpp
  void OnPreferencesMenuClicked();

  // The view navigation's.
  void SetImageInfoZSlicePosition(int zslice) { m_navigation->ShowSlicePosition(zslice); }
  void SetImageInfoIntensityValue(double value) { m_navigation->ShowIntensity(value); }

  // fMainWindowComparison.cpp
  void OnSliderMovedInComparisonMode(int);

  // fMainWindowDropAndCommandLine.cpp
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // The mask editing's (UpdateNumberOfPointsInTable: fMainWindow.cpp).
  void updateDrawMode(int mode = -1) { m_maskEditing->SetDrawMode(mode); }
  void UpdateNumberOfPointsInTable();

  // The view navigation's.
  void SetPresetComboBox() { m_navigation->FillPresets(); }

  // fMainWindowApplicationSlots.cpp
  void StartEGFREstimate();

  // The mask editing's.
  ImageTypeFloat3D::Pointer getMaskImage() { return m_maskEditing->MaskImage(); }

  // fMainWindowFetalSlots.cpp
  void FetalBrain_SkullStripfunc();
  void FetalBrain_Predict();
  void FetalBrain_TrainNewModel(FetalTrainingParameters parameters);

  // The mask editing's.
  std::vector<ImageTypeFloat3D::Pointer> getLodedImages(std::vector<std::string>& fileNames,
                                                        std::vector<std::string>& modality, bool onlySelected = false)
  {
    return m_maskEditing->LoadedImages(fileNames, modality, onlySelected);
  }

  // The application table's: the recurrence dialog's estimates of the loaded
  // subject, from its drawn regions or with a stored model.
  void StartRecurrenceEstimate(const std::string& outputdirectory, bool cbT1Data, bool cbDTIData, bool cbPerfData,
                               bool cbDistData)
  {
    m_applications.Run("RecurrenceEstimator",
                       RecurrenceParameters{ GlioblastomaRuns::EstimatorMode::LoadedSubject,
                                             "",
                                             "",
                                             outputdirectory,
                                             { cbT1Data, cbDTIData, cbPerfData, cbDistData } },
                       "Recurrence estimate of the drawn regions");
  }
  void LoadedSubjectExistingRecurrenceEstimate(RecurrenceParameters parameters)
  {
    m_applications.Run("RecurrenceEstimator", parameters, "Recurrence estimate of the loaded subject");
  }
  void RecurrenceEstimateOnExistingModel(RecurrenceParameters parameters)
  {
    m_applications.Run("RecurrenceEstimator", parameters, "Recurrence estimate");
  }
  void TrainNewModelOnGivenData(RecurrenceParameters parameters)
  {
    m_applications.Run("RecurrenceEstimator", parameters, "Recurrence model training");
  }

  // fMainWindowApplicationSlots.cpp
  void LoadedSubjectExistingPseudoprogressionEstimate(PseudoProgressionParameters parameters);

  // The application table's (fMainWindowApplicationTable.cpp); a request of
  // a dialog of several modes goes to the run of its mode.
  void PseudoprogressionEstimateOnExistingModel(PseudoProgressionParameters parameters)
  {
    m_applications.Run("PseudoProgressionEstimator", parameters, "Pseudo-progression estimate");
  }
  void TrainNewPseudoprogressionModelOnGivenData(PseudoProgressionParameters parameters)
  {
    m_applications.Run("PseudoProgressionEstimator", parameters, "Pseudo-progression model training");
  }
  void CallForSurvivalPredictionOnExistingModelFromMain(SurvivalPredictionParameters parameters)
  {
    m_applications.Run("SurvivalPredictor", parameters, "Survival prediction");
  }
  void CallForNewSurvivalPredictionModelFromMain(SurvivalPredictionParameters parameters)
  {
    m_applications.Run("SurvivalPredictor", parameters, "Survival model training");
  }
  void CallForEGFRvIIIPredictionOnExistingModelFromMain(EGFRvIIIPredictionParameters parameters)
  {
    m_applications.Run("EGFRvIIISVMIndex", parameters, "EGFRvIII prediction");
  }
  void CallForNewEGFRvIIIPredictionModelFromMain(EGFRvIIIPredictionParameters parameters)
  {
    m_applications.Run("EGFRvIIISVMIndex", parameters, "EGFRvIII model training");
  }
  void CallForMolecularSubtypePredictionOnExistingModelFromMain(MolecularSubtypeParameters parameters)
  {
    m_applications.Run("MolecularSubtypePredictor", parameters, "Molecular subtype prediction");
  }
  void CallForNewMolecularSubtypePredictionModelFromMain(MolecularSubtypeParameters parameters)
  {
    m_applications.Run("MolecularSubtypePredictor", parameters, "Molecular subtype model training");
  }
  void CallImageSkullStripping(SkullStrippingParameters parameters) { m_applications.Run(parameters); }
  void CallPerfusionAlignmentCalculation(PerfusionAlignmentParameters parameters) { m_applications.Run(parameters); }
  void CallPerfusionMeasuresCalculation(PerfusionDerivativesParameters parameters) { m_applications.Run(parameters); }
  void CallDiffusionMeasuresCalculation(DiffusionMeasuresParameters parameters) { m_applications.Run(parameters); }

  // fMainWindowApplicationSlots.cpp
  void CallTrainingSimulation(const TrainingModuleParameters params);

  // The application table's.
  void PCAEstimateOnExistingModel(PerfusionPCAParameters parameters)
  {
    m_applications.Run("PerfusionPCA", parameters, "Perfusion PCA");
  }
  void TrainNewPCAModelOnGivenData(PerfusionPCAParameters parameters)
  {
    m_applications.Run("PerfusionPCA", parameters, "Perfusion PCA training");
  }

  // fMainWindowLauncherSlots.cpp (the second: the application table's)
  void CallDCM2NIfTIConversion(const std::string firstImageInSeries, bool loadAsImage);
  void CallDCM2NIfTIConversion(DicomConversionParameters parameters) { m_applications.Run(parameters); }
  void CallDeepMedicSegmentation(DeepMedicParameters parameters) { m_applications.Run(parameters); }

  // The application table's.
  void CallTexturePipeline(TexturePipelineParameters parameters) { m_applications.Run(parameters); }
  void CallImageHistogramMatching(HistogramMatchingParameters parameters) { m_applications.Run(parameters); }
  void CallNarvoPipeline(NarvoParameters parameters) { m_applications.Run(parameters); }

  // fMainWindowSegmentationSlots.cpp
  void CallLabelValuesChange(const LabelValueChanges& changes);

  // The application table's.
  void CallImageDeepMedicNormalizer(ZScoringParameters parameters) { m_applications.Run(parameters); }
  void CallDirectionalityEstimator(DirectionalityParameters parameters) { m_applications.Run(parameters); }
  void CallWhiteStripe(WhiteStripeParameters parameters) { m_applications.Run(parameters); }
  void CallGeneratePopualtionAtlas(PopulationAtlasParameters parameters) { m_applications.Run(parameters); }
  void CallSBRTNodule(SbrtNoduleParameters parameters) { m_applications.Run(parameters); }
  void CallBiasCorrection(BiasCorrectionParameters parameters) { m_applications.Run(parameters); }

  // The view navigation's.
  void UpdateBorderWidget(double startX, double startY, double endX, double endY)
  {
    m_navigation->SetBorder(startX, startY, endX, endY);
  }
  void UpdateBorderWidget(double startZ, double endZ) { m_navigation->SetBorder(startZ, endZ); }

  // The mask editing's.
  void UpdateActionQ(const QVariantList& list) { m_undoStack.PushVariantList(list); }
  void UpdateAction(std::vector<PointVal> points = std::vector<PointVal>())
  {
    m_undoStack.PushAction(std::move(points));
  }

  // fMainWindowHelpSlots.cpp
  void about();
  void help_Interactions();

  // fMainWindow.cpp
  void skipTutorial(bool flag);

  // fMainWindowHelpSlots.cpp
  void downloadFromURL(QUrl url);
  void help_Download(QAction* action);
  void OpenModelLibrary();
  void OnSystemInformationMenuClicked();
  void help_contextual(const std::string startPage);

  // fMainWindowImageLoading.cpp
  void openImages(QStringList files = QStringList(), bool callingFromCmd = false);
  void openDicomImages(QString dir) { openDicomSeries(dir.toStdString(), std::string(), false); }

  // The view navigation's.
  void AxialViewSliderChanged() { m_navigation->ViewSliderMoved(0); }
  void CoronalViewSliderChanged() { m_navigation->ViewSliderMoved(1); }
  void SaggitalViewSliderChanged() { m_navigation->ViewSliderMoved(2); }

  // fMainWindowImageClosing.cpp
  void CloseImage(QTableWidgetItem* item);

  // The non-viewed images'.
  void CloseNonViewingDTIImage(QTableWidgetItem* item) { m_nonViewedImages->Close(item); }

  // The mask editing's.
  void clearMask(int label = -1)
  {
    m_maskEditing->Clear(label);
    UpdateNumberOfPointsInTable();
  }
  void makeStroke(std::vector<itk::Image<short, 3>::IndexType>& indices, const int value)
  {
    m_drawing.Stroke(indices, value);
  }
  int getSelectedDrawLabel() { return GetDrawingLabel(); }
  int getSelectedDrawSize() { return GetBrushIndex(); }

  // fMainWindowSaving.cpp
  void SaveDrawing();
  void SaveDicomDrawing();
  void SaveSeedDrawing();

  // The mask editing's.
  void LoadDrawing() { m_maskEditing->LoadDrawing(); }
  void LoadDrawing(const std::string& maskFile) { m_maskEditing->LoadDrawing(maskFile); }
  VectorVectorDouble FormulateDrawingPointsForEdemaSegmentation() { return m_maskEditing->TumorAndEdemaIndices(); }
  VectorVectorDouble FormulateDrawingPointsForTumorSegmentation() { return m_maskEditing->LabelIndices(1); }

  // fMainWindowSaving.cpp
  void SaveImage();
  void SaveImage_withFile(int indexOfInputImageToWrite, QString saveFileName);
  void SaveDicomImage();

  // The mask editing's.
  VectorVectorDouble GetMaskLabelIndices(const int label) { return m_maskEditing->LabelIndices(label); }
  void readMaskFile(const std::string& maskFileName) { m_maskEditing->ReadMaskFile(maskFileName); }
  void ChangeBrushSize(int) { updateDrawMode(-1); }
  void ChangeDrawingLabel(int) { updateDrawMode(-1); }
  void ChangeMaskOpacity() { m_maskEditing->ApplyPanelOpacity(); }
  void ChangeMaskOpacity(float newOpacity) { m_maskEditing->SetOpacity(newOpacity); }

  // The application table's.
  bool CheckCompletenessOfInputData(bool& convDataPresent, bool& perfusionDataPresent, bool& dtiDataPresent,
                                    bool existingmodel);

  // The application table's.
  bool CheckCompletenessOfInputDataForEGFR(bool& t1ceDataPresent, bool& t2flairDataPresent, bool& perfusionDataPresent);

  // The view navigation's.
  void SetActiveLandmarksType(int type, int row, int col) { m_navigation->SetActivePointKind(type, row, col); }
  void panelChanged(int current) { m_navigation->PanelChanged(current); }
  void propogateSlicerPosition(int slicerId = 0, int imageId = -1) { m_navigation->SpreadPosition(slicerId, imageId); }
  void CurrentImageChanged(std::string& id) { m_navigation->SetCurrentImage(id); }
  void ImageInfoChanged() { m_navigation->ShowImageInformation(); }

  // fMainWindowImageClosing.cpp
  void CloseImage();
  void CloseAllImages();

  // The mask editing's.
  void ResetNumberOfPoints() { UpdateNumberOfPointsInTable(); }
  void UndoFunctionality() { m_maskEditing->Undo(); }
  void FillLabel(int) {}
  void SetOpacity() { m_maskEditing->ToggleOpacity(); }

  // The view navigation's.
  void overlaySliderChanged(int value) { m_navigation->SetOverlayOpacity(value); }
  void imageModalityChanged(int) { m_navigation->ModalitiesChanged(); }
  void imageSliderChanged() { m_navigation->ImageSliderMoved(); }
  void ResetTransformationToIdentity() { m_navigation->ResetTransformation(); }
  void UpdateRenderWindows() { m_navigation->RenderSelected(); }
  void overlayUseStateChanged(int state) { m_navigation->OverlayUseChanged(state); }
  void overlayChanged() { m_navigation->ShowSelectedOverlay(); }
  void overlayChanged(QTableWidgetItem* item) { m_navigation->ShowOverlay(item); }
  void CurrentPickedImageChanged(std::string id) { m_navigation->SetPickedImage(id); }
  void DisplayChanged() { m_navigation->ShowSelected(); }
  void DisplayChanged(QTableWidgetItem* item) { m_navigation->Show(item); }
  void MousePositionChanged(int visibility, double x, double y, double z, double X, double Y, double Z, double value)
  {
    m_navigation->ShowPointer(visibility, x, y, z, X, Y, Z, value);
  }
  void WindowLevelChanged() { m_navigation->ShowWindowLevel(); }
  void WindowLevelEdited() { m_navigation->WindowLevelEdited(); }
  void SetWindowLevel(double w, double l) { m_navigation->SetWindowLevel(w, l); }
  void UpdateWindowLevel() { m_navigation->ApplyWindowLevel(); }
  void thresholdSpinBoxChanged() { m_navigation->ThresholdChanged(); }

  // The view navigation's.
  void EnableThresholdOfMask() { m_navigation->OfferImageRangeAsThreshold(); }
  void AddLink(const std::string& image1, const std::string& image2) { m_linkedCursors.AddLink(image1, image2); }
  void RemoveLink(const std::string& image1, const std::string& image2) { m_linkedCursors.RemoveLink(image1, image2); }
  void UpdateSlice(int slicer, int slice) { m_navigation->SetSlice(slicer, slice); }
  void UpdateSliceRange(int slicer, int min, int max) { m_navigation->SetSliceRange(slicer, min, max); }
  void MoveSlicerCursor(double x, double y, double z, int mode = 0) { m_navigation->MoveCursor(x, y, z, mode); }

  // fMainWindowGlioblastomaSlots.cpp
  std::vector<std::map<TEVRA::ImageModalityType, std::string>>
  LoadQualifiedSubjectsFromGivenDirectoryForSurvival(const std::string directoryname);
  std::vector<std::map<TEVRA::ImageModalityType, std::string>>
  LoadQualifiedSubjectsFromGivenDirectoryForPCA(const std::string directoryname);
  std::vector<std::map<TEVRA::ImageModalityType, std::string>>
  LoadQualifiedSubjectsFromGivenDirectoryForPseudoProgression(TEVRA::MachineLearningApplicationSubtype type,
                                                              const std::string& directoryname,
                                                              const bool& useConventionalData, const bool& useDTIData,
                                                              const bool& usePerfData, const bool& useDistData);
  std::vector<std::map<TEVRA::ImageModalityType, std::string>> LoadQualifiedSubjectsFromGivenDirectoryForRecurrence(
    TEVRA::MachineLearningApplicationSubtype type, const std::string& directoryname, const bool& useT1Data,
    const bool& useDTIData, const bool& usePerfData, const bool& useDistData);

  // The view navigation's.
  void ChangeImageWithOrder(SlicerManager*, int order) { m_navigation->ShowImageInOrder(order); }
  void UpdateLinkManager(std::string id, int slicer, double x, double y, double z)
  {
    m_linkedCursors.MoveLinkedImage(id, slicer, x, y, z);
  }
  void UpdateLinkedNavigation(Slicer* refSlicer) { m_linkedCursors.FollowCamera(refSlicer); }
  int getActiveTabId() { return GetCurrentDockTab(); }

  // fMainWindowDropAndCommandLine.cpp
  bool tumorPointSelected();

  // fMainWindowLauncherSlots.cpp
  void ApplicationBreastSegmentation();

  // The application table's.
  void ApplicationTexturePipeline() { m_applications.Open("TexturePipeline"); }

  // fMainWindowLauncherSlots.cpp
  void ApplicationKALDESingle();
  void ApplicationKALDEBatch();
  void ApplicationSpindrel();

  // The application table's.
  void ApplicationSBRTLungField() { m_applications.Open("LungField"); }
  void ApplicationSBRTNodule() { m_applications.Open("Nodule"); }
  void ApplicationSBRTAnalysis() { m_applications.Open("Analysis"); }

  // The image opener's.
  std::string ConversionFrom2Dto3D(const std::string& fileName) { return m_imageOpener.ThreeDimensionalCopy(fileName); }

  // The application table's.
  void ApplicationDirectionality() { m_applications.Open("DirectionalityEstimate"); }

  // The application table's.
  void ApplicationEGFR() { m_applications.Open("EGFRvIIISurrogateIndex"); }

  // fMainWindowApplicationSlots.cpp
  void ApplicationRecurrence();
  void ApplicationPseudoProgression();

  // The application table's.
  void ApplicationPopulationAtlas() { m_applications.Open("PopulationAtlases"); }
  void ApplicationMolecularSubtype() { m_applications.Open("MolecularSubtypePredictor"); }

  // fMainWindowApplicationSlots.cpp
  void ApplicationSurvival();

  // The application table's.
  void ApplicationEGFRvIIISVM() { m_applications.Open("EGFRvIIISVMIndex"); }

  // fMainWindowSegmentationSlots.cpp
  void ApplicationGeodesic();
  void ApplicationGeodesicTraining();
  void ApplicationGeodesicTreshold();

  // fMainWindowLauncherSlots.cpp
  void ApplicationSEGVUE();

  // The application table's.
  void ApplicationWhiteStripe() { m_applications.Open("WhiteStripe"); }
  // type: the model its dialog shows preselected (0 the tumour model, 1 skull
  // stripping, 2 a custom folder).
  void ApplicationDeepMedicSegmentation(int type) { m_applications.Open("DeepMedic", type); }

  // fMainWindowLauncherSlots.cpp
  void ApplicationVasko();

  // The application table's.
  void ApplicationPCA() { m_applications.Open("PerfusionPCA"); }
  void ApplicationPerfusionMeasuresCalculation() { m_applications.Open("PerfusionDerivatives"); }
  void ApplicationPerfusionAlignmentCalculation() { m_applications.Open("PerfusionAlignment"); }
  void ApplicationDiffusionMeasuresCalculation() { m_applications.Open("DiffusionDerivatives"); }

  // fMainWindowApplicationSlots.cpp
  void ApplicationTrainingModule();

  // The application table's.
  void ImageDenoising() { m_applications.Open("Denoise-SUSAN"); }

  // fMainWindowLauncherSlots.cpp
  void ImageMamogramPreprocess();

  // The application table's.
  void ImageNarvoPipeline() { m_applications.Open("NarvoPipeline"); }
  void ImageBiasCorrection() { m_applications.Open("BiasCorrect"); }
  void ImageRegistration() { m_applications.Open("RundleRegistration"); }
  void ImageHistogramMatching() { m_applications.Open("HistogramMatching"); }
  void ImageDeepMedicNormalizer() { m_applications.Open("ZScoringNormalizer"); }
  void ImageSkullStripping() { m_applications.Open("SkullStripping"); }
  void DCM2NIfTIConversion() { m_applications.Open("DCM2NIfTI"); }

  // fMainWindowApplicationSlots.cpp
  void CustomPreprocessing();

  // fMainWindowComparison.cpp
  void EnableComparisonMode(bool);
  std::vector<vtkSmartPointer<Slicer>> GetComparisonViewers();

  // fMainWindowSegmentationSlots.cpp
  void GeodesicTrainingFinishedHandler();
  void GeodesicTrainingFinishedWithErrorHandler(QString errorMessage);

  // The application table's.
  void Registration(RegistrationParameters parameters) { m_applications.Run(parameters); }

  // fMainWindow.cpp
  void closeEvent(QCloseEvent* event) override;
  void updateProgress(qint64 progress, std::string message = "", qint64 max = 100);
  void EnableAdvancedVisualizer();

private:
  // Tests reach the run state and the widgets through this class.
  friend class MainWindowTestAccess;

  // fMainWindow.cpp
  // updateProgress without processing events: for the end of work that
  // returns to the event loop at once, where a paint of the whole window
  // would only be repeated.
  void setProgress(qint64 progress, const std::string& message, qint64 max);
  // True, with the status bar saying that the action waits for the run's
  // end, while an application runs on a worker: closing or loading images
  // then would pull the run's data away.
  bool refusedDuringRun(const std::string& action);
  // Construction steps.
  void createViews();
  void createDock();
  void createTemporaryFolder();
  void readLinksFile();
  // Closes the help browser, the about page and the system information.
  void closeCompanionWindows();
  // The help pages' library, loaded on first use; nullptr after the "Error"
  // box when it cannot be loaded.
  const HelpPagesEntries* helpPages();
  // The help browser (fHelpDialog) and the about page (fHelpTutorial), made
  // on first use; nullptr when the help pages' library cannot be loaded.
  QDialog* helpDialog();
  QDialog* aboutDialog();

  // fMainWindowConnections.cpp
  void connectSignals();

  // fMainWindowApplicationTable.cpp
  // Makes the dialog applications and their menu entries (after the menus).
  void addApplications();
  // What the dialog applications ask of the window (DialogApplicationHost).
  ApplicationRunner DialogApplicationRunner() override;
  void RefuseRun(const std::string& text, const std::string& helpPage) override;
  void ShowHelp(const std::string& helpPage) override;
  void LoadWrittenResult(const std::optional<std::string>& writtenFile, const std::string& doneText) override;

  // fMainWindowFetalSlots.cpp
  // Shows the fetal ventriculomegaly dialog without blocking the window (the
  // Applications menu's entry).
  void ApplicationFetalBrain();

public:
  // The about page of a start: shown over the window, which keeps the
  // keyboard (the first Ctrl+O or F1 works, also without a window manager).
  void aboutAtStart();
  // The image opener's (see ImageOpener::OpenImageFile); imageType is
  // accepted for the callers and does not change the loading.
  void LoadImageFile(std::string fileName, int, bool checkDuplicates)
  {
    m_imageOpener.OpenImageFile(fileName, checkDuplicates);
  }
  // Index in m_slicerManagers (= row of the images table) of the image whose
  // identifier the item carries; -1 when there is none.
  int getSlicerManagerIndex(QTableWidgetItem* item) { return m_navigation->ImageIndex(item); }
  // Gives m_mask the grid of the image and clears it (see DrawingMask::Initialize).
  void InitMask(vtkImageData* image) { m_drawing.Initialize(image); }
  // See ImageOpener::RemoveFoldersWithoutDicom and ImageOpener::OpenDicomSeries.
  bool removeFolders(QStringList& files, QStringList& removed)
  {
    return ImageOpener::RemoveFoldersWithoutDicom(files, removed);
  }
  void openDicomSeries(const std::string& folder, const std::string& memberFile, bool callingFromCmd)
  {
    m_imageOpener.OpenDicomSeries(folder, memberFile, callingFromCmd);
  }

  // fMainWindowLauncherSlots.cpp
  // Starts a tool program with its argument vector (never through a command
  // interpreter) and waits for it; while it runs it is counted in the running
  // count that the close handling reads, and its command goes to the daily
  // log first. 0 exactly when the program exited with code 0.
  // Kept for code that drives this part of the window from outside.
  int runExternalProgram(QString program, QStringList arguments);
  // Path of a shipped tool program ("../Resources/bin/" beside the
  // executable; tests point the window at a folder of stand-ins).
  std::string toolProgramPath(const std::string& name) const;
  // Converts the DICOM series of the input folder into NIfTI files in the
  // output folder (created when missing); the converted files, or none after
  // the "Error" box.
  std::vector<std::string> convertDicomFolder(const std::string& inputFolder, const std::string& outputFolder);
  // Its steps: the conversion (on the runner's worker), and the box that
  // says where the files are.
  std::vector<std::string> convertDicom(const std::string& inputFolder, const std::string& outputFolder);
  void showDicomConverted(const std::string& outputFolder);

  // True when a mask voxel holds a label above 0 (false with no image).
  bool isMaskDefined() { return m_maskEditing->IsMaskDefined(); }

  // fMainWindow.cpp
  // Fixes the dock's tab height to the feature panel's preferred height.
  void fixPanelTabsHeight();

private:
  // fMainWindowLauncherSlots.cpp: steps shared by the tool launchers.
  // Runs a slot's work; an exception ends up in the "Error" box (and the
  // daily log) naming what failed.
  void runGuarded(const std::string& what, const std::function<void()>& work);
  // Runs the applications' entries with this window's bar, boxes and log.
  ApplicationRunner applicationRunner();
  // The tool program of that name, started counted and logged.
  launchers::ToolProgram toolProgram(const std::string& name);
  // True when the tool program is an executable file; otherwise the "Error"
  // box shows the message and says which tool is not installed and where it
  // was looked for.
  bool toolIsInstalled(const std::string& tool, const std::string& path, const std::string& message, QWidget* parent);
  // Writes the drawing mask as a float image; false after the "Error" box.
  bool writeDrawnMask(const std::string& file);
  // The "Long running Application" question; true for Ok.
  bool confirmLongRun(const std::string& text);
  // The check of the mammogram tools: an image selected, the first a
  // mammogram; false after the "Error" box.
  bool mammogramSelectedOrSay();
  // Runs the breast-density tool on the image opened last; its output folder
  // after a run that wrote the breast mask, nothing after an "Error" box.
  std::optional<std::string> runBreastDensityOnLastImage();

  // fMainWindowGlioblastomaSlots.cpp
  // The window's bar as the predictors' runners show it.
  std::function<void(int, const std::string&)> bar();
  // The window's side of a folder application's run (DeferredRunCalls).
  DeferredRunCalls::Window deferredWindowSide();

  // The application table's.
  // The loaded images, the drawing and the temporary folder for the lung runs.
  SbrtInputs sbrtInputs();
  // With fewer than two images: the "Error" box and the lung cancer help page.
  bool refusedWithoutCtAndPet();

  // fMainWindowImageLoading.cpp
  // The common end of both loaders: identifier, row, connections, views,
  // mask, links and navigation for a manager that holds its image.
  void AddViewedImage(std::unique_ptr<SlicerManager> manager, const std::string& identifierName, int preset);
  void ConnectImageSignals(SlicerManager* manager);
  // What the image opener asks of the window (ImageOpeningHost).
  std::vector<const SlicerManager*> ShownImages() const override
  {
    return { m_slicerManagers.begin(), m_slicerManagers.end() };
  }
  std::unique_ptr<SlicerManager> NewImageManager() override;
  void ShowReadImage(std::unique_ptr<SlicerManager> manager, const std::string& identifierName, int preset) override;
  void ShowVolumeSlider(int volumes) override;
  void ShowOpeningProgress(qint64 done, const std::string& message, qint64 total) override
  {
    updateProgress(done, message, total);
  }
  void OfferRegistration() override;

  // The selected image's index, or -1 when nothing (valid) is selected.
  int SelectedImageIndex() { return m_navigation->SelectedImageIndex(); }
  // What the view navigation asks of the window (ViewNavigationHost).
  void FocusPointKind(int type) override;
  void ShownImageChanged(SlicerManager* image) override { emit SelectedImageHasChanged(image); }
  void SetMaskOpacity(float opacity) override { ChangeMaskOpacity(opacity); }
  void ApplyGeodesicThreshold() override { ApplicationGeodesicTreshold(); }
  void StopDrawing() override { m_maskEditing->StopDrawing(); }
  // What the mask editing asks of the window (MaskEditingHost, MaskImagesHost
  // and DrawingControls; OpenMaskRegistration: fMainWindowImageLoading.cpp,
  // the drawing controls: fMainWindow.cpp).
  QString StartFolder() const override { return m_dialogStartFolder; }
  std::string ScratchFolder() const override { return m_tempFolder; }
  QWidget* DialogParent() override { return this; }
  std::string ThreeDimensionalCopy(const std::string& file) override { return ConversionFrom2Dto3D(file); }
  std::string GridDifference(const std::string& file, const std::string& image) const override
  {
    return m_imageOpener.GridDifferenceFromReference(file, image);
  }
  void ShowMaskProgress(qint64 done, const std::string& message, qint64 total) override
  {
    updateProgress(done, message, total);
  }
  void OpenWrittenImage(const std::string& file) override { LoadImageFile(file, 0, false); }
  void DicomSliceRead(const std::string& file) override { m_lastOpenedPath = file; }
  void OpenMaskRegistration(const std::string& image, const std::string& mask) override;
  void DrawingReplaced() override { m_geodesicTrainingImageName.clear(); }
  std::vector<SlicerManager*> MaskImages() const override
  {
    return { m_slicerManagers.begin(), m_slicerManagers.end() };
  }
  int SelectedMaskImageIndex() const override { return m_navigation->SelectedImageIndex(); }
  void RenderSelectedImage() override { m_navigation->RenderSelected(); }
  bool InComparisonMode() const override { return m_comparisonMode; }
  std::vector<vtkSmartPointer<Slicer>> ComparisonMaskViewers() const override
  {
    return m_comparisonViewers.Viewers(m_slicerManagers.size());
  }
  int PanelDrawingLabel() const override;
  int PanelBrushIndex() const override;
  float PanelMaskOpacity() const override;
  void ShowViewOnlyMode() override;
  void ShowDrawingCursor(bool drawing) override;

  // fMainWindowComparison.cpp
  void EnterComparisonMode();
  // Gives the views back to the images; safe whatever was closed meanwhile.
  void LeaveComparisonMode();

  // Made before every other widget of the window: it applies the stored
  // appearance (font, palette, style sheet), which Qt otherwise carries to
  // each widget that already exists, shown or not.
  std::unique_ptr<PreferencesDialog> m_preferencesDialog; // no Qt parent

  // ---- Application dialogs, held by value, constructed in this order.
  fPreprocessingDialog m_preprocessingDialog;
  fImagingSubtypePredictor m_imagingSubtypeDialog;
  fFetalBrain m_fetalBrainDialog;
  std::unique_ptr<fTrainingSimulator> m_trainingSimulator; // no Qt parent, made with the dock

  // The dialog applications of the table, each with its dialog (fMainWindowApplicationTable.cpp).
  WindowApplications m_applications;

  // ---- Application objects, held by value, constructed after the dialogs.
  PreprocessingPipelineClass m_preprocessingPipeline;
  OutputWritingManager m_outputWritingManager;
  NiftiDataManager m_niftiDataManager;
  RecurrenceEstimator m_recurrenceEstimator;
  PseudoProgressionEstimator m_pseudoProgressionEstimator;
  SurvivalPredictor m_survivalPredictor;
  EGFRvIIIIndexPredictor m_egfrvIIIPredictor;
  PopulationAtlases m_populationAtlases;
  MolecularSubtypePredictor m_molecularSubtypePredictor;

  // ---- Shell widgets.
  std::unique_ptr<SystemInformationDisplayWidget> m_systemInformationWidget; // no Qt parent
  fDrawingPanel* m_drawingPanel = nullptr;                                   // children of m_panelTabs
  fFeaturePanel* m_featurePanel = nullptr;
  fImagesPanel* m_imagesPanel = nullptr;
  fTumorPanel* m_tumorPanel = nullptr;
  fBottomImageInfoTip* m_bottomImageInfoTip = nullptr; // child of the central widget
  TevraDockWidget* m_dockWidget = nullptr;             // child of the window
  QTabWidget* m_panelTabs = nullptr;                   // child of the dock
  QHBoxLayout* m_infoRowLayout = nullptr;              // child of the central grid
  // The three views in one OpenGL widget (a child of the central widget);
  // the views' panes are children of their frames inside it.
  SliceViewArea* m_viewArea = nullptr; // child of the window
  QWidget* m_axialView = nullptr;
  QWidget* m_coronalView = nullptr;
  QWidget* m_sagittalView = nullptr;
  // The views' render window, once for each view.
  vtkGenericOpenGLRenderWindow* m_axialRenderWindow = nullptr;
  vtkGenericOpenGLRenderWindow* m_coronalRenderWindow = nullptr;
  vtkGenericOpenGLRenderWindow* m_sagittalRenderWindow = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QLabel* m_progressLabel = nullptr;
  // Clears the progress text 10 s after the last update; each update starts
  // it again, so only the newest text's own time counts.
  QTimer* m_progressClearTimer = nullptr;
  // Made when first shown (helpDialog(), aboutDialog()): each holds a web
  // engine view whose page load starts the engine's own processes, and the
  // web engine's libraries are loaded with them, which would otherwise hold
  // up every start of the program.
  std::unique_ptr<QDialog> m_helpDialog;              // no Qt parent
  std::unique_ptr<QDialog> m_aboutDialog;             // no Qt parent
  std::unique_ptr<DownloadManager> m_downloadManager; // no Qt parent

  // ---- Menus and actions (children of the window); the help slots' own
  // copies of the Help menu's parts.
  std::unique_ptr<MainMenus> m_menus;
  QMenu* m_menuHelp = nullptr;
  QMenu* m_menuSampleData = nullptr;
  QMenu* m_menuSupportLinks = nullptr;
  QAction* m_actionModelLibrary = nullptr;

  // ---- Configuration and tool programs.
  YAML::Node m_linksYaml;
  std::vector<std::string> m_toolNames;
  std::map<std::string, std::string> m_toolPaths;

  // ---- Image and view state.
  QTableWidget* m_imagesTable = nullptr;
  std::string m_tempFolder;
  bool m_tempFolderMade = false; // this window made m_tempFolder, so it removes it
  std::string m_lastOpenedPath;
  OwnedPointerList<SlicerManager> m_slicerManagers;      // in load order
  std::unique_ptr<NonViewedImageList> m_nonViewedImages; // made with the images panel
  LinkedCursors m_linkedCursors{ m_slicerManagers };
  // Made once the widgets it drives exist.
  std::unique_ptr<ViewNavigation> m_navigation;
  // The number that the next image's identifier ends in: counts the images
  // added since the window was last empty, so identifiers stay unique after
  // closes.
  int m_nextImageNumber = 0;
  QString m_dialogStartFolder;
  // Shared by every view manager, which borrows them.
  std::unique_ptr<Landmarks> m_landmarks;    // type 0
  std::unique_ptr<Landmarks> m_seedPoints;   // type 1
  std::unique_ptr<Landmarks> m_tissuePoints; // type 2
  vtkSmartPointer<vtkImageData> m_mask;
  // Writes a loaded image in its file form as SaveImage_withFile does, but
  // without a status line: for the copies tools work on, which the user
  // never named. True when written; a failure was shown in the "Error" box.
  bool WriteImageInFileForm(int indexOfInputImageToWrite, const QString& saveFileName);
  // The last mask file handed to the registration dialog: registered as a
  // label image (nearest-neighbour interpolation).
  std::string m_maskForRegistration;

  // ---- Fetal ventriculomegaly state: the features of the current subject
  // (key order is the model's column order) and the axial slice of its drawn
  // lines, both set by the segmentation and read by the prediction.
  FetalBrain m_fetalBrain;
  std::map<std::string, float> m_fetalFeatures;
  int m_fetalSlice = 0;
  // The model the prediction applies; empty: "FetalModel.xml" of the
  // program's data folder.
  std::string m_fetalModelFile;
  bool m_comparisonMode = false;
  ComparisonViewers m_comparisonViewers;

  // ---- Drawing state.
  int m_label1VoxelCount = 0;
  int m_label2VoxelCount = 0;
  int m_label3VoxelCount = 0;
  MaskUndoStack m_undoStack; // one list of changed voxels per stroke
  // Works on m_mask and m_undoStack.
  DrawingMask m_drawing{ m_mask, m_undoStack };
  ImageSaver m_imageSaver{ *this };
  ImageOpener m_imageOpener{ *this, *this, m_dialogStartFolder, m_lastOpenedPath, m_tempFolder };
  // Made after the view navigation.
  std::unique_ptr<MaskEditing> m_maskEditing;
  // The latest geodesic distance map, rescaled to 0..255 (0 at the seeds);
  // the "Geodesic" preset's threshold turns it into the mask.
  itk::Image<short, 3>::Pointer m_geodesicImage;

  // ---- Run state.
  // Effort of the skull stripping's brain-mask computation (tests make it
  // quick).
  SkullStrippingSettings m_skullStrippingSettings;
  std::atomic<int> m_runningToolCount{ 0 };
  // Folder whose "../Resources/bin/" holds the tool programs (ends in "/").
  std::string m_toolExecutableFolder;
  // Set from a started geodesic-training run until its outcome is handled;
  // a second run and closing the window are refused meanwhile.
  bool m_geodesicTrainingRunning = false;
  // File name (no folder) of the first image when the latest run started: a
  // later run on it trains on that run's input plus the user's corrections.
  std::string m_geodesicTrainingImageName;
  bool m_skipTutorial = false;
  // Set by the "advanced" option; no operation of the window consults it.
  bool m_advancedVisualizer = false;
};
