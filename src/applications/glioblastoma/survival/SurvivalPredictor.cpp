/*
 * Turns each subject's label map, atlas label image and eleven scans into a row of numbers, then
 * trains or applies a six-month and an eighteen-month SVM on those rows. Training and prediction
 * both read the histogram configuration first, build rows through SubjectFeatures, and meet in the
 * model folder, where prediction reads back the z-score, column and model files that training
 * wrote. Column order therefore has to stay equal on both sides. Helpers report trouble by
 * exception or error text, which the two entry points pass to Fail before returning false or an
 * empty vector. The short forwarding methods fix this predictor's settings for the shared
 * libraries.
 */
#include "SurvivalPredictor.h"

#include "FileSystem.h"
#include "NumberText.h"
#include "RegionStatistics.h"
#include "StoredModelChecks.h"
#include "StoredModelScoring.h"
#include "SubjectModelSupport.h"
#include "TevraGlobals.h"
#include "TumorRegionImages.h"

#include <iostream>
#include <stdexcept>

SurvivalPredictor::SurvivalPredictor()
  : mEighteenMonthModelFileName("Survival_SVM_Model18.xml"), mSixMonthModelFileName("Survival_SVM_Model6.xml")
{
  // Has to happen before the first Fail, which writes through this logger.
  logger.UseNewFile(dailyLogFile);
}

SurvivalPredictor::~SurvivalPredictor() = default;

std::vector<double> SurvivalPredictor::GetStatisticalFeatures(const std::vector<double>& samples)
{
  return RegionStatistics::StatisticalFeatures(samples);
}

std::vector<double> SurvivalPredictor::GetHistogramFeatures(const std::vector<double>& samples, const double& start,
                                                            const double& step, const double& end)
{
  return RegionStatistics::HistogramFeatures(samples, start, step, end);
}

// The Survival layout yields the ten values that fill columns 1 to 10 of a feature row. Another
// layout would shift the columns behind them or break the total that Concatenate is given.
std::vector<double> SurvivalPredictor::GetVolumetricFeatures(const double& edema, const double& enhancing,
                                                             const double& nonEnhancing, const double& whole)
{
  return RegionStatistics::VolumetricFeatures(edema, enhancing, nonEnhancing, whole,
                                              RegionStatistics::VolumeLayout::Survival);
}

// The limit is inclusive: a core piece of 99 voxels is removed, one of 100 stays. The core mask
// comes first in the result, which is the position GetAtlasRegionPercentageFeatures reads.
std::vector<SurvivalPredictor::ImageType::Pointer>
SurvivalPredictor::GetTumorRegionMasks(const ImageType::Pointer& labels)
{
  return TumorRegionImages::TumorRegionMasks(labels, SurvivalSizeLimit);
}

SurvivalPredictor::ImageType::Pointer SurvivalPredictor::GetDistanceMapOfLabel(const ImageType::Pointer& labels,
                                                                               const int& label)
{
  return TumorRegionImages::DistanceMapOfLabel(labels, label);
}

SurvivalPredictor::ImageType::Pointer SurvivalPredictor::GetDistanceMapOfMask(const ImageType::Pointer& mask)
{
  return TumorRegionImages::DistanceMapOfMask(mask);
}

// Passing false leaves the three maps unchanged and keeps the result in argument order, edema
// before core. With true the caller's maps would lose their negative values and the two results
// would swap. A voxel 2 mm from the edema and 3 mm from the reference contributes the sum 5.
std::vector<double> SurvivalPredictor::GetDistanceFeatures(const ImageType::Pointer& edemaMap,
                                                           const ImageType::Pointer& coreMap,
                                                           const ImageType::Pointer& referenceMap)
{
  return TumorRegionImages::DistanceFeatures(edemaMap, coreMap, referenceMap, false);
}

