#pragma once

#include <itkImage.h>
#include <itkImageToImageFilter.h>
#include <itkProgressAccumulator.h>
#include <itkTimeProbesCollectorBase.h>
#include <itkTransform.h>

#include <string>
#include <vector>

namespace itk
{
// Brain mask of a 3-D head MR image from an atlas image and its brain mask.
// The atlas is registered to the patient image (rigid, then affine; both
// multi-resolution on a 1 mm working copy at shrink factors 4 and 2, Mattes
// mutual information), the atlas mask is carried along, binarised, eroded by
// 3 mm and then grown onto the patient's brain boundary by a geodesic active
// contour on a 2 mm and then a 1 mm grid. The output is on the input's grid
// (size, spacing, origin, direction) with 1 for brain and 0 elsewhere.
//
// Every internal step is guarded: an exception is written to the error
// stream (its message, then its description) and the run goes on with what
// that step's filter holds. The steps that failed are listed by
// GetFailedSteps() after the run, so that a caller never takes a mask made
// from failed steps for a good one.
//
// Each registration method carries the multi-resolution level observer and
// its optimiser the iteration observer (RegistrationObservers.h); at the start
// of each level the observer retunes the step lengths of a regular-step
// optimiser (the affine registration's).
//
// The atlas and the patient image need not share a grid, size or
// orientation. Make one filter per run: a run replaces the atlas members by
// their transformed versions.
template <class TImageType, class TAtlasImageType = TImageType, class TAtlasLabelType = TImageType>
class StripTsImageFilter : public ImageToImageFilter<TImageType, TImageType>
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(StripTsImageFilter);

  using Self = StripTsImageFilter;
  using Superclass = ImageToImageFilter<TImageType, TImageType>;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(StripTsImageFilter, ImageToImageFilter);

  using ImageType = TImageType;
  using AtlasImageType = TAtlasImageType;
  using AtlasLabelType = TAtlasLabelType;
  static_assert(TImageType::ImageDimension == 3, "the filter strips three-dimensional images");

  // The atlas intensity image and its brain mask (any non-zero value is
  // brain). Plain setters: they do not mark the filter modified.
  void SetAtlasImage(const AtlasImageType* image);
  void SetAtlasMask(const AtlasLabelType* mask);

  // The timing report of the last run (one line per step); empty before.
  const std::string& GetTimeReport() const { return m_TimeReport; }
  // The steps whose filters threw in the last run, each as "label: reason";
  // empty when every step ran.
  const std::vector<std::string>& GetFailedSteps() const { return m_FailedSteps; }

  // Iterations of the two registrations and of the level set per level (2 mm
  // and 1 mm), and the metric's spatial samples. The defaults are the
  // filter's settings; smaller values make a quick, coarser run.
  itkSetMacro(RigidIterations, unsigned int);
  itkGetConstMacro(RigidIterations, unsigned int);
  itkSetMacro(AffineIterations, unsigned int);
  itkGetConstMacro(AffineIterations, unsigned int);
  itkSetMacro(CoarseLevelSetIterations, unsigned int);
  itkGetConstMacro(CoarseLevelSetIterations, unsigned int);
  itkSetMacro(FineLevelSetIterations, unsigned int);
  itkGetConstMacro(FineLevelSetIterations, unsigned int);
  itkSetMacro(NumberOfSpatialSamples, unsigned int);
  itkGetConstMacro(NumberOfSpatialSamples, unsigned int);

protected:
  StripTsImageFilter();
  ~StripTsImageFilter() override = default;

  void PrintSelf(std::ostream& os, Indent indent) const override;
  // The whole input is read and the whole output written.
  void GenerateInputRequestedRegion() override;
  void EnlargeOutputRequestedRegion(DataObject* output) override;
  void GenerateData() override;

private:
  using InternalImage = Image<float, 3>;

  void DownsampleImage();
  void RescaleImages();
  void RigidRegistration();
  void AffineRegistration();
  // Takes the atlas image (linear) and mask (nearest neighbour) through the
  // registered transform onto the working grid.
  void ResampleAtlas(const Transform<double, 3, 3>* transform, float imageWeight, const char* label);
  void BinaryErosion();
  void ResampleImages(unsigned int level);
  void LevelSet(unsigned int level);
  void UpsampleLabels();

  // Runs one guarded step: an exception is reported on the error stream
  // under the message and recorded under the label.
  template <class TStep>
  void Guarded(const char* label, const char* message, TStep step);

  typename ImageType::Pointer m_WorkingImage;
  typename AtlasImageType::Pointer m_AtlasImage;
  typename AtlasLabelType::Pointer m_AtlasMask;
  ProgressAccumulator::Pointer m_Progress;
  TimeProbesCollectorBase m_TimeProbes;
  std::string m_TimeReport;
  std::vector<std::string> m_FailedSteps;

  unsigned int m_RigidIterations = 250;
  unsigned int m_AffineIterations = 200;
  unsigned int m_CoarseLevelSetIterations = 100;
  unsigned int m_FineLevelSetIterations = 120;
  unsigned int m_NumberOfSpatialSamples = 100000;
};
} // namespace itk

extern template class itk::StripTsImageFilter<itk::Image<float, 3>, itk::Image<float, 3>, itk::Image<float, 3>>;
