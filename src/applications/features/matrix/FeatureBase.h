#pragma once

#include "itkImage.h"

#include <map>
#include <string>
#include <vector>

// Base of every radiomic feature family: the image, the region-of-interest
// mask with the list of its pixels, the result map (feature name -> value, in
// byte order of the names) and the completion flag.
//
// A family object is computed once: Update() does nothing while the results
// are current; setting the image or the mask again makes them stale. Each
// family starts a computation from an empty result map, so no value of an
// earlier computation survives into a later one.
template <class TImage>
class FeatureBase
{
public:
  using ImageType = TImage;
  using ImagePointer = typename TImage::Pointer;
  using IndexType = typename TImage::IndexType;
  static constexpr unsigned int Dimension = TImage::ImageDimension;

  FeatureBase()
  {
    m_startIndex.Fill(0);
    m_maskLow.Fill(itk::NumericTraits<itk::IndexValueType>::max());
    m_maskHigh.Fill(itk::NumericTraits<itk::IndexValueType>::NonpositiveMin());
  }
  virtual ~FeatureBase() = default;

  virtual void Update() {}

  void SetInputImage(const ImagePointer& image)
  {
    m_inputImage = image;
    m_algorithmDone = false;
  }

  // Stores the mask and appends to the list of mask pixels the index of every
  // pixel of its buffered region that is greater than 0 (x fastest). The
  // list itself is built when first asked for: a brain-sized region's list
  // takes over a hundred megabytes, and the families need only the count
  // and the bounding box (MaskPixelCount, MaskLow, MaskHigh), which are
  // also found when first asked for.
  void SetInputMask(const ImagePointer& mask);

  // Start index of the current computation window (lattice patch).
  void SetStartIndex(const IndexType& index) { m_startIndex = index; }
  void SetDebugMode(bool debugMode) { m_debugMode = debugMode; }

  // The results, computed first when they are not current.
  std::map<std::string, double> GetOutput()
  {
    if (!m_algorithmDone)
    {
      Update();
    }
    FillResultMap();
    return m_features;
  }

  const std::vector<IndexType>& GetMaskIndices() const;

protected:
  // Refuses to compute (std::invalid_argument) without an image or mask, or
  // when the mask does not lie on the image's voxels: the buffered regions
  // must be equal, and origin, spacing and direction equal within the
  // tolerances of ITK's filters.
  void CheckImageAndMask(const char* family) const;

  // Families that keep their results in another form until the map is asked
  // for fill m_features here (GetOutput calls it after Update).
  virtual void FillResultMap() {}

  ImagePointer m_inputImage;
  ImagePointer m_inputMask;
  // Pixels above 0 of every mask set so far, and the smallest box holding
  // them (MaskLow() > MaskHigh() on some axis while there is none).
  std::size_t MaskPixelCount() const
  {
    CountMaskPixels();
    return m_maskPixelCount;
  }
  const IndexType& MaskLow() const
  {
    CountMaskPixels();
    return m_maskLow;
  }
  const IndexType& MaskHigh() const
  {
    CountMaskPixels();
    return m_maskHigh;
  }
  IndexType m_startIndex;
  bool m_algorithmDone = false;
  std::map<std::string, double> m_features;
  bool m_debugMode = false;

private:
  // Counts the pixels of the masks set since the last count into the count
  // and the box.
  void CountMaskPixels() const;

  mutable std::size_t m_maskPixelCount = 0;
  mutable IndexType m_maskLow;
  mutable IndexType m_maskHigh;
  mutable std::size_t m_maskPixelsCounted = 0;
  // The masks whose pixels the list holds, and the list once built.
  std::vector<ImagePointer> m_listedMasks;
  mutable std::vector<IndexType> m_maskIndices;
  mutable std::size_t m_maskIndicesBuilt = 0;
};

extern template class FeatureBase<itk::Image<float, 2>>;
extern template class FeatureBase<itk::Image<float, 3>>;
