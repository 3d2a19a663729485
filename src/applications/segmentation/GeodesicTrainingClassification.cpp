/*
 * Trains a classifier on the drawn voxels and labels the whole grid with it, using either the SVM
 * ensemble or a random forest. Both steps take the shared feature table, let ParserGTS::Parse make
 * the training matrices from it, hand these to a manager and save the resulting images.
 * svmOperations stores its outcome in the run's result, while rfOperations returns a label image.
 */
#include "GeodesicTrainingCoordinator.h"

#include "RFSuiteManager.h"
#include "SvmDescription.h"

#include <iostream>
#include <mutex>
#include <string>
#include <utility>

namespace GeodesicTrainingSegmentation
{
// The classification steps of a run: the SVM ensemble and the forest, each
// on the features the earlier steps built (featureTable()).

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::svmOperations(LabelsPointer labelsImage, std::shared_ptr<Result>& result,
                                              std::unordered_map<int, int> counts, bool pseudoProbabilities)
{
  SvmManagerGTS<PixelType, D> manager;
  if (!svmConfigFile.empty())
  {
    manager.AddSvmsFromConfig(svmConfigFile);
  }
  else
  {
    manager.AddSvmDescriptions(SvmSuite::SvmDescription::GetDefaultSvmDescriptions());
  }
  manager.SetOutputPath(outputPath);
  manager.SetTimerEnabled(timerEnabled);
  manager.SetSavingModelsEnabled(saveAll);
  manager.SetVerbose(true);
  manager.SetNumberOfThreads(unlimitedThreads ? 32 : numberOfThreads);

  StartStep();
  std::cout << "Converting input images to matrices..." << std::flush;
  const FeatureTable<D>& table = featureTable();
  // The table holds every feature; of the grid images only the first is
  // kept from here on.
  inputImages.resize(1);
  // Only the training matrices are used from here on; TrainAndTest makes its testing rows block by
  // block from the table.
  auto data = ParserGTS::Parse<D>(table, labelsImage, false);
  std::cout << "finished\n";
  EndStep("Feature matrices");
  StartStep();
  // Balanced subsampling cuts the parsed rows here, and only when there are more than maxSamples;
  // otherwise the limit is passed to the manager. A failed subsample ends the step before any
  // training.
  if (balancedSubsampling)
  {
    if (subsampling && data->trainingMat.rows > maxSamples)
    {
      std::string error;
      if (!CreateBalancedSubsample(data, error, counts, maxSamples))
      {
        result->ok = false;
        result->errorMessage = error;
        PrintError(error);
        return;
      }
    }
  }
  else
  {
    manager.SetSubsampling(subsampling, maxSamples);
  }
  EndStep("Balanced subsample");
  ReportProgress("", "SVM Operations", -1);
  // A report for every percent reached, from whichever thread reached it.
  std::mutex reportMutex;
  // Guarded by reportMutex together with the report itself, so percentages go out in rising order
  // and none twice. Scaling by 99 leaves 100 for the report after the call: a fraction of 0.5
  // shows 49, and 1.0 shows 99.
  int percentShown = 0;
  auto svmResult = manager.TrainAndTest(data, table, labelsImage, pseudoProbabilities,
                                        [&](double fraction)
                                        {
                                          std::lock_guard<std::mutex> lock(reportMutex);
                                          const int percent = static_cast<int>(fraction * 99.0);
                                          if (percent > percentShown)
                                          {
                                            percentShown = percent;
                                            ReportProgress("", "SVM Operations", percent);
                                          }
                                        });
  ReportProgress("", "SVM Operations", 100);
  StartStep();
  data.reset();
  manager.GenerateConfigFromBestValues();
  if (pseudoProbabilities)
  {
    // Puts the label of interest first when it came out as the second class. Images and labels are
    // swapped together so that each probability map keeps its label.
    if (svmResult->pseudoLabel2 == labelOfInterest)
    {
      std::swap(svmResult->pseudoProbability1, svmResult->pseudoProbability2);
      std::swap(svmResult->pseudoLabel1, svmResult->pseudoLabel2);
    }
    saveImage<ImageType>(svmResult->pseudoProbability1, "pseudo_class" + std::to_string(svmResult->pseudoLabel1));
    saveImage<ImageType>(svmResult->pseudoProbability2, "pseudo_class" + std::to_string(svmResult->pseudoLabel2));
  }
  else
  {
    saveImage<LabelsImageType>(svmResult->labelsImage, "labels_res");
  }
  // Only one kind of output is filled: with pseudoProbabilities the labels image is null, without
  // it both probability images are null and both pseudo labels are 0.
  result->pseudoProbability1 = svmResult->pseudoProbability1;
  result->pseudoProbability2 = svmResult->pseudoProbability2;
  result->pseudoLabel1 = svmResult->pseudoLabel1;
  result->pseudoLabel2 = svmResult->pseudoLabel2;
  result->labelsImage = svmResult->labelsImage;
  EndStep("Writing the SVM configuration and results");
}

// Trains on the labelled rows and predicts the grid's voxels. When held-out columns are given they
// replace features for training only; the testing matrix keeps the values of the full table.
template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::LabelsPointer Coordinator<PixelType, D>::rfOperations(bool autoTrain, HeldOutFeatures heldOut)
{
  ReportProgress("Converting input images to matrices...", "Converting", -1);
  const FeatureTable<D>& table = featureTable();
  auto data = ParserGTS::Parse<D>(table, labels);
  if (!heldOut.columns.empty())
  {
    // The same rows (the first feature, which chooses them, is not replaced)
    // with the distance features of the held-out maps.
    FeatureTable<D> training = table;
    // Column i takes the place of feature firstFeature + i, so three columns with firstFeature 4
    // replace features 4, 5 and 6. The columns can be moved out because heldOut is passed by
    // value.
    for (std::size_t i = 0; i < heldOut.columns.size(); ++i)
    {
      training = training.WithValues(heldOut.firstFeature + i, std::move(heldOut.columns[i]));
    }
    heldOut.columns.clear();
    const auto trainingRows = ParserGTS::Parse<D>(training, labels, false);
    // Rows and labels are replaced together, from the same parse, so that they stay matched.
    data->trainingMat = trainingRows->trainingMat;
    data->labelsMat = trainingRows->labelsMat;
  }
  ReportProgress("Converting input images to matrices...", "Converting", 100);
  RFSuite::Manager manager;
  manager.SetTrainDataFromMats(data->trainingMat, data->labelsMat);
  manager.SetOutputPath(outputPath);
  manager.SetSaveAll(saveAll);
  manager.SetVerbose(true);
  if (!rfConfigFile.empty())
  {
    manager.SetParametersFromConfig(rfConfigFile);
  }
  // The search trains dozens of forests and the prediction visits every
  // voxel of the grid: the bar moves with each forest and each hundredth of
  // the voxels. A single forest's training is one step.
  const auto reportShares = [this](const char* text)
  {
    // Each call of reportShares makes a callback with its own counter, so prediction starts again
    // from 0 after training. The text is kept as a bare pointer and must outlive the callback, as
    // the string literals passed here do.
    return [this, text, shown = 0](double share) mutable
    {
      const int percent = static_cast<int>(share * 99.0);
      if (percent > shown)
      {
        shown = percent;
        ReportProgress("", text, percent);
      }
    };
  };
  ReportProgress("", "Training", 0);
  if (autoTrain)
  {
    manager.SetProgress(reportShares("Training"));
    manager.TrainAuto();
  }
  else
  {
    manager.Train();
  }
  ReportProgress("", "Training", 100);
  ReportProgress("", "Predicting", 0);
  // Replaces the training callback, if one was set, so that the shares of the prediction appear
  // under their own text.
  manager.SetProgress(reportShares("Predicting"));
  auto predicted = manager.Test(data->testingMat, data->testingMatCopy, true);
  manager.SetProgress(nullptr);
  ReportProgress("", "Predicting", 100);
  ReportProgress("Converting output matrix to image...", "Converting", -1);
  auto output = ZeroImageOnGridOf<LabelsImageType>(labels.GetPointer());
  ParserGTS::MatToImage<LabelsImageType>(output, *predicted);
  saveImage<LabelsImageType>(output, "res_rf");
  ReportProgress("Converting output matrix to image...", "Converting", 100);
  return output;
}

// Both steps are defined in this source file, so every dimension in use needs its instantiation
// here.
#define GTS_INSTANTIATE_CLASSIFICATION(D)                                                                              \
  template void Coordinator<float, D>::svmOperations(itk::Image<int, D>::Pointer, std::shared_ptr<Result>&,            \
                                                     std::unordered_map<int, int>, bool);                              \
  template itk::Image<int, D>::Pointer Coordinator<float, D>::rfOperations(bool, HeldOutFeatures);
GTS_INSTANTIATE_CLASSIFICATION(2)
GTS_INSTANTIATE_CLASSIFICATION(3)
} // namespace GeodesicTrainingSegmentation