std::vector<double> SurvivalPredictor::GetAtlasRegionPercentageFeatures(const std::vector<ImageType::Pointer>& masks,
                                                                        const ImageType::Pointer& atlasLabels)
{
  return TumorRegionImages::AtlasRegionPercentageFeatures(masks, atlasLabels);
}

// Bias and kernel width come from the same file as the support vectors, so a model cannot be
// scored with another model's gamma. The file is read anew on every call.
itk::VariableLengthVector<double> SurvivalPredictor::DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                                                      const std::string& modelFile)
{
  using namespace StoredModelScoring;
  const SupportVectors model = ReadSupportVectors(modelFile, CsvLayout::WithBiasAndGamma);
  return RbfDecisionValues(features, model, model.rho, model.gamma);
}

// Prediction calls this once for each of the two models. The WithBias layout expects no kernel
// width, so a file written for DistanceFunction needs that method instead.
itk::VariableLengthVector<double>
SurvivalPredictor::DistanceFunctionLinear(const itk::VariableSizeMatrix<double>& features, const std::string& modelFile)
{
  using namespace StoredModelScoring;
  return LinearDecisionValues(features, ReadSupportVectors(modelFile, CsvLayout::WithBias));
}

// The doubles are column numbers of the full feature row, counted from 0 with the age. The list
// {0, 5} gives a two-column matrix of age and ET+NCR.
itk::VariableSizeMatrix<double> SurvivalPredictor::SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                                                       const std::vector<double>& columns)
{
  return StoredModelScoring::SelectColumns(features, columns);
}

itk::VariableSizeMatrix<double> SurvivalPredictor::SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                                                       const itk::VariableLengthVector<double>& columns)
{
  return StoredModelScoring::SelectColumns(features, StoredModelScoring::ToStdVector(columns));
}

std::vector<double> SurvivalPredictor::CombineEstimates(const itk::VariableLengthVector<double>& sixMonths,
                                                        const itk::VariableLengthVector<double>& eighteenMonths)
{
  using namespace StoredModelScoring;
  return CombineSurvivalEstimates(ToStdVector(sixMonths), ToStdVector(eighteenMonths));
}

// Both vectors are matched by position, so entry k of each must belong to the same subject. The
// overload above converts its ITK vectors and ends in the same calculation.
std::vector<double> SurvivalPredictor::CombineEstimates(const std::vector<double>& sixMonths,
                                                        const std::vector<double>& eighteenMonths)
{
  return StoredModelScoring::CombineSurvivalEstimates(sixMonths, eighteenMonths);
}

namespace
{
std::vector<std::string> MakeSurvivalFeatureNames()
{
  // The first 13 names cover the age, ten volumes and two distances. As the names describe them,
  // ET 30, NCR 10, ED 60 and brain size 1000 give 40 in column 5, 4 in column 6, 6 in column 7, 75
  // in column 8 and 25 in both columns 9 and 10.
  std::vector<std::string> names = { "Age",
                                     "ET",
                                     "NCR",
                                     "ED",
                                     "brain size",
                                     "ET+NCR",
                                     "(ET+NCR)x100/brain size",
                                     "EDx100/brain size",
                                     "ETx100/(ET+NCR)",
                                     "NCRx100/(ET+NCR)",
                                     "NCRx100/(ET+NCR)",
                                     "Vent_Tumor_Dist",
                                     "Vent_ED_Dist" };
  // Intensity names go before location names because ComputeSubjectFeatures joins the values in
  // that order. They add 142 and 9 names to the 13 above, which makes 164.
  for (const auto& list : { SubjectModelSupport::IntensityFeatureNames(), SubjectModelSupport::LocationFeatureNames() })
  {
    names.insert(names.end(), list.begin(), list.end());
  }
  return names;
}
} // namespace

const std::vector<std::string>& SurvivalPredictor::SurvivalFeatureNames()
{
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // returned reference.
  static const std::vector<std::string> names = MakeSurvivalFeatureNames();
  return names;
}

