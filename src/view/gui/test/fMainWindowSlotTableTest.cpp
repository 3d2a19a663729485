/*
 * Pins down the meta-object that Qt's moc generates for fMainWindow, reading it through the static
 * meta-object so that no window is ever built. A table of expected strings, each a return type
 * followed by a normalised signature, is compared position by position with the methods the class
 * itself declares. A second test looks slots up by signature and checks that the short forms come
 * from default arguments rather than from separate overloads. Together they make a changed
 * parameter, a reordered declaration or a lost default show up as a test failure, where a
 * connection made by signature text would only fail at run time.
 */
#include "ScriptedUserInteraction.h"
#include "fMainWindow.h"

#include <QMetaMethod>
#include <gtest/gtest.h>

// The window's meta-object is an interface: panels, dialogs, view managers
// and the program's entry connect to it by signature text. Its signals and
// slots, their order, parameter types, return types and default-argument
// forms must be exactly these.
namespace
{
// Entry i must describe the class's own meta-method i, so a new signal or slot goes at the
// position of its declaration, not at the end. The text follows Qt's normalised form: no parameter
// names, no spaces after commas, and const references reduced to plain values, while non-const
// references keep their &. A slot with default arguments takes one entry per callable form,
// longest first, as with openImages: two arguments, then one, then none. Some long entries are
// adjacent literals that the compiler joins, so a comma between such pieces would split one entry
// into two and shift the rest.
const char* const expectedMethods[] = {
  // Signals.
  "void SelectedImageHasChanged(SlicerManager*)",
  "void LandmarksFocused(bool)",
  "void SeedPointsFocused(bool)",
  "void TissuePointsFocused(bool)",
  // Slots.
  "void OnApplyMask()",
  "void OnPreferencesMenuClicked()",
  "void SetImageInfoZSlicePosition(int)",
  "void SetImageInfoIntensityValue(double)",
  "void OnSliderMovedInComparisonMode(int)",
  "void dragEnterEvent(QDragEnterEvent*)",
  "void dropEvent(QDropEvent*)",
  "void updateDrawMode(int)",
  "void updateDrawMode()",
  "void UpdateNumberOfPointsInTable()",
  "void SetPresetComboBox()",
  "void StartEGFREstimate()",
  "ImageTypeFloat3D::Pointer getMaskImage()",
  "void FetalBrain_SkullStripfunc()",
  "void FetalBrain_Predict()",
  "void FetalBrain_TrainNewModel(FetalTrainingParameters)",
  "std::vector<ImageTypeFloat3D::Pointer> getLodedImages(std::vector<std::string>&,std::vector<std::string>&,bool)",
  "std::vector<ImageTypeFloat3D::Pointer> getLodedImages(std::vector<std::string>&,std::vector<std::string>&)",
  "void StartRecurrenceEstimate(std::string,bool,bool,bool,bool)",
  "void LoadedSubjectExistingRecurrenceEstimate(RecurrenceParameters)",
  "void RecurrenceEstimateOnExistingModel(RecurrenceParameters)",
  "void TrainNewModelOnGivenData(RecurrenceParameters)",
  "void LoadedSubjectExistingPseudoprogressionEstimate(PseudoProgressionParameters)",
  "void PseudoprogressionEstimateOnExistingModel(PseudoProgressionParameters)",
  "void TrainNewPseudoprogressionModelOnGivenData(PseudoProgressionParameters)",
  "void CallForSurvivalPredictionOnExistingModelFromMain(SurvivalPredictionParameters)",
  "void CallForNewSurvivalPredictionModelFromMain(SurvivalPredictionParameters)",
  "void CallForEGFRvIIIPredictionOnExistingModelFromMain(EGFRvIIIPredictionParameters)",
  "void CallForNewEGFRvIIIPredictionModelFromMain(EGFRvIIIPredictionParameters)",
  "void CallForMolecularSubtypePredictionOnExistingModelFromMain(MolecularSubtypeParameters)",
  "void CallForNewMolecularSubtypePredictionModelFromMain(MolecularSubtypeParameters)",
  "void CallImageSkullStripping(SkullStrippingParameters)",
  "void CallPerfusionAlignmentCalculation(PerfusionAlignmentParameters)",
  "void CallPerfusionMeasuresCalculation(PerfusionDerivativesParameters)",
  "void CallDiffusionMeasuresCalculation(DiffusionMeasuresParameters)",
  "void CallTrainingSimulation(TrainingModuleParameters)",
  "void PCAEstimateOnExistingModel(PerfusionPCAParameters)",
  "void TrainNewPCAModelOnGivenData(PerfusionPCAParameters)",
  "void CallDCM2NIfTIConversion(std::string,bool)",
  "void CallDCM2NIfTIConversion(DicomConversionParameters)",
  "void CallDeepMedicSegmentation(DeepMedicParameters)",
  "void CallTexturePipeline(TexturePipelineParameters)",
  "void CallImageHistogramMatching(HistogramMatchingParameters)",
  "void CallNarvoPipeline(NarvoParameters)",
  "void CallLabelValuesChange(LabelValueChanges)",
  "void CallImageDeepMedicNormalizer(ZScoringParameters)",
  "void CallDirectionalityEstimator(DirectionalityParameters)",
  "void CallWhiteStripe(WhiteStripeParameters)",
  "void CallGeneratePopualtionAtlas(PopulationAtlasParameters)",
  "void CallSBRTNodule(SbrtNoduleParameters)",
  "void CallBiasCorrection(BiasCorrectionParameters)",
  "void UpdateBorderWidget(double,double,double,double)",
  "void UpdateBorderWidget(double,double)",
  "void UpdateActionQ(QVariantList)",
  "void UpdateAction(std::vector<PointVal>)",
  "void UpdateAction()",
  "void about()",
  "void help_Interactions()",
  "void skipTutorial(bool)",
  "void downloadFromURL(QUrl)",
  "void help_Download(QAction*)",
  "void OpenModelLibrary()",
  "void OnSystemInformationMenuClicked()",
  "void help_contextual(std::string)",
  "void openImages(QStringList,bool)",
  "void openImages(QStringList)",
  "void openImages()",
  "void openDicomImages(QString)",
  "void AxialViewSliderChanged()",
  "void CoronalViewSliderChanged()",
  "void SaggitalViewSliderChanged()",
  "void CloseImage(QTableWidgetItem*)",
  "void CloseNonViewingDTIImage(QTableWidgetItem*)",
  "void clearMask(int)",
  "void clearMask()",
  "void makeStroke(std::vector<itk::Image<short,3>::IndexType>&,int)",
  "int getSelectedDrawLabel()",
  "int getSelectedDrawSize()",
  "void SaveDrawing()",
  "void SaveDicomDrawing()",
  "void SaveSeedDrawing()",
  "void LoadDrawing()",
  "void LoadDrawing(std::string)",
  "VectorVectorDouble FormulateDrawingPointsForEdemaSegmentation()",
  "VectorVectorDouble FormulateDrawingPointsForTumorSegmentation()",
  "void SaveImage()",
  "void SaveImage_withFile(int,QString)",
  "void SaveDicomImage()",
  "VectorVectorDouble GetMaskLabelIndices(int)",
  "void readMaskFile(std::string)",
  "void ChangeBrushSize(int)",
  "void ChangeDrawingLabel(int)",
  "void ChangeMaskOpacity()",
  "void ChangeMaskOpacity(float)",
  "bool CheckCompletenessOfInputData(bool&,bool&,bool&,bool)",
  "bool CheckCompletenessOfInputDataForEGFR(bool&,bool&,bool&)",
  "void SetActiveLandmarksType(int,int,int)",
  "void panelChanged(int)",
  "void propogateSlicerPosition(int,int)",
  "void propogateSlicerPosition(int)",
  "void propogateSlicerPosition()",
  "void CurrentImageChanged(std::string&)",
  "void ImageInfoChanged()",
  "void CloseImage()",
  "void CloseAllImages()",
  "void ResetNumberOfPoints()",
  "void UndoFunctionality()",
  "void FillLabel(int)",
  "void SetOpacity()",
  "void overlaySliderChanged(int)",
  "void imageModalityChanged(int)",
  "void imageSliderChanged()",
  "void ResetTransformationToIdentity()",
  "void UpdateRenderWindows()",
  "void overlayUseStateChanged(int)",
  "void overlayChanged()",
  "void overlayChanged(QTableWidgetItem*)",
  "void CurrentPickedImageChanged(std::string)",
  "void DisplayChanged()",
  "void DisplayChanged(QTableWidgetItem*)",
  "void MousePositionChanged(int,double,double,double,double,double,double,double)",
  "void WindowLevelChanged()",
  "void WindowLevelEdited()",
  "void SetWindowLevel(double,double)",
  "void UpdateWindowLevel()",
  "void thresholdSpinBoxChanged()",
  "void EnableThresholdOfMask()",
  "void AddLink(std::string,std::string)",
  "void RemoveLink(std::string,std::string)",
  "void UpdateSlice(int,int)",
  "void UpdateSliceRange(int,int,int)",
  "void MoveSlicerCursor(double,double,double,int)",
  "void MoveSlicerCursor(double,double,double)",
  "std::vector<std::map<TEVRA::ImageModalityType,std::string> > "
  "LoadQualifiedSubjectsFromGivenDirectoryForSurvival(std::string)",
  "std::vector<std::map<TEVRA::ImageModalityType,std::string> > "
  "LoadQualifiedSubjectsFromGivenDirectoryForPCA(std::string)",
  "std::vector<std::map<TEVRA::ImageModalityType,std::string> > "
  "LoadQualifiedSubjectsFromGivenDirectoryForPseudoProgression(TEVRA::MachineLearningApplicationSubtype,std::string,"
  "bool,bool,bool,bool)",
  "std::vector<std::map<TEVRA::ImageModalityType,std::string> > "
  "LoadQualifiedSubjectsFromGivenDirectoryForRecurrence(TEVRA::MachineLearningApplicationSubtype,std::string,bool,"
  "bool,bool,bool)",
  "void ChangeImageWithOrder(SlicerManager*,int)",
  "void UpdateLinkManager(std::string,int,double,double,double)",
  "void UpdateLinkedNavigation(Slicer*)",
  "int getActiveTabId()",
  "bool tumorPointSelected()",
  "void ApplicationBreastSegmentation()",
  "void ApplicationTexturePipeline()",
  "void ApplicationKALDESingle()",
  "void ApplicationKALDEBatch()",
  "void ApplicationSpindrel()",
  "void ApplicationSBRTLungField()",
  "void ApplicationSBRTNodule()",
  "void ApplicationSBRTAnalysis()",
  "std::string ConversionFrom2Dto3D(std::string)",
  "void ApplicationDirectionality()",
  "void ApplicationEGFR()",
  "void ApplicationRecurrence()",
  "void ApplicationPseudoProgression()",
  "void ApplicationPopulationAtlas()",
  "void ApplicationMolecularSubtype()",
  "void ApplicationSurvival()",
  "void ApplicationEGFRvIIISVM()",
  "void ApplicationGeodesic()",
  "void ApplicationGeodesicTraining()",
  "void ApplicationGeodesicTreshold()",
  "void ApplicationSEGVUE()",
  "void ApplicationWhiteStripe()",
  "void ApplicationDeepMedicSegmentation(int)",
  "void ApplicationVasko()",
  "void ApplicationPCA()",
  "void ApplicationPerfusionMeasuresCalculation()",
  "void ApplicationPerfusionAlignmentCalculation()",
  "void ApplicationDiffusionMeasuresCalculation()",
  "void ApplicationTrainingModule()",
  "void ImageDenoising()",
  "void ImageMamogramPreprocess()",
  "void ImageNarvoPipeline()",
  "void ImageBiasCorrection()",
  "void ImageRegistration()",
  "void ImageHistogramMatching()",
  "void ImageDeepMedicNormalizer()",
  "void ImageSkullStripping()",
  "void DCM2NIfTIConversion()",
  "void CustomPreprocessing()",
  "void EnableComparisonMode(bool)",
  "std::vector<vtkSmartPointer<Slicer> > GetComparisonViewers()",
  "void GeodesicTrainingFinishedHandler()",
  "void GeodesicTrainingFinishedWithErrorHandler(QString)",
  "void Registration(RegistrationParameters)",
  "void closeEvent(QCloseEvent*)",
  "void updateProgress(qlonglong,std::string,qlonglong)",
  "void updateProgress(qlonglong,std::string)",
  "void updateProgress(qlonglong)",
  "void EnableAdvancedVisualizer()",
};

// Walks the class's own meta-methods alongside the table, checking text, access and kind for each,
// then checks the totals. Adding or removing a slot means changing the table, the 195 used here
// and the 191 at the end together. An insertion in the middle makes every later position mismatch
// too, so the first reported index is the one to look at.
TEST(MainWindowSlotTable, MetaObjectListsExactlyTheWindowsSignalsAndSlots)
{
  const QMetaObject& meta = fMainWindow::staticMetaObject;
  // methodCount() includes everything inherited from the Qt base classes, and methodOffset() is
  // the index of the first method this class adds. The difference is therefore the number of
  // methods declared by fMainWindow alone, whatever the size of its bases.
  const int own = meta.methodCount() - meta.methodOffset();
  // Fatal on purpose of bounds: the loop below indexes the table up to 194, so the test must stop
  // here if the table has another length.
  ASSERT_EQ(std::size(expectedMethods), 195u);
  // Not fatal, so that after a count mismatch the loop still runs and names the position where the
  // two lists part.
  EXPECT_EQ(own, 195);
  int signalCount = 0;
  int slotCount = 0;
  // Both limits are needed: own keeps the meta-method index inside this class, and 195 keeps the
  // table index in bounds when the class has gained methods.
  for (int i = 0; i < own && i < 195; ++i)
  {
    // method() takes an index counted from the root of the class hierarchy, so the offset has to
    // be added. With an offset of 40, for example, i = 4 would read method 44.
    const QMetaMethod method = meta.method(meta.methodOffset() + i);
    // methodSignature() leaves out the return type, so it is put in front to have that checked as
    // well. For i = 4 this gives "void" + " " + "OnApplyMask()", which matches the fifth entry.
    const std::string actual = std::string(method.typeName()) + " " + method.methodSignature().toStdString();
    // One side is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(actual, expectedMethods[i]) << "meta-method " << i;
    EXPECT_EQ(method.access(), QMetaMethod::Public) << actual;
    if (method.methodType() == QMetaMethod::Signal)
    {
      // moc lists signals before slots, so the four signals must fill indexes 0 to 3.
      EXPECT_LT(i, 4) << actual;
      ++signalCount;
    }
    else if (method.methodType() == QMetaMethod::Slot)
    {
      ++slotCount;
    }
  }
  // A method that is neither signal nor slot, such as a Q_INVOKABLE one, raises neither counter.
  // Since 4 + 191 = 195, these two checks leave no room for one.
  EXPECT_EQ(signalCount, 4);
  EXPECT_EQ(slotCount, 191);
}

// The signature text cannot tell a default-argument form from a hand-written overload, so the
// table comparison would accept either. moc marks the former with the Cloned attribute, which is
// what this test looks at.
TEST(MainWindowSlotTable, ShortFormsOfDefaultedSlotsAreClones)
{
  const QMetaObject& meta = fMainWindow::staticMetaObject;
  // These strings carry no return type because indexOfSlot() matches on the signature alone. They
  // must be in normalised form, or the lookup finds nothing.
  for (const char* shortForm :
       { "updateDrawMode()", "openImages()", "openImages(QStringList)", "clearMask()", "propogateSlicerPosition()",
         "propogateSlicerPosition(int)", "UpdateAction()", "MoveSlicerCursor(double,double,double)",
         "updateProgress(qlonglong)", "updateProgress(qlonglong,std::string)",
         "getLodedImages(std::vector<std::string>&,"
         "std::vector<std::string>&)" })
  {
    // The result is already an absolute index, so it goes to method() without adding the offset.
    // It is -1 when no slot matches, hence the fatal check before it is used.
    const int index = meta.indexOfSlot(shortForm);
    ASSERT_GE(index, 0) << shortForm;
    // attributes() is a set of bit flags, so the bit is masked out rather than compared for
    // equality.
    EXPECT_TRUE(meta.method(index).attributes() & QMetaMethod::Cloned) << shortForm;
  }
}
} // namespace
