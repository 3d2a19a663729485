/*
 * Decides whether the drawn labels fit the chosen mode, and turns images into label or masked
 * results. checkLabels has to come before steps that read labelOfInterest, the four
 * special-modality labels or specialModalityImages, since it may change them. changeLabels edits a
 * label image in place, while labelsThreshold and segmentLabelOfInterest leave their input alone
 * and fill a new zero image on its grid. The renamed or new image also goes to saveImage under a
 * fixed or parameter-based name.
 */
#include "GeodesicTrainingCoordinator.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>

namespace GeodesicTrainingSegmentation
{
// The label steps of a run: the check of the drawn labels for a mode, the
// renaming of result labels, and the thresholding and segment modes.

template <typename PixelType, unsigned int D>
bool Coordinator<PixelType, D>::checkLabels(std::shared_ptr<Result>& result, std::unordered_map<int, int> counts,
                                            int checkClass)
{
  // An unordered map has no fixed order, so the labels are sorted to print them ascending. The
  // checks below work on counts, not on this list.
  std::vector<int> sorted = labelList(counts);
  std::sort(sorted.begin(), sorted.end());
  ReportProgress("Labels detected:      ", "", -1);
  for (int label : sorted)
  {
    ReportProgress(std::to_string(label) + " ", "", -1);
  }
  ReportProgress("\n", "", -1);

  // Prints the text, stores it in the result and returns false, so a failed check can end in a
  // single return statement.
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
    // Takes whichever key the unordered map yields first, which need not be the smallest. Both
    // callers have ruled out an empty map, where begin() could not be dereferenced. The member
    // itself is overwritten, so later readers get the replacement.
    labelOfInterest = counts.begin()->first;
    ReportProgress("\tUsing " + std::to_string(labelOfInterest) +
                     " instead.\n\tPlease provide a different one if you don't want this one to be used\n",
                   "", -1);
  };

  // This check is content with a single label and returns here, so the special-modality labels
  // further down stay untouched.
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
    // Exactly two are needed: with 1, 2 and 3 drawn the size is 3 and the check fails before
    // labelOfInterest can change.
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
      // A special label that was not drawn becomes 0, the value of unlabelled voxels, which the
      // test below reads as "none".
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
      // Cleared only after the append call. The empty list also keeps this block from running in a
      // later check.
      specialModalityImages.clear();
    }
  }
  return true;
}

template <typename PixelType, unsigned int D>
typename Coordinator<PixelType, D>::LabelsPointer Coordinator<PixelType, D>::changeLabels(LabelsPointer image)
{
  // With nothing to rename the same pointer goes back and no file is written.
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
    // Unlabelled voxels skip the lookup unless 0 itself is to be renamed.
    if (it.Get() == 0 && !zeroIsKey)
    {
      continue;
    }
    const auto entry = changedLabels.find(it.Get());
    // Each voxel is looked up once by its old value, so renames do not chain: with 1 to 2 and 2 to
    // 1 the two labels swap. The count is of voxels, and includes one whose new label equals its
    // old one.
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
  auto output = ZeroImageOnGridOf<LabelsImageType>(image.GetPointer());
  itk::ImageRegionConstIterator<TImage> in(image, image->GetRequestedRegion());
  itk::ImageRegionIterator<LabelsImageType> out(output, output->GetRequestedRegion());
  for (in.GoToBegin(), out.GoToBegin(); !in.IsAtEnd() && !out.IsAtEnd(); ++in, ++out)
  {
    // The limit itself belongs to the label: with a threshold of 25, a value of 25 gets the label
    // and 25.5 gets 0. The cast lets int and float images go through the same comparison.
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
  auto output = ZeroImageOnGridOf<ImageType>(image.GetPointer());
  itk::ImageRegionConstIterator<ImageType> in(image, image->GetRequestedRegion());
  itk::ImageRegionConstIterator<LabelsImageType> lab(labelsImage, labelsImage->GetRequestedRegion());
  itk::ImageRegionIterator<ImageType> out(output, output->GetRequestedRegion());
  // Voxels are paired by their place in the walk, not by physical position, so image and labels
  // must share one grid size.
  for (in.GoToBegin(), lab.GoToBegin(), out.GoToBegin(); !in.IsAtEnd() && !lab.IsAtEnd(); ++in, ++lab, ++out)
  {
    // Compares with the argument, not with the member labelOfInterest. Other voxels keep the 0 the
    // output started with.
    if (lab.Get() == label)
    {
      out.Set(in.Get());
    }
  }
  saveImage<ImageType>(output, "segm");
  return output;
}


// The template bodies live in this source, so only the combinations listed here can be linked
// against: float images in 2 and 3 dimensions, with thresholding also for int images.
#define GTS_INSTANTIATE_LABEL_STEPS(D)                                                                                 \
  template bool Coordinator<float, D>::checkLabels(std::shared_ptr<Result>&, std::unordered_map<int, int>, int);       \
  template itk::Image<int, D>::Pointer Coordinator<float, D>::changeLabels(itk::Image<int, D>::Pointer);               \
  template itk::Image<float, D>::Pointer Coordinator<float, D>::segmentLabelOfInterest(                                \
    const itk::Image<float, D>::Pointer&, const itk::Image<int, D>::Pointer&, int);                                    \
  template itk::Image<int, D>::Pointer Coordinator<float, D>::labelsThreshold<itk::Image<float, D>>(                   \
    const itk::Image<float, D>::Pointer&, int, double);                                                                \
  template itk::Image<int, D>::Pointer Coordinator<float, D>::labelsThreshold<itk::Image<int, D>>(                     \
    const itk::Image<int, D>::Pointer&, int, double);
GTS_INSTANTIATE_LABEL_STEPS(2)
GTS_INSTANTIATE_LABEL_STEPS(3)
} // namespace GeodesicTrainingSegmentation
