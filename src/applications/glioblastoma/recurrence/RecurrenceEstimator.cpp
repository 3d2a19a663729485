/*
 * Trains a support vector machine on voxels near to and far from a tumour, and scores edema voxels
 * with it to write recurrence maps. Samples pass through one chain: perfusion curves are reduced
 * to principal components, joined with intensities and distance, z-scored, then trained on or
 * scored. Scoring has to repeat the training's column order and scaling, which the model folder's
 * files carry from one to the other. The reduction and scaling members hold these parameters
 * during a run, so they have to be loaded before TestFeatures is called. Loaded-subject runs
 * report through mLastErrorMessage and mRecurrenceMapFileName.
 */
#include "RecurrenceEstimator.h"
#include "ImageReadError.h"

#include "FileSystem.h"
#include "ImageToolkitReason.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "StoredModelChecks.h"
#include "StoredModelScoring.h"
#include "SubjectModelSupport.h"
#include "SvmTrainingHelpers.h"
#include "TevraGlobals.h"
#include "ToolkitError.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace
{
// Number of perfusion principal components a voxel's feature vector keeps.
constexpr std::size_t PerfusionComponents = 5;

// A subject without an ID gives an empty text, which then stands in the log messages and leaves a
// map named "_RecurrenceMap.nii.gz".
std::string SubjectId(const RecurrenceEstimator::Subject& subject)
{
  const auto found = subject.find(TEVRA::SUDOID);
  return found == subject.end() ? std::string() : found->second;
}

// 1 where the label map holds the tumour core (labels 4 and 1), 0 elsewhere.
RecurrenceEstimator::ImagePointer CoreMask(const RecurrenceEstimator::ImagePointer& labels)
{
  auto mask = RecurrenceEstimator::ImageType::New();
  mask->CopyInformation(labels);
  mask->SetRegions(labels->GetLargestPossibleRegion());
  mask->Allocate();
  itk::ImageRegionConstIterator<RecurrenceEstimator::ImageType> in(labels, labels->GetLargestPossibleRegion());
  itk::ImageRegionIterator<RecurrenceEstimator::ImageType> out(mask, mask->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out)
  {
    // Every voxel is written, so the buffer needs no clearing after Allocate.
    out.Set(in.Get() == 4.0f || in.Get() == 1.0f ? 1.0f : 0.0f);
  }
  return mask;
}

// An image on the grid of reference: the scores at the voxels, elsewhere the smaller of 0 and the
// lowest score.
RecurrenceEstimator::ImagePointer RecurrenceMap(const RecurrenceEstimator::ImagePointer& reference,
                                                const std::vector<itk::Index<3>>& voxels,
                                                const std::vector<double>& scores)
{
  // Starts at 0, so the background can only go down. Scores of -1.5 and 0.2 give a background of
  // -1.5, while scores that are all 0 or more leave it at 0.
  double background = 0.0;
  for (double score : scores)
  {
    background = std::min(background, score);
  }
  auto map = RecurrenceEstimator::ImageType::New();
  map->CopyInformation(reference);
  map->SetRegions(reference->GetLargestPossibleRegion());
  map->Allocate();
  map->FillBuffer(static_cast<float>(background));
  for (std::size_t k = 0; k < voxels.size(); ++k)
  {
    // Needs a score for each voxel and voxels inside the reference grid, as SetPixel does not
    // check its index. The callers compare the two counts before they get here.
    map->SetPixel(voxels[k], static_cast<float>(scores[k]));
  }
  return map;
}

// Moves the rows instead of copying them, since perfusion curves can be long. The source keeps its
// number of rows, but their contents must not be read afterwards.
void Append(NiftiDataManager::Rows& to, NiftiDataManager::Rows& from)
{
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

template <typename T>
void Append(std::vector<T>& to, const std::vector<T>& from)
{
  to.insert(to.end(), from.begin(), from.end());
}
} // namespace

RecurrenceEstimator::RecurrenceEstimator()
  : mModelFileNameXML("Recurrence_SVM_Model.xml"), mModelFileNameCSV("Recurrence_SVM_Model.csv")
{
  logger.UseNewFile(dailyLogFile);
}

RecurrenceEstimator::~RecurrenceEstimator() = default;

// Scores each feature row against the support vectors of a CSV model with a radial basis function
// kernel. The file carries neither rho nor gamma to this call, so the caller has to pass the
// values that belong to the model.
itk::VariableLengthVector<double> RecurrenceEstimator::DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                                                        const std::string& modelFile, const double& rho,
                                                                        const double& gamma)
{
  using namespace StoredModelScoring;
  return RbfDecisionValues(features, ReadSupportVectors(modelFile, CsvLayout::Plain), rho, gamma);
}

// Turns the toolkit's and the reader's exceptions, and a null result, into std::runtime_error with
// the path in it. ReadModality relies on that type to put the modality in front; an
// itk::ExceptionObject would slip past its handler.
RecurrenceEstimator::ImagePointer RecurrenceEstimator::ReadSubjectImage(const std::string& path)
{
  ImagePointer image;
  try
  {
    image = mNiftiDataManager.ReadNiftiImage(path);
  }
  catch (const itk::ExceptionObject& exception)
  {
    throw std::runtime_error("The image '" + path + "' could not be read: " + ImageToolkitReason(exception) + ".");
  }
  catch (const ImageReadError& error)
  {
    throw std::runtime_error("The image '" + path + "' could not be read. " + std::string(error.what()));
  }
  if (image.IsNull())
  {
    throw std::runtime_error("The image '" + path + "' could not be read as a three-dimensional image.");
  }
  return image;
}

RecurrenceEstimator::ImagePointer RecurrenceEstimator::RescaleImageIntensity(const ImagePointer& image)
{
  return SubjectModelSupport::RescaledTo255(image);
}

