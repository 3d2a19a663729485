/*
 * Checks the application dialogs through Qt's run-time type data and plain getters, without
 * showing or clicking them. One table pairs each dialog with its class name, a factory, its title
 * and its signal signatures; the first test builds the dialogs one at a time and compares them
 * with their rows. The second test keeps its own list, for object names and modality, and treats
 * fSkullStripper apart. A string-based connect looks its signal up at run time, so a renamed
 * signal would still compile there; the signature comparison catches the change.
 */
#include "fBiasCorrectionDialog.h"
#include "fDCM2NIfTIConverter.h"
#include "fDeepMedicDialog.h"
#include "fDeepMedicNormalizer.h"
#include "fDiffusionEstimator.h"
#include "fDirectionalityDialog.h"
#include "fEGFRvIIIPredictor.h"
#include "fFetalBrain.h"
#include "fHistoMatcher.h"
#include "fImagingSubtypePredictor.h"
#include "fMolecularSubtypePredictor.h"
#include "fNarvoSegmentation.h"
#include "fPCADialog.h"
#include "fPerfusionAligner.h"
#include "fPerfusionEstimator.h"
#include "fPopulationAtlasDialog.h"
#include "fPreprocessingDialog.h"
#include "fPseudoProgressionDialog.h"
#include "fRecurrenceDialog.h"
#include "fRegistrationDialog.h"
#include "fSBRTAnalysisDialog.h"
#include "fSBRTNoduleDialog.h"
#include "fSkullStripper.h"
#include "fSurvivalPredictor.h"
#include "fTexturePipelineDialog.h"
#include "fTrainingSimulator.h"
#include "fWhiteStripeObj.h"

