/*
 * Runs one chosen mode from input checks to result record: Execute checks the inputs, hands its
 * settings to the processing object, and lets runMode chain the steps. Images in inputImages and
 * the distance maps of labels become columns of one lazily built feature table, which the SVM or
 * the forest then uses. The order matters because the table takes its images from inputImages when
 * it is first made, so additions to that list must come earlier. Failures travel either as ok and
 * errorMessage in the result or as exceptions that Execute turns into the same two fields. Files
 * may still be written in the background while the steps run, so a run waits for them before it
 * returns.
 */
#include "GeodesicTrainingCoordinator.h"

#include "AdaptiveGeodesicDistance.h"
#include "FileWriteError.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "Paths.h"
#include "SvmSuiteConfig.h"
#include "WholeFiles.h"
#include "WriteFailureAdvice.h"
#include "ZeroRegion.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace GeodesicTrainingSegmentation
{
namespace
{
// The run's message for an exception: its text, and for a file that could
// not be written what the user does about the output folder.
std::string RunFailureMessage(const std::exception& error, const std::string& outputFolder)
{
  const std::string message = std::string("Geodesic training segmentation failed: ") + error.what();
  if (dynamic_cast<const ImageWriteError*>(&error) != nullptr ||
      dynamic_cast<const orvel::FileWriteError*>(&error) != nullptr)
  {
    return WithWriteFailureAdvice(message, outputFolder);
  }
  return message;
}
} // namespace

namespace
{
// zlib's fastest level for the distance maps: on a head whose maps vary
// outside the brain, about a quarter of the default level's time for files
// 15-20 % larger.
constexpr int distanceMapCompressionLevel = 1;

// A new image of type TOut on the reference's grid, every voxel 0.
template <class TOut, class TRef>
typename TOut::Pointer ZeroLike(const TRef* reference)
{
  return ZeroImageOnGridOf<TOut>(reference);
}

// Compares the voxel counts along the axes and nothing else: two images of equal size with
// different spacing, origin or direction count as the same.
template <class TA, class TB>
bool SameSize(const TA* a, const TB* b)
{
  return a->GetLargestPossibleRegion().GetSize() == b->GetLargestPossibleRegion().GetSize();
}

// The range test leans on the numbering of Mode: AgdSvmLabels (5) to AgdRfAutoLabels (12) all use
// both labels and images. A mode inserted between them, or a renumbering, changes what is checked
// here.
bool IsModeWithLabelsAndImages(int mode)
{
  return mode == SvmPseudo || mode == SvmLabels || mode == Agd || mode == Segment ||
         (mode >= AgdSvmLabels && mode <= AgdRfAutoLabels);
}

// Differs from IsModeWithLabelsAndImages by leaving out SvmPseudo and Segment, which give
// probabilities and a segment image instead of a labels image, so they have nothing to compare
// with a ground truth.
bool IsModeProducingLabels(int mode)
{
  return mode == SvmLabels || mode == Agd || (mode >= AgdSvmLabels && mode <= AgdRfAutoLabels);
}
} // namespace

template <typename PixelType, unsigned int D>
Coordinator<PixelType, D>::Coordinator() : outputPath(orvel::getExecutablePath())
{
}

template <typename PixelType, unsigned int D>
Coordinator<PixelType, D>::~Coordinator() = default;

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::finishWrites()
{
  // FinishWrites is called even when nothing is running, because that call is where a failed write
  // comes up as an exception.
  if (processing.WritesRunning() == 0)
  {
    processing.FinishWrites();
    return;
  }
  StartStep();
  const std::size_t total = processing.WritesRunning();
  // The writes may end between the two calls of WritesRunning, so total can be 0 here; the loop is
  // then skipped and nothing is divided by 0. With 8 writes at the start and 2 still running the
  // bar gets 100 * 6 / 8 = 75.
  for (std::size_t running = total; running > 0; running = processing.WritesRunning())
  {
    ReportProgress("", "Writing the preprocessed images", static_cast<int>(100 * (total - running) / total));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  processing.FinishWrites();
  ReportProgress("", "Writing the preprocessed images", 100);
  EndStep("Waiting for the files written alongside the run");
}

// Serves two outputs independently: message goes to the console with verbose on, progressText goes
// to progressUpdate whatever verbose is. An empty string silences its output, and a progress of -1
// means that there is no percentage to show.
template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::ReportProgress(const std::string& message, const std::string& progressText,
                                               int progress)
{
  if (verbose && !message.empty())
  {
    std::string text;
    if (progress != -1)
    {
      // The carriage return lets a report with a percentage overwrite the one before it on the
      // same console line; "AGD..." first printed with -1 ends as "AGD...finished".
      text += "\r";
    }
    text += message;
    if (progress == 100)
    {
      text += "finished\n";
    }
    else if (progress != -1)
    {
      text += " [" + std::to_string(progress) + "%]";
    }
    std::cout << text << std::flush;
  }
  if (!progressText.empty())
  {
    // The -1 for no percentage is passed on as 0, so progressUpdate gets the start of the bar
    // instead of a negative number.
    progressUpdate("GTS: " + progressText, progress == -1 ? 0 : progress);
  }
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::PrintError(const std::string& text)
{
  std::cerr << "GeodesicTrainingSegmentation error: " << text << std::endl;
}

// Measures from the reset of timer in Execute and does not reset it, so a line written here holds
// the time since the run began, not that of a step.
template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::WriteTimeReport(const std::string& name)
{
  if (!timerEnabled)
  {
    return;
  }
  std::ostringstream line;
  line << name << ": " << timer.Diff() << "s\n";
  orvel::appendWholeLines(outputPath + "/time_report.txt", "", line.str());
}

// All steps share the one stepTimer, so they cannot be nested: a StartStep between another step's
// start and end would cut that step's time short.
template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::StartStep()
{
  stepTimer.Reset();
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::EndStep(const std::string& name)
{
  if (!timerEnabled)
  {
    return;
  }
  std::ostringstream line;
  line << name << ": " << stepTimer.Diff() << "s\n";
  orvel::appendWholeLines(outputPath + "/time_report.txt", "", line.str());
}

template <typename PixelType, unsigned int D>
template <class TImage>
void Coordinator<PixelType, D>::saveImage(const typename TImage::Pointer& image, const std::string& name)
{
  const bool finalLabels = name == "labels_res" || name == "labels_res_renamed";
  const std::string fileName = outputNameOverride ? outputName : name;
  // Without saveAll the final labels are still written when the owner has given an output name.
  // With outputName "seg" and the default extension, "labels_res" then goes to seg.nii.gz in the
  // output folder, while other names write nothing.
  if (!saveAll && !(finalLabels && outputNameOverride))
  {
    return;
  }
  WriteImageFileOrThrow(image, outputPath + "/" + fileName + imageExtension);
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::saveDistanceMap(const typename itk::Image<int, D>::Pointer& map,
                                                const std::string& name)
{
  // Distance maps are intermediate files, so there is no exception for a given output name as in
  // saveImage.
  if (!saveAll)
  {
    return;
  }
  const std::string fileName = outputNameOverride ? outputName : name;
  WriteImageFileAtCompressionLevelOrThrow(map, outputPath + "/" + fileName + imageExtension,
                                          distanceMapCompressionLevel);
}

// Stops a run before any work is done. Failure stays empty while the inputs are good, and the size
// checks run only while it is empty: the switch has then made sure that labels is not null, which
// SameSize needs because it dereferences both images.
template <typename PixelType, unsigned int D>
bool Coordinator<PixelType, D>::checkModeInputs(std::shared_ptr<Result>& result)
{
  const std::size_t imageCount = inputImages.size() + specialModalityImages.size();
  std::string failure;
  switch (mode)
  {
    case SvmPseudo:
    case SvmLabels:
    case AgdSvmLabels:
    case HealthyTissueAgdSvmLabels:
    case SvmPseudoAgd:
    case AgdSvmPseudoAgd:
    case RfLabels:
    case AgdRfLabels:
    case RfAutoLabels:
    case AgdRfAutoLabels:
      // The preprocessing chooses its grid from the first ordinary image.
      if (imageCount < 1 || inputImages.empty() || labels.IsNull())
      {
        failure = "Need to supply input images and labels image.";
      }
      break;
    case Agd:
      if (imageCount < 1 || inputImages.empty() || labels.IsNull())
      {
        failure = "Need to supply input images and labels image and a list containing the label of interest of each "
                  "image for mode agd";
      }
      break;
    case LabelsThreshold:
      if (inputImages.empty())
      {
        failure = "Need to supply input images and list of labels for values<=threshold for mode labelsthres";
      }
      break;
    case Segment:
      if (inputImages.size() != 1 || labels.IsNull())
      {
        failure = "Need to supply one input image, one labels image and one label of interest for mode segment";
      }
      break;
    case ChangeLabels:
      if (labels.IsNull())
      {
        failure = "Need to supply labels image for mode changelabels";
      }
      break;
    case GenerateConfig:
      if (inputModels.empty() || importanceValues.empty())
      {
        failure = "Need to supply lists of input models and improtance values for each model for mode generateconfig.";
      }
      else if (inputModels.size() != importanceValues.size())
      {
        failure = "# of input models and # of importance values must be equal for mode generateconfig.";
      }
      break;
    case Accuracy:
      if (labels.IsNull() || groundTruth.IsNull())
      {
        failure = "Need to supply labels image and ground truth image for mode accuracy";
      }
      break;
    default:
      break;
  }

  // Images of another size than the labels would be read past their end.
  if (failure.empty() && IsModeWithLabelsAndImages(mode))
  {
    for (const auto& image : inputImages)
    {
      // The null test has to come first, since SameSize would dereference the pointer; a null
      // image is reported with the same text as one of the wrong size.
      if (image.IsNull() || !SameSize(image.GetPointer(), labels.GetPointer()))
      {
        failure = "Every input image must have the size of the labels image.";
      }
    }
    for (const auto& entry : specialModalityImages)
    {
      if (entry.second.IsNull() || !SameSize(entry.second.GetPointer(), labels.GetPointer()))
      {
        failure = "Every special-modality image must have the size of the labels image.";
      }
    }
  }
  // A ground truth is demanded only where runMode uses it. With computeAccuracy on, a mode such as
  // Segment or ChangeLabels still runs without one.
  const bool accuracyWanted = mode == Accuracy || (computeAccuracy && IsModeProducingLabels(mode));
  if (failure.empty() && accuracyWanted &&
      (groundTruth.IsNull() || !SameSize(groundTruth.GetPointer(), labels.GetPointer())))
  {
    failure = "The ground truth image must be given and have the size of the labels image.";
  }

  if (failure.empty())
  {
    return true;
  }
  PrintError(failure);
  result->errorMessage = failure;
  result->ok = false;
  return false;
}

// No std::exception leaves this method from the steps or the final wait: it ends as ok = false
// with a message. Inputs that fail the check return at once, before the preprocessing has been set
// up or any write started.
template <typename PixelType, unsigned int D>
std::shared_ptr<typename Coordinator<PixelType, D>::Result> Coordinator<PixelType, D>::Execute()
{
  auto result = std::make_shared<Result>();
  try
  {
    if (!checkModeInputs(result))
    {
      return result;
    }
    const std::string rule(41, '-');
    ReportProgress(rule + "\nGeodesic Training - Semantic Segmentation\n" + rule + "\n\n", "Executing", -1);
    if (timerEnabled)
    {
      timer.Reset();
    }
    if (!keepHealthyTissueLabel && !specialModalityImages.empty())
    {
      // Has to happen before runMode, whose renaming step works from changedLabels. It replaces an
      // entry the owner may have set for htLabel, so keepHealthyTissueLabel is the way to keep
      // that label when special-modality images are given.
      changedLabels[htLabel] = 0;
    }
    processing.verbose = verbose;
    processing.saveAll = saveAll;
    processing.timerOn = timerEnabled;
    processing.outputFolder = outputPath;
    // At least one thread is asked for, so a numberOfThreads of 0 or -4 becomes 1. Unlimited means
    // 32 here, but one thread per job in distanceMaps.
    processing.maxThreads = unlimitedThreads ? 32 : std::max(1, numberOfThreads);
    processing.writeInBackground = saveAll;

    runMode(result);
  }
  catch (const std::exception& error)
  {
    result->ok = false;
    result->errorMessage = RunFailureMessage(error, outputPath);
    PrintError(result->errorMessage);
  }
  catch (...)
  {
    result->ok = false;
    result->errorMessage = "Geodesic training segmentation failed with an unknown error.";
    PrintError(result->errorMessage);
  }
  // A run that failed waits for the writes it started all the same; a write
  // that failed fails a run that had not.
  try
  {
    // After a run that came to the end of runMode, finishWrites has already waited. This call is
    // for the runs that left early, by an exception or by a return after labels that did not pass.
    processing.FinishWrites();
  }
  catch (const std::exception& error)
  {
    // The first failure is kept: when the run has already failed, a write error found here does
    // not replace its message.
    if (result->ok)
    {
      result->ok = false;
      result->errorMessage = RunFailureMessage(error, outputPath);
      PrintError(result->errorMessage);
    }
  }
  return result;
}

// The labels come in the order of the hash map, which the standard leaves open. The order of the
// jobs made from this list, such as those of allLabelsJobs, follows it.
template <typename PixelType, unsigned int D>
std::vector<int> Coordinator<PixelType, D>::labelList(const std::unordered_map<int, int>& counts) const
{
  std::vector<int> list;
  for (const auto& entry : counts)
  {
    list.push_back(entry.first);
  }
  return list;
}

// The table is made once and then returned as it is: an image pushed to inputImages afterwards
// gets no column. That is why the modes append the special-modality images before their first
// call.
template <typename PixelType, unsigned int D>
FeatureTable<D>& Coordinator<PixelType, D>::featureTable()
{
  if (!features)
  {
    features = std::make_shared<FeatureTable<D>>(
      ParserGTS::TableOf<D>(inputImages, labels, inputImages.empty() ? nullptr : zeroRegion()));
  }
  return *features;
}

// The rows count only while there is no table; one made earlier is returned whatever rows are
// passed. Without rows, as in held-out training, or without images, the work falls to
// featureTable.
template <typename PixelType, unsigned int D>
FeatureTable<D>& Coordinator<PixelType, D>::featureTableOn(std::shared_ptr<const typename FeatureTable<D>::Rows> rows)
{
  if (!features && rows && !inputImages.empty())
  {
    auto table =
      std::make_shared<FeatureTable<D>>(rows, labels->GetLargestPossibleRegion().GetNumberOfPixels(), zeroRegion());
    for (const auto& image : inputImages)
    {
      table->AppendImage(*image);
    }
    // Stored only when all images are in, so an exception from an append leaves features empty
    // instead of half filled.
    features = table;
  }
  return featureTable();
}

template <typename PixelType, unsigned int D>
typename ZeroRegionMask<D>::ConstPointer Coordinator<PixelType, D>::zeroRegion(const ImagePointer& image) const
{
  // The mask of the preprocessing is used only if its size matches the labels; after a step run on
  // other images it would not fit the voxels, and the region is then worked out anew.
  if (processing.zeroRegion.IsNotNull() && labels.IsNotNull() &&
      SameSize(processing.zeroRegion.GetPointer(), labels.GetPointer()))
  {
    return processing.zeroRegion.GetPointer();
  }
  // The first input image wins over the argument, which matters only while inputImages is empty. A
  // distance map made from a probability image therefore still gets the region of the real images.
  const ImagePointer& first = inputImages.empty() ? image : inputImages.front();
  if (first.IsNull())
  {
    throw std::invalid_argument("The zero region needs an image.");
  }
  return ZeroRegionOf<D>(*first).GetPointer();
}

template <typename PixelType, unsigned int D>
DistanceMaps<D> Coordinator<PixelType, D>::distanceMaps(const std::vector<DistanceMapJob<D>>& jobs,
                                                        std::shared_ptr<const typename FeatureTable<D>::Rows> featureRows,
                                                        bool heldOut)
{
  DistanceMapSettings<D> settings;
  settings.labels = labels;
  // With no jobs there is no image to fall back on, so zeroRegion throws if it has neither a
  // fitting mask nor an input image.
  settings.zeroRegion = zeroRegion(jobs.empty() ? ImagePointer() : jobs.front().image);
  // Unlimited gives one thread per job, so 6 jobs ask for 6 threads. Otherwise numberOfThreads is
  // the limit, raised to 1 if it is 0 or negative.
  settings.threads = unlimitedThreads ? jobs.size() : static_cast<std::size_t>(std::max(1, numberOfThreads));
  settings.featureRows = std::move(featureRows);
  settings.heldOut = heldOut;
  if (saveAll)
  {
    settings.write = [this](const LabelsPointer& map, const std::string& name) { saveDistanceMap(map, name); };
  }
  // The bar moves as the maps are done (the last report, 100, is the caller's).
  settings.progress = [this](int percent) { ReportProgress("", "AGD Operations", percent); };
  return ComputeDistanceMaps<D>(jobs, settings);
}

// The classifying modes share one order: preprocess and check the labels, complete inputImages,
// add features, classify, then finish the result. The lambdas hold these stages and share counts
// and result by reference. An early return skips the final wait and the total time here, and
// Execute then does the waiting.
template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::runMode(std::shared_ptr<Result>& result)
{
  std::unordered_map<int, int> counts;
  auto prepare = [&](int checkClass)
  {
    ReportProgress("Number of modalities: " + std::to_string(inputImages.size() + specialModalityImages.size()) + "\n",
                   "", -1);
    // The preprocessing is handed the labels image, so the counting comes after it: counts then
    // describe the labels that the later steps train on.
    processing.PreProcess(inputImages, labels);
    StartStep();
    counts = CountsOfEachLabel<D>(labels);
    const bool labelsFit = checkLabels(result, counts, checkClass);
    EndStep("Counting and checking the labels");
    return labelsFit;
  };
  // The distance maps of every image and label as features. Each job turns
  // its map into a feature on the rows the features will have (the zero
  // region and the labels decide them), so no map of the whole grid outlives
  // its job; the forests' held-out training (heldOut) needs the whole maps,
  // and gives the training values of the distance features.
  auto agdFeatures = [&](bool texts, bool heldOut)
  {
    StartStep();
    std::shared_ptr<const typename FeatureTable<D>::Rows> rows;
    if (!heldOut && !inputImages.empty())
    {
      rows = FeatureTable<D>::RowsOf(*zeroRegion(), *labels);
    }
    DistanceMaps<D> maps;
    if (!inputImages.empty())
    {
      ReportProgress("AGD...", "AGD Operations", -1);
      // At this point inputImages holds the ordinary images alone. The special modalities get
      // their own jobs below, with their own choice of labels.
      maps = distanceMaps(allLabelsJobs(inputImages, labelList(counts), true), rows, heldOut);
      ReportProgress("AGD...", "AGD Operations", 100);
    }
    if (!specialModalityImages.empty())
    {
      ReportProgress("AGD (MRI)...", "AGD Operations", -1);
      const auto jobs = specialModalityJobs(specialModalityImages, labelList(counts));
      if (!jobs.empty())
      {
        maps.Append(distanceMaps(jobs, rows, heldOut));
        ReportProgress("AGD (MRI)...", "AGD Operations", 100);
      }
      // The place of this call matters. Earlier, allLabelsJobs would have run all labels on the
      // special modalities as well; after the feature table is made, these images would get no
      // columns.
      appendSpecialModalityImages();
    }
    EndStep("Adaptive geodesic distance maps (" + std::to_string(maps.maps.size() + maps.features.size()) +
            ", written with saveAll)");
    StartStep();
    if (texts)
    {
      ReportProgress("Converting AGD maps...", "Converting", -1);
    }
    // The table must be built on the same rows the distance features were made for, or their
    // values would land on other voxels; hence rows is passed here as well as to distanceMaps. In
    // held-out training rows is null and the table picks its own.
    HeldOutFeatures training = AppendDistanceFeatures<D>(featureTableOn(rows), std::move(maps));
    if (texts)
    {
      ReportProgress("Converting AGD maps...", "Converting", 100);
    }
    EndStep("Converting the distance maps into features");
    return training;
  };
  // Accuracy comes last, after the renaming, so the ground truth has to use the renamed label
  // values: with healthy tissue renamed from 3 to 0, it should hold 0 there.
  auto finishLabels = [&]()
  {
    processing.PostProcessLabelImage(result->labelsImage);
    StartStep();
    changeLabels(result->labelsImage);
    EndStep("Renaming labels");
    if (computeAccuracy)
    {
      checkAccuracyInRelationToGroundTruth(result->labelsImage, result);
    }
  };
  auto svmLabels = [&]()
  {
    // The coordinates go in just before the training, behind the columns of the images and the
    // distance maps.
    addCoordinateImages();
    svmOperations(labels, result, counts, false);
    // A failed SVM is reported through the record and not always by an exception, so the labels
    // image is touched only after this test.
    if (result->ok)
    {
      finishLabels();
    }
  };
  auto svmProbabilities = [&]()
  {
    addCoordinateImages();
    svmOperations(labels, result, counts, true);
  };
  auto forestLabels = [&](bool autoTrain, HeldOutFeatures heldOut)
  {
    addCoordinateImages();
    result->labelsImage = rfOperations(autoTrain, std::move(heldOut));
    finishLabels();
  };
  // The two maps of the class probabilities, thresholded; a class the
  // ensemble never predicted has no label and gives no map.
  auto probabilityMaps = [&]()
  {
    auto map1 = agdOneImage(result->pseudoProbability1, result->pseudoLabel1, true);
    auto map2 = agdOneImage(result->pseudoProbability2, result->pseudoLabel2, true);
    if (map1.IsNull() || map2.IsNull())
    {
      throw std::runtime_error("the classifier predicted a single class, so the two class maps cannot be made.");
    }
    return std::make_pair(map1, map2);
  };

  // The two class probabilities of the SVM on the images as given, smoothed;
  // false when the drawn labels do not make two classes.
  const auto svmPseudoProbabilities = [&]() -> bool
  {
    if (!prepare(TwoClassCheck))
    {
      return false;
    }
    appendSpecialModalityImages();
    svmProbabilities();
    if (result->ok)
    {
      processing.template PostProcessNonLabelImage<ImageType>(result->pseudoProbability1);
      processing.template PostProcessNonLabelImage<ImageType>(result->pseudoProbability2);
    }
    // True says only that the labels passed the check. A failed SVM shows in result->ok, which
    // SvmPseudoAgd tests before it uses the probabilities.
    return true;
  };

  switch (mode)
  {
    case SvmPseudo:
      if (!svmPseudoProbabilities())
        return;
      break;
    case SvmLabels:
      if (!prepare(MulticlassCheck))
        return;
      appendSpecialModalityImages();
      svmLabels();
      break;
    case Agd:
      if (!prepare(LabelOfInterestCheck))
        return;
      appendSpecialModalityImages();
      // The special modalities were added at the end of the list, so the first entry is still the
      // first ordinary image.
      result->agdImage = agdOneImage(inputImages.at(0), labelOfInterest, true);
      if (result->agdImage.IsNull())
      {
        throw std::runtime_error("no distance map was made for the label of interest.");
      }
      // The map is processed before the threshold is applied, so the labels are cut from the
      // processed distances.
      processing.template PostProcessNonLabelImage<LabelsImageType>(result->agdImage);
      result->labelsImage = labelsThreshold<LabelsImageType>(result->agdImage, labelOfInterest, threshold);
      changeLabels(result->labelsImage);
      if (computeAccuracy)
      {
        checkAccuracyInRelationToGroundTruth(result->labelsImage, result);
      }
      break;
    case LabelsThreshold:
      // This mode has no preprocessing and no label check: the image is thresholded as it was
      // given, and labels may be null.
      result->labelsImage = labelsThreshold<ImageType>(inputImages.at(0), labelOfInterest, threshold);
      break;
    case Segment:
      // The counts are taken here because this mode works on the images as given and does not go
      // through prepare.
      counts = CountsOfEachLabel<D>(labels);
      if (!checkLabels(result, counts, LabelOfInterestCheck))
        return;
      appendSpecialModalityImages();
      result->segmentImage = segmentLabelOfInterest(inputImages.at(0), labels, labelOfInterest);
      break;
    case AgdSvmLabels:
      if (!prepare(MulticlassCheck))
        return;
      agdFeatures(true, false);
      svmLabels();
      break;
    case HealthyTissueAgdSvmLabels:
    {
      if (!prepare(MulticlassCheck))
        return;
      // A distance map starts from the drawn voxels of its label, so without any of htLabel there
      // is nothing to measure from. The label 0 counts as not set.
      if (htLabel == 0 || counts.count(htLabel) == 0)
      {
        result->ok = false;
        result->errorMessage =
          "Either the healthy tissue label was not set or there weren't any healthy tissue labels drawn";
        PrintError(result->errorMessage);
        return;
      }
      // Unlike in agdFeatures, the special modalities are added before the jobs are made: the
      // single label htLabel is run on all images alike, without the label groups of
      // specialModalityJobs.
      appendSpecialModalityImages();
      DistanceMaps<D> maps;
      if (!inputImages.empty())
      {
        ReportProgress("AGD...", "AGD Operations", -1);
        maps = distanceMaps(allLabelsJobs(inputImages, { htLabel }, true));
        ReportProgress("AGD...", "AGD Operations", 100);
      }
      ReportProgress("Converting AGD maps...", "Converting", -1);
      AppendDistanceFeatures<D>(featureTable(), std::move(maps));
      ReportProgress("Converting AGD maps...", "Converting", 100);
      svmLabels();
      break;
    }
    case SvmPseudoAgd:
      if (!svmPseudoProbabilities())
        return;
      if (result->ok)
      {
        const auto maps = probabilityMaps();
        result->labelsImage = labelsThreshold<LabelsImageType>(maps.first, result->pseudoLabel1, threshold);
        labelsThreshold<LabelsImageType>(maps.second, result->pseudoLabel2, threshold);
        if (computeAccuracy)
        {
          checkAccuracyInRelationToGroundTruth(result->labelsImage, result);
        }
      }
      break;
    case AgdSvmPseudoAgd:
      if (!prepare(TwoClassCheck))
        return;
      agdFeatures(false, false);
      svmProbabilities();
      if (result->ok)
      {
        const auto maps = probabilityMaps();
        result->labelsImage = labelsThreshold<LabelsImageType>(maps.first, result->pseudoLabel1, threshold);
        processing.PostProcessLabelImage(result->labelsImage);
        labelsThreshold<LabelsImageType>(maps.second, result->pseudoLabel2, threshold);
        if (computeAccuracy)
        {
          checkAccuracyInRelationToGroundTruth(result->labelsImage, result);
        }
      }
      break;
    case RfLabels:
    case RfAutoLabels:
      if (!prepare(MulticlassCheck))
        return;
      appendSpecialModalityImages();
      // The empty held-out features make the forest train on the values of the table itself.
      forestLabels(mode == RfAutoLabels, {});
      break;
    case AgdRfLabels:
    case AgdRfAutoLabels:
      if (!prepare(MulticlassCheck))
        return;
      // The argument is evaluated before forestLabels starts, so the distance features are in the
      // table before the coordinates are added and the forest is trained.
      forestLabels(mode == AgdRfAutoLabels, agdFeatures(false, true));
      break;
    case ChangeLabels:
      result->labelsImage = changeLabels(labels);
      break;
    case GenerateConfig:
    {
      // The suite writes the file only when asked to; this mode exists to write it.
      std::vector<int> radii(importanceValues.size(), 1);
      // checkModeInputs has made sure that there are as many models as importance values, so the
      // three lists match entry by entry; the radius is 1 for all models.
      SvmSuite::generateConfig(inputModels, radii, importanceValues, outputPath + "/config.yaml", true);
      break;
    }
    case Accuracy:
      // As in finishLabels, the renaming comes before the comparison, so the ground truth is
      // matched against the renamed values.
      changeLabels(labels);
      checkAccuracyInRelationToGroundTruth(labels, result);
      break;
    default:
      break;
  }
  // Waits before the total is written, so the total includes the waiting, and a failed write
  // throws before "Finished" is reported.
  finishWrites();
  WriteTimeReport("Total");
  ReportProgress("", "Finished", -1);
}

// Adds the images again if called twice, so a mode must come through here once. The map is ordered
// by key, which fixes the order of the added columns: FLAIR (0), T1 (1), T1CE (2), T2 (3).
template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::appendSpecialModalityImages()
{
  for (const auto& entry : specialModalityImages)
  {
    inputImages.push_back(entry.second);
  }
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::addCoordinateImages()
{
  if (!derivedModalities)
  {
    return;
  }
  StartStep();
  // Each voxel's index along every axis on the predicted rows, 0 on the
  // zero region.
  const ImagePointer reference = inputImages.at(0);
  // Makes the table if no step has done so, for instance in a mode without distance maps, so
  // inputImages must be complete by now.
  FeatureTable<D>& table = featureTable();
  const auto& rows = table.Voxels();
  std::vector<std::vector<float>> coordinates(D, std::vector<float>(rows.size(), 0.0f));
  for (std::size_t r = 0; r < rows.size(); ++r)
  {
    if (table.Predicted(r))
    {
      // A row holds the voxel's offset in the image buffer, with the first axis running fastest.
      // In a 10 x 5 image whose index starts at 0, offset 23 is 2 * 10 + 3 and gives the index (3,
      // 2).
      const auto index = reference->ComputeIndex(static_cast<itk::OffsetValueType>(rows[r]));
      for (unsigned int d = 0; d < D; ++d)
      {
        coordinates[d][r] = static_cast<PixelType>(index[d]);
      }
    }
  }
  for (auto& coordinate : coordinates)
  {
    table.AppendValues(std::move(coordinate));
  }
  EndStep("Coordinate images");
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::agdThreadJob(std::vector<LabelsPointer>& results, std::string modalityName,
                                             ImagePointer image, int label, bool saveMap)
{
  // Label 0 is the background and gets no map, so results may hold fewer maps than there were
  // jobs.
  if (label == 0)
  {
    return;
  }
  const auto working = WorkingIntensities<D>(image);
  const LabelsPointer map =
    DistanceMapOf<D>(working, DistanceDomain<D>(*zeroRegion(image), *working), labels, label);
  if (saveMap)
  {
    saveDistanceMap(map, "agd_" + modalityName + "_class" + std::to_string(label));
  }
  // The lock covers the shared vector alone, so the costly distance computation runs in parallel.
  // The maps therefore arrive in the order in which the jobs finish, not in that of the labels.
  std::lock_guard<std::mutex> lock(agdMutex);
  results.push_back(map);
}

template <typename PixelType, unsigned int D>
std::vector<DistanceMapJob<D>> Coordinator<PixelType, D>::allLabelsJobs(const std::vector<ImagePointer>& images,
                                                                         const std::vector<int>& labelList, bool save)
{
  // The intensities the distance runs on depend on the image only: the jobs
  // of an image share them (ComputeDistanceMaps).
  std::vector<DistanceMapJob<D>> jobs;
  // The labels of one image follow each other: two images with the labels 1 and 2 give the jobs
  // "1" with 1, "1" with 2, "2" with 1 and "2" with 2.
  for (std::size_t i = 0; i < images.size(); ++i)
  {
    for (int label : labelList)
    {
      jobs.push_back({ std::to_string(i + 1), images[i], label, save });
    }
  }
  return jobs;
}

template <typename PixelType, unsigned int D>
std::vector<typename Coordinator<PixelType, D>::LabelsPointer>
Coordinator<PixelType, D>::agdAllLabels(std::vector<ImagePointer> images, std::vector<int> labelList, bool save)
{
  ReportProgress("AGD...", "AGD Operations", -1);
  // No feature rows are passed, so the result holds whole maps, which the callers need as images.
  auto maps = distanceMaps(allLabelsJobs(images, labelList, save)).maps;
  ReportProgress("AGD...", "AGD Operations", 100);
  return maps;
}

template <typename PixelType, unsigned int D>
std::vector<typename Coordinator<PixelType, D>::LabelsPointer>
Coordinator<PixelType, D>::agdOneLabel(std::vector<ImagePointer> images, int label, bool save)
{
  return agdAllLabels(images, { label }, save);
}

template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::LabelsPointer Coordinator<PixelType, D>::agdOneImage(ImagePointer image, int label,
                                                                                         bool save)
{
  auto maps = agdOneLabel({ image }, label, save);
  // A null pointer stands for no map; runMode tests for it and throws, as the following steps need
  // an image.
  return maps.empty() ? LabelsPointer() : maps[0];
}

// Picks the labels for each modality. With the default label numbers and 1, 2, 3 and 4 all drawn,
// FLAIR gets 1, 2 and 3, T1 gets 1, T1CE gets 1 and 4, and T2 gets 1: seven jobs when all four
// images are given.
template <typename PixelType, unsigned int D>
std::vector<DistanceMapJob<D>>
Coordinator<PixelType, D>::specialModalityJobs(const std::map<int, ImagePointer>& images,
                                               const std::vector<int>& labelList)
{
  std::map<int, std::vector<int>> groups{ { 0, {} }, { 1, {} }, { 2, {} }, { 3, {} } };
  bool any = false;
  auto present = [&](int label) { return std::find(labelList.begin(), labelList.end(), label) != labelList.end(); };
  if (present(tcLabel))
  {
    for (auto& group : groups)
      group.second.push_back(tcLabel);
    any = true;
  }
  if (present(etLabel))
  {
    groups[2].push_back(etLabel);
    any = true;
  }
  if (present(edLabel))
  {
    groups[0].push_back(edLabel);
    any = true;
  }
  if (present(htLabel))
  {
    groups[0].push_back(htLabel);
    any = true;
  }
  // A label outside the four named ones has no preferred modality and goes to all groups; a drawn
  // label 5 adds one job for each image given.
  for (int label : labelList)
  {
    if (label != tcLabel && label != etLabel && label != edLabel && label != htLabel)
    {
      for (auto& group : groups)
        group.second.push_back(label);
      any = true;
    }
  }
  // Any label lands in at least one group, so this is reached only with an empty label list. The
  // callers take the empty result as a sign to go on without these maps.
  if (!any)
  {
    ReportProgress("Can't perform AGD because there are no labels for TC, ET, ED or HT. Will continue without.\n", "",
                   -1);
    return {};
  }
  static const std::map<int, std::string> names{ { 0, "flair" }, { 1, "t1" }, { 2, "t1ce" }, { 3, "t2" } };
  std::vector<DistanceMapJob<D>> jobs;
  for (const auto& entry : images)
  {
    const auto group = groups.find(entry.first);
    // An image under a key other than 0 to 3 gets no distance maps, but
    // appendSpecialModalityImages still makes it a plain input image.
    if (group == groups.end())
    {
      continue;
    }
    for (int label : group->second)
    {
      jobs.push_back({ names.at(entry.first), entry.second, label, false });
    }
  }
  return jobs;
}

template <typename PixelType, unsigned int D>
std::vector<typename Coordinator<PixelType, D>::LabelsPointer>
Coordinator<PixelType, D>::agdSpecialModalities(const std::map<int, ImagePointer>& images, std::vector<int> labelList)
{
  ReportProgress("AGD (MRI)...", "AGD Operations", -1);
  const auto jobs = specialModalityJobs(images, labelList);
  // Returns before distanceMaps, which needs an image for its zero region and could throw without
  // a job.
  if (jobs.empty())
  {
    return {};
  }
  auto maps = distanceMaps(jobs).maps;
  ReportProgress("AGD (MRI)...", "AGD Operations", 100);
  return maps;
}

// Instantiating the class does not instantiate its member templates, so saveImage is listed
// separately for the float and the int images.
#define GTS_INSTANTIATE_COORDINATOR(D)                                                                                 \
  template class Coordinator<float, D>;                                                                                \
  template void Coordinator<float, D>::saveImage<itk::Image<float, D>>(const itk::Image<float, D>::Pointer&,           \
                                                                       const std::string&);                            \
  template void Coordinator<float, D>::saveImage<itk::Image<int, D>>(const itk::Image<int, D>::Pointer&,               \
                                                                     const std::string&);

// The definitions sit in a source file, so users of the class link against these two
// instantiations; another dimension or pixel type needs its own here.
GTS_INSTANTIATE_COORDINATOR(2)
GTS_INSTANTIATE_COORDINATOR(3)
} // namespace GeodesicTrainingSegmentation
