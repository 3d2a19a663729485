#include "GeodesicTrainingCoordinator.h"

#include "AdaptiveGeodesicDistance.h"
#include "ImageWriting.h"
#include "ParallelWork.h"
#include "Paths.h"
#include "RFSuiteManager.h"
#include "SvmDescription.h"
#include "SvmSuiteConfig.h"
#include "ZeroRegion.h"

#include <itkCastImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkIntensityWindowingImageFilter.h>
#include <itkInvertIntensityImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkRescaleIntensityImageFilter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

namespace GeodesicTrainingSegmentation
{
namespace
{
// A new image of type TOut on the reference's grid, every voxel 0.
template <class TOut, class TRef>
typename TOut::Pointer ZeroLike(const TRef* reference)
{
  return ZeroImageOnGridOf<TOut>(reference);
}

template <class TA, class TB>
bool SameSize(const TA* a, const TB* b)
{
  return a->GetLargestPossibleRegion().GetSize() == b->GetLargestPossibleRegion().GetSize();
}

std::string Number(double value)
{
  std::ostringstream text;
  text << value;
  return text.str();
}

void AppendToFile(const std::string& path, const std::string& text)
{
  std::ofstream file(path, std::ios::app);
  if (file)
  {
    file << text;
  }
}

// The image mapped linearly from [low, high] onto [0, 255] and clamped
// there: the transform a rescale onto [0, 255] applies to an image whose
// range is [low, high].
template <class TImage>
typename TImage::Pointer Windowed(const typename TImage::Pointer& image, double low, double high)
{
  using Pixel = typename TImage::PixelType;
  auto window = itk::IntensityWindowingImageFilter<TImage, TImage>::New();
  window->SetInput(image);
  window->SetWindowMinimum(static_cast<Pixel>(low));
  window->SetWindowMaximum(static_cast<Pixel>(std::max(high, low + 1)));
  window->SetOutputMinimum(0);
  window->SetOutputMaximum(255);
  window->Update();
  typename TImage::Pointer output = window->GetOutput();
  output->DisconnectPipeline();
  return output;
}

template <class TImage>
std::pair<double, double> RangeOf(const typename TImage::Pointer& image)
{
  auto range = itk::MinimumMaximumImageCalculator<TImage>::New();
  range->SetImage(image);
  range->Compute();
  return { static_cast<double>(range->GetMinimum()), static_cast<double>(range->GetMaximum()) };
}

bool IsModeWithLabelsAndImages(int mode)
{
  return mode == SvmPseudo || mode == SvmLabels || mode == Agd || mode == Segment ||
         (mode >= AgdSvmLabels && mode <= AgdRfAutoLabels);
}

bool IsModeProducingLabels(int mode)
{
  return mode == SvmLabels || mode == Agd || (mode >= AgdSvmLabels && mode <= AgdRfAutoLabels);
}
} // namespace

template <typename PixelType, unsigned int D>
std::shared_ptr<typename SvmManagerGTS<PixelType, D>::ResultSvmGTS>
SvmManagerGTS<PixelType, D>::TrainAndTest(std::shared_ptr<ParserGTS::Result> data, const FeatureTable<D>& features,
                                          const typename itk::Image<int, D>::Pointer& labels, bool pseudoProbabilities,
                                          const std::function<void(double)>& progress)
{
  using IntImage = itk::Image<int, D>;
  using FloatImage = itk::Image<float, D>;
  const std::size_t voxels = labels->GetLargestPossibleRegion().GetNumberOfPixels();
  if (features.GridVoxels() != voxels)
  {
    throw std::invalid_argument("The features differ in size from the labels image.");
  }
  auto result = std::make_shared<ResultSvmGTS>();
  if (pseudoProbabilities)
  {
    result->pseudoProbability1 = ZeroLike<FloatImage>(labels.GetPointer());
    result->pseudoProbability2 = ZeroLike<FloatImage>(labels.GetPointer());
  }
  else
  {
    result->labelsImage = ZeroLike<IntImage>(labels.GetPointer());
  }
  // Training takes the first half of the reports, the predictions the rest
  // in proportion to the voxels predicted.
  const auto report = [&progress](double fraction)
  {
    if (progress)
    {
      progress(std::min(1.0, std::max(0.0, fraction)));
    }
  };
  SetTrainData(data->trainingMat, data->labelsMat, data->weightsMat);
  SetTrainingProgress([&report](double fraction) { report(0.5 * fraction); });
  Train();
  SetTrainingProgress({});

  // The voxels in blocks of testing rows made from the feature images, so
  // that the whole testing matrix (voxels x features) never exists at once.
  // The block's own reports are one report for all blocks.
  const bool timing = m_timerEnabled;
  const bool verbose = m_verbose;
  startTimer();
  message("Testing...");
  m_timerEnabled = false;
  m_verbose = false;
  std::size_t toPredict = 0;
  for (std::size_t r = 0; r < features.NumberOfRows(); ++r)
  {
    toPredict += features.Predicted(r);
  }
  // Blocks of testing rows are independent and handed out one at a time (the
  // outside of a head costs nothing, so neighbouring blocks differ much in
  // cost).
  constexpr std::size_t blockRows = std::size_t{ 1 } << 14;
  const std::size_t blocks = (voxels + blockRows - 1) / blockRows;
  const int threads = m_numberOfThreads;
  try
  {
    {
      m_numberOfThreads = 1;
      std::mutex reportMutex;
      std::size_t predicted = 0;
      std::vector<int> firstPositive(blocks, 0), firstNegative(blocks, 0);
      const auto testBlock = [&](std::size_t block)
      {
        const std::size_t start = block * blockRows;
        const std::size_t count = std::min(blockRows, voxels - start);
        cv::Mat rows;
        cv::Mat marks;
        ParserGTS::TestingRows<D>(features, start, count, rows, marks);
        const auto tested = Test(rows, marks, pseudoProbabilities, true);
        if (pseudoProbabilities)
        {
          std::copy_n(tested->posteriorProbabilityPositive.ptr<float>(), count,
                      result->pseudoProbability1->GetBufferPointer() + start);
          std::copy_n(tested->posteriorProbabilityNegative.ptr<float>(), count,
                      result->pseudoProbability2->GetBufferPointer() + start);
          firstPositive[block] = tested->positiveLabel;
          firstNegative[block] = tested->negativeLabel;
        }
        else
        {
          std::copy_n(tested->labels.ptr<int>(), count, result->labelsImage->GetBufferPointer() + start);
        }
        const std::size_t rowsPredicted = static_cast<std::size_t>(cv::countNonZero(marks));
        std::lock_guard<std::mutex> lock(reportMutex);
        predicted += rowsPredicted;
        if (rowsPredicted > 0 && toPredict > 0)
        {
          report(0.5 + 0.5 * static_cast<double>(predicted) / static_cast<double>(toPredict));
        }
      };
      orvel::RunJobs(blocks, testBlock, static_cast<std::size_t>(std::max(1, threads)));
      m_numberOfThreads = threads;
      // The classes of the first positive and negative decisions in voxel order.
      for (std::size_t block = 0; block < blocks; ++block)
      {
        result->pseudoLabel1 = result->pseudoLabel1 != 0 ? result->pseudoLabel1 : firstPositive[block];
        result->pseudoLabel2 = result->pseudoLabel2 != 0 ? result->pseudoLabel2 : firstNegative[block];
      }
    }
  }
  catch (...)
  {
    m_numberOfThreads = threads;
    m_timerEnabled = timing;
    m_verbose = verbose;
    throw;
  }
  m_timerEnabled = timing;
  m_verbose = verbose;
  // The zero region's class as drawn, with certainty (the labels of a
  // label result are given to it on the scan's grid, after the
  // postprocessing).
  if (pseudoProbabilities && !data->zeroRegionLabels.empty())
  {
    auto zeroRegion = ZeroLike<IntImage>(labels.GetPointer());
    LabelZeroRegion<D>(features.ZeroRegion(), *labels, data->zeroRegionLabels, *zeroRegion);
    const int* claimed = zeroRegion->GetBufferPointer();
    float* first = result->pseudoProbability1->GetBufferPointer();
    float* second = result->pseudoProbability2->GetBufferPointer();
    for (std::size_t k = 0; k < voxels; ++k)
    {
      if (claimed[k] != 0)
      {
        first[k] = claimed[k] == result->pseudoLabel1 ? 1.0f : 0.0f;
        second[k] = claimed[k] == result->pseudoLabel2 ? 1.0f : 0.0f;
      }
    }
  }
  stopTimerAndReport("SVM predictions");
  message("", false, true);
  return result;
}

template <typename PixelType, unsigned int D>
Coordinator<PixelType, D>::Coordinator() : outputPath(orvel::getExecutablePath())
{
}

template <typename PixelType, unsigned int D>
Coordinator<PixelType, D>::~Coordinator() = default;

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::finishWrites()
{
  if (processing.WritesRunning() == 0)
  {
    processing.FinishWrites();
    return;
  }
  StartStep();
  const std::size_t total = processing.WritesRunning();
  for (std::size_t running = total; running > 0; running = processing.WritesRunning())
  {
    ReportProgress("", "Writing the preprocessed images", static_cast<int>(100 * (total - running) / total));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  processing.FinishWrites();
  ReportProgress("", "Writing the preprocessed images", 100);
  EndStep("Waiting for the files written alongside the run");
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::ReportProgress(const std::string& message, const std::string& progressText,
                                               int progress)
{
  if (verbose && !message.empty())
  {
    std::string text;
    if (progress != -1)
    {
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
    progressUpdate("GTS: " + progressText, progress == -1 ? 0 : progress);
  }
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::PrintError(const std::string& text)
{
  std::cerr << "GeodesicTrainingSegmentation error: " << text << std::endl;
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::WriteTimeReport(const std::string& name)
{
  if (!timerEnabled)
  {
    return;
  }
  std::ostringstream line;
  line << name << ": " << timer.Diff() << "s\n";
  AppendToFile(outputPath + "/time_report.txt", line.str());
}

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
  AppendToFile(outputPath + "/time_report.txt", line.str());
}

template <typename PixelType, unsigned int D>
template <class TImage>
void Coordinator<PixelType, D>::saveImage(const typename TImage::Pointer& image, const std::string& name)
{
  const bool finalLabels = name == "labels_res" || name == "labels_res_renamed";
  const std::string fileName = outputNameOverride ? outputName : name;
  if (!saveAll && !(finalLabels && outputNameOverride))
  {
    return;
  }
  WriteImageFile(image, outputPath + "/" + fileName + imageExtension);
}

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
      changedLabels[htLabel] = 0;
    }
    processing.verbose = verbose;
    processing.saveAll = saveAll;
    processing.timerOn = timerEnabled;
    processing.outputFolder = outputPath;
    processing.maxThreads = unlimitedThreads ? 32 : std::max(1, numberOfThreads);
    processing.writeInBackground = saveAll;

    runMode(result);
  }
  catch (const std::exception& error)
  {
    result->ok = false;
    result->errorMessage = std::string("Geodesic training segmentation failed: ") + error.what();
    PrintError(result->errorMessage);
  }
  catch (...)
  {
    result->ok = false;
    result->errorMessage = "Geodesic training segmentation failed with an unknown error.";
    PrintError(result->errorMessage);
  }
  // A run that failed waits for the writes it started all the same.
  processing.FinishWrites();
  return result;
}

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

template <typename PixelType, unsigned int D>
FeatureTable<D>& Coordinator<PixelType, D>::featureTable()
{
  if (!features && featureRows && !inputImages.empty())
  {
    // The rows the distance-map jobs made their features on.
    auto table = std::make_shared<FeatureTable<D>>(featureRows, labels->GetLargestPossibleRegion().GetNumberOfPixels(),
                                                   zeroRegion());
    for (const auto& image : inputImages)
    {
      table->AppendImage(*image);
    }
    features = table;
  }
  if (!features)
  {
    features = std::make_shared<FeatureTable<D>>(ParserGTS::TableOf<D>(inputImages, labels, zeroRegion()));
  }
  featureRows.reset();
  return *features;
}

template <typename PixelType, unsigned int D>
typename ZeroRegionMask<D>::ConstPointer Coordinator<PixelType, D>::zeroRegion() const
{
  if (processing.zeroRegion.IsNotNull() && SameSize(processing.zeroRegion.GetPointer(), labels.GetPointer()))
  {
    return processing.zeroRegion.GetPointer();
  }
  return ZeroRegionOf<D>(*inputImages.at(0)).GetPointer();
}

template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::MapFeature
Coordinator<PixelType, D>::mapFeature(const LabelsPointer& map, const typename FeatureTable<D>::Rows& rows) const
{
  // The map's values (onto [0, 255] already) are the codes; the float of
  // each code is what converting the whole map gives it: the same filters
  // on an image holding every whole number of the map's range, which has
  // the map's minimum and maximum.
  const auto range = RangeOf<LabelsImageType>(map);
  if (range.first < 0 || range.second > 255)
  {
    throw std::logic_error("a distance map lies outside [0, 255].");
  }
  const int low = static_cast<int>(range.first);
  const int high = static_cast<int>(range.second);
  using Line = itk::Image<int, 1>;
  auto line = Line::New();
  Line::SizeType size;
  size[0] = static_cast<itk::SizeValueType>(high - low + 1);
  line->SetRegions(size);
  line->Allocate();
  for (int v = low; v <= high; ++v)
  {
    line->GetBufferPointer()[v - low] = v;
  }
  using FloatLine = itk::Image<float, 1>;
  auto converted = CastToFloatAndRescale<1>(line);
  auto invert = itk::InvertIntensityImageFilter<FloatLine, FloatLine>::New();
  invert->SetInput(converted);
  invert->SetMaximum(255);
  invert->Update();
  MapFeature feature;
  for (int v = low; v <= high; ++v)
  {
    feature.values[static_cast<std::size_t>(v)] = invert->GetOutput()->GetBufferPointer()[v - low];
  }
  const int* values = map->GetBufferPointer();
  auto codes = std::make_shared<typename FeatureTable<D>::Codes>(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r)
  {
    (*codes)[r] = static_cast<std::uint8_t>(values[rows[r]]);
  }
  feature.codes = std::move(codes);
  return feature;
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::appendConvertedMaps(std::vector<LabelsPointer>& maps)
{
  // Each map is let go once converted; the features hold a byte per row.
  const bool training = heldOutTraining && heldOutMaps.size() == maps.size();
  FeatureTable<D>& table = featureTable();
  heldOutFirstFeature = table.NumberOfFeatures();
  for (std::size_t i = 0; i < maps.size(); ++i)
  {
    auto& map = maps[i];
    if (training)
    {
      // The training features by the very transform of the map's own.
      const auto range = RangeOf<LabelsImageType>(map);
      auto cast = itk::CastImageFilter<LabelsImageType, ImageType>::New();
      cast->SetInput(heldOutMaps[i]);
      cast->Update();
      auto invert = itk::InvertIntensityImageFilter<ImageType, ImageType>::New();
      invert->SetInput(Windowed<ImageType>(cast->GetOutput(), range.first, range.second));
      invert->SetMaximum(255);
      invert->Update();
      const auto& rows = table.Voxels();
      const float* values = invert->GetOutput()->GetBufferPointer();
      std::vector<float> column(rows.size());
      for (std::size_t r = 0; r < rows.size(); ++r)
      {
        column[r] = values[rows[r]];
      }
      heldOutColumns.push_back(std::move(column));
      heldOutMaps[i] = nullptr;
    }
    MapFeature feature = mapFeature(map, table.Voxels());
    map = nullptr;
    table.AppendCodes(feature.codes, feature.values);
  }
  for (auto& feature : mapFeatures)
  {
    table.AppendCodes(feature.codes, feature.values);
  }
  mapFeatures.clear();
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::runMode(std::shared_ptr<Result>& result)
{
  std::unordered_map<int, int> counts;
  auto prepare = [&](int checkClass)
  {
    ReportProgress("Number of modalities: " + std::to_string(inputImages.size() + specialModalityImages.size()) + "\n",
                   "", -1);
    processing.PreProcess(inputImages, labels);
    StartStep();
    counts = CountsOfEachLabel<D>(labels);
    const bool labelsFit = checkLabels(result, counts, checkClass);
    EndStep("Counting and checking the labels");
    return labelsFit;
  };
  auto agdFeatures = [&](bool texts)
  {
    StartStep();
    std::vector<LabelsPointer> maps;
    // Each job turns its map into a feature on the rows the features will
    // have (the zero region and the labels decide them), so no map of the
    // whole grid outlives its job; the forests' held-out training maps need
    // the whole maps.
    if (!heldOutTraining && !inputImages.empty())
    {
      mapFeatureRows = FeatureTable<D>::RowsOf(*zeroRegion(), *labels);
      featureRows = mapFeatureRows;
    }
    if (!inputImages.empty())
    {
      maps = agdAllLabels(inputImages, labelList(counts), true);
    }
    if (!specialModalityImages.empty())
    {
      auto special = agdSpecialModalities(specialModalityImages, labelList(counts));
      maps.insert(maps.end(), special.begin(), special.end());
      appendSpecialModalityImages();
    }
    mapFeatureRows.reset();
    EndStep("Adaptive geodesic distance maps (" + std::to_string(maps.size() + mapFeatures.size()) +
            ", written with saveAll)");
    StartStep();
    if (texts)
    {
      ReportProgress("Converting AGD maps...", "Converting", -1);
    }
    appendConvertedMaps(maps);
    if (texts)
    {
      ReportProgress("Converting AGD maps...", "Converting", 100);
    }
    EndStep("Converting the distance maps into features");
  };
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
    addCoordinateImages();
    svmOperations(labels, result, counts, false);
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
  auto forestLabels = [&](bool autoTrain)
  {
    addCoordinateImages();
    result->labelsImage = rfOperations(autoTrain);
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
      result->agdImage = agdOneImage(inputImages.at(0), labelOfInterest, true);
      if (result->agdImage.IsNull())
      {
        throw std::runtime_error("no distance map was made for the label of interest.");
      }
      processing.template PostProcessNonLabelImage<LabelsImageType>(result->agdImage);
      result->labelsImage = labelsThreshold<LabelsImageType>(result->agdImage, labelOfInterest, threshold);
      changeLabels(result->labelsImage);
      if (computeAccuracy)
      {
        checkAccuracyInRelationToGroundTruth(result->labelsImage, result);
      }
      break;
    case LabelsThreshold:
      result->labelsImage = labelsThreshold<ImageType>(inputImages.at(0), labelOfInterest, threshold);
      break;
    case Segment:
      counts = CountsOfEachLabel<D>(labels);
      if (!checkLabels(result, counts, LabelOfInterestCheck))
        return;
      appendSpecialModalityImages();
      result->segmentImage = segmentLabelOfInterest(inputImages.at(0), labels, labelOfInterest);
      break;
    case AgdSvmLabels:
      if (!prepare(MulticlassCheck))
        return;
      agdFeatures(true);
      svmLabels();
      break;
    case HealthyTissueAgdSvmLabels:
    {
      if (!prepare(MulticlassCheck))
        return;
      if (htLabel == 0 || counts.count(htLabel) == 0)
      {
        result->ok = false;
        result->errorMessage =
          "Either the healthy tissue label was not set or there weren't any healthy tissue labels drawn";
        PrintError(result->errorMessage);
        return;
      }
      appendSpecialModalityImages();
      std::vector<LabelsPointer> maps;
      if (!inputImages.empty())
      {
        maps = agdAllLabels(inputImages, { htLabel }, true);
      }
      ReportProgress("Converting AGD maps...", "Converting", -1);
      appendConvertedMaps(maps);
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
      agdFeatures(false);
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
      forestLabels(mode == RfAutoLabels);
      break;
    case AgdRfLabels:
    case AgdRfAutoLabels:
      if (!prepare(MulticlassCheck))
        return;
      heldOutTraining = true;
      agdFeatures(false);
      forestLabels(mode == AgdRfAutoLabels);
      break;
    case ChangeLabels:
      result->labelsImage = changeLabels(labels);
      break;
    case GenerateConfig:
    {
      // The suite writes the file only when asked to; this mode exists to write it.
      std::vector<int> radii(importanceValues.size(), 1);
      SvmSuite::generateConfig(inputModels, radii, importanceValues, outputPath + "/config.yaml", true);
      break;
    }
    case Accuracy:
      changeLabels(labels);
      checkAccuracyInRelationToGroundTruth(labels, result);
      break;
    default:
      break;
  }
  finishWrites();
  WriteTimeReport("Total");
  ReportProgress("", "Finished", -1);
}

template <typename PixelType, unsigned int D>
bool Coordinator<PixelType, D>::checkLabels(std::shared_ptr<Result>& result, std::unordered_map<int, int> counts,
                                            int checkClass)
{
  std::vector<int> sorted = labelList(counts);
  std::sort(sorted.begin(), sorted.end());
  ReportProgress("Labels detected:      ", "", -1);
  for (int label : sorted)
  {
    ReportProgress(std::to_string(label) + " ", "", -1);
  }
  ReportProgress("\n", "", -1);

  auto fail = [&](const std::string& text)
  {
    PrintError(text);
    result->errorMessage = text;
    result->ok = false;
    return false;
  };
  auto settleLabelOfInterest = [&]()
  {
    if (counts.count(labelOfInterest) != 0)
    {
      return;
    }
    ReportProgress("Label of interest (" + std::to_string(labelOfInterest) + ") was not found.\n", "", -1);
    labelOfInterest = counts.begin()->first;
    ReportProgress("\tUsing " + std::to_string(labelOfInterest) +
                     " instead.\n\tPlease provide a different one if you don't want this one to be used\n",
                   "", -1);
  };

  if (checkClass == LabelOfInterestCheck)
  {
    if (counts.empty())
    {
      return fail("No labels were found in the image");
    }
    settleLabelOfInterest();
    return true;
  }
  if (checkClass == TwoClassCheck)
  {
    if (counts.size() != 2)
    {
      return fail("There should only be two (non-zero) labels for 2-class modes");
    }
    settleLabelOfInterest();
  }
  else if (counts.size() < 2)
  {
    return fail("There should be at least two (non-zero) labels for multiclass modes. "
                "Please remember to draw a label for the background tissue too.");
  }

  if (!specialModalityImages.empty())
  {
    for (int* special : { &htLabel, &tcLabel, &etLabel, &edLabel })
    {
      if (counts.count(*special) == 0)
      {
        *special = 0;
      }
    }
    if (htLabel == 0 && tcLabel == 0 && etLabel == 0 && edLabel == 0)
    {
      ReportProgress("Note: No labels were found for TC/ET/ED/HT even though images were supplied through the "
                     "special modalities input.\n",
                     "", -1);
      ReportProgress("      Will proceed with performing AGD on all labels (if applicable)\n", "", -1);
      appendSpecialModalityImages();
      specialModalityImages.clear();
    }
  }
  return true;
}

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
  FeatureTable<D>& table = featureTable();
  const auto& rows = table.Voxels();
  std::vector<std::vector<float>> coordinates(D, std::vector<float>(rows.size(), 0.0f));
  for (std::size_t r = 0; r < rows.size(); ++r)
  {
    if (table.Predicted(r))
    {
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
std::vector<typename Coordinator<PixelType, D>::LabelsPointer>
Coordinator<PixelType, D>::runAgdJobs(const std::vector<AgdJob>& givenJobs)
{
  // Each job fills its own place, so the maps come in job order whatever
  // order the threads end in; a job without a map (label 0) leaves a gap.
  std::vector<AgdJob> jobs = givenJobs;
  std::vector<LabelsPointer> slots(jobs.size());
  std::vector<LabelsPointer> trainingSlots(jobs.size());
  std::vector<MapFeature> featureSlots(jobs.size());
  std::vector<bool> converted(jobs.size(), false);
  if (heldOutTraining && halves.IsNull())
  {
    halves = strokeHalves();
  }
  // Jobs given no working image share one per image, made by the first of
  // them to run and let go with the last: the jobs come image by image and
  // start in order, so only the images of the running jobs have one.
  struct SharedWorking
  {
    std::once_flag made;
    LabelsPointer image;
    std::size_t jobsLeft = 0;
  };
  std::map<const ImageType*, std::shared_ptr<SharedWorking>> sharedWorking;
  for (const auto& job : jobs)
  {
    if (job.working.IsNull() && job.image.IsNotNull())
    {
      auto& shared = sharedWorking[job.image.GetPointer()];
      if (!shared)
      {
        shared = std::make_shared<SharedWorking>();
      }
      ++shared->jobsLeft;
    }
  }
  const bool writeLater = mapFeatureRows != nullptr;
  // The bar moves as the maps are done (the last report, 100, is the caller's).
  std::mutex reportMutex;
  std::size_t done = 0;
  std::size_t cap = unlimitedThreads ? jobs.size() : static_cast<std::size_t>(std::max(1, numberOfThreads));
  if (writeLater)
  {
    // A job that writes its map holds it until the file is written.
    cap = std::min<std::size_t>(cap, saveAll ? maxConcurrentWrittenMapFeatures : maxConcurrentMapFeatures);
  }
  // Threads of their own, not ITK's pool: a job runs ITK's filters, which
  // use the pool themselves.
  orvel::RunJobs(
    jobs.size(),
    [&](std::size_t i)
    {
      AgdJob& job = jobs[i];
      std::shared_ptr<SharedWorking> shared;
      if (job.working.IsNull() && job.image.IsNotNull())
      {
        shared = sharedWorking.at(job.image.GetPointer());
        if (job.label != 0)
        {
          std::call_once(shared->made, [&]() { shared->image = agdWorkingImage(job.image); });
          job.working = shared->image;
        }
      }
      // Written as soon as it is made: no map waits for the classifier.
      slots[i] =
        agdMap(job.name, job.image, job.working, job.label, job.save, heldOutTraining ? &trainingSlots[i] : nullptr);
      if (writeLater && slots[i].IsNotNull())
      {
        featureSlots[i] = mapFeature(slots[i], *mapFeatureRows);
        converted[i] = true;
        slots[i] = nullptr;
      }
      std::lock_guard<std::mutex> lock(reportMutex);
      job.image = nullptr;
      job.working = nullptr;
      if (shared && --shared->jobsLeft == 0)
      {
        shared->image = nullptr;
      }
      ++done;
      if (done < jobs.size())
      {
        ReportProgress("", "AGD Operations", static_cast<int>(100 * done / jobs.size()));
      }
    },
    cap);
  jobs.clear();
  std::vector<LabelsPointer> results;
  for (std::size_t i = 0; i < slots.size(); ++i)
  {
    if (converted[i])
    {
      mapFeatures.push_back(std::move(featureSlots[i]));
    }
    else if (slots[i].IsNotNull())
    {
      results.push_back(std::move(slots[i]));
      if (heldOutTraining)
      {
        heldOutMaps.push_back(std::move(trainingSlots[i]));
      }
    }
  }
  return results;
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::agdThreadJob(std::vector<LabelsPointer>& results, std::string modalityName,
                                             ImagePointer image, int label, bool saveMap)
{
  const LabelsPointer map = agdMap(modalityName, image, LabelsPointer(), label, saveMap);
  if (map.IsNotNull())
  {
    std::lock_guard<std::mutex> lock(agdMutex);
    results.push_back(map);
  }
}

template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::LabelsPointer Coordinator<PixelType, D>::agdWorkingImage(const ImagePointer& image)
{
  auto rescale = itk::RescaleIntensityImageFilter<ImageType, ImageType>::New();
  rescale->SetInput(image);
  rescale->SetOutputMinimum(0.0);
  rescale->SetOutputMaximum(255.0);
  rescale->Update();
  ImagePointer rescaled = rescale->GetOutput();
  rescaled->DisconnectPipeline();
  return CastAndRescale<D>(rescaled);
}

template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::LabelsPointer
Coordinator<PixelType, D>::agdMap(const std::string& modalityName, const ImagePointer& image, LabelsPointer working,
                                  int label, bool saveMap, LabelsPointer* trainingMap)
{
  if (label == 0)
  {
    return LabelsPointer();
  }
  if (working.IsNull())
  {
    working = agdWorkingImage(image);
  }
  LabelsPointer distance = AdaptiveGeodesicDistance<D>(working, working, labels, label, false, true);
  if (trainingMap != nullptr)
  {
    *trainingMap = heldOutDistances(working, distance, label);
  }
  working = nullptr;
  if (trainingMap != nullptr)
  {
    // On the full map's scale, taken before that map is rescaled in place.
    const auto range = RangeOf<LabelsImageType>(distance);
    *trainingMap = Windowed<LabelsImageType>(*trainingMap, range.first, range.second);
  }

  // Rescaled in the distance map's own memory: one map per job at a time.
  auto rescaleMap = itk::RescaleIntensityImageFilter<LabelsImageType, LabelsImageType>::New();
  rescaleMap->SetInput(distance);
  rescaleMap->SetOutputMinimum(0);
  rescaleMap->SetOutputMaximum(255);
  rescaleMap->InPlaceOn();
  rescaleMap->Update();
  LabelsPointer map = rescaleMap->GetOutput();
  map->DisconnectPipeline();
  distance = nullptr;
  if (saveMap)
  {
    // A few writes at a time leave the other jobs' sweeps most of the cores.
    std::unique_lock<std::mutex> lock(agdMutex);
    agdWriteSlotFreed.wait(lock, [this] { return agdWritesRunning < maxConcurrentMapWrites; });
    ++agdWritesRunning;
    lock.unlock();
    try
    {
      saveImage<LabelsImageType>(map, "agd_" + modalityName + "_class" + std::to_string(label));
    }
    catch (...)
    {
      lock.lock();
      --agdWritesRunning;
      agdWriteSlotFreed.notify_one();
      throw;
    }
    lock.lock();
    --agdWritesRunning;
    agdWriteSlotFreed.notify_one();
  }
  return map;
}

template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::LabelsPointer
Coordinator<PixelType, D>::heldOutDistances(const LabelsPointer& working, const LabelsPointer& distance,
                                            int label) const
{
  const std::size_t voxels = labels->GetLargestPossibleRegion().GetNumberOfPixels();
  const int* drawn = labels->GetBufferPointer();
  const int* half = halves->GetBufferPointer();
  LabelsPointer training = ZeroLike<LabelsImageType>(labels.GetPointer());
  std::copy_n(distance->GetBufferPointer(), voxels, training->GetBufferPointer());
  // Each half of the label's strokes as seeds of its own.
  LabelsPointer seeds[2] = { ZeroLike<LabelsImageType>(labels.GetPointer()),
                             ZeroLike<LabelsImageType>(labels.GetPointer()) };
  bool seeded[2] = { false, false };
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (drawn[k] == label && half[k] != 0)
    {
      seeds[half[k] - 1]->GetBufferPointer()[k] = label;
      seeded[half[k] - 1] = true;
    }
  }
  if (!seeded[0] || !seeded[1])
  {
    return training;
  }
  LabelsPointer from[2];
  for (int h = 0; h < 2; ++h)
  {
    from[h] = AdaptiveGeodesicDistance<D>(working, working, seeds[h], label, false, true);
    seeds[h] = nullptr;
  }
  int* out = training->GetBufferPointer();
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (half[k] != 0)
    {
      // A drawn voxel of the first half reads the distance from the label's
      // second half, and the other way round.
      out[k] = from[2 - half[k]]->GetBufferPointer()[k];
    }
  }
  return training;
}

template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::LabelsPointer Coordinator<PixelType, D>::strokeHalves() const
{
  using IndexType = typename LabelsImageType::IndexType;
  std::map<int, std::vector<std::pair<std::size_t, IndexType>>> voxelsOf;
  std::size_t k = 0;
  itk::ImageRegionConstIteratorWithIndex<LabelsImageType> it(labels, labels->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it, ++k)
  {
    if (it.Get() != 0)
    {
      voxelsOf[it.Get()].emplace_back(k, it.GetIndex());
    }
  }
  // Cubes of the image's scale: a drawn voxel's nearest held-out strokes are
  // then about as far as the strokes are from the voxels they label.
  const auto size = labels->GetLargestPossibleRegion().GetSize();
  const long firstEdge =
    std::max<long>(1, static_cast<long>(*std::max_element(size.begin(), size.end())) / heldOutCubesPerSide);
  LabelsPointer result = ZeroLike<LabelsImageType>(labels.GetPointer());
  int* out = result->GetBufferPointer();
  for (const auto& entry : voxelsOf)
  {
    const auto& voxels = entry.second;
    // The cubes start at the corner of the label's strokes.
    IndexType corner = voxels.front().second;
    for (const auto& voxel : voxels)
    {
      for (unsigned int d = 0; d < D; ++d)
      {
        corner[d] = std::min(corner[d], voxel.second[d]);
      }
    }
    const auto halfOf = [&](const IndexType& index, long edge)
    {
      long cube = 0;
      for (unsigned int d = 0; d < D; ++d)
      {
        cube += (index[d] - corner[d]) / edge;
      }
      return 1 + static_cast<int>(cube % 2);
    };
    for (long edge = firstEdge; edge >= 1; edge /= 2)
    {
      std::size_t inFirstHalf = 0;
      for (const auto& voxel : voxels)
      {
        inFirstHalf += halfOf(voxel.second, edge) == 1;
      }
      if (inFirstHalf > 0 && inFirstHalf < voxels.size())
      {
        for (const auto& voxel : voxels)
        {
          out[voxel.first] = halfOf(voxel.second, edge);
        }
        break;
      }
    }
  }
  return result;
}

template <typename PixelType, unsigned int D>
std::vector<typename Coordinator<PixelType, D>::LabelsPointer>
Coordinator<PixelType, D>::agdAllLabels(std::vector<ImagePointer> images, std::vector<int> labelList, bool save)
{
  ReportProgress("AGD...", "AGD Operations", -1);
  // The intensities the distance runs on depend on the image only: made once
  // per image and shared by its labels' jobs (runAgdJobs).
  std::vector<AgdJob> jobs;
  for (std::size_t i = 0; i < images.size(); ++i)
  {
    for (int label : labelList)
    {
      jobs.push_back({ std::to_string(i + 1), images[i], LabelsPointer(), label, save });
    }
  }
  auto maps = runAgdJobs(jobs);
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
  return maps.empty() ? LabelsPointer() : maps[0];
}

template <typename PixelType, unsigned int D>
std::vector<typename Coordinator<PixelType, D>::LabelsPointer>
Coordinator<PixelType, D>::agdSpecialModalities(const std::map<int, ImagePointer>& images, std::vector<int> labelList)
{
  ReportProgress("AGD (MRI)...", "AGD Operations", -1);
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
  for (int label : labelList)
  {
    if (label != tcLabel && label != etLabel && label != edLabel && label != htLabel)
    {
      for (auto& group : groups)
        group.second.push_back(label);
      any = true;
    }
  }
  if (!any)
  {
    ReportProgress("Can't perform AGD because there are no labels for TC, ET, ED or HT. Will continue without.\n", "",
                   -1);
    return {};
  }
  static const std::map<int, std::string> names{ { 0, "flair" }, { 1, "t1" }, { 2, "t1ce" }, { 3, "t2" } };
  std::vector<AgdJob> jobs;
  for (const auto& entry : images)
  {
    const auto group = groups.find(entry.first);
    if (group == groups.end())
    {
      continue;
    }
    for (int label : group->second)
    {
      jobs.push_back({ names.at(entry.first), entry.second, LabelsPointer(), label, false });
    }
  }
  auto maps = runAgdJobs(jobs);
  ReportProgress("AGD (MRI)...", "AGD Operations", 100);
  return maps;
}

template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::LabelsPointer Coordinator<PixelType, D>::changeLabels(LabelsPointer image)
{
  if (changedLabels.empty())
  {
    return image;
  }
  ReportProgress("Renaming labels...", "Changing labels", -1);
  const bool zeroIsKey = changedLabels.count(0) != 0;
  long changed = 0;
  itk::ImageRegionIterator<LabelsImageType> it(image, image->GetRequestedRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    if (it.Get() == 0 && !zeroIsKey)
    {
      continue;
    }
    const auto entry = changedLabels.find(it.Get());
    if (entry != changedLabels.end())
    {
      it.Set(entry->second);
      ++changed;
    }
  }
  saveImage<LabelsImageType>(image, "labels_res_renamed");
  ReportProgress("Renaming labels...", "Changing labels", 100);
  ReportProgress("\t(Changed " + std::to_string(changed) + " labels)\n", "", -1);
  return image;
}

template <typename PixelType, unsigned int D>
template <class TImage>
typename Coordinator<PixelType, D>::LabelsPointer
Coordinator<PixelType, D>::labelsThreshold(const typename TImage::Pointer& image, int label, double thresholdValue)
{
  ReportProgress("Thresholding...", "Thresholding", -1);
  auto output = ZeroLike<LabelsImageType>(image.GetPointer());
  itk::ImageRegionConstIterator<TImage> in(image, image->GetRequestedRegion());
  itk::ImageRegionIterator<LabelsImageType> out(output, output->GetRequestedRegion());
  for (in.GoToBegin(), out.GoToBegin(); !in.IsAtEnd() && !out.IsAtEnd(); ++in, ++out)
  {
    out.Set(static_cast<double>(in.Get()) <= thresholdValue ? label : 0);
  }
  ReportProgress("Thresholding...", "Thresholding", 100);
  std::ostringstream name;
  name << "labelsthres_class" << label << "_t" << std::fixed << std::setprecision(6) << threshold;
  saveImage<LabelsImageType>(output, name.str());
  return output;
}

template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::ImagePointer
Coordinator<PixelType, D>::segmentLabelOfInterest(const ImagePointer& image, const LabelsPointer& labelsImage,
                                                  int label)
{
  auto output = ZeroLike<ImageType>(image.GetPointer());
  itk::ImageRegionConstIterator<ImageType> in(image, image->GetRequestedRegion());
  itk::ImageRegionConstIterator<LabelsImageType> lab(labelsImage, labelsImage->GetRequestedRegion());
  itk::ImageRegionIterator<ImageType> out(output, output->GetRequestedRegion());
  for (in.GoToBegin(), lab.GoToBegin(), out.GoToBegin(); !in.IsAtEnd() && !lab.IsAtEnd(); ++in, ++lab, ++out)
  {
    if (lab.Get() == label)
    {
      out.Set(in.Get());
    }
  }
  saveImage<ImageType>(output, "segm");
  return output;
}

template <typename PixelType, unsigned int D>
void Coordinator<PixelType, D>::checkAccuracyInRelationToGroundTruth(const LabelsPointer& output,
                                                                     std::shared_ptr<Result>& result)
{
  if (groundTruth.IsNull() || output.IsNull() || !SameSize(output.GetPointer(), groundTruth.GetPointer()))
  {
    result->ok = false;
    result->errorMessage = "The ground truth image must be given and have the size of the labels image.";
    PrintError(result->errorMessage);
    return;
  }
  std::set<int> skip{ 0 };
  for (int label : accuracySkipLabels)
  {
    if (label != 0)
    {
      ReportProgress("Will skip label " + std::to_string(label) + " at accuracy check.\n", "", -1);
      skip.insert(label);
    }
  }
  const int smallestSkipped = *skip.begin();
  auto difference = ZeroLike<LabelsImageType>(output.GetPointer());
  ReportProgress("Checking accuracy...", "Checking accuracy", -1);

  std::map<int, int> outputSize;
  std::map<int, int> truthSize;
  std::map<int, int> agreed;
  std::map<int, int> falsePositives;
  itk::ImageRegionConstIterator<LabelsImageType> out(output, output->GetRequestedRegion());
  itk::ImageRegionConstIterator<LabelsImageType> truth(groundTruth, groundTruth->GetRequestedRegion());
  itk::ImageRegionIterator<LabelsImageType> diff(difference, difference->GetRequestedRegion());
  for (out.GoToBegin(), truth.GoToBegin(), diff.GoToBegin(); !out.IsAtEnd(); ++out, ++truth, ++diff)
  {
    const int p = out.Get();
    const int t = truth.Get();
    const bool pSkipped = skip.count(p) != 0;
    const bool tSkipped = skip.count(t) != 0;
    if (!pSkipped)
    {
      ++outputSize[p];
    }
    if (!tSkipped)
    {
      ++truthSize[t];
      if (!pSkipped && p == t)
      {
        ++agreed[p];
      }
    }
    if (tSkipped && !pSkipped)
    {
      ++falsePositives[p];
    }
    if (saveAll)
    {
      const bool same = (pSkipped && tSkipped) || (!pSkipped && !tSkipped && p == t);
      diff.Set(same ? smallestSkipped : t + 5);
    }
  }
  ReportProgress("Checking accuracy...", "Checking accuracy", 100);
  saveImage<LabelsImageType>(difference, "labels_diff_to_gt");

  for (const auto& entry : std::map<int, int>(outputSize))
  {
    truthSize[entry.first];
    agreed[entry.first];
    falsePositives[entry.first];
  }
  for (const auto& entry : std::map<int, int>(truthSize))
  {
    outputSize[entry.first];
    agreed[entry.first];
    falsePositives[entry.first];
  }
  std::map<int, double> dice;
  std::map<int, double> sensitivity;
  for (const auto& entry : outputSize)
  {
    const int l = entry.first;
    if (outputSize[l] + truthSize[l] == 0)
    {
      std::cerr << "Error: checkAccuracyInRelationToGroundTruth: DSC DIV0\n";
      dice[l] = 0;
    }
    else
    {
      dice[l] = agreed[l] * 2.0 * 100.0 / (outputSize[l] + truthSize[l]);
    }
    if (truthSize[l] == 0)
    {
      std::cerr << "Error: checkAccuracyInRelationToGroundTruth: Sens DIV0\n";
      sensitivity[l] = 0;
    }
    else
    {
      sensitivity[l] = agreed[l] * 100.0 / truthSize[l];
    }
  }
  ReportProgress("\n", "", -1);

  const std::string report = outputPath + "/accuracy_report.txt";
  const std::string compact = outputPath + "/accuracy_report_compact.txt";
  auto files = [&](const std::string& full, const std::string& brief)
  {
    if (saveAll)
    {
      AppendToFile(report, full);
      AppendToFile(compact, brief);
    }
  };
  for (const auto& entry : outputSize)
  {
    const int l = entry.first;
    const std::string L = std::to_string(l);
    ReportProgress("|P1| [LABEL " + L + "] (Output labels size):    " + std::to_string(outputSize[l]) + "\n" +
                     "|T1| [LABEL " + L + "] (Ground truth size):     " + std::to_string(truthSize[l]) + "\n" +
                     "|P1| /\\ |T1| [LABEL " + L + "] (Agreed upon):   " + std::to_string(agreed[l]) + "\n\n",
                   "", -1);
    files("|P1| [LABEL " + L + "] (Output labels size):    " + std::to_string(outputSize[l]) + "\n" + "|T1| [LABEL " +
            L + "] (Ground truth size):     " + std::to_string(truthSize[l]) + "\n" + "|P1| /\\ |T1| [LABEL " + L +
            "] (Agreed upon):    " + std::to_string(agreed[l]) + "\n" + "Number of false positives [LABEL " + L +
            "]:    " + std::to_string(falsePositives[l]) + "\n\n",
          L + " " + std::to_string(outputSize[l]) + "\n" + L + " " + std::to_string(truthSize[l]) + "\n" + L + " " +
            std::to_string(agreed[l]) + "\n" + L + " " + std::to_string(falsePositives[l]) + "\n");
  }
  int sumOutput = 0, sumTruth = 0, sumAgreed = 0, sumFalse = 0;
  for (const auto& entry : outputSize)
  {
    sumOutput += outputSize[entry.first];
    sumTruth += truthSize[entry.first];
    sumAgreed += agreed[entry.first];
    sumFalse += falsePositives[entry.first];
  }
  ReportProgress("|P1| [ALL] (Output labels size):        " + std::to_string(sumOutput) + "\n" +
                   "|T1| [ALL] (Ground truth size):         " + std::to_string(sumTruth) + "\n" +
                   "|P1| /\\ |T1| [ALL] (Agreed upon):       " + std::to_string(sumAgreed) + "\n" +
                   "Number of false positives [ALL]:        " + std::to_string(sumFalse) + "\n\n",
                 "", -1);
  files("|P1| [ALL] (Output labels size):    " + std::to_string(sumOutput) + "\n" +
          "|T1| [ALL] (Ground truth size):     " + std::to_string(sumTruth) + "\n" +
          "|P1| /\\ |T1| [ALL] (Agreed upon):   " + std::to_string(sumAgreed) + "\n" +
          "Number of false positives [ALL]:    " + std::to_string(sumFalse) + "\n\n",
        "0 " + std::to_string(sumOutput) + "\n0 " + std::to_string(sumTruth) + "\n0 " + std::to_string(sumAgreed) +
          "\n0 " + std::to_string(sumFalse) + "\n");

  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& entry : dice)
  {
    const std::string line = "DSC [" + std::to_string(entry.first) + "]   (%): " + Number(entry.second) + "\n";
    ReportProgress(line, "", -1);
    files(line, std::to_string(entry.first) + " " + Number(entry.second) + "\n");
  }
  const double diceAll = sumOutput + sumTruth == 0 ? nan : sumAgreed * 2.0 * 100.0 / (sumOutput + sumTruth);
  ReportProgress("DSC [ALL] (%): " + Number(diceAll) + "\n", "", -1);
  files("DSC [ALL] (%): " + Number(diceAll) + "\n", "0 " + Number(diceAll) + "\n");
  if (verbose)
  {
    std::cout << "\n";
  }
  for (const auto& entry : sensitivity)
  {
    const std::string line = "Sens [" + std::to_string(entry.first) + "]   (%): " + Number(entry.second) + "\n";
    ReportProgress(line, "", -1);
    files(line, std::to_string(entry.first) + " " + Number(entry.second) + "\n");
  }
  const double sensitivityAll = sumTruth == 0 ? nan : sumAgreed * 100.0 / sumTruth;
  ReportProgress("Sens [ALL] (%): " + Number(sensitivityAll) + "\n", "", -1);
  files("Sens [ALL] (%): " + Number(sensitivityAll) + "\n", "0 " + Number(sensitivityAll) + "\n");

  result->diceByLabel = dice;
  result->sensitivityByLabel = sensitivity;
  result->falsePositivesByLabel = falsePositives;
  result->diceAll = diceAll;
  result->sensitivityAll = sensitivityAll;
  result->falsePositivesAll = sumFalse;
  ReportProgress("", "Checking accuracy", 100);
}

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
  auto data = ParserGTS::Parse<D>(table, labelsImage, false);
  std::cout << "finished\n";
  EndStep("Feature matrices");
  StartStep();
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
  result->pseudoProbability1 = svmResult->pseudoProbability1;
  result->pseudoProbability2 = svmResult->pseudoProbability2;
  result->pseudoLabel1 = svmResult->pseudoLabel1;
  result->pseudoLabel2 = svmResult->pseudoLabel2;
  result->labelsImage = svmResult->labelsImage;
  EndStep("Writing the SVM configuration and results");
}

template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::LabelsPointer Coordinator<PixelType, D>::rfOperations(bool autoTrain)
{
  ReportProgress("Converting input images to matrices...", "Converting", -1);
  const FeatureTable<D>& table = featureTable();
  auto data = ParserGTS::Parse<D>(table, labels);
  if (!heldOutColumns.empty())
  {
    // The same rows (the first feature, which chooses them, is not replaced)
    // with the distance features of the held-out maps.
    FeatureTable<D> training = table;
    for (std::size_t i = 0; i < heldOutColumns.size(); ++i)
    {
      training = training.WithValues(heldOutFirstFeature + i, std::move(heldOutColumns[i]));
    }
    heldOutColumns.clear();
    const auto trainingRows = ParserGTS::Parse<D>(training, labels, false);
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
  manager.SetProgress(reportShares("Predicting"));
  auto predicted = manager.Test(data->testingMat, data->testingMatCopy, true);
  manager.SetProgress(nullptr);
  ReportProgress("", "Predicting", 100);
  ReportProgress("Converting output matrix to image...", "Converting", -1);
  auto output = ZeroLike<LabelsImageType>(labels.GetPointer());
  ParserGTS::MatToImage<LabelsImageType>(output, *predicted);
  saveImage<LabelsImageType>(output, "res_rf");
  ReportProgress("Converting output matrix to image...", "Converting", 100);
  return output;
}

#define GTS_INSTANTIATE_COORDINATOR(D)                                                                                 \
  template class SvmManagerGTS<float, D>;                                                                              \
  template class Coordinator<float, D>;                                                                                \
  template void Coordinator<float, D>::saveImage<itk::Image<float, D>>(const itk::Image<float, D>::Pointer&,           \
                                                                       const std::string&);                            \
  template void Coordinator<float, D>::saveImage<itk::Image<int, D>>(const itk::Image<int, D>::Pointer&,               \
                                                                     const std::string&);                              \
  template itk::Image<int, D>::Pointer Coordinator<float, D>::labelsThreshold<itk::Image<float, D>>(                   \
    const itk::Image<float, D>::Pointer&, int, double);                                                                \
  template itk::Image<int, D>::Pointer Coordinator<float, D>::labelsThreshold<itk::Image<int, D>>(                     \
    const itk::Image<int, D>::Pointer&, int, double);

GTS_INSTANTIATE_COORDINATOR(2)
GTS_INSTANTIATE_COORDINATOR(3)
} // namespace GeodesicTrainingSegmentation