#include <QMetaMethod>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The application dialogs as the main window meets them: their titles and the
// signals, in declaration order, that it connects by signature text.
namespace
{
// One row of the table. The rows in dialogCases set the members by position, so reordering the
// members means reordering each row.
struct DialogCase
{
  const char* className;
  // A factory rather than a dialog, so that building the table creates no widget; Qt needs the
  // QApplication to exist before the first one.
  std::function<std::unique_ptr<QDialog>()> make;
  const char* title;
  // Signatures in the normalised form of Qt's meta-object system: no parameter names, no space
  // after a comma, and a const reference written as the plain type. A parameter changed from
  // std::string to const std::string& would therefore still match.
  std::vector<const char*> signalSignatures;
};

// Gives the dialog types factories of one common signature, so that different classes fit in one
// table. T needs a default constructor and QDialog as a base; deleting through a QDialog pointer
// works because QObject's destructor is virtual.
template <typename T>
std::function<std::unique_ptr<QDialog>()> maker()
{
  return [] { return std::unique_ptr<QDialog>(new T()); };
}

const std::vector<DialogCase>& dialogCases()
{
  // Built on the first call and shared by later ones. An empty signature list, as for
  // fPreprocessingDialog, is a claim too: the test fails if that class declares a signal of its
  // own.
  static const std::vector<DialogCase> cases = {
    { "fRecurrenceDialog",
      maker<fRecurrenceDialog>(),
      "Glioblastoma Infiltration Index",
      { "SubjectBasedRecurrenceEstimate(std::string,bool,bool,bool,bool)",
        "RunRecurrenceEstimate(RecurrenceParameters)", "DownloadUrl(QUrl)" } },
    { "fPseudoProgressionDialog",
      maker<fPseudoProgressionDialog>(),
      "Glioblastoma Pseudo-Progression Estimator",
      { "SubjectBasedRecurrenceEstimate(std::string,bool,bool,bool,bool)",
        "RunPseudoProgressionEstimate(PseudoProgressionParameters)", "DownloadUrl(QUrl)" } },
    { "fPopulationAtlasDialog",
      maker<fPopulationAtlasDialog>(),
      "Population atlases",
      { "GeneratePopualtionAtlas(PopulationAtlasParameters)" } },
    { "fRegistrationDialog",
      maker<fRegistrationDialog>(),
      "Register",
      { "RegistrationSignal(RegistrationParameters)" } },
    { "fPreprocessingDialog", maker<fPreprocessingDialog>(), "Glioblastoma Infiltration Index", {} },
    { "fSurvivalPredictor",
      maker<fSurvivalPredictor>(),
      "Survival Prediction Index",
      { "RunSurvivalPrediction(SurvivalPredictionParameters)",
        "SubjectBasedSurvivalEstimate(std::string,std::string,double)", "DownloadUrl(QUrl)" } },
    { "fEGFRvIIIPredictor",
      maker<fEGFRvIIIPredictor>(),
      "EGFRvIII Status Predictor",
      { "RunEGFRvIIIPrediction(EGFRvIIIPredictionParameters)",
        "SubjectBasedSurvivalEstimate(std::string,std::string,double)", "DownloadUrl(QUrl)" } },
    { "fMolecularSubtypePredictor",
      maker<fMolecularSubtypePredictor>(),
      "Molecular Subtype Predictor",
      { "RunMolecularSubtypePrediction(MolecularSubtypeParameters)",
        "SubjectBasedSurvivalEstimate(std::string,std::string,double)", "DownloadUrl(QUrl)" } },
    { "fImagingSubtypePredictor",
      maker<fImagingSubtypePredictor>(),
      "Glioblastoma Infiltration Index",
      { "PrepareNewSurvivalPredictionModel(std::string,std::string)",
        "SurvivalPredictionOnExistingModel(std::string,std::string,std::string)",
        "SubjectBasedSurvivalEstimate(std::string,std::string,double)" } },
    { "fFetalBrain",
      maker<fFetalBrain>(),
      "Fetal Ventricomegaly",
      { "skullstripfun()", "drawlinear()", "TrainNewFetalModel(FetalTrainingParameters)", "SubjectBasedFetalVent()" } },
    { "fSBRTNoduleDialog", maker<fSBRTNoduleDialog>(), "SBRT Nodule", { "SBRTNoduleParamReady(SbrtNoduleParameters)" } },
    { "fSBRTAnalysisDialog", maker<fSBRTAnalysisDialog>(), "Prognostic Modeling", { "DownloadUrl(QUrl)" } },
    { "fBiasCorrectionDialog",
      maker<fBiasCorrectionDialog>(),
      "Bias Correction",
      { "CallBiasCorrection(BiasCorrectionParameters)" } },
    { "fSkullStripper", maker<fSkullStripper>(), "Skull Stripping", { "RunSkullStripping(SkullStrippingParameters)" } },
    { "fPCADialog",
      maker<fPCADialog>(),
      "PCA Parameter Extractor",
      { "ExistingModelBasedPCAEstimate(PerfusionPCAParameters)", "TrainNewPCAModel(PerfusionPCAParameters)" } },
    { "fPerfusionEstimator",
      maker<fPerfusionEstimator>(),
      "Perfusion Derivatives",
      { "RunPerfusionMeasuresCalculation(PerfusionDerivativesParameters)" } },
    { "fPerfusionAligner",
      maker<fPerfusionAligner>(),
      "Perfusion Alignment",
      { "RunPerfusionAlignmentCalculation(PerfusionAlignmentParameters)" } },
    { "fDiffusionEstimator",
      maker<fDiffusionEstimator>(),
      "Diffusion Derivatives",
      { "RunDiffusionMeasuresCalculation(DiffusionMeasuresParameters)" } },
    { "fDCM2NIfTIConverter",
      maker<fDCM2NIfTIConverter>(),
      "DICOM to NIfTI",
      { "RunDICOMConverter(DicomConversionParameters)" } },
    { "fDeepMedicDialog",
      maker<fDeepMedicDialog>(),
      "DeepLearning-based Segmentation",
      { "RunDeepMedic(DeepMedicParameters)" } },
    { "fTexturePipelineDialog",
      maker<fTexturePipelineDialog>(),
      "Breast Texture Feature Pipeline",
      { "RunTextureFeaturePipeline(TexturePipelineParameters)" } },
    { "fHistoMatcher",
      maker<fHistoMatcher>(),
      "Histogram Matching",
      { "RunHistogramMatching(HistogramMatchingParameters)" } },
    { "fDeepMedicNormalizer",
      maker<fDeepMedicNormalizer>(),
      "Z-Scoring Normalizer",
      { "RunDeepMedicNormalizer(ZScoringParameters)" } },
    { "fWhiteStripeObj",
      maker<fWhiteStripeObj>(),
      "WhiteStripe Normalization",
      { "RunWhiteStripe(WhiteStripeParameters)" } },
    { "fNarvoSegmentation",
      maker<fNarvoSegmentation>(),
      "Narvo Pipeline",
      { "RunNarvoPipeline(NarvoParameters)" } },
    { "fDirectionalityDialog",
      maker<fDirectionalityDialog>(),
      "Directionality Estimator",
      { "RunDirectionalityEstimator(DirectionalityParameters)" } },
    { "fTrainingSimulator",
      maker<fTrainingSimulator>(),
      "Training Module",
      { "RunTrainingSimulation(TrainingModuleParameters)" } },
  };
  return cases;
}

TEST(ApplicationDialogs, TwentySevenDialogsDeclareTheirTitlesAndSignals)
{
  // Fails when a row is added or removed without changing this number, so a dialog cannot drop out
  // of the table unnoticed.
  ASSERT_EQ(dialogCases().size(), 27u);
  for (const DialogCase& c : dialogCases())
  {
    // Names the dialog in the failures below. The title would not do, since fRecurrenceDialog,
    // fPreprocessingDialog and fImagingSubtypePredictor share one.
    SCOPED_TRACE(c.className);
    const std::unique_ptr<QDialog> dialog = c.make();
    const QMetaObject* meta = dialog->metaObject();
    // The name comes from the meta-object, so a class without Q_OBJECT would report its base's
    // name and fail here.
    EXPECT_STREQ(meta->className(), c.className);
    EXPECT_EQ(dialog->windowTitle().toStdString(), c.title);
    // The bias correction and preprocessing dialogs keep their context-help button.
    EXPECT_EQ(dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint),
              std::string(c.className) == "fBiasCorrectionDialog" ||
                std::string(c.className) == "fPreprocessingDialog");
    std::vector<std::string> declared;
    // Starting at methodOffset skips what the class inherits, such as accepted and rejected from
    // QDialog. The range still holds the class's own slots, hence the filter on Signal.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    {
      if (meta->method(i).methodType() == QMetaMethod::Signal)
      {
        declared.push_back(meta->method(i).methodSignature().toStdString());
      }
    }
    // ASSERT rather than EXPECT, since the loop below indexes both lists with the same i. A
    // mismatch ends the whole test, so the dialogs after this one go unchecked in that run.
    ASSERT_EQ(declared.size(), c.signalSignatures.size());
    for (std::size_t i = 0; i < declared.size(); ++i)
    {
      // Position counts as well as text: two signals swapped in the class give two failures here.
      // Comparing a std::string with a const char* compares the characters, not addresses.
      EXPECT_EQ(declared[i], c.signalSignatures[i]);
    }
  }
}

} // namespace