// Gives the length of a voxel's feature row: 4 conventional intensities, 4 diffusion values, 5
// perfusion components and 1 distance, each only when chosen. Conventional and perfusion give 4 +
// 5 = 9, and all groups give 14. It has to agree with the rows built in TrainFromSamples and
// TestFeatures.
int RecurrenceEstimator::GetFeatureVectorSize(bool& useT1Data, bool& useDTIData, bool& usePerfData, bool& useDistData)
{
  return 4 * static_cast<int>(useT1Data) + 4 * static_cast<int>(useDTIData) +
         static_cast<int>(PerfusionComponents) * static_cast<int>(usePerfData) + static_cast<int>(useDistData);
}

RecurrenceEstimator::ImagePointer RecurrenceEstimator::ReadModality(const Subject& subject,
                                                                    TEVRA::ImageModalityType modality, bool rescale)
{
  const auto found = subject.find(modality);
  // An entry with an empty path counts as missing, the same as no entry. This is thrown outside
  // the try block, so the modality is not put in front a second time.
  if (found == subject.end() || found->second.empty())
  {
    throw std::runtime_error(std::string("The subject has no ") + ImageModalityNames[modality] + " image.");
  }
  ImagePointer image;
  try
  {
    image = ReadSubjectImage(found->second);
  }
  catch (const std::runtime_error& error)
  {
    throw std::runtime_error(std::string(ImageModalityNames[modality]) + ": " + error.what());
  }
  // Label maps and masks are read with rescale false, because stretching them to 255 would change
  // the label values that CoreMask compares.
  return rescale ? RescaleImageIntensity(image) : image;
}

NiftiDataManager::Image4DPointer RecurrenceEstimator::ReadPerfusion(const Subject& subject)
{
  const auto found = subject.find(TEVRA::PERFUSION);
  if (found == subject.end() || found->second.empty())
  {
    throw std::runtime_error("The subject has no PERFUSION series.");
  }
  NiftiDataManager::Image4DPointer series;
  try
  {
    series = mNiftiDataManager.Read4DNiftiImage(found->second);
  }
  catch (const itk::ExceptionObject& exception)
  {
    throw std::runtime_error("PERFUSION: the series '" + found->second +
                             "' could not be read: " + ImageToolkitReason(exception) + ".");
  }
  catch (const ImageReadError& error)
  {
    throw std::runtime_error("PERFUSION: the series '" + found->second + "' could not be read. " +
                             std::string(error.what()));
  }
  if (series.IsNull())
  {
    throw std::runtime_error("PERFUSION: the series '" + found->second +
                             "' could not be read as a four-dimensional image.");
  }
  return series;
}

// Reads only the chosen groups; the images of the others stay null and are passed on like that. A
// missing image of a chosen group throws with its modality named.
RecurrenceEstimator::IntensityImages RecurrenceEstimator::ReadIntensityImages(const Subject& subject, bool useT1Data,
                                                                              bool useDTIData)
{
  IntensityImages images;
  if (useT1Data)
  {
    images.t1ce = ReadModality(subject, TEVRA::T1Gd, true);
    images.flair = ReadModality(subject, TEVRA::FLAIR, true);
    images.t1 = ReadModality(subject, TEVRA::T1, true);
    images.t2 = ReadModality(subject, TEVRA::T2, true);
  }
  if (useDTIData)
  {
    images.axial = ReadModality(subject, TEVRA::DTI_AX, true);
    images.radial = ReadModality(subject, TEVRA::DTI_RAD, true);
    images.fractional = ReadModality(subject, TEVRA::DTI_FA, true);
    images.trace = ReadModality(subject, TEVRA::DTI_TR, true);
  }
  return images;
}

// Loads what a run needs to treat new voxels as the training did: always the z-score values, and
// the principal component matrix and mean only with perfusion. The reduction members are set
// before the scaling values are checked, so a throw can leave them filled; callers clear them with
// ForgetRunParameters.
void RecurrenceEstimator::ReadRunParameters(const std::string& modeldirectory, bool usePerfData)
{
  itk::VariableLengthVector<double> means, deviations, pcaMean;
  itk::VariableSizeMatrix<double> pcaMatrix;
  const std::string folder = modeldirectory + "/";
  if (usePerfData)
  {
    mOutputWritingManager.ReadModelParameters(folder + "Recurrence_ZScore_Mean.csv",
                                              folder + "Recurrence_ZScore_Std.csv", folder + "Recurrence_COEF.csv",
                                              folder + "Recurrence_MR.csv", means, deviations, pcaMatrix, pcaMean);
    mFeatureReductionClass.m_TransformationMatrix = pcaMatrix.GetVnlMatrix();
    mFeatureReductionClass.m_MeanVector = pcaMean;
  }
  else
  {
    mOutputWritingManager.ReadModelParameters(folder + "Recurrence_ZScore_Mean.csv",
                                              folder + "Recurrence_ZScore_Std.csv", means, deviations);
  }
  // Checked before SetParameters, so values that the check refuses with an exception do not reach
  // the scaling class. The file names are passed along with the values they belong to.
  StoredModelChecks::RequireScalingValues(StoredModelScoring::ToStdVector(means), folder + "Recurrence_ZScore_Mean.csv",
                                          StoredModelScoring::ToStdVector(deviations),
                                          folder + "Recurrence_ZScore_Std.csv", {});
  mFeatureScalingClass.SetParameters(means, deviations);
}

// Empties the reduction and scaling members, so that one run's parameters cannot be applied to the
// next run's voxels.
void RecurrenceEstimator::ForgetRunParameters()
{
  mFeatureReductionClass.m_TransformationMatrix.set_size(0, 0);
  mFeatureReductionClass.m_MeanVector.SetSize(0);
  mFeatureScalingClass.m_ZScoreMean.SetSize(0);
  mFeatureScalingClass.m_ZScoreStd.SetSize(0);
}

