/*
 * Turns each subject's scans and label maps into a row of 161 features, then trains four
 * one-against-rest SVMs on the rows or scores the rows with stored ones. Both runs take the same
 * path: clear the last error, read the histogram configuration, build one row per subject, then
 * hand the matrix to the shared training or scoring helpers. The four models are handled in code
 * order, Proneural, Neural, Mesenchymal, Classical, and the label vectors, column lists, model
 * files and scores are matched by that position alone. Most of the small public methods only
 * forward to shared namespaces with this predictor's settings.
 */
#include "MolecularSubtypePredictor.h"

#include "FileSystem.h"
#include "RegionStatistics.h"
#include "StoredModelScoring.h"
#include "SubjectModelSupport.h"
#include "TevraGlobals.h"
#include "TumorRegionImages.h"

#include <iostream>
#include <stdexcept>

// The names are public members read at the start of each use, so a change made before a run takes
// effect. The spelling "Messenchymal" has to stay, because stored model folders are looked up by
// these exact names.
MolecularSubtypePredictor::MolecularSubtypePredictor()
  : mProneuralModelFileName("ProneuralModelFile.xml"), mNeuralModelFileName("NeuralModelFile.xml"),
    mClassicalModelFileName("ClassicalModelFile.xml"), mMesenchymalModelFileName("MessenchymalModelFile.xml")
{
  logger.UseNewFile(dailyLogFile);
}

MolecularSubtypePredictor::~MolecularSubtypePredictor() = default;

std::vector<double> MolecularSubtypePredictor::GetStatisticalFeatures(const std::vector<double>& samples)
{
  return RegionStatistics::StatisticalFeatures(samples);
}

std::vector<double> MolecularSubtypePredictor::GetHistogramFeatures(const std::vector<double>& samples,
                                                                    const double& start, const double& step,
                                                                    const double& end)
{
  return RegionStatistics::HistogramFeatures(samples, start, step, end);
}

// Selecting the MolecularSubtype layout fixes which seven values come out and in what order.
// Stored models address them by column number, so another layout would feed them wrong values.
std::vector<double> MolecularSubtypePredictor::GetVolumetricFeatures(const double& edema, const double& enhancing,
                                                                     const double& nonEnhancing, const double& whole)
{
  return RegionStatistics::VolumetricFeatures(edema, enhancing, nonEnhancing, whole,
                                              RegionStatistics::VolumeLayout::MolecularSubtype);
}

std::vector<MolecularSubtypePredictor::ImageType::Pointer>
MolecularSubtypePredictor::GetTumorRegionMasks(const ImageType::Pointer& labels)
{
  return TumorRegionImages::TumorRegionMasks(labels, SubtypeSizeLimit);
}

MolecularSubtypePredictor::ImageType::Pointer
MolecularSubtypePredictor::GetDistanceMapOfLabel(const ImageType::Pointer& labels, const int& label)
{
  return TumorRegionImages::DistanceMapOfLabel(labels, label);
}

MolecularSubtypePredictor::ImageType::Pointer
MolecularSubtypePredictor::GetDistanceMapOfMask(const ImageType::Pointer& mask)
{
  return TumorRegionImages::DistanceMapOfMask(mask);
}

std::vector<double> MolecularSubtypePredictor::GetDistanceFeatures(const ImageType::Pointer& edemaMap,
                                                                   const ImageType::Pointer& coreMap,
                                                                   const ImageType::Pointer& referenceMap)
{
  return TumorRegionImages::DistanceFeatures(edemaMap, coreMap, referenceMap, false);
}

// Supplies the last nine values of a feature row, one per template region. It uses the same size
// limit as GetTumorRegionMasks, so both leave out core pieces of up to 99 voxels.
std::vector<double> MolecularSubtypePredictor::GetRegionPercentageFeatures(const ImageType::Pointer& labels,
                                                                           const ImageType::Pointer& regions)
{
  return TumorRegionImages::RegionPercentageFeatures(labels, regions, 9, SubtypeSizeLimit);
}

// The support vectors are read from the file again on every call; nothing is cached between calls.
itk::VariableLengthVector<double>
MolecularSubtypePredictor::DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                            const std::string& modelFile, const double& rho, const double& gamma)
{
  using namespace StoredModelScoring;
  return RbfDecisionValues(features, ReadSupportVectors(modelFile, CsvLayout::Plain), rho, gamma);
}

itk::VariableSizeMatrix<double>
MolecularSubtypePredictor::SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                               const std::vector<double>& columns)
{
  return StoredModelScoring::SelectColumns(features, columns);
}

