#pragma once

#include <itkImage.h>

// Label-preserving smoothing of a label image before it is resampled: the
// image is cast to 16-bit integers, every distinct value (ascending, 0
// included) becomes a 0/1 channel smoothed by a Gaussian of sigma = spacing x
// sqrt(3) per axis, and NaryLabelVotingFunctor gives every voxel the label of
// the strongest channel (the smaller label on ties). The result is on the
// input's grid, as float values.
//
// Instances: float 2-D, 3-D, 4-D.
template <class TImage>
typename TImage::Pointer VoteLabels(const typename TImage::Pointer& image);

#define TEVRA_VOTE_LABELS_EXTERN(D)                                                                                    \
  extern template itk::Image<float, D>::Pointer VoteLabels<itk::Image<float, D>>(const itk::Image<float, D>::Pointer&);
TEVRA_VOTE_LABELS_EXTERN(2)
TEVRA_VOTE_LABELS_EXTERN(3)
TEVRA_VOTE_LABELS_EXTERN(4)
#undef TEVRA_VOTE_LABELS_EXTERN