// Collects the near and far samples of all subjects into one set, then trains a single model on
// it. The first subject that fails ends the training with false, so no model is built from only
// part of the subjects.
bool RecurrenceEstimator::TrainNewModelOnGivenData(const std::vector<Subject>& subjects,
                                                   const std::string& outputdirectory, bool useT1Data, bool useDTIData,
                                                   bool usePerfData, bool useDistData)
{
  TrainingSamples samples;

  for (std::size_t i = 0; i < subjects.size(); ++i)
  {
    const Subject& subject = subjects[i];
    std::cout << "Patient's data laoding:" << i + 1 << std::endl;
    try
    {
      // Read without rescaling, because labels and masks are compared by value.
      const ImagePointer labels = ReadModality(subject, TEVRA::SEG, false);
      const ImagePointer nearMask = ReadModality(subject, TEVRA::NEAR, false);
      const ImagePointer farMask = ReadModality(subject, TEVRA::FAR, false);
      const IntensityImages images = ReadIntensityImages(subject, useT1Data, useDTIData);
      NiftiDataManager::Image4DPointer perfusion;
      if (usePerfData)
      {
        perfusion = ReadPerfusion(subject);
      }

      NiftiDataManager::Rows subjectNearPerfusion, subjectFarPerfusion, subjectNearIntensities, subjectFarIntensities;
      std::vector<double> subjectNearDistances, subjectFarDistances;
      // The diffusion maps go in as axial, fractional, radial, trace, while ReadIntensityImages
      // reads the radial map before the fractional one. All have the same pointer type, so a swap
      // would compile and mix up the features.
      mNiftiDataManager.LoadTrainingData(CoreMask(labels), nearMask, farMask, images.t1ce, images.flair, images.t1,
                                         images.t2, perfusion, images.axial, images.fractional, images.radial,
                                         images.trace, subjectNearPerfusion, subjectFarPerfusion,
                                         subjectNearIntensities, subjectFarIntensities, subjectNearDistances,
                                         subjectFarDistances, 0, useT1Data, useDTIData, usePerfData, useDistData);

      // Samples are counted whatever groups are chosen: the intensity lists always have one
      // (possibly empty) row per sample.
      samples.nearCount += subjectNearIntensities.size();
      samples.farCount += subjectFarIntensities.size();
      // The per-subject lists are kept apart until the loader has returned, and the rows are moved
      // over. Near and far stay separate here and are joined in TrainFromSamples.
      Append(samples.nearPerfusion, subjectNearPerfusion);
      Append(samples.farPerfusion, subjectFarPerfusion);
      Append(samples.nearIntensities, subjectNearIntensities);
      Append(samples.farIntensities, subjectFarIntensities);
      Append(samples.nearDistances, subjectNearDistances);
      Append(samples.farDistances, subjectFarDistances);
    }
    catch (const std::exception& exception)
    {
      logger.WriteError("Error in calculating the features for patient ID = " + SubjectId(subject) +
                        ". Error code : " + exception.what());
      return false;
    }
    // Shares of the training: the subjects' samples, then scaling, reduction
    // and the SVM (one step each, told when it ends).
    ReportRunPart(m_ProgressObserver, 0.0, 0.6, i + 1, subjects.size());
  }

  const bool trained = TrainFromSamples(samples, outputdirectory, useT1Data, useDTIData, usePerfData, useDistData);
  if (trained)
  {
    ReportRunPart(m_ProgressObserver, 0.7, 1.0, 1, 1);
  }
  return trained;
}