itk::VariableSizeMatrix<double>
MolecularSubtypePredictor::SelectModelFeatures(const itk::VariableSizeMatrix<double>& features,
                                               const itk::VariableLengthVector<double>& columns)
{
  return StoredModelScoring::SelectColumns(features, StoredModelScoring::ToStdVector(columns));
}

std::vector<double> MolecularSubtypePredictor::CombineEstimates(const std::vector<double>& first,
                                                                const std::vector<double>& second,
                                                                const std::vector<double>& third,
                                                                const std::vector<double>& fourth)
{
  return StoredModelScoring::CombineSubtypeEstimates(first, second, third, fourth);
}

namespace
{
// Ten fixed names come first: the age, seven volume values and two distances. The intensity and
// location lists follow, the same order of blocks in which ComputeSubjectFeatures joins its values
// after the age column. A feature added or moved there needs the same change here, or the written
// tables carry wrong headings.
std::vector<std::string> MakeMolecularFeatureNames()
{
  std::vector<std::string> names = {
    "Age",         "ET", "NCR", "ED", "brain size", "ET+NCR", "(ET+NCR)/brain size", "ED/brain size", "Vent_Tumor_Dist",
    "Vent_ED_Dist"
  };
  for (const auto& list : { SubjectModelSupport::IntensityFeatureNames(), SubjectModelSupport::LocationFeatureNames() })
  {
    names.insert(names.end(), list.begin(), list.end());
  }
  return names;
}

// Subtype names in the files (code k at position k - 1) and in the results.
const char* const FileNames[] = { "Proneural", "Neural", "Messenchymal", "Classical" };
// Both arrays must keep the same order, since training and file lookup use index k while the
// results use code - 1. Only the third entry differs, so files keep their established spelling and
// results.csv shows the usual one.
const char* const ResultNames[] = { "Proneural", "Neural", "Mesenchymal", "Classical" };
} // namespace

const std::vector<std::string>& MolecularSubtypePredictor::MolecularFeatureNames()
{
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::vector<std::string> names = MakeMolecularFeatureNames();
  return names;
}

// Keeps only the latest message, while the log receives each one. Both runs clear the stored
// message at their start, so a non-empty one belongs to the latest run.
void MolecularSubtypePredictor::Fail(const std::string& message)
{
  mLastErrorMessage = message;
  logger.WriteError(message);
}

// Turns exceptions from the reader into a logged failure and false, so the callers only have to
// test the result. On success dataFolder holds the folder from which SubjectFeatures later loads
// the template.
bool MolecularSubtypePredictor::ReadConfiguration(vnl_matrix<double>& configuration, std::string& dataFolder)
{
  try
  {
    configuration = SubjectModelSupport::ReadSurvivalHistogramConfiguration(mDataFolder, dataFolder);
    return true;
  }
  catch (const std::exception& error)
  {
    Fail(error.what());
    return false;
  }
}

MolecularSubtypePredictor::ImageType::Pointer MolecularSubtypePredictor::ReadSubjectImage(const std::string& path)
{
  return SubjectModelSupport::ReadSubjectImage(path, "subject");
}

// Joins four blocks in a fixed order: 7 volumes, 2 distances, 142 intensity values (22 + 120) and
// 9 location shares, which gives 7 + 2 + 142 + 9 = 160. The age is not among them; it takes column
// 0 of the full row, so value i here ends up in column i + 1.
std::vector<double> MolecularSubtypePredictor::ComputeSubjectFeatures(
  const ImageType::Pointer& t1ce, const ImageType::Pointer& flair, const ImageType::Pointer& t1,
  const ImageType::Pointer& t2, const ImageType::Pointer& rcbv, const ImageType::Pointer& psr,
  const ImageType::Pointer& ph, const ImageType::Pointer& axial, const ImageType::Pointer& fractional,
  const ImageType::Pointer& radial, const ImageType::Pointer& trace, const ImageType::Pointer& labels,
  const ImageType::Pointer& atlasLabels, const ImageType::Pointer& templateImage,
  const vnl_matrix<double>& histogramConfiguration)
{
  using namespace SubjectModelSupport;
  // The order of the images in this list decides which columns each scan's intensity values fill,
  // so it must stay as it was when the stored models were trained.
  const SharedSubjectFeatures shared = ComputeSharedSubjectFeatures(
    labels, { t1ce, flair, t1, t2, rcbv, psr, ph, axial, fractional, radial, trace }, histogramConfiguration);
  // The location shares relate the label map to the template's regions, so both must lie on one
  // grid. The check comes first so that a mismatch throws instead of giving meaningless shares.
  TumorRegionImages::RequireSameGrid(templateImage, "survival template", atlasLabels, "template-space label map");
  const std::vector<double> volumes =
    GetVolumetricFeatures(shared.edema, shared.enhancing, shared.nonEnhancing, shared.brain);
  const std::vector<double> location = GetRegionPercentageFeatures(atlasLabels, templateImage);
  return Concatenate({ &volumes, &shared.distances, &shared.intensities, &location }, SubjectFeatureCount);
}

