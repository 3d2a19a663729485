#pragma once

#include <itkImage.h>

#include <string>
#include <vector>

// WhiteStripe intensity normalisation of a T1- or T2-weighted brain image:
// the white-matter peak of the smoothed histogram of the bright voxels of a
// band of axial slices defines a narrow quantile window (the white stripe),
// and the image is rescaled to zero mean and unit (population) deviation of
// the stripe voxels.
//
// One object per run: setParams, then process. Messages go to the standard
// output; a failed run returns a null image and errorMessage() says why.
class WhiteStripe
{
public:
  using ImageType = itk::Image<float, 3>;

  WhiteStripe() = default;

  // Slices are counted from 1, sliceStopZ inclusive; a negative sliceStartZ
  // means 1, a negative sliceStopZ the slice count minus one.
  void setParams(float twsWidth, int sliceStartZ, int sliceStopZ, int tissuesMax, float smoothMax, float smoothDelta,
                 int histSize, bool T1Image);

  // Returns a normalised copy of input (input itself is not changed) and sets
  // mask to the stripe (1 inside, 0 elsewhere). On failure returns null and
  // leaves mask unchanged: an image of one value, invalid slice range, no
  // voxel above the mean, a stripe without spread, or any exception.
  ImageType::Pointer process(const ImageType::Pointer& input, ImageType::Pointer& mask);
  // Why the last process() returned null, in words for the user; empty after
  // a run that succeeded.
  const std::string& errorMessage() const { return m_errorMessage; }

  // Values of the slice band greater than the mean of the whole image; empty
  // on failure.
  std::vector<float> makeImageVoi(const ImageType::Pointer& input);
  // Fraction of the values strictly below threshold.
  static float threshMean(const std::vector<float>& values, float threshold);
  // Normalises image in place by the voxels at the indices; throws
  // std::runtime_error when they have no spread.
  static ImageType::Pointer whitestripeNorm(const ImageType::Pointer& image, const std::vector<unsigned int>& indices);
  static ImageType::Pointer whitestripeIndToMask(const ImageType::Pointer& image,
                                                 const std::vector<unsigned int>& indices);
  // Population deviation of the values at the indices.
  // Kept for programs outside Tevra that link this library.
  static double calcStdDev(const ImageType::Pointer& image, const std::vector<unsigned int>& indices);
  static void zeroOutImg(const ImageType::Pointer& image);
  // Kept for programs outside Tevra that link this library.
  static std::vector<unsigned int> whitestripeMasktoInd(const ImageType::Pointer& mask);

  // The histogram of the last run (clipped for T1, smoothed by the last
  // search), its peaks and the bin of the chosen peak.
  // Kept for programs outside Tevra that link this library.
  void getHisInfo(std::vector<float>& binCentres, std::vector<float>& rawHistogram,
                  std::vector<float>& smoothedHistogram, std::vector<int>& peaks, int& peakBin);

  int sliceStartZ() const { return m_sliceStartZ; }
  int sliceStopZ() const { return m_sliceStopZ; }

private:
  std::vector<int> findPeaks(float delta, float ratio) const;
  void smooth(float bandwidth);
  float peakIntensity();

  std::vector<float> m_binCentres;
  std::vector<float> m_histogram;
  std::vector<float> m_rawHistogram;
  int m_workTissuesMax = 5;
  float m_workSmoothMax = 10.0f;
  float m_workSmoothDelta = 0.5f;
  int m_workHistSize = 2000;
  float m_twsWidth = 0.05f;
  int m_sliceStartZ = 80;
  int m_sliceStopZ = 120;
  int m_tissuesMax = 5;
  float m_smoothMax = 10.0f;
  float m_smoothDelta = 0.5f;
  int m_histSize = 2000;
  bool m_T1Image = true;
  std::string m_errorMessage;
};