// Records the message but neither throws nor stops the run, so the caller must return by itself. A
// second call replaces the stored message and adds another log line.
void SurvivalPredictor::Fail(const std::string& message)
{
  mLastErrorMessage = message;
  logger.WriteError(message);
}

// Turns an exception into false and has already called Fail by then. Callers just return, since
// logging again would give two lines for one failure.
bool SurvivalPredictor::ReadConfiguration(vnl_matrix<double>& configuration)
{
  try
  {
    std::string dataFolder;
    configuration = SubjectModelSupport::ReadSurvivalHistogramConfiguration(mDataFolder, dataFolder);
    return true;
  }
  catch (const std::exception& error)
  {
    Fail(error.what());
    return false;
  }
}

// The age is not part of the result; it occupies column 0 of the finished row, ahead of these
// values. Exceptions are left to the caller.
std::vector<double> SurvivalPredictor::ComputeSubjectFeatures(
  const ImageType::Pointer& t1ce, const ImageType::Pointer& flair, const ImageType::Pointer& t1,
  const ImageType::Pointer& t2, const ImageType::Pointer& rcbv, const ImageType::Pointer& psr,
  const ImageType::Pointer& ph, const ImageType::Pointer& axial, const ImageType::Pointer& fractional,
  const ImageType::Pointer& radial, const ImageType::Pointer& trace, const ImageType::Pointer& labels,
  const ImageType::Pointer& atlasLabels, const ImageType::Pointer& /*templateImage*/,
  const vnl_matrix<double>& histogramConfiguration)
{
  using namespace SubjectModelSupport;
  // The scans are told apart by position alone and share one type, so swapping two of them would
  // still compile but put values in the wrong columns.
  const SharedSubjectFeatures shared = ComputeSharedSubjectFeatures(
    labels, { t1ce, flair, t1, t2, rcbv, psr, ph, axial, fractional, radial, trace }, histogramConfiguration);
  // The atlas is not among the images given to the shared computation, so its grid is compared
  // here, before the core mask is counted against its regions.
  TumorRegionImages::RequireSameGrid(labels, "label map", atlasLabels, "atlas label image");
  const std::vector<double> volumes =
    GetVolumetricFeatures(shared.edema, shared.enhancing, shared.nonEnhancing, shared.brain);
  const std::vector<double> location = GetAtlasRegionPercentageFeatures(shared.masks, atlasLabels);
  // The sizes are 10 + 2 + 142 + 9 = 163. With the age in column 0, volumes land in columns 1 to
  // 10, distances in 11 and 12, intensities in 13 to 154 and location shares in 155 to 163.
  // Reordering this list would make stored models read the wrong features.
  return Concatenate({ &volumes, &shared.distances, &shared.intensities, &location }, SubjectFeatureCount);
}

std::vector<double> SurvivalPredictor::SubjectFeatures(const SubjectMap& subject,
                                                       const vnl_matrix<double>& configuration)
{
  using namespace SubjectModelSupport;
  const auto labels = ReadSubjectImage(SubjectEntry(subject, TEVRA::SEG), "label map");
  const auto atlas = ReadSubjectImage(SubjectEntry(subject, TEVRA::ATLAS), "atlas label");
  const IntensityImages s = ReadRescaledScans(subject);
  // The nullptr fills the template parameter, which ComputeSubjectFeatures leaves unnamed and does
  // not touch.
  return ComputeSubjectFeatures(s.t1ce, s.flair, s.t1, s.t2, s.rcbv, s.psr, s.ph, s.axial, s.fractional, s.radial,
                                s.trace, labels, atlas, nullptr, configuration);
}