// Turns the collected samples into a model folder: reduction, feature rows, scaling, thinning of
// the far class, parameter files, then the SVM. It empties the lists in samples as it goes, so the
// caller cannot use them again. Failures are logged, kept in mLastErrorMessage and returned as
// false instead of thrown.
bool RecurrenceEstimator::TrainFromSamples(TrainingSamples& samples, const std::string& outputdirectory, bool useT1Data,
                                           bool useDTIData, bool usePerfData, bool useDistData)
{
  const std::size_t nearCount = samples.nearCount;
  const std::size_t farCount = samples.farCount;
  const auto fail = [this](const std::string& message)
  {
    mLastErrorMessage = message;
    logger.WriteError(message);
    return false;
  };
  // Without samples of both regions there is nothing to separate, and the thinning of the far
  // class below would divide by the near count.
  if (nearCount == 0 || farCount == 0)
  {
    return fail(std::string("Training on the subjects failed. Error code : the ") + (nearCount == 0 ? "near" : "far") +
                " regions of the subjects hold no voxel.");
  }

  itk::VariableSizeMatrix<double> scaledData;
  itk::VariableSizeMatrix<double> trainingData;
  itk::VariableLengthVector<double> pcaMean;
  itk::VariableSizeMatrix<double> pcaTransformation;
  int featureCount = GetFeatureVectorSize(useT1Data, useDTIData, usePerfData, useDistData);
  try
  {
    // Near samples come first and far ones after them in all three lists, so one index means the
    // same voxel in each. The counts taken at the top mark the border, since the moved lists no
    // longer tell their size.
    NiftiDataManager::Rows curves = std::move(samples.nearPerfusion);
    Append(curves, samples.farPerfusion);
    NiftiDataManager::Rows intensities = std::move(samples.nearIntensities);
    Append(intensities, samples.farIntensities);
    std::vector<double> distances = std::move(samples.nearDistances);
    Append(distances, samples.farDistances);

    std::cout << "Applying pCA." << std::endl;
    std::vector<std::vector<double>> scores;
    if (usePerfData)
    {
      const vtkSmartPointer<vtkTable> projected =
        mFeatureReductionClass.GetDiscerningPerfusionTimePoints(curves, pcaTransformation, pcaMean);
      // The loop below reads five columns from as many table rows as there are curves, so a
      // smaller table is turned into an error before any cell is touched.
      if (projected->GetNumberOfRows() != static_cast<vtkIdType>(curves.size()) ||
          projected->GetNumberOfColumns() < static_cast<vtkIdType>(PerfusionComponents))
      {
        throw std::runtime_error("the principal component analysis of the perfusion curves did not complete.");
      }
      scores.resize(curves.size());
      for (std::size_t row = 0; row < curves.size(); ++row)
      {
        for (std::size_t component = 0; component < PerfusionComponents; ++component)
        {
          scores[row].push_back(
            projected->GetValue(static_cast<vtkIdType>(row), static_cast<vtkIdType>(component)).ToDouble());
        }
      }
    }

    const std::size_t sampleCount = nearCount + farCount;
    // Each row is laid out as perfusion components, intensities, distance. TestFeatures builds its
    // rows in the same order; changing one alone would scale and score the wrong columns without
    // any error.
    NiftiDataManager::Rows rows(sampleCount);
    for (std::size_t sample = 0; sample < sampleCount; ++sample)
    {
      auto& row = rows[sample];
      if (usePerfData)
      {
        row = scores[sample];
      }
      if (useT1Data || useDTIData)
      {
        row.insert(row.end(), intensities[sample].begin(), intensities[sample].end());
      }
      if (useDistData)
      {
        row.push_back(distances[sample]);
      }
    }
    // Cuts the rows at the near count. With 200 near and 1000 far samples, rows 0 to 199 are near
    // and rows 200 to 1199 are far.
    const NiftiDataManager::Rows nearRows(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(nearCount));
    const NiftiDataManager::Rows farRows(rows.begin() + static_cast<std::ptrdiff_t>(nearCount), rows.end());

    std::cout << "Training data formulation. Assigning class labels." << std::endl;
    // Leaves its result in m_TrainingData, which the scaling reads next, so the two calls have to
    // stay in this order.
    mFeatureExtractionClass.FormulateTrainingData(nearRows, farRows);

    std::cout << "Training data scaling (Z-Score)." << std::endl;
    scaledData = mFeatureScalingClass.ScaleGivenTrainingFeatures(mFeatureExtractionClass.m_TrainingData);
    // A feature that is constant over all samples has no deviation: its column would be 0/0.
    // It carries no information, so it becomes 0, as the scaling of new data makes it.
    for (unsigned int row = 0; row < scaledData.Rows(); ++row)
    {
      // Stops before the last column, which holds the class label and not a feature. Writing the
      // bound as column + 1 also keeps the unsigned arithmetic from wrapping when there are no
      // columns.
      for (unsigned int column = 0; column + 1 < scaledData.Cols(); ++column)
      {
        if (std::isnan(scaledData(row, column)))
        {
          // For a feature that is 7 in every sample, the mean is 7 and the deviation 0, so (7 - 7)
          // / 0 is not a number. Left in, it would spread into the kernel values of the training.
          scaledData(row, column) = 0.0;
        }
      }
    }

    std::cout << "Resampling training data. Reducing the size of majority class." << std::endl;
    // Only a majority far class is thinned; a smaller one is kept whole.
    trainingData = farCount >= nearCount
                     ? mFeatureExtractionClass.ResampleTrainingData(scaledData, static_cast<unsigned int>(nearCount),
                                                                    static_cast<unsigned int>(farCount))
                     : scaledData;
  }
  catch (const std::exception& exception)
  {
    // The scaling or the reduction may already have stored values by now, so they are dropped
    // before the failure is reported.
    ForgetRunParameters();
    return fail(std::string("Training on the subjects failed. Error code : ") + exception.what());
  }

  try
  {
    mOutputWritingManager.m_OutputFolder = outputdirectory;
    // Saves the scaled data of all samples, before thinning, together with the means, deviations
    // and reduction. These files let a later run apply the same scaling and reduction to new
    // voxels.
    mOutputWritingManager.SaveModelResults(scaledData, mFeatureScalingClass.m_ZScoreMean,
                                           mFeatureScalingClass.m_ZScoreStd, pcaMean, pcaTransformation, useT1Data,
                                           useDTIData, usePerfData, useDistData, featureCount);
  }
  catch (const std::exception& exception)
  {
    ForgetRunParameters();
    return fail("Error in writing model files to the output directory: " + outputdirectory +
                ". Error code : " + exception.what());
  }

  try
  {
    std::cout << "Building SVM model." << std::endl;
    ReportRunPart(m_ProgressObserver, 0.6, 0.7, 1, 1);
    // Trains on the thinned data, unlike the saved copy above, and writes the XML model beside the
    // parameter files, where ScoreTestFeatures looks for it.
    trainOpenCVSVM(trainingData, outputdirectory + "/" + mModelFileNameXML, true, 1);
  }
  catch (const std::exception& exception)
  {
    ForgetRunParameters();
    return fail(std::string("Training on the subjects failed. Error code : ") + exception.what());
  }
  // Cleared after success too, because the parameters now live in the model folder. The
  // drawn-region estimate reads them back from there with ReadRunParameters before it scores.
  ForgetRunParameters();
  return true;
}

