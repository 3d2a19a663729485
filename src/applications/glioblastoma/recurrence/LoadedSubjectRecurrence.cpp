/*
 * Turns an opened subject's images and drawing into a recurrence map, with a stored model or one
 * trained on drawn regions. Both runs take the same path: completeness check, gathering by
 * modality, preprocessing when the T1-Gd image's marker asks for it, grid check against the
 * drawing, then masks and the estimator call. GatheredImages carries the images along and
 * preprocessing replaces them in place, so the grid check and the masks have to follow it. Missing
 * items go to the reporter and give an empty path, while misfitting images and failed estimates
 * are thrown.
 */
#include "LoadedSubjectRecurrence.h"

#include "ExtractImagesAlongAxis.h"
#include "FileSystem.h"
#include "OutputWritingManager.h"
#include "PreprocessingPipelineClass.h"
#include "RecurrenceEstimator.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkMultiResolutionImageRegistrationMethod.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace LoadedSubjectRecurrence
{
namespace
{
// One row of the table in MissingItems: an image that is asked for only when its group is chosen,
// with the text shown when no loaded image has that modality.
struct MissingItem
{
  // A pointer to a member of Choices, read as required.*group, so one loop can test a different
  // flag for each row.
  bool Choices::*group;
  TEVRA::ImageModalityType modality;
  const char* text;
};

bool Has(const LoadedSubject& subject, TEVRA::ImageModalityType modality)
{
  return std::any_of(subject.images.begin(), subject.images.end(),
                     [modality](const LoadedImage& image) { return image.modality == modality; });
}

// Passes a null image through unchanged, so the gathering can take an image entry without data;
// the null then shows up in the later checks.
ImagePointer Rescaled(const ImagePointer& image)
{
  return image.IsNull() ? image : RecurrenceEstimator::RescaleImageIntensity(image);
}

// Time points with the series' spatial geometry and the identity direction.
std::vector<ImagePointer> TimePoints(const Image4DPointer& series)
{
  return ExtractImagesAlongAxis<NiftiDataManager::Image4DType, ImageType>(series, 3, true);
}

// Takes one single-image modality: the last in load order wins, name and all.
void TakeSingle(const LoadedImage& loaded, GatheredImages& gathered, bool rescale)
{
  ImagePointer image = rescale ? Rescaled(loaded.image) : loaded.image;
  // The slots in fileNames are fixed: 0 T1-Gd, 1 FLAIR, 2 T1, 3 T2, 4 perfusion, 5 DTI. WriteStage
  // hands the list on as it is, so a changed slot would put a file name on the wrong image.
  switch (loaded.modality)
  {
    case TEVRA::T1:
      gathered.t1 = image;
      gathered.fileNames[2] = loaded.fileName;
      break;
    case TEVRA::T1Gd:
      gathered.t1ce = image;
      gathered.fileNames[0] = loaded.fileName;
      gathered.t1cePath = loaded.fullPath;
      // The marker and the path come from the T1-Gd image alone. With two T1-Gd images loaded, the
      // later one decides whether the preprocessing runs.
      gathered.preprocessingMarker = loaded.preprocessingMarker;
      break;
    case TEVRA::T2:
      gathered.t2 = image;
      gathered.fileNames[3] = loaded.fileName;
      break;
    case TEVRA::FLAIR:
      gathered.flair = image;
      gathered.fileNames[1] = loaded.fileName;
      break;
    default:
      break;
  }
}

void TakePerfusion(const LoadedImage& loaded, GatheredImages& gathered)
{
  // An image marked as perfusion by hand without a series has no time points.
  if (loaded.series.IsNull())
  {
    throw std::invalid_argument("The image '" + loaded.fileName +
                                "' is marked as perfusion but was not loaded as a four-dimensional series.");
  }
  // Volumes are appended, so a second series adds its time points after those of the first, while
  // the file name kept is that of the last series. The volumes are not rescaled, unlike the
  // diffusion maps.
  for (const ImagePointer& volume : TimePoints(loaded.series))
  {
    gathered.perfusion.push_back(volume);
  }
  gathered.fileNames[4] = loaded.fileName;
}

bool IsSingle(int modality)
{
  return modality == TEVRA::T1 || modality == TEVRA::T1Gd || modality == TEVRA::T2 || modality == TEVRA::FLAIR;
}

bool IsDiffusionMap(int modality)
{
  return modality == TEVRA::DTI_AX || modality == TEVRA::DTI_FA || modality == TEVRA::DTI_RAD ||
         modality == TEVRA::DTI_TR;
}

// Compares the voxel count exactly, but spacing and origin within a tolerance on each axis. An
// origin of 10.0004 against 10.0 still matches, while 10.002 does not.
bool SameGrid(const ImagePointer& a, const ImagePointer& b)
{
  constexpr double tolerance = 1e-3; // millimetres; the drawing's origin is rounded in its conversion
  if (a->GetLargestPossibleRegion().GetSize() != b->GetLargestPossibleRegion().GetSize())
  {
    return false;
  }
  for (unsigned int axis = 0; axis < 3; ++axis)
  {
    if (std::abs(a->GetSpacing()[axis] - b->GetSpacing()[axis]) > tolerance ||
        std::abs(a->GetOrigin()[axis] - b->GetOrigin()[axis]) > tolerance)
    {
      return false;
    }
  }
  return true;
}

// Lets callers pass an empty function for no logging; calling an empty std::function would throw
// std::bad_function_call.
void Log(const LogLine& log, const std::string& line)
{
  if (log)
  {
    log(line);
  }
}

// One step of the preprocessing on every image of the chosen groups (FLAIR,
// T1-Gd, T1 and T2 with the conventional group); the other images stay
// empty.
GatheredImages ApplyToChosen(const GatheredImages& images, const Choices& choices,
                             const std::function<ImagePointer(const ImagePointer&)>& step)
{
  GatheredImages result;
  if (choices.conventional)
  {
    // The step is applied without a null test, so the caller has to make sure that the four
    // conventional images are there when their group is chosen. RunPreprocessingSequence does this
    // before its first stage.
    result.flair = step(images.flair);
    result.t1ce = step(images.t1ce);
    result.t1 = step(images.t1);
    result.t2 = step(images.t2);
  }
  if (choices.perfusion)
  {
    for (const ImagePointer& image : images.perfusion)
    {
      result.perfusion.push_back(step(image));
    }
  }
  if (choices.dti)
  {
    for (const ImagePointer& image : images.dti)
    {
      result.dti.push_back(step(image));
    }
  }
  return result;
}

void WriteStage(const OutputWritingManager& writer, const GatheredImages& images,
                const std::vector<std::string>& fileNames, int stage, const Choices& choices)
{
  writer.WritePreprocessedImages<ImageType>(images.t1ce, images.flair, images.t1, images.t2, images.perfusion,
                                            images.dti, fileNames, stage, choices.conventional, choices.perfusion,
                                            choices.dti);
}
} // namespace

// Builds the list in three parts: the output folder, the images of the required groups and the
// drawing labels. Each image or label starts with a line break, and a blank line closes the first
// two parts if they hold anything. An empty folder and a missing T1 give "Output
// directory.\nConventional Images: T1.\n\n" before the labels.
std::string MissingItems(const LoadedSubject& subject, const std::string& outputFolder, bool conventional,
                         bool perfusion, bool dti)
{
  Choices required;
  required.conventional = conventional;
  required.perfusion = perfusion;
  required.dti = dti;
  static const MissingItem items[] = {
    { &Choices::conventional, TEVRA::T1Gd, "Conventional Images: T1-Gd." },
    { &Choices::conventional, TEVRA::FLAIR, "Conventional Images: T2-FLAIR." },
    { &Choices::conventional, TEVRA::T2, "Conventional Images: T2." },
    { &Choices::conventional, TEVRA::T1, "Conventional Images: T1." },
    { &Choices::perfusion, TEVRA::PERFUSION, "Perfusion Image." },
    { &Choices::dti, TEVRA::DTI_AX, "DTI Images: Axial diffusivity." },
    { &Choices::dti, TEVRA::DTI_RAD, "DTI Images: Radial diffusivity." },
    { &Choices::dti, TEVRA::DTI_FA, "DTI Images: Fractional anisotropy." },
    { &Choices::dti, TEVRA::DTI_TR, "DTI Images: Apparent diffusion coefficient." },
  };
  std::string list = outputFolder.empty() ? "Output directory." : "";
  for (const MissingItem& item : items)
  {
    // An image is missing only when its group is required, so without the perfusion choice an
    // absent series is not listed. The distance choice has no row here; its T1-Gd image is asked
    // for by MissingStageInputs.
    if (required.*item.group && !Has(subject, item.modality))
    {
      list += "\n" + std::string(item.text);
    }
  }
  if (!list.empty())
  {
    list += "\n\n";
  }

  static const std::pair<short, const char*> labels[] = {
    { 4, "Segmentation Labels: Enhancing tumor (Label-4)." },
    { 1, "Segmentation Labels: Non-enhancing tumor (Label-1)." },
    { 2, "Segmentation Labels: Edema (Label-2)." },
  };
  // Indexed directly by label value 0 to 4. If no image is loaded or there is no drawing, the
  // counts stay 0 and all three labels are listed as missing.
  int counts[5] = { 0, 0, 0, 0, 0 };
  if (!subject.images.empty() && subject.drawing.IsNotNull())
  {
    itk::ImageRegionConstIterator<ImageType> it(subject.drawing, subject.drawing->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it)
    {
      // Counted as the 16-bit labels they are drawn as.
      const short label = static_cast<short>(it.Get());
      // Keeps the index inside counts; labels outside 0 to 4 are ignored.
      if (label >= 0 && label <= 4)
      {
        ++counts[label];
      }
    }
  }
  for (const auto& label : labels)
  {
    if (counts[label.first] == 0)
    {
      list += "\n" + std::string(label.second);
    }
  }
  return list;
}

std::string MissingDataText(const std::string& items)
{
  return "Please provide the following items:\n" + items;
}

std::string MissingStageInputs(const LoadedSubject& subject, const Choices& choices)
{
  std::string list;
  // FLAIR is asked for whatever groups are chosen, because the edema region is grown on it even in
  // a run that uses only perfusion or DTI features.
  if (!Has(subject, TEVRA::FLAIR))
  {
    list += "\nConventional Images: T2-FLAIR.";
  }
  if (choices.distance && !Has(subject, TEVRA::T1Gd))
  {
    list += "\nConventional Images: T1-Gd.";
  }
  return list.empty() ? list : list + "\n\n";
}

GatheredImages GatherForExistingModel(const std::vector<LoadedImage>& images, const LogLine& log)
{
  GatheredImages gathered;
  // The outer loop runs over the modalities, so the maps come out in this order whatever the load
  // order. Maps loaded as AX, FA are stored as FA, AX. Two maps of one kind are both kept, in load
  // order.
  for (int modality : { TEVRA::DTI_FA, TEVRA::DTI_RAD, TEVRA::DTI_TR, TEVRA::DTI_AX })
  {
    for (const LoadedImage& loaded : images)
    {
      if (loaded.modality == modality)
      {
        gathered.dti.push_back(Rescaled(loaded.image));
        // Overwritten by each map found, so the name kept belongs to the last one in the modality
        // order above, not in the load order.
        gathered.fileNames[5] = loaded.fileName;
      }
    }
  }
  for (const LoadedImage& loaded : images)
  {
    if (IsSingle(loaded.modality))
    {
      TakeSingle(loaded, gathered, true);
    }
    else if (loaded.modality == TEVRA::PERFUSION)
    {
      TakePerfusion(loaded, gathered);
    }
    else
    {
      Log(log, "Unknown Image type");
    }
  }
  return gathered;
}

GatheredImages GatherForDrawnRegions(const std::vector<LoadedImage>& images, const LogLine& log)
{
  GatheredImages gathered;
  for (const LoadedImage& loaded : images)
  {
    if (IsSingle(loaded.modality))
    {
      // The edema region grows in a window of the loaded FLAIR intensities.
      TakeSingle(loaded, gathered, loaded.modality != TEVRA::FLAIR);
    }
    else if (IsDiffusionMap(loaded.modality))
    {
      // Maps keep their load order here, unlike in GatherForExistingModel. That order also decides
      // which map is registered first during preprocessing and therefore sets the transform for
      // the others.
      gathered.dti.push_back(Rescaled(loaded.image));
      gathered.fileNames[5] = loaded.fileName;
    }
    else if (loaded.modality == TEVRA::PERFUSION)
    {
      TakePerfusion(loaded, gathered);
    }
    else
    {
      Log(log, "Unknown Image type");
    }
  }
  return gathered;
}

// Checks just the images that the estimate reads, so an unused image on another grid does not stop
// a run. It has to see the images after preprocessing, since registration resamples them to the
// T1-Gd grid.
void RequireDrawingGrid(const ImagePointer& drawing, const GatheredImages& images, const Choices& choices)
{
  if (drawing.IsNull())
  {
    throw std::invalid_argument("There is no drawing to take the regions from.");
  }
  const auto require = [&drawing](const ImagePointer& image, const std::string& name)
  {
    // A null image passes, because presence is the concern of the completeness check; this one is
    // about geometry only.
    if (image.IsNotNull() && !SameGrid(image, drawing))
    {
      std::ostringstream text;
      text << "The " << name << " image lies on another grid than the drawing (size "
           << image->GetLargestPossibleRegion().GetSize() << ", spacing " << image->GetSpacing() << ", origin "
           << image->GetOrigin() << " against size " << drawing->GetLargestPossibleRegion().GetSize() << ", spacing "
           << drawing->GetSpacing() << ", origin " << drawing->GetOrigin()
           << "); the drawn regions do not fit it. Register the images to the first loaded image first.";
      throw std::invalid_argument(text.str());
    }
  };
  require(images.flair, "FLAIR");
  // The T1-Gd image counts with the distance choice too, since the drawn-region run lays its
  // tumour mask on that image's grid.
  if (choices.conventional || choices.distance)
  {
    require(images.t1ce, "T1-Gd");
  }
  if (choices.conventional)
  {
    require(images.t1, "T1");
    require(images.t2, "T2");
  }
  if (choices.perfusion)
  {
    for (const ImagePointer& volume : images.perfusion)
    {
      require(volume, "perfusion");
    }
  }
  if (choices.dti)
  {
    for (const ImagePointer& map : images.dti)
    {
      require(map, "DTI");
    }
  }
}

ImagePointer CreateMaskFromDrawingLabels(const ImagePointer& drawing, const std::vector<double>& labels)
{
  if (drawing.IsNull())
  {
    throw std::invalid_argument("There is no drawing to make a mask from.");
  }
  auto mask = ImageType::New();
  mask->CopyInformation(drawing);
  mask->SetRegions(drawing->GetLargestPossibleRegion());
  // The argument true fills the buffer with zeros. The loop writes only the matching voxels, so
  // without it the rest would hold undefined values.
  mask->Allocate(true);
  itk::ImageRegionConstIterator<ImageType> in(drawing, drawing->GetLargestPossibleRegion());
  itk::ImageRegionIterator<ImageType> out(mask, mask->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out)
  {
    // Labels are compared exactly, after widening to double. For labels { 4, 1 } a voxel of 4 or 1
    // becomes 1, and one of 2 stays 0.
    const double value = in.Get();
    if (std::find(labels.begin(), labels.end(), value) != labels.end())
    {
      out.Set(1.0f);
    }
  }
  return mask;
}

// Runs three stages over the chosen groups and writes each one under its number: 0 denoised, 1
// bias-corrected, 2 registered. The input images stay untouched until all stages are written, so
// an exception on the way leaves the caller's images as they were.
void RunPreprocessingSequence(GatheredImages& images, const PreprocessingPipelineClass& pipeline,
                              const OutputWritingManager& writer, const Choices& choices, const LogLine& progress,
                              const std::function<void(double)>& share)
{
  if (choices.conventional &&
      (images.t1ce.IsNull() || images.flair.IsNull() || images.t1.IsNull() || images.t2.IsNull()))
  {
    throw std::invalid_argument("The preprocessing needs the T1-Gd, FLAIR, T1 and T2 images.");
  }
  // Perfusion or DTI without the conventional group still needs a T1-Gd image as the registration
  // target. With nothing to register, its absence is accepted.
  if (images.t1ce.IsNull() &&
      ((choices.perfusion && !images.perfusion.empty()) || (choices.dti && !images.dti.empty())))
  {
    throw std::invalid_argument("The preprocessing registers to the T1-Gd image, which is not loaded.");
  }
  // Each image denoised, corrected and registered counts as one step (a
  // list of perfusion or diffusion images is registered once).
  const std::size_t perStage = (choices.conventional ? 4 : 0) + (choices.perfusion ? images.perfusion.size() : 0) +
                               (choices.dti ? images.dti.size() : 0);
  const std::size_t registrations = (choices.conventional ? 2 : 0) +
                                    (choices.perfusion && !images.perfusion.empty() ? 1 : 0) +
                                    (choices.dti && !images.dti.empty() ? 1 : 0);
  // Denoising and correction each visit every chosen image, hence the factor 2. The conventional
  // group with four DTI maps gives 8 images per stage and 2 + 1 registrations, so 2 * 8 + 3 = 19
  // steps.
  const std::size_t steps = 2 * perStage + registrations;
  std::size_t done = 0;
  const auto stepDone = [&share, &done, steps]()
  {
    ++done;
    if (share && steps > 0)
    {
      // The minimum caps the share at 1, should the steps told ever exceed the count worked out
      // above.
      share(static_cast<double>(std::min(done, steps)) / static_cast<double>(steps));
    }
  };
  const auto counted = [&stepDone](const std::function<ImagePointer(const ImagePointer&)>& step)
  {
    // The step is copied into the returned function, so it does not depend on the lifetime of the
    // argument. The counter is captured by reference, because all stages have to add to the same
    // one.
    return [&stepDone, step](const ImagePointer& image)
    {
      ImagePointer result = step(image);
      stepDone();
      return result;
    };
  };

  Log(progress, "Denoising the images.");
  const GatheredImages denoised =
    ApplyToChosen(images, choices,
                  counted([&pipeline](const ImagePointer& image) { return pipeline.DenoiseWithSusan<ImageType>(image); }));
  WriteStage(writer, denoised, images.fileNames, 0, choices);

  Log(progress, "Correcting the bias fields.");
  const GatheredImages corrected = ApplyToChosen(
    denoised, choices,
    counted([&pipeline](const ImagePointer& image) { return pipeline.CorrectBiasFieldN3<ImageType>(image); }));
  WriteStage(writer, corrected, images.fileNames, 1, choices);

  Log(progress, "Registering the images to the T1-Gd image.");
  // Without the conventional group the T1-Gd image is not corrected; it is
  // still the fixed image of the registrations.
  const ImagePointer fixed = choices.conventional ? corrected.t1ce : images.t1ce;
  const auto registerOne = [&pipeline, &fixed, &stepDone](const ImagePointer& moving)
  {
    const auto registration = pipeline.RegisterAffine<ImageType>(fixed, moving);
    stepDone();
    return pipeline.ResampleToFixed<ImageType>(registration, fixed, moving);
  };
  // Moves a whole list with the one transform found for its first image. Forty time points thus
  // cost one registration and forty resamplings, and keep their alignment to each other.
  const auto registerList = [&pipeline, &fixed, &stepDone](const std::vector<ImagePointer>& list)
  {
    std::vector<ImagePointer> result;
    if (list.empty())
    {
      return result;
    }
    // The empty test above has to come first, since front() on an empty list is undefined.
    const auto registration = pipeline.RegisterAffine<ImageType>(fixed, list.front());
    stepDone();
    for (const ImagePointer& moving : list)
    {
      result.push_back(pipeline.ResampleToFixed<ImageType>(registration, fixed, moving));
    }
    return result;
  };
  GatheredImages registered;
  if (choices.conventional)
  {
    registered.t2 = registerOne(corrected.t2);
    registered.t1 = registerOne(corrected.t1);
  }
  if (choices.perfusion)
  {
    registered.perfusion = registerList(corrected.perfusion);
  }
  if (choices.dti)
  {
    registered.dti = registerList(corrected.dti);
  }
  // The T1-Gd image is the registration target and FLAIR is not registered, so both enter the last
  // stage as corrected. They are null here without the conventional group.
  registered.t1ce = corrected.t1ce;
  registered.flair = corrected.flair;
  WriteStage(writer, registered, images.fileNames, 2, choices);

  // Without this group the registered T1-Gd and FLAIR are null. Copying them would erase the
  // loaded ones, which the edema region and the tumour mask may still need.
  if (choices.conventional)
  {
    images.t1ce = registered.t1ce;
    images.flair = registered.flair;
    images.t1 = registered.t1;
    images.t2 = registered.t2;
  }
  // Replaced whatever was chosen, so a perfusion or DTI list whose group was not chosen is empty
  // from here on.
  images.perfusion = registered.perfusion;
  images.dti = registered.dti;
}

namespace
{
// Stores the output folder, shows what is missing (false then) and creates
// the folder. The drawn-region estimate also needs its stage inputs.
bool ReadyToRun(const LoadedSubject& subject, OutputWritingManager& writer, const std::string& outputFolder,
                const Choices& choices, Reporter& reporter, bool drawnRegions)
{
  writer.m_OutputFolder = outputFolder;
  std::string missing = MissingItems(subject, outputFolder, choices.conventional, choices.perfusion, choices.dti);
  // The stage inputs are looked at only once the general list is empty, so the user never sees the
  // same image listed twice in one box.
  if (missing.empty() && drawnRegions)
  {
    missing = MissingStageInputs(subject, choices);
  }
  if (!missing.empty())
  {
    reporter.MissingData(MissingDataText(missing));
    return false;
  }
  // Comes after the checks, so a run refused for missing data creates no folder.
  orvel::ensureFolder(outputFolder); // throws with the reason
  return true;
}

// The T1-Gd image's marker asks for the preprocessing sequence.
// The preprocessing takes the bar from 5 % to 75 % of the run.
void PreprocessWhenMarked(GatheredImages& images, const PreprocessingPipelineClass& pipeline,
                          const OutputWritingManager& writer, const Choices& choices, const LogLine& log,
                          Reporter& reporter)
{
  if (images.preprocessingMarker == 1)
  {
    reporter.Progress(0.05, "preprocessing");
    // Maps the sequence's own share into the run: half of the steps done gives 0.05 + 0.7 * 0.5 =
    // 0.40.
    RunPreprocessingSequence(images, pipeline, writer, choices, log,
                             [&reporter](double share) { reporter.Progress(0.05 + 0.7 * share, "preprocessing"); });
  }
}

// The estimator tells the reporter how far its estimate is, from 80 % of the
// run to 98 %, for as long as this lives.
class EstimateProgress
{
public:
  EstimateProgress(RecurrenceEstimator& estimator, Reporter& reporter) : m_estimator(estimator)
  {
    reporter.Progress(0.8, "estimating");
    m_estimator.m_ProgressObserver = [&reporter](double share) { reporter.Progress(0.8 + 0.18 * share, "estimating"); };
  }
  // The observer holds a reference to the reporter, which may not outlive the run, whereas the
  // estimator belongs to the caller. Clearing it here also covers an estimate that ends in an
  // exception.
  ~EstimateProgress() { m_estimator.m_ProgressObserver = nullptr; }
  EstimateProgress(const EstimateProgress&) = delete;
  EstimateProgress& operator=(const EstimateProgress&) = delete;

private:
  RecurrenceEstimator& m_estimator;
};

std::string MapPath(const RecurrenceEstimator& estimator, bool succeeded, const std::string& outputFolder)
{
  // Needs both a reported success and a file name. The estimator clears the name at the start of a
  // run and sets it only after the map is written, so an earlier map cannot be returned.
  if (!succeeded || estimator.mRecurrenceMapFileName.empty())
  {
    throw std::runtime_error("The recurrence estimate failed: " + estimator.mLastErrorMessage);
  }
  return outputFolder + "/" + estimator.mRecurrenceMapFileName;
}
} // namespace

std::string RunExistingModelEstimate(const LoadedSubject& subject, RecurrenceEstimator& estimator,
                                     const PreprocessingPipelineClass& pipeline, OutputWritingManager& writer,
                                     const std::string& outputFolder, const std::string& modelFolder,
                                     const Choices& choices, Reporter& reporter)
{
  if (!ReadyToRun(subject, writer, outputFolder, choices, reporter, false))
  {
    return std::string();
  }
  const LogLine log = [&reporter](const std::string& line) { reporter.Log(line); };
  reporter.Progress(0.02, "gathering the images");
  GatheredImages images = GatherForExistingModel(subject.images, log);
  PreprocessWhenMarked(images, pipeline, writer, choices, log, reporter);
  reporter.Log("All images read.");
  RequireDrawingGrid(subject.drawing, images, choices);
  // Labels 4 and 1 together form the tumour core, the same pair that CoreMask uses in the
  // estimator, and label 2 alone is the edema that gets scored.
  const ImagePointer tumour = CreateMaskFromDrawingLabels(subject.drawing, { 4, 1 });
  reporter.Log("Tumor mask finalized.");
  const ImagePointer edema = CreateMaskFromDrawingLabels(subject.drawing, { 2 });
  reporter.Log("Edema mask finalized.");
  bool succeeded = false;
  {
    // The inner block ends the observer's life before the final progress of 1.0 is told.
    const EstimateProgress estimating(estimator, reporter);
    succeeded = estimator.EstimateOnLoadedSubjectInFolder(
      edema, tumour, images.t1ce, images.flair, images.t1, images.t2, images.perfusion, images.dti, 0,
      choices.conventional, choices.dti, choices.perfusion, choices.distance, choices.conventional || choices.dti,
      images.t1cePath, {}, {}, outputFolder, modelFolder);
  }
  const std::string map = MapPath(estimator, succeeded, outputFolder);
  reporter.Progress(1.0, "done");
  reporter.Log("Probability map calculated.");
  return map;
}

std::string RunDrawnRegionEstimate(const LoadedSubject& subject, const DrawnRegions& regions,
                                   RecurrenceEstimator& estimator, const PreprocessingPipelineClass& pipeline,
                                   OutputWritingManager& writer, const std::string& outputFolder,
                                   const Choices& choices, Reporter& reporter)
{
  if (!ReadyToRun(subject, writer, outputFolder, choices, reporter, true))
  {
    return std::string();
  }
  const LogLine log = [&reporter](const std::string& line) { reporter.Log(line); };
  reporter.Progress(0.02, "gathering the images");
  GatheredImages images = GatherForDrawnRegions(subject.images, log);
  PreprocessWhenMarked(images, pipeline, writer, choices, log, reporter);
  RequireDrawingGrid(subject.drawing, images, choices);
  // Unlike the stored-model run, which takes label 2 as drawn, this run grows the edema region on
  // FLAIR from the seed voxels. The loaded FLAIR intensities are therefore kept while gathering.
  const ImagePointer edema = pipeline.CreateDilatedRegionFromIndices<ImageType>(images.flair, regions.edemaSeeds);
  // Without the distance choice the mask stays null, and the T1-Gd image may then be absent. The
  // estimator accepts a null tumour mask only in that case.
  const ImagePointer tumour =
    choices.distance ? pipeline.CreateMaskFromIndices<ImageType>(images.t1ce, regions.tumour) : ImagePointer();
  bool succeeded = false;
  {
    const EstimateProgress estimating(estimator, reporter);
    succeeded = estimator.EstimateRecurrenceFromDrawnRegions(
      edema, tumour, images.t1ce, images.flair, images.t1, images.t2, images.perfusion, images.dti, 0,
      choices.conventional, choices.dti, choices.perfusion, choices.distance, choices.conventional || choices.dti,
      images.t1cePath, regions.nearVoxels, regions.farVoxels, outputFolder);
  }
  const std::string map = MapPath(estimator, succeeded, outputFolder);
  reporter.Progress(1.0, "done");
  reporter.Log("Probability map calculated.");
  return map;
}
} // namespace LoadedSubjectRecurrence