// Loads everything one subject needs and passes it on. Any unreadable image throws, and the two
// runs receive that as a failure of BuildSubjectFeatureRows.
std::vector<double> MolecularSubtypePredictor::SubjectFeatures(const SubjectMap& subject, const std::string& dataFolder,
                                                               const vnl_matrix<double>& configuration)
{
  using namespace SubjectModelSupport;
  // The qualification is needed: inside the class, the one-argument member ReadSubjectImage hides
  // the namespace function of the same name despite the using directive.
  const auto labels = SubjectModelSupport::ReadSubjectImage(SubjectEntry(subject, TEVRA::SEG), "label map");
  const auto atlas = SubjectModelSupport::ReadSubjectImage(SubjectEntry(subject, TEVRA::ATLAS), "atlas label");
  const auto templateImage =
    SubjectModelSupport::ReadSubjectImage(dataFolder + "/survival/Template.nii.gz", "survival template");
  const IntensityImages s = ReadRescaledScans(subject);
  // All these arguments have the same type, so two swapped scans would still compile and silently
  // exchange their feature columns.
  return ComputeSubjectFeatures(s.t1ce, s.flair, s.t1, s.t2, s.rcbv, s.psr, s.ph, s.axial, s.fractional, s.radial,
                                s.trace, labels, atlas, templateImage, configuration);
}

