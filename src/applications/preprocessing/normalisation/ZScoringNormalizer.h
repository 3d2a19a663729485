#pragma once

#include <itkImage.h>

#include <map>
#include <stdexcept>
#include <string>

// A normalisation that cannot be done (input and mask on different grids, a
// sample without spread). The text is meant for the user.
class ZScoringError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// Z-scoring of a 3-D image: every voxel becomes (value - mean) / std, with the
// mean and standard deviation taken from a robust subset of the voxels: inside
// the mask, between the histogram quantiles and within a number of standard
// deviations of the mask's mean.
//
// Value object; one run per input. Update throws ZScoringError when the mask's
// grid differs from the input's or when the selected voxels have no spread.
class ZScoringNormalizer
{
public:
  using ImageType = itk::Image<float, 3>;

  // The histogram of the quantile step has one bin per unit of the largest
  // masked value, held between these bounds.
  static constexpr unsigned int minimumBinCount = 1;
  static constexpr unsigned int maximumBinCount = 100000;

  void SetInputImage(const ImageType::Pointer& image);
  // A null mask makes the mask from the input's voxels of value 1 or more.
  void SetInputMask(const ImageType::Pointer& mask);
  // Quantile bounds above 1 are read as percentages; 0 in either quantile or
  // either cut-off switches that step off. wholeImageMeanThreshold raises the
  // lower bound to the mean of the whole image.
  void SetParameters(float quantLower, float quantUpper, float cutoffLower, float cutoffUpper,
                     bool wholeImageMeanThreshold);
  // Runs once; later calls do nothing until an image is set again.
  void Update();
  ImageType::Pointer GetOutput();

  // "Mean", "Std" (sample deviation, count - 1), "Min" and "Max" of the voxel
  // values, or of those above 0 only.
  static std::map<std::string, double> GetStatistics(const ImageType::Pointer& image, bool positiveOnly);

private:
  ImageType::Pointer m_inputImage;
  ImageType::Pointer m_maskImage;
  ImageType::Pointer m_maskedImage;
  ImageType::Pointer m_outputImage;
  float m_quantLower = 0.05f;
  float m_quantUpper = 0.95f;
  float m_cutoffLower = 3.0f;
  float m_cutoffUpper = 3.0f;
  bool m_wholeImageMeanThreshold = false;
  bool m_algorithmDone = false;
};
