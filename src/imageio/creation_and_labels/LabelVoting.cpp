/*
 * Smooths a label image without inventing in-between values: each distinct label becomes its own
 * blurred 0/1 channel, and the strongest channel names the voxel's new label. Channel number and
 * label are tied together by position in one sorted list, which both the functor and the channel
 * loop use. The channels are computed one by one in the loop, the vote only when the last cast is
 * updated. All of them exist at once, so memory grows with the number of labels.
 */
#include "LabelVoting.h"

#include "NaryLabelVotingFunctor.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkCastImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkNaryFunctorImageFilter.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <set>
#include <vector>

template <class TImage>
typename TImage::Pointer VoteLabels(const typename TImage::Pointer& image)
{
  constexpr unsigned int D = TImage::ImageDimension;
  if (image->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
  {
    // An image without voxels is handed back as the same object, not as a copy.
    return image;
  }
  using LabelImage = itk::Image<short, D>;
  auto cast = itk::CastImageFilter<TImage, LabelImage>::New();
  cast->SetInput(image);
  cast->Update();
  const typename LabelImage::Pointer labelImage = cast->GetOutput();

  std::set<short> distinct;
  itk::ImageRegionConstIterator<LabelImage> it(labelImage, labelImage->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
  {
    distinct.insert(it.Get());
  }
  // The set yields the labels in ascending order; as the functor keeps the lowest channel on ties,
  // this order is what makes the smaller label win.
  const std::vector<short> labels(distinct.begin(), distinct.end());

  using Functor = NaryLabelVotingFunctor<TImage, LabelImage>;
  auto vote = itk::NaryFunctorImageFilter<TImage, LabelImage, Functor>::New();
  Functor functor(labels);
  vote->SetFunctor(functor);
  typename itk::SmoothingRecursiveGaussianImageFilter<TImage, TImage>::SigmaArrayType sigma;
  for (unsigned int axis = 0; axis < D; ++axis)
  {
    // Sigma is in physical units, so the blur spans the same number of voxels on each axis: a
    // spacing of 2 gives about 3.46.
    sigma[axis] = image->GetSpacing()[axis] * 1.7320508075688772;
  }
  // The channel filters must outlive the vote: an output does not keep its
  // filter alive.
  using Smoothing = itk::SmoothingRecursiveGaussianImageFilter<TImage, TImage>;
  std::vector<typename Smoothing::Pointer> channels;
  for (std::size_t i = 0; i < labels.size(); ++i)
  {
    auto indicator = itk::BinaryThresholdImageFilter<LabelImage, TImage>::New();
    indicator->SetInput(labelImage);
    // Equal lower and upper thresholds let exactly one label through.
    indicator->SetLowerThreshold(labels[i]);
    indicator->SetUpperThreshold(labels[i]);
    indicator->SetInsideValue(1.0F);
    indicator->SetOutsideValue(0.0F);
    auto smooth = Smoothing::New();
    smooth->SetInput(indicator->GetOutput());
    smooth->SetSigmaArray(sigma);
    smooth->Update();
    // The input number must equal the label's index, since the functor returns m_Labels at the
    // winning input's position.
    vote->SetInput(static_cast<unsigned int>(i), smooth->GetOutput());
    channels.push_back(smooth);
  }
  auto back = itk::CastImageFilter<LabelImage, TImage>::New();
  back->SetInput(vote->GetOutput());
  back->Update();
  typename TImage::Pointer output = back->GetOutput();
  // Detaching lets the result stand alone once the local filters are gone.
  output->DisconnectPipeline();
  return output;
}

template itk::Image<float, 2>::Pointer VoteLabels<itk::Image<float, 2>>(const itk::Image<float, 2>::Pointer&);
template itk::Image<float, 3>::Pointer VoteLabels<itk::Image<float, 3>>(const itk::Image<float, 3>::Pointer&);
template itk::Image<float, 4>::Pointer VoteLabels<itk::Image<float, 4>>(const itk::Image<float, 4>::Pointer&);