// Builds the feature rows, derives four label vectors from the subtype codes and lets
// WriteTrainingFolder train and store the models. Each failure ends the run with false after one
// call of Fail.
bool MolecularSubtypePredictor::PrepareNewMolecularPredictionModel(const std::string& /*inputFolder*/,
                                                                   const std::vector<SubjectMap>& subjects,
                                                                   const std::string& outputFolder)
{
  using namespace SubjectModelSupport;
  mLastErrorMessage.clear();
  vnl_matrix<double> configuration;
  std::string dataFolder;
  if (!ReadConfiguration(configuration, dataFolder))
  {
    return false;
  }
  SubjectFeatureRows rows;
  std::string error;
  // Training asks for two clinical values per subject, the age and the subtype code; prediction
  // asks for one. Building the rows covers progress 0.0 to 0.9, leaving the last tenth for
  // training and writing.
  if (!BuildSubjectFeatureRows(
        subjects, FeatureColumnCount, 2,
        [&](const SubjectMap& subject) { return SubjectFeatures(subject, dataFolder, configuration); }, rows, error,
        [&](std::size_t done) { ReportRunPart(m_ProgressObserver, 0.0, 0.9, done, subjects.size()); }))
  {
    Fail(error);
    return false;
  }
  const Matrix& features = rows.features;
  const std::vector<std::string>& subjectNames = rows.names;
  const std::vector<double>& codes = rows.outcomes;

  std::vector<double> labels[4];
  mFeatureExtraction.FormulateMolecularTrainingData(codes, labels[0], labels[1], labels[2], labels[3]);
  // Listed in code order, with Mesenchymal before Classical, unlike the member order. The entries
  // must match labels and FileNames, or a model would be saved under another subtype's name.
  const std::string modelFiles[] = { mProneuralModelFileName, mNeuralModelFileName, mMesenchymalModelFileName,
                                     mClassicalModelFileName };
  std::vector<TrainedModel> models;
  for (int k = 0; k < 4; ++k)
  {
    // Each entry points into labels, which therefore has to outlive models. For k = 2 it pairs the
    // labels of code 3 with "Molecular_SelectedFeatures_Messenchymal.csv",
    // "SelectedFeatures_Messenchymal.csv" and the mesenchymal model file.
    models.push_back({ &labels[k], std::string("Molecular_SelectedFeatures_") + FileNames[k] + ".csv",
                       std::string("SelectedFeatures_") + FileNames[k] + ".csv", modelFiles[k] });
  }
  // Training failures have their own handler ahead of the general one, so the log distinguishes
  // them from trouble with the output files.
  try
  {
    WriteTrainingFolder(features, subjectNames, MolecularFeatureNames(), "Molecular_ZScore_Mean.csv",
                        "Molecular_ZScore_Std.csv", models, outputFolder);
  }
  catch (const ModelTrainingError& error)
  {
    Fail("Training on the subjects failed. Error code : " + std::string(error.what()));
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

// Reads the model folder's scaling values and column lists before touching any subject, so an
// unusable folder is reported without the long image work. An empty result is the sign of failure,
// with the reason in mLastErrorMessage.
std::vector<double> MolecularSubtypePredictor::MolecularSubtypePredictionOnExistingModel(
  const std::string& modelFolder, const std::string& /*inputFolder*/, const std::vector<SubjectMap>& subjects,
  const std::string& outputFolder)
{
  using namespace SubjectModelSupport;
  mLastErrorMessage.clear();
  vnl_matrix<double> configuration;
  std::string dataFolder;
  if (!ReadConfiguration(configuration, dataFolder))
  {
    return {};
  }
  std::vector<std::string> selectionFiles;
  std::vector<std::string> selectedTables;
  for (const char* name : FileNames)
  {
    // The first list holds full paths to read from the model folder, the second bare names of
    // tables to write to the output folder. Both follow FileNames, so position k means code k + 1
    // in each.
    selectionFiles.push_back(modelFolder + "/Molecular_SelectedFeatures_" + name + ".csv");
    selectedTables.push_back(std::string("SelectedFeatures_") + name + ".csv");
  }
  StoredModelParameters parameters;
  std::string failedFile;
  try
  {
    // failedFile is passed along so that the message in the handler can name the file that was
    // being read.
    parameters =
      ReadStoredModelParameters(modelFolder + "/Molecular_ZScore_Mean.csv", modelFolder + "/Molecular_ZScore_Std.csv",
                                selectionFiles, FeatureColumnCount, failedFile);
  }
  catch (const std::exception& error)
  {
    Fail("Error in reading the file: " + failedFile + ". Error code : " + error.what());
    return {};
  }

  SubjectFeatureRows rows;
  std::string error;
  if (!BuildSubjectFeatureRows(
        subjects, FeatureColumnCount, 1,
        [&](const SubjectMap& subject) { return SubjectFeatures(subject, dataFolder, configuration); }, rows, error,
        [&](std::size_t done) { ReportRunPart(m_ProgressObserver, 0.0, 0.9, done, subjects.size()); }))
  {
    Fail(error);
    return {};
  }
  const Matrix& features = rows.features;
  const std::vector<std::string>& subjectNames = rows.names;

  // The result holds one matrix per model, in the order of the selection files. Scaling uses the
  // stored means and deviations, because the models were trained on columns scaled that way.
  const std::vector<Matrix> selected =
    ScaleAndSelect(features, subjectNames, MolecularFeatureNames(), parameters, selectedTables, outputFolder);
  const std::string modelFiles[] = { mProneuralModelFileName, mNeuralModelFileName, mMesenchymalModelFileName,
                                     mClassicalModelFileName };
  // The first callback appends the result lines and returns the codes; the second passes error
  // messages to Fail.
  const std::vector<double> subtypes = ScoreIntoResults(
    "Subject Name,Predicted Subtype \n", outputFolder,
    [&](std::string& results) -> std::vector<double>
    {
      // All four files are checked before any scoring, because a subtype can only be chosen by
      // comparing all four scores.
      for (const std::string& file : modelFiles)
      {
        if (!orvel::fileExists(modelFolder + "/" + file))
        {
          Fail("The model file " + modelFolder + "/" + file + " is missing.");
          return {};
        }
      }
      std::vector<double> scores[4];
      for (int k = 0; k < 4; ++k)
      {
        scores[k] = predictOpenCVSVM(selected[static_cast<std::size_t>(k)], modelFolder + "/" + modelFiles[k]);
      }
      // Scores of 0.2, -0.5, 0.9 and 0.1 give code 3. With -1.0, 0.4, 0.4 and -0.2 no score is
      // strictly highest, so the code is 4.
      const std::vector<double> combined = CombineEstimates(scores[0], scores[1], scores[2], scores[3]);
      for (std::size_t i = 0; i < combined.size(); ++i)
      {
        // Codes arrive as doubles and start at 1, so 3.0 becomes index 2, "Mesenchymal". The range
        // test keeps any other value from indexing outside ResultNames.
        const int code = static_cast<int>(combined[i]);
        results += subjectNames[i] + "," + (code >= 1 && code <= 4 ? ResultNames[code - 1] : "Unknown") + "\n";
      }
      return combined;
    },
    [this](const std::string& message) { Fail(message); });
  // Reached whether or not scoring produced codes, so completed progress does not mean success;
  // callers have to look at the returned vector.
  ReportRunPart(m_ProgressObserver, 0.9, 1.0, 1, 1);
  return subtypes;
}