namespace
{
// The forms' object names, which are also their translation contexts.
TEST(ApplicationDialogs, FormsCarryTheirObjectNames)
{
  // Four names differ from the class name: fMolecularSubtypePredictor carries
  // fMolecularSubtypeDialog, fEGFRvIIIPredictor fEGFRvIIIDialog, fImagingSubtypePredictor
  // fImagingSubtypeDialog and fPerfusionAligner fPerfusionAlignmentDialog.
  const std::pair<std::function<std::unique_ptr<QDialog>()>, const char*> cases[] = {
    { maker<fRecurrenceDialog>(), "fRecurrenceDialog" },
    { maker<fPseudoProgressionDialog>(), "fPseudoProgressionDialog" },
    { maker<fSurvivalPredictor>(), "fSurvivalPredictor" },
    { maker<fMolecularSubtypePredictor>(), "fMolecularSubtypeDialog" },
    { maker<fEGFRvIIIPredictor>(), "fEGFRvIIIDialog" },
    { maker<fImagingSubtypePredictor>(), "fImagingSubtypeDialog" },
    { maker<fFetalBrain>(), "fFetalBrain" },
    { maker<fPopulationAtlasDialog>(), "fPopulationAtlasDialog" },
    { maker<fPCADialog>(), "fPCADialog" },
    { maker<fTrainingSimulator>(), "fTrainingSimulator" },
    { maker<fPerfusionEstimator>(), "fPerfusionEstimator" },
    { maker<fPerfusionAligner>(), "fPerfusionAlignmentDialog" },
    { maker<fDiffusionEstimator>(), "fDiffusionEstimator" },
    { maker<fDCM2NIfTIConverter>(), "fDCM2NIfTIConverter" },
    { maker<fHistoMatcher>(), "fHistoMatcher" },
    { maker<fWhiteStripeObj>(), "fWhiteStripeObj" },
  };
  for (const auto& c : cases)
  {
    const std::unique_ptr<QDialog> dialog = c.first();
    EXPECT_EQ(dialog->objectName().toStdString(), c.second);
    // The dialog has not been shown, so this reads the modality its constructor left; exec would
    // make it modal whatever that was.
    EXPECT_FALSE(dialog->isModal()) << c.second;
  }
  // Skull stripping is the one dialog that is modal of its own.
  fSkullStripper stripper;
  EXPECT_EQ(stripper.objectName(), "fSkullStripper");
  EXPECT_TRUE(stripper.isModal());
}
} // namespace