// Rescales the scores in place, with positive and non-positive ones handled apart so that outliers
// on one side do not squeeze the other. Each side is first clamped at its own percentile bound. An
// empty list is left as it is, since neither bound is then computed.
void RecurrenceEstimator::NormaliseScores(std::vector<double>& scores)
{
  std::vector<double> positive;
  std::vector<double> other;
  for (double score : scores)
  {
    (score > 0 ? positive : other).push_back(score);
  }
  // The first value past the 99th percentile of its list, else the list's last value.
  const auto percentile = [](const std::vector<double>& sorted)
  {
    // Each value sits at the middle of its share of the list. Among 200 values, index 197 is at
    // 98.75 and index 198 at 99.25, so the value at 198 is returned and only the last one gets
    // clamped to it. With 150 values or fewer the result is the last value, and nothing is
    // clamped.
    for (std::size_t i = 0; i < sorted.size(); ++i)
    {
      if ((static_cast<double>(i) + 0.5) * 100.0 / static_cast<double>(sorted.size()) > 99.0)
      {
        return sorted[i];
      }
    }
    // Reached when the list is too short for a value past 99; back() needs a non-empty list, which
    // the two callers below make sure of.
    return sorted.back();
  };
  std::sort(positive.begin(), positive.end());
  // Sorted downwards, so that the percentile counts towards the most negative score and gives a
  // lower bound.
  std::sort(other.begin(), other.end(), std::greater<double>());
  const double upper = positive.empty() ? 0.0 : percentile(positive);
  const double lower = other.empty() ? 0.0 : percentile(other);
  for (double& score : scores)
  {
    if (!positive.empty())
    {
      score = std::min(score, upper);
    }
    if (!other.empty())
    {
      score = std::max(score, lower);
    }
    // The halves are mapped separately: positive scores onto (0, 1], negative ones onto [0, 1)
    // with the lower bound at 0. A negative score implies lower < 0.
    if (score > 0)
    {
      // The positive list holds only scores above 0, so upper is above 0 whenever this division
      // runs. A score of 1 with an upper bound of 4 becomes 0.25, and then (0.25 + 1) * 0.5 =
      // 0.625.
      score /= upper;
    }
    else if (score < 0)
    {
      score = (score - lower) / (0.0 - lower);
    }
    score = (score + 1.0) * 0.5;
  }
}