bool SurvivalPredictor::TrainNewSurvivalPredictionModel(const std::string& /*inputFolder*/,
                                                        const std::vector<SubjectMap>& subjects,
                                                        const std::string& outputFolder)
{
  using namespace SubjectModelSupport;
  // Clearing first keeps a message from an earlier run from being taken for a failure of this one.
  mLastErrorMessage.clear();
  // Read before the subjects, so a bad configuration ends the run ahead of the long feature stage.
  vnl_matrix<double> configuration;
  if (!ReadConfiguration(configuration))
  {
    return false;
  }
  SubjectFeatureRows rows;
  std::string error;
  // The subjects' features are nearly all of the run; the models follow.
  if (!BuildSubjectFeatureRows(
        subjects, FeatureColumnCount, 2,
        [&](const SubjectMap& subject) { return SubjectFeatures(subject, configuration); }, rows, error,
        [&](std::size_t done) { ReportRunPart(m_ProgressObserver, 0.0, 0.9, done, subjects.size()); }))
  {
    Fail(error);
    return false;
  }
  // Row i of the features, name i and outcome i describe the same subject. The outcomes, survival
  // in months, are needed in training and are not read in prediction.
  const Matrix& features = rows.features;
  const std::vector<std::string>& subjectNames = rows.names;
  const std::vector<double>& survival = rows.outcomes;

  std::vector<double> sixMonthLabels;
  std::vector<double> eighteenMonthLabels;
  // One survival list gives two separate label sets, one per model. A survival of 12 months meets
  // neither the six-month nor the eighteen-month condition.
  mFeatureExtraction.FormulateSurvivalTrainingData(survival, sixMonthLabels, eighteenMonthLabels);
  try
  {
    // The z-score, Survival_SelectedFeatures and model names must match those
    // SurvivalPredictionOnExistingModel opens, or a freshly trained folder cannot be applied. Each
    // braced group ties one label set to its own column list, table and model file.
    WriteTrainingFolder(features, subjectNames, SurvivalFeatureNames(), "Survival_ZScore_Mean.csv",
                        "Survival_ZScore_Std.csv",
                        { { &sixMonthLabels, "Survival_SelectedFeatures_6Months.csv", "SelectedFeatures_6months.csv",
                            mSixMonthModelFileName },
                          { &eighteenMonthLabels, "Survival_SelectedFeatures_18Months.csv",
                            "SelectedFeatures_18months.csv", mEighteenMonthModelFileName } },
                        outputFolder);
  }
  catch (const ModelTrainingError& error)
  {
    // Training errors have their own handler ahead of the general one, so that they are not
    // reported as trouble with the output folder.
    Fail("Training on the given subjects failed. Error code : " + std::string(error.what()));
    return false;
  }
  catch (const std::exception& error)
  {
    Fail("Error in writing output files to the output directory = " + outputFolder + "Error code : " + error.what());
    return false;
  }
  std::cout << std::endl << "Model saved to the output directory." << std::endl;
  ReportRunPart(m_ProgressObserver, 0.9, 1.0, 1, 1);
  return true;
}

