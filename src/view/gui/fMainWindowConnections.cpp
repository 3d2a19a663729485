/*
 * Ties the window to its panels, dialogs, menus and download manager in one pass of
 * connectSignals. Control flows inwards, from a widget's signal to a window slot, except for the
 * two focus signals that go out to the tumour panel. The senders have to exist before the pass,
 * since Qt refuses a connection from a null object; the help and about dialogs are created on the
 * way. The pass must run only once: a second one would double the connections, so one click would
 * run its slot twice, and would replace both dialog pointers.
 */
#include "fMainWindow.h"

#include "DownloadManager.h"
#include "fBottomImageInfoTip.h"
#include "fDrawingPanel.h"
#include "fFeaturePanel.h"
#include "fHelpDialog.h"
#include "fHelpTutorial.h"
#include "fImagesPanel.h"
#include "fTumorPanel.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>

// Every connection is made by signature text: panels, dialogs and image view
// managers know the window only through its meta-object. A signature that
// does not match is refused with a warning (the tests fail on any).
void fMainWindow::connectSignals()
{
  // Images panel.
  connect(m_imagesPanel, SIGNAL(sigOverlayCheckBoxChanged(int)), this, SLOT(overlayUseStateChanged(int)));
  connect(m_imagesPanel, SIGNAL(sigOverlaySliderChanged(int)), this, SLOT(overlaySliderChanged(int)));
  connect(m_imagesPanel, SIGNAL(sigOverlayChanged()), this, SLOT(overlayChanged()));
  // The panel's button runs the application handler itself, so a change to ApplicationVasko also
  // changes what the button does.
  connect(m_imagesPanel, SIGNAL(sigVaskoClicked()), this, SLOT(ApplicationVasko()));
  connect(m_imagesPanel, SIGNAL(CompareModeToggled(bool)), this, SLOT(EnableComparisonMode(bool)));
  connect(m_imagesPanel, SIGNAL(sigImageModalityChanged(int)), this, SLOT(imageModalityChanged(int)));
  // Three panels share help_contextual; the string names the page, so another panel with a help
  // button needs no slot of its own.
  connect(m_imagesPanel, SIGNAL(helpClicked_Interaction(std::string)), this, SLOT(help_contextual(std::string)));

  // Image slider, presets and view sliders. The preset list is filled before
  // its combo box is connected, so filling it runs no slot.
  connect(imageSlider, SIGNAL(valueChanged(int)), this, SLOT(imageSliderChanged()));
  SetPresetComboBox();
  // The index order is axial, coronal, sagittal, and any code that picks a slider by index relies
  // on it.
  m_viewSliders = {axialViewSlider, coronalViewSlider, sagittalViewSlider};
  for (QSlider* slider : m_viewSliders)
  {
    // Hiding a slider does not stop its signals: a changed value set by the program still runs the
    // slot connected below.
    slider->hide();
  }
  // valueChanged carries an int but the slot takes none. Qt lets a slot accept fewer arguments
  // than the signal sends, so the slot has to read the slider itself if it needs the position.
  connect(axialViewSlider, SIGNAL(valueChanged(int)), this, SLOT(AxialViewSliderChanged()));
  connect(coronalViewSlider, SIGNAL(valueChanged(int)), this, SLOT(CoronalViewSliderChanged()));
  // The slot is declared with the spelling Saggital, and the match is letter for letter, so
  // declaration and text have to change together.
  connect(sagittalViewSlider, SIGNAL(valueChanged(int)), this, SLOT(SaggitalViewSliderChanged()));

  // File and Help menus.
  connect(m_actionLoadImages, SIGNAL(triggered()), this, SLOT(openImages()));
  connect(m_actionLoadROI, SIGNAL(triggered()), this, SLOT(LoadDrawing()));
  connect(m_actionSaveImage, SIGNAL(triggered()), this, SLOT(SaveImage()));
  connect(m_actionSaveROI, SIGNAL(triggered()), this, SLOT(SaveDrawing()));
  connect(m_actionPreferences, SIGNAL(triggered()), this, SLOT(OnPreferencesMenuClicked()));
  // close() is QWidget's own slot, so leaving by the menu takes the same closeEvent path as the
  // window's close button.
  connect(m_actionExit, SIGNAL(triggered()), this, SLOT(close()));
  connect(m_actionUsage, SIGNAL(triggered()), this, SLOT(help_Interactions()));
  // One connection covers the whole menu: QMenu passes the action that was chosen, so an entry
  // added to the menu later needs no line here, and help_Download can tell entries apart by the
  // action.
  connect(m_menuSampleData, SIGNAL(triggered(QAction*)), this, SLOT(help_Download(QAction*)));
  connect(m_menuSupportLinks, SIGNAL(triggered(QAction*)), this, SLOT(help_Download(QAction*)));
  connect(m_actionModelLibrary, SIGNAL(triggered()), this, SLOT(OpenModelLibrary()));
  connect(m_actionAbout, SIGNAL(triggered()), this, SLOT(about()));
  // Created without a parent, so Qt's parent ownership does not delete these two dialogs; the
  // window holds them by pointer. The about dialog has to exist before its skipTutorialOnNextRun
  // signal is connected below.
  m_helpDialog = new fHelpDialog();
  m_aboutDialog = new fHelpTutorial();
  connect(m_actionSystemInformation, SIGNAL(triggered()), this, SLOT(OnSystemInformationMenuClicked()));
  connect(m_aboutDialog, SIGNAL(skipTutorialOnNextRun(bool)), this, SLOT(skipTutorial(bool)));

  connectApplicationMenuEntries();

  // Fetal brain dialog.
  connect(&m_fetalBrainDialog, SIGNAL(skullstripfun()), this, SLOT(FetalBrain_SkullStripfunc()));
  connect(&m_fetalBrainDialog, SIGNAL(drawlinear()), this, SLOT(FetalBrain_Predict()));
  // Qt normalises both texts before comparing them: const T& and const T both become T, so a
  // std::string signal matches a const std::string& slot. The types and their order still have to
  // agree.
  connect(&m_fetalBrainDialog, SIGNAL(TrainNewFetalModel(std::string, std::string)), this,
          SLOT(FetalBrain_TrainNewModel(const std::string&, const std::string&)));

  connect(m_imagesPanel, SIGNAL(sigImageTableSelectionChanged()), this, SLOT(DisplayChanged()));

  // Window/level controls.
  connect(windowSpinBox, SIGNAL(editingFinished()), this, SLOT(WindowLevelEdited()));
  // editingFinished comes on Enter or loss of focus, so half-typed numbers do not run the slot.
  // The threshold box below uses valueChanged instead and reacts to each change, also one made by
  // the program.
  connect(levelSpinBox, SIGNAL(editingFinished()), this, SLOT(WindowLevelEdited()));
  connect(presetComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(UpdateWindowLevel()));
  connect(thresholdSpinBox, SIGNAL(valueChanged(double)), this, SLOT(thresholdSpinBoxChanged()));

  // Tumour point panel.
  connect(m_tumorPanel, SIGNAL(UpdateRenderWindows()), this, SLOT(UpdateRenderWindows()));
  connect(m_tumorPanel, SIGNAL(SetActiveLandmarksTypeSignal(int, int, int)), this,
          SLOT(SetActiveLandmarksType(int, int, int)));
  // MoveSlicerCursor is connected again further down with a fourth argument, an int, for the
  // bottom info tip; the signature text decides which form is called.
  connect(m_tumorPanel, SIGNAL(MoveSlicerCursor(double, double, double)), this,
          SLOT(MoveSlicerCursor(double, double, double)));
  connect(m_tumorPanel, SIGNAL(helpClicked_Interaction(std::string)), this, SLOT(help_contextual(std::string)));

  // Drawing panel.
  connect(m_drawingPanel, SIGNAL(clearMask(int)), this, SLOT(clearMask(int)));
  connect(m_drawingPanel, SIGNAL(CurrentBrushSizeChanged(int)), this, SLOT(ChangeBrushSize(int)));
  connect(m_drawingPanel, SIGNAL(UndoButtonClicked()), this, SLOT(UndoFunctionality()));
  connect(m_drawingPanel, SIGNAL(shapesButtonClicked(int)), this, SLOT(updateDrawMode(int)));
  // The form without arguments keeps the label from being taken as a drawing mode: passed on to
  // updateDrawMode(int), label 1 would select the eraser and label 2 free hand.
  connect(m_drawingPanel, SIGNAL(CurrentDrawingLabelChanged(int)), this, SLOT(updateDrawMode()));
  connect(m_drawingPanel, SIGNAL(CurrentMaskOpacityChanged(int)), this, SLOT(ChangeMaskOpacity()));
  connect(m_drawingPanel, SIGNAL(helpClicked_Interaction(std::string)), this, SLOT(help_contextual(std::string)));
  connect(m_drawingPanel, SIGNAL(sig_ChangeLabelValuesClicked(const std::string, const std::string)), this,
          SLOT(CallLabelValuesChange(const std::string, const std::string)));
  connect(m_drawingPanel, SIGNAL(ApplyMask()), this, SLOT(OnApplyMask()));

  // Application dialogs.
  connect(&m_recurrenceDialog, SIGNAL(SubjectBasedRecurrenceEstimate(std::string, bool, bool, bool, bool)), this,
          SLOT(StartRecurrenceEstimate(const std::string&, bool, bool, bool, bool)));
  // Adds a model folder as the second string to what StartRecurrenceEstimate receives. The four
  // bools keep the same order in both slots: cbT1Data, cbDTIData, cbPerfData, cbDistData.
  connect(&m_recurrenceDialog,
          SIGNAL(SubjectBasedExistingRecurrenceEstimate(std::string, std::string, bool, bool, bool, bool)), this,
          SLOT(LoadedSubjectExistingRecurrenceEstimate(const std::string&, const std::string&, bool, bool, bool,
                                                       bool)));
  connect(&m_recurrenceDialog,
          SIGNAL(ExistingModelBasedRecurrenceEstimate(std::string, std::string, std::string, bool, bool, bool, bool)),
          this,
          SLOT(RecurrenceEstimateOnExistingModel(const std::string&, const std::string&, const std::string&, bool, bool,
                                                 bool, bool)));
  // Has the same argument types as the loaded subject's existing-model estimate, two strings and
  // four bools, so only the names keep training apart from estimation; Qt would accept either
  // slot.
  connect(&m_recurrenceDialog, SIGNAL(TrainNewModel(std::string, std::string, bool, bool, bool, bool)), this,
          SLOT(TrainNewModelOnGivenData(const std::string&, const std::string&, bool, bool, bool, bool)));
  // Six dialogs send DownloadUrl to the same slot, so the handling of a requested link stays in
  // one place, downloadFromURL.
  connect(&m_recurrenceDialog, SIGNAL(DownloadUrl(QUrl)), this, SLOT(downloadFromURL(QUrl)));

  connect(&m_pseudoProgressionDialog,
          SIGNAL(ExistingModelBasedPseudoprogressionEstimate(std::string, std::string, std::string, bool, bool, bool,
                                                             bool)),
          this,
          SLOT(PseudoprogressionEstimateOnExistingModel(const std::string&, const std::string&, const std::string&,
                                                        bool, bool, bool, bool)));
  connect(&m_pseudoProgressionDialog, SIGNAL(TrainNewPseudoModel(std::string, std::string, bool, bool, bool, bool)),
          this,
          SLOT(TrainNewPseudoprogressionModelOnGivenData(const std::string&, const std::string&, bool, bool, bool,
                                                         bool)));
  connect(&m_pseudoProgressionDialog, SIGNAL(DownloadUrl(QUrl)), this, SLOT(downloadFromURL(QUrl)));

  // Three strings ask for a prediction with an existing model, two for training a new one. Qt
  // would also accept a slot that takes fewer arguments than the signal, so tying this
  // three-string signal to the two-string training slot would raise no warning; check the pairing
  // by name.
  connect(&m_survivalDialog,
          SIGNAL(SurvivalPredictionOnExistingModel(const std::string, const std::string, const std::string)), this,
          SLOT(CallForSurvivalPredictionOnExistingModelFromMain(const std::string, const std::string,
                                                                const std::string)));
  connect(&m_survivalDialog, SIGNAL(TrainNewSurvivalPredictionModel(const std::string, const std::string)), this,
          SLOT(CallForNewSurvivalPredictionModelFromMain(const std::string, const std::string)));
  connect(&m_survivalDialog, SIGNAL(DownloadUrl(QUrl)), this, SLOT(downloadFromURL(QUrl)));

  connect(&m_egfrvIIIDialog,
          SIGNAL(EGFRvIIIPredictionOnExistingModel(const std::string, const std::string, const std::string)), this,
          SLOT(CallForEGFRvIIIPredictionOnExistingModelFromMain(const std::string, const std::string,
                                                                const std::string)));
  connect(&m_egfrvIIIDialog, SIGNAL(PrepareNewEGFRvIIIPredictionModel(const std::string, const std::string)), this,
          SLOT(CallForNewEGFRvIIIPredictionModelFromMain(const std::string, const std::string)));
  connect(&m_egfrvIIIDialog, SIGNAL(DownloadUrl(QUrl)), this, SLOT(downloadFromURL(QUrl)));

  connect(&m_molecularSubtypeDialog,
          SIGNAL(MolecularSubtypePredictionOnExistingModel(const std::string, const std::string, const std::string)),
          this,
          SLOT(CallForMolecularSubtypePredictionOnExistingModelFromMain(const std::string, const std::string,
                                                                        const std::string)));
  connect(&m_molecularSubtypeDialog,
          SIGNAL(PrepareNewMolecularSubtypePredictionModel(const std::string, const std::string)), this,
          SLOT(CallForNewMolecularSubtypePredictionModelFromMain(const std::string, const std::string)));
  connect(&m_molecularSubtypeDialog, SIGNAL(DownloadUrl(QUrl)), this, SLOT(downloadFromURL(QUrl)));

  // The order is atlas, mask, input image, output image, as CallImageSkullStripping takes them. As
  // all four are strings, an exchanged pair would connect without a warning and swap the files.
  connect(&m_skullStripperDialog,
          SIGNAL(RunSkullStripping(const std::string, const std::string, const std::string, const std::string)), this,
          SLOT(CallImageSkullStripping(const std::string, const std::string, const std::string, const std::string)));
  connect(&m_dcm2niftiDialog, SIGNAL(RunDICOMConverter(const std::string, const std::string)), this,
          SLOT(CallDCM2NIfTIConversion(const std::string, const std::string)));
  connect(&m_histoMatcherDialog, SIGNAL(RunHistogramMatching(const std::string, const std::string, const std::string)),
          this, SLOT(CallImageHistogramMatching(const std::string, const std::string, const std::string)));
  connect(&m_deepMedicNormalizerDialog,
          SIGNAL(RunDeepMedicNormalizer(const std::string, const std::string, const std::string, const std::string,
                                        const std::string, const std::string, const std::string, bool)),
          this,
          SLOT(CallImageDeepMedicNormalizer(const std::string, const std::string, const std::string, const std::string,
                                            const std::string, const std::string, const std::string, bool)));
  connect(&m_directionalityDialog,
          SIGNAL(RunDirectionalityEstimator(const std::string, const std::string, const std::string)), this,
          SLOT(CallDirectionalityEstimator(const std::string, const std::string, const std::string)));
  // The strings are the T1CE, T1, T2 and FL images and then the output directory, in the order in
  // which CallNarvoPipeline takes them.
  connect(&m_narvoSegmentationDialog,
          SIGNAL(RunNarvoPipeline(const std::string, const std::string, const std::string, const std::string,
                                  const std::string)),
          this,
          SLOT(CallNarvoPipeline(const std::string, const std::string, const std::string, const std::string,
                                 const std::string)));
  // Non-const references survive normalisation, so the slot must take QString& too. It then works
  // on the very strings the dialog emitted and can change them; this needs a direct call within
  // one thread, as Qt cannot queue such references.
  connect(&m_pcaDialog, SIGNAL(ExistingModelBasedPCAEstimate(QString&, QString&, QString&, QString&, QString&)), this,
          SLOT(PCAEstimateOnExistingModel(QString&, QString&, QString&, QString&, QString&)));
  connect(&m_pcaDialog, SIGNAL(TrainNewPCAModel(QString&, QString&, QString&, QString&)), this,
          SLOT(TrainNewPCAModelOnGivenData(QString&, QString&, QString&, QString&)));
  // Three flags, four ints, then two strings. Neighbours of one type are told apart only by their
  // place, so a new option has to go in at the same position in signal, slot and both texts.
  connect(&m_perfusionEstimatorDialog,
          SIGNAL(RunPerfusionMeasuresCalculation(const bool, const bool, const bool, const int, const int, const int,
                                                 const int, const std::string, const std::string)),
          this,
          SLOT(CallPerfusionMeasuresCalculation(const bool, const bool, const bool, const int, const int, const int,
                                                const int, const std::string, const std::string)));
  connect(&m_perfusionAlignerDialog,
          SIGNAL(RunPerfusionAlignmentCalculation(double, double, int, int, int, int, const std::string,
                                                  const std::string, const std::string)),
          this,
          SLOT(CallPerfusionAlignmentCalculation(double, double, int, int, int, int, const std::string,
                                                 const std::string, const std::string)));
  // The five bools in the middle are ax, fa, rad, tr and bzero; the later bool requests
  // registration and goes with the last string, the fixed image.
  connect(&m_diffusionEstimatorDialog,
          SIGNAL(RunDiffusionMeasuresCalculation(const std::string, const std::string, const std::string,
                                                 const std::string, const bool, const bool, const bool, const bool,
                                                 const bool, const std::string, const bool, const std::string)),
          this,
          SLOT(CallDiffusionMeasuresCalculation(const std::string, const std::string, const std::string,
                                                const std::string, const bool, const bool, const bool, const bool,
                                                const bool, const std::string, const bool, const std::string)));
  connect(&m_whiteStripeDialog,
          SIGNAL(RunWhiteStripe(double, int, int, int, double, double, int, bool, const std::string)), this,
          SLOT(CallWhiteStripe(double, int, int, int, double, double, int, bool, const std::string)));
  connect(&m_populationAtlasDialog,
          SIGNAL(GeneratePopualtionAtlas(const std::string, const std::string, const std::string)), this,
          SLOT(CallGeneratePopualtionAtlas(const std::string, const std::string, const std::string)));
  connect(&m_sbrtNoduleDialog, SIGNAL(SBRTNoduleParamReady(const std::string, const int)), this,
          SLOT(CallSBRTNodule(const std::string, const int)));
  connect(&m_sbrtAnalysisDialog, SIGNAL(DownloadUrl(QUrl)), this, SLOT(downloadFromURL(QUrl)));
  connect(&m_deepMedicDialog, SIGNAL(RunDeepMedic(const std::string, const std::string)), this,
          SLOT(CallDeepMedicSegmentation(const std::string, const std::string)));
  connect(&m_texturePipelineDialog, SIGNAL(RunTextureFeaturePipeline(const std::string)), this,
          SLOT(CallTexturePipeline(const std::string)));

  // The window's focus signals tell the tumour panel which table is active.
  connect(this, SIGNAL(SeedPointsFocused(bool)), m_tumorPanel, SLOT(sTableFocused(bool)));
  connect(this, SIGNAL(TissuePointsFocused(bool)), m_tumorPanel, SLOT(tTableFocused(bool)));

  // Tab changes made before this line, such as the one Qt signals when a first tab is added, run
  // no panelChanged.
  connect(m_panelTabs, SIGNAL(currentChanged(int)), this, SLOT(panelChanged(int)));
  connect(m_bottomImageInfoTip, SIGNAL(MoveSlicerCursor(double, double, double, int)), this,
          SLOT(MoveSlicerCursor(double, double, double, int)));
  // Signal and slot share a name but belong to different objects: the dialog only announces the
  // settings, and the window's slot acts on them.
  connect(&m_biasCorrectionDialog,
          SIGNAL(CallBiasCorrection(const std::string, QString, int, int, int, int, float, float)), this,
          SLOT(CallBiasCorrection(const std::string, QString, int, int, int, int, float, float)));
  connect(m_downloadManager, SIGNAL(progress(qint64, std::string, qint64)), this,
          SLOT(updateProgress(qint64, std::string, qint64)));
}