// Builds the scaled feature matrix of the voxels to score, one row per voxel in the order of the
// voxel list. It relies on the reduction and scaling members having been loaded from the model.
// Lists that do not match the voxel count throw, because a shifted row would give a voxel another
// one's score.
itk::VariableSizeMatrix<double> RecurrenceEstimator::TestFeatures(NiftiDataManager::Rows& curves,
                                                                  const NiftiDataManager::Rows& intensities,
                                                                  const std::vector<double>& distances,
                                                                  std::size_t count, bool useT1Data, bool useDTIData,
                                                                  bool usePerfData, bool useDistData)
{
  NiftiDataManager::Rows scores;
  if (usePerfData)
  {
    if (curves.size() != count)
    {
      throw std::runtime_error("the perfusion curves do not match the test voxels.");
    }
    scores = mFeatureReductionClass.ApplyPCAOnTestData(curves);
    if (scores.empty() && count > 0)
    {
      logger.Write("{RecurrDebug}reducedTestPerfusionFeatures is empty");
    }
  }
  // Checked only when a group that uses intensities is chosen, since the list is not read
  // otherwise. The distance list is treated the same way below.
  if ((useT1Data || useDTIData) && intensities.size() != count)
  {
    throw std::runtime_error("the intensities do not match the test voxels.");
  }
  if (useDistData && distances.size() != count)
  {
    throw std::runtime_error("the distances do not match the test voxels.");
  }
  NiftiDataManager::Rows rows;
  for (std::size_t k = 0; k < count; ++k)
  {
    std::vector<double> row;
    if (usePerfData)
    {
      if (scores[k].size() < PerfusionComponents)
      {
        throw std::runtime_error("the perfusion curves are shorter than the stored reduction needs.");
      }
      // Only the first five components are kept, as in the training; the reduction may return more
      // of them. A shorter row is refused above, since the copy would run past its end.
      row.assign(scores[k].begin(), scores[k].begin() + static_cast<std::ptrdiff_t>(PerfusionComponents));
    }
    if (useT1Data || useDTIData)
    {
      row.insert(row.end(), intensities[k].begin(), intensities[k].end());
    }
    if (useDistData)
    {
      row.push_back(distances[k]);
    }
    // A row is empty when no feature group is chosen. Such voxels are left out, so the matrix can
    // have fewer rows than there are voxels, and callers have to compare the counts.
    if (!row.empty())
    {
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty())
  {
    logger.Write("{RecurrDebug}globaltestintensities is empty");
    // A matrix without rows tells the callers that there is nothing to score; they skip the model
    // then.
    return {};
  }
  const itk::VariableSizeMatrix<double> testData = mFeatureExtractionClass.FormulateTestData(rows);
  const itk::VariableSizeMatrix<double> scaled = mFeatureScalingClass.ScaleGivenTestingFeatures(testData);
  // Scoring sees the feature columns only, not the placeholder label column. A feature that was
  // constant in training has no deviation and carries no information: it scores as 0, as the
  // training scaled it, not as the infinity or not-a-number of a division by 0.
  itk::VariableSizeMatrix<double> features(scaled.Rows(), scaled.Cols() - 1);
  for (unsigned int r = 0; r < scaled.Rows(); ++r)
  {
    for (unsigned int c = 0; c + 1 < scaled.Cols(); ++c)
    {
      // The deviation is tested instead of the scaled value, since a new voxel can differ from the
      // training's constant. A value of 9 against a constant 7 would give 2 / 0, which is infinite
      // and which a test for not-a-number would miss.
      features(r, c) = mFeatureScalingClass.m_ZScoreStd[c] == 0.0 ? 0.0 : scaled(r, c);
    }
  }
  return features;
}

// Returns one score per feature row, from whichever model file the folder holds. The CSV file is
// preferred, so a folder with both files is scored by the CSV model.
std::vector<double> RecurrenceEstimator::ScoreTestFeatures(const itk::VariableSizeMatrix<double>& features,
                                                           const std::string& modeldirectory)
{
  logger.Write("Before testing.");
  if (orvel::fileExists(modeldirectory + "/" + mModelFileNameCSV))
  {
    logger.Write("Before testing 1.");
    return StoredModelScoring::ToStdVector(
      DistanceFunction(features, modeldirectory + "/" + mModelFileNameCSV, 0.0896, 0.5));
  }
  logger.Write("Before testing 2.");
  return predictOpenCVSVM(features, modeldirectory + "/" + mModelFileNameXML);
}

// Writes one map per subject with a stored model. A subject whose features cannot be built ends
// the run with false, while a failed scoring or map writing only marks the result false and goes
// on to the next subject. Maps written before a failure stay in the output folder, so false does
// not mean that there are none.
bool RecurrenceEstimator::RecurrenceEstimateOnExistingModel(const std::vector<Subject>& subjects,
                                                            const std::string& modeldirectory,
                                                            const std::string& /*inputdirectory*/,
                                                            const std::string& outputdirectory, bool useT1Data,
                                                            bool useDTIData, bool usePerfData, bool useDistData)
{
  try
  {
    // Read once, ahead of the loop, as all subjects share the same model. They stay loaded until
    // the run ends or a feature failure returns early.
    ReadRunParameters(modeldirectory, usePerfData);
  }
  catch (const std::exception& exception)
  {
    ForgetRunParameters();
    logger.WriteError("Error in reading ZScore and PCA parameters from directory: " + modeldirectory +
                      ". Error code : " + exception.what());
    return false;
  }

  bool everySubjectMapped = true;
  // Each subject's features, then the scoring of its edema voxels (half of
  // its share each).
  std::size_t halves = 0;
  for (const Subject& subject : subjects)
  {
    // Progress is counted in halves. For three subjects the total is 6: the first is told at 0
    // when it starts and at 1 once its features are ready, the second at 2 and 3.
    ReportRunPart(m_ProgressObserver, 0.0, 1.0, halves, 2 * subjects.size());
    // Advanced at the top of the loop, so a subject left early through continue still counts in
    // full.
    halves += 2;
    // Declared outside the try block because the label map later gives the grid for the map, and
    // the voxel list the places of the scores.
    ImagePointer labels;
    std::vector<itk::Index<3>> voxels;
    itk::VariableSizeMatrix<double> features;
    try
    {
      labels = ReadModality(subject, TEVRA::SEG, false);
      NiftiDataManager::Image4DPointer perfusion;
      if (usePerfData)
      {
        perfusion = ReadPerfusion(subject);
      }
      const IntensityImages images = ReadIntensityImages(subject, useT1Data, useDTIData);
      NiftiDataManager::Rows curves, intensities;
      std::vector<double> unusedDistances;
      // The distance feature is the signed distance in millimetres to the tumour core, as the
      // model was trained with, not the voxel-step distance of the label-map sampler.
      voxels =
        mNiftiDataManager.LoadTestData(images.t1ce, images.flair, images.t1, images.t2, perfusion, images.axial,
                                       images.fractional, images.radial, images.trace, labels, nullptr, curves,
                                       intensities, unusedDistances, 0, useT1Data, useDTIData, usePerfData, false);
      std::vector<double> distances;
      if (useDistData)
      {
        // The map is computed from the core mask for the whole image and read at the voxels, so
        // the distances follow the voxel order as the feature rows need.
        const ImagePointer distanceMap = mNiftiDataManager.GetDistanceMap(CoreMask(labels));
        for (const auto& voxel : voxels)
        {
          distances.push_back(distanceMap->GetPixel(voxel));
        }
      }
      logger.Write("Test data  loading finished.");
      features =
        TestFeatures(curves, intensities, distances, voxels.size(), useT1Data, useDTIData, usePerfData, useDistData);
    }
    catch (const std::exception& exception)
    {
      ForgetRunParameters();
      logger.WriteError("Error in extracting features for patient ID: " + SubjectId(subject) +
                        ". Error code : " + exception.what());
      return false;
    }
    ReportRunPart(m_ProgressObserver, 0.0, 1.0, halves - 1, 2 * subjects.size());

    std::vector<double> scores;
    if (features.Rows() > 0)
    {
      try
      {
        scores = ScoreTestFeatures(features, modeldirectory);
      }
      catch (const std::exception& exception)
      {
        logger.WriteError(std::string("Error caught during testing: ") + exception.what());
        // The failure is remembered rather than returned, so the remaining subjects still get
        // their maps.
        everySubjectMapped = false;
        continue;
      }
    }
    // Without edema voxels both counts are 0 and the run goes on, writing a map that is 0
    // everywhere.
    if (scores.size() != voxels.size())
    {
      // Only a voxel without any feature gives no row; with no chosen group there is no score.
      logger.WriteError("Error caught during testing: the scores do not match the edema voxels of patient ID: " +
                        SubjectId(subject));
      everySubjectMapped = false;
      continue;
    }
    NormaliseScores(scores);
    const std::string mapFile = outputdirectory + "/" + SubjectId(subject) + "_RecurrenceMap.nii.gz";
    try
    {
      WriteImageFileOrThrow(RecurrenceMap(labels, voxels, scores), mapFile);
    }
    catch (const ImageWriteError& error)
    {
      logger.WriteError("Error caught during post-processing of recurrence map: the map '" + mapFile +
                        "' could not be written: " + error.Reason());
      everySubjectMapped = false;
    }
  }
  ForgetRunParameters();
  ReportRunPart(m_ProgressObserver, 0.0, 1.0, 1, 1);
  return everySubjectMapped;
}

// Scores a loaded subject with a stored model and writes the map into mCurrentOutputDir, which has
// to be set before the call, as EstimateOnLoadedSubjectInFolder does. Each failure leaves its text
// in mLastErrorMessage, from which the loaded-subject run builds its exception.
bool RecurrenceEstimator::EstimateOnLoadedSubject(ImagePointer edemaMask, ImagePointer tumorMask,
                                                  ImagePointer t1ceImage, ImagePointer flairImage, ImagePointer t1Image,
                                                  ImagePointer t2Image, std::vector<ImagePointer> perfusionImages,
                                                  std::vector<ImagePointer> dtiImages, bool useT1Data, bool useDTIData,
                                                  bool usePerfData, bool useDistData,
                                                  const std::string& /*subjectName*/, const std::string& modeldirectory)
{
  logger.Write("mCurrentOutputDir::" + mCurrentOutputDir);
  mOutputWritingManager.m_OutputFolder = mCurrentOutputDir;
  mLastErrorMessage.clear();
  const auto fail = [this](const std::string& message)
  {
    mLastErrorMessage = message;
    logger.WriteError(message);
    return false;
  };

  const std::string folder = modeldirectory + "/";
  // Either model format will do, so this fails only when both are absent. The parameter files are
  // tested next, which lets the message name the kind of file that is missing.
  if (!orvel::fileExists(folder + mModelFileNameXML) && !orvel::fileExists(folder + mModelFileNameCSV))
  {
    return fail("SVM model file is not present in the directory: " + modeldirectory);
  }
  if (!orvel::fileExists(folder + "Recurrence_ZScore_Mean.csv") ||
      !orvel::fileExists(folder + "Recurrence_ZScore_Std.csv"))
  {
    return fail("Z-score record is not present in the directory: " + modeldirectory);
  }
  if (!orvel::fileExists(folder + "Recurrence_COEF.csv") || !orvel::fileExists(folder + "Recurrence_MR.csv"))
  {
    return fail("PCA parameters are not present in the directory: " + modeldirectory);
  }
  try
  {
    // Kept local until they are read in full, so an exception from the reader leaves the members
    // as they were.
    itk::VariableLengthVector<double> means, deviations, pcaMean;
    itk::VariableSizeMatrix<double> pcaMatrix;
    mOutputWritingManager.ReadModelParameters(folder + "Recurrence_ZScore_Mean.csv",
                                              folder + "Recurrence_ZScore_Std.csv", folder + "Recurrence_COEF.csv",
                                              folder + "Recurrence_MR.csv", means, deviations, pcaMatrix, pcaMean);
    mFeatureReductionClass.m_TransformationMatrix = pcaMatrix.GetVnlMatrix();
    mFeatureReductionClass.m_MeanVector = pcaMean;
    StoredModelChecks::RequireScalingValues(StoredModelScoring::ToStdVector(means),
                                            folder + "Recurrence_ZScore_Mean.csv",
                                            StoredModelScoring::ToStdVector(deviations),
                                            folder + "Recurrence_ZScore_Std.csv", {});
    mFeatureScalingClass.SetParameters(means, deviations);
  }
  catch (const std::exception& exception)
  {
    return fail("Error in reading ZScore and PCA parameters from directory: " + modeldirectory +
                ". Error code : " + exception.what());
  }
  logger.Write("Model reading finished.");

  std::vector<itk::Index<3>> voxels;
  std::vector<double> scores;
  try
  {
    // The scores come back through the last argument, in the order of the returned voxels; both go
    // to the map writer together.
    voxels = ScoreEdemaVoxels(edemaMask, tumorMask, t1ceImage, flairImage, t1Image, t2Image, perfusionImages, dtiImages,
                              useT1Data, useDTIData, usePerfData, useDistData, modeldirectory, scores);
  }
  catch (const std::exception& exception)
  {
    return fail(std::string("Error caught during testing: ") + exception.what());
  }
  return WriteLoadedSubjectMap(edemaMask, voxels, scores);
}

// Sets the output folder for the run and drops the old result, then hands over to
// EstimateOnLoadedSubject. The unnamed parameters are not used; they stand where the drawn-region
// estimate has the same ones, and its near and far lists.
bool RecurrenceEstimator::EstimateOnLoadedSubjectInFolder(
  ImagePointer edemaMask, ImagePointer tumorMask, ImagePointer t1ceImage, ImagePointer flairImage, ImagePointer t1Image,
  ImagePointer t2Image, std::vector<ImagePointer> perfusionImages, std::vector<ImagePointer> dtiImages, int,
  bool useT1Data, bool useDTIData, bool usePerfData, bool useDistData, bool, std::string, NiftiDataManager::Rows,
  NiftiDataManager::Rows, std::string outputdirectory, std::string modeldirectory)
{
  mCurrentOutputDir = outputdirectory;
  // A map name left from an earlier run must never stand for this run's result.
  mRecurrenceMapFileName.clear();
  return EstimateOnLoadedSubject(edemaMask, tumorMask, t1ceImage, flairImage, t1Image, t2Image,
                                 std::move(perfusionImages), std::move(dtiImages), useT1Data, useDTIData, usePerfData,
                                 useDistData, std::string(), modeldirectory);
}

// Trains a model on the drawn near and far voxels, then scores the edema of the same subject with
// it. The model goes through a folder on disk: TrainFromSamples writes the files and
// ReadRunParameters loads them again, so this run scores just as a stored model would.
bool RecurrenceEstimator::EstimateRecurrenceFromDrawnRegions(
  ImagePointer edemaMask, ImagePointer tumorMask, ImagePointer t1ceImage, ImagePointer flairImage, ImagePointer t1Image,
  ImagePointer t2Image, std::vector<ImagePointer> perfusionImages, std::vector<ImagePointer> dtiImages, int,
  bool useT1Data, bool useDTIData, bool usePerfData, bool useDistData, bool, std::string,
  NiftiDataManager::Rows nearIndices, NiftiDataManager::Rows farIndices, std::string outputdirectory)
{
  mCurrentOutputDir = outputdirectory;
  mRecurrenceMapFileName.clear();
  mLastErrorMessage.clear();
  logger.Write("mCurrentOutputDir::" + mCurrentOutputDir);
  const auto fail = [this](const std::string& message)
  {
    ForgetRunParameters();
    mLastErrorMessage = message;
    logger.WriteError(message);
    return false;
  };
  // Checked even without the distance feature, because the edema mask holds the voxels to score
  // and gives the grid of the map.
  if (edemaMask.IsNull())
  {
    return fail("The recurrence estimate needs the edema region.");
  }
  if (useDistData && tumorMask.IsNull())
  {
    return fail("The recurrence estimate with the distance feature needs the tumour mask.");
  }

  TrainingSamples samples;
  try
  {
    // Without the distance feature the tumour mask is empty; the edema mask gives the grid then.
    mNiftiDataManager.LoadTrainingData(useDistData ? tumorMask : edemaMask, nearIndices, farIndices, t1ceImage,
                                       flairImage, t1Image, t2Image, perfusionImages, dtiImages, samples.nearPerfusion,
                                       samples.farPerfusion, samples.nearIntensities, samples.farIntensities,
                                       samples.nearDistances, samples.farDistances, 0, useT1Data, useDTIData,
                                       usePerfData, useDistData);
  }
  catch (const std::exception& exception)
  {
    return fail(std::string("The near and far regions could not be sampled: ") + exception.what());
  }
  // Counted from the intensity lists, which have one row per sample even when no intensity group
  // is chosen. The perfusion and distance lists can be empty and would give a wrong count.
  samples.nearCount = samples.nearIntensities.size();
  samples.farCount = samples.farIntensities.size();

  // A folder of its own under the output folder keeps the model files apart from the map. The
  // folder has to exist before the training writes into it.
  const std::string modelFolder = outputdirectory + "/RecurrenceModel";
  try
  {
    orvel::ensureFolder(modelFolder);
  }
  catch (const orvel::ToolkitError& error)
  {
    return fail(error.what());
  }
  // TrainFromSamples has already logged the failure and stored its message, so calling fail here
  // would overwrite the real reason.
  if (!TrainFromSamples(samples, modelFolder, useT1Data, useDTIData, usePerfData, useDistData))
  {
    return false;
  }

  std::vector<itk::Index<3>> voxels;
  std::vector<double> scores;
  try
  {
    // Needed because the training clears the parameters when it ends. Without this the scaling
    // would work with empty means and deviations.
    ReadRunParameters(modelFolder, usePerfData);

    voxels = ScoreEdemaVoxels(edemaMask, tumorMask, t1ceImage, flairImage, t1Image, t2Image, perfusionImages, dtiImages,
                              useT1Data, useDTIData, usePerfData, useDistData, modelFolder, scores);
  }
  catch (const std::exception& exception)
  {
    return fail(std::string("Error caught during testing: ") + exception.what());
  }
  // Scoring was the last step to use the parameters; normalising and writing work on the voxels
  // and scores alone.
  ForgetRunParameters();
  NormaliseScores(scores);

  return WriteLoadedSubjectMap(edemaMask, voxels, scores);
}

// Samples the edema voxels, builds their features and scores them. It returns the voxels and fills
// scores in the same order, or throws, so after a normal return the two have equal length and can
// go to RecurrenceMap. The model's parameters have to be loaded beforehand.
std::vector<itk::Index<3>> RecurrenceEstimator::ScoreEdemaVoxels(
  const ImagePointer& edemaMask, const ImagePointer& tumorMask, const ImagePointer& t1ceImage,
  const ImagePointer& flairImage, const ImagePointer& t1Image, const ImagePointer& t2Image,
  const std::vector<ImagePointer>& perfusionImages, const std::vector<ImagePointer>& dtiImages, bool useT1Data,
  bool useDTIData, bool usePerfData, bool useDistData, const std::string& modeldirectory, std::vector<double>& scores)
{
  NiftiDataManager::Rows curves, intensities;
  std::vector<double> distances;
  // The loader takes the tumour mask before the edema mask, the reverse of this method's own
  // order. Both have the same type, so a swap would compile and sample the wrong region.
  std::vector<itk::Index<3>> voxels = mNiftiDataManager.LoadTestData(
    t1ceImage, flairImage, t1Image, t2Image, perfusionImages, dtiImages, tumorMask, edemaMask, curves, intensities,
    distances, 0, useT1Data, useDTIData, usePerfData, useDistData);
  if (voxels.empty())
  {
    logger.Write("{RecurrDebug}testindices is empty");
  }
  const itk::VariableSizeMatrix<double> features =
    TestFeatures(curves, intensities, distances, voxels.size(), useT1Data, useDTIData, usePerfData, useDistData);
  // Empties whatever the caller passed in, so that old scores cannot make the count below match by
  // chance.
  scores.clear();
  if (features.Rows() > 0)
  {
    scores = ScoreTestFeatures(features, modeldirectory);
  }
  // Fails when no feature group is chosen, as voxels then have no scores. An empty edema region
  // passes with 0 against 0 and gives a map of background only.
  if (scores.size() != voxels.size())
  {
    throw std::runtime_error("the scores do not match the edema voxels.");
  }
  return voxels;
}

// Writes the map on the edema mask's grid under a fixed name, so a second run into the same folder
// uses the same file path.
bool RecurrenceEstimator::WriteLoadedSubjectMap(const ImagePointer& edemaMask, const std::vector<itk::Index<3>>& voxels,
                                                const std::vector<double>& scores)
{
  const std::string mapFile = mCurrentOutputDir + "/RecurrenceMap.nii.gz";
  try
  {
    WriteImageFileOrThrow(RecurrenceMap(edemaMask, voxels, scores), mapFile);
  }
  catch (const ImageWriteError& error)
  {
    mLastErrorMessage = "Error caught during post-processing of recurrence map: the map '" + mapFile +
                        "' could not be written: " + error.Reason();
    logger.WriteError(mLastErrorMessage);
    return false;
  }
  // Set only after the file is written. The caller takes an empty name as a failed run, so setting
  // it earlier would point to a map that may not exist. Only the name is stored; the caller puts
  // the folder in front.
  mRecurrenceMapFileName = "RecurrenceMap.nii.gz";
  return true;
}