std::vector<double> SurvivalPredictor::SurvivalPredictionOnExistingModel(const std::string& modelFolder,
                                                                         const std::string& /*inputFolder*/,
                                                                         const std::vector<SubjectMap>& subjects,
                                                                         const std::string& outputFolder)
{
  using namespace SubjectModelSupport;
  mLastErrorMessage.clear();
  vnl_matrix<double> configuration;
  if (!ReadConfiguration(configuration))
  {
    return {};
  }
  StoredModelParameters parameters;
  std::string failedFile;
  try
  {
    // Loaded before any subject, so an unusable model folder fails early. The six-month list comes
    // first, which decides the order of the selected matrices further down. failedFile lets the
    // handler name the file concerned.
    parameters =
      ReadStoredModelParameters(modelFolder + "/Survival_ZScore_Mean.csv", modelFolder + "/Survival_ZScore_Std.csv",
                                { modelFolder + "/Survival_SelectedFeatures_6Months.csv",
                                  modelFolder + "/Survival_SelectedFeatures_18Months.csv" },
                                FeatureColumnCount, failedFile);
  }
  catch (const std::exception& error)
  {
    Fail("Error in reading the file: " + failedFile + ". Error code : " + error.what());
    return {};
  }
  std::cout << "done" << std::endl;

  SubjectFeatureRows rows;
  std::string error;
  if (!BuildSubjectFeatureRows(
        subjects, FeatureColumnCount, 1,
        [&](const SubjectMap& subject) { return SubjectFeatures(subject, configuration); }, rows, error,
        [&](std::size_t done) { ReportRunPart(m_ProgressObserver, 0.0, 0.9, done, subjects.size()); }))
  {
    Fail(error);
    return {};
  }
  const Matrix& features = rows.features;
  const std::vector<std::string>& subjectNames = rows.names;

  // Uses the stored mean and deviation rather than values from these subjects, since the models
  // were trained on that scale. Index 0 is six months and index 1 eighteen, following the order in
  // which the column lists were read.
  const std::vector<Matrix> selected =
    ScaleAndSelect(features, subjectNames, SurvivalFeatureNames(), parameters,
                   { "SelectedFeatures_6Months.csv", "SelectedFeatures_18Months.csv" }, outputFolder);
  const Matrix& sixMonthFeatures = selected[0];
  const Matrix& eighteenMonthFeatures = selected[1];

  const std::vector<double> scores = ScoreIntoResults(
    "SubjectName,SPI (6 months), SPI (18 months), Composite SPI\n", outputFolder,
    [&](std::string& results) -> std::vector<double>
    {
      std::vector<double> sixMonthScores;
      std::vector<double> eighteenMonthScores;
      // The CSV names are fixed here, while the XML names come from the public members, so
      // changing those members affects the OpenCV pair alone.
      const std::string linear6 = modelFolder + "/Survival_SVM_Model6.csv";
      const std::string linear18 = modelFolder + "/Survival_SVM_Model18.csv";
      const std::string opencv6 = modelFolder + "/" + mSixMonthModelFileName;
      const std::string opencv18 = modelFolder + "/" + mEighteenMonthModelFileName;
      // A kind of model counts only as a complete pair, and the linear pair wins when both kinds
      // are complete. With one CSV missing, the code turns to the XML pair instead of mixing the
      // two kinds.
      if (orvel::fileExists(linear6) && orvel::fileExists(linear18))
      {
        sixMonthScores = StoredModelScoring::ToStdVector(DistanceFunctionLinear(sixMonthFeatures, linear6));
        eighteenMonthScores = StoredModelScoring::ToStdVector(DistanceFunctionLinear(eighteenMonthFeatures, linear18));
        // Both score lists are checked before they are combined or written into result rows.
        StoredModelChecks::RequireFiniteDecisionValues(sixMonthScores, linear6);
        StoredModelChecks::RequireFiniteDecisionValues(eighteenMonthScores, linear18);
      }
      else if (orvel::fileExists(opencv6) && orvel::fileExists(opencv18))
      {
        sixMonthScores = predictOpenCVSVM(sixMonthFeatures, opencv6);
        eighteenMonthScores = predictOpenCVSVM(eighteenMonthFeatures, opencv18);
      }
      else
      {
        Fail("The model folder " + modelFolder + " holds no pair of six- and eighteen-month models.");
        return {};
      }
      const std::vector<double> combined = CombineEstimates(sixMonthScores, eighteenMonthScores);
      for (std::size_t k = 0; k < combined.size(); ++k)
      {
        // Index k ties together the name, both scores and the composite, which relies on every
        // step having kept the order of the feature rows.
        results += subjectNames[k] + "," + NumberText::Fixed6(sixMonthScores[k]) + "," +
                   NumberText::Fixed6(eighteenMonthScores[k]) + "," + NumberText::Fixed6(combined[k]) + "\n";
      }
      return combined;
    },
    [this](const std::string& message) { Fail(message); });
  ReportRunPart(m_ProgressObserver, 0.9, 1.0, 1, 1);
  return scores;
}
