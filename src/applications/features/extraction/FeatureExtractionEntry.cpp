/*
 * Turns one set of parameters into a configured extraction engine and hands that engine to a piece
 * of work: collecting notices or doing the extraction. The two entry points build separate engines
 * from the parameters, so nothing is carried over from asking to running. When the first image has
 * a single slice, the images and the mask are cut to planes for the two-dimensional engine;
 * otherwise the volumes go to the three-dimensional one. Set-up ends with the table check, so
 * warnings raised there exist before the work begins, and the run uses this to separate its new
 * warnings from the known ones.
 */
#include "FeatureExtractionEntry.h"

#include "FeatureExtraction.h"

#include <itkExtractImageFilter.h>

#include <algorithm>

namespace
{
using Image3 = itk::Image<float, 3>;
using Image2 = itk::Image<float, 2>;

// The first plane of a volume of one slice, on the first image's extent.
Image2::Pointer CutToPlane(const Image3::Pointer& image, const Image3::SizeType& firstSize)
{
  using Filter = itk::ExtractImageFilter<Image3, Image2>;
  auto filter = Filter::New();
  Image3::RegionType region;
  region.SetIndex({ { 0, 0, 0 } });
  // A size of 0 tells the ITK filter to collapse that axis: a 512 x 512 x 1 volume comes out as a
  // 512 x 512 plane.
  region.SetSize({ { firstSize[0], firstSize[1], 0 } });
  filter->SetExtractionRegion(region);
  // ITK wants a collapse strategy chosen when the dimension drops, and Update throws without one.
  // Identity discards the slice's orientation.
  filter->SetDirectionCollapseToIdentity();
  filter->SetInput(image);
  filter->Update();
  Image2::Pointer plane = filter->GetOutput();
  // Cuts the plane loose from the filter, which ends with this function.
  plane->DisconnectPipeline();
  return plane;
}

bool IsPlane(const FeatureExtractionParameters& parameters)
{
  // Only the first image decides. An empty list counts as no plane, which also keeps front() from
  // being called on it.
  return !parameters.images.empty() && parameters.images.front()->GetLargestPossibleRegion().GetSize()[2] == 1;
}

// The engine set up for the run, its table checked.
template <class TImage>
void SetUp(FeatureExtraction<TImage>& engine, const FeatureExtractionParameters& parameters,
           const std::vector<typename TImage::Pointer>& images, const typename TImage::Pointer& mask, bool vertical)
{
  engine.SetSubjectID(parameters.subject);
  engine.SetInputImages(images, parameters.modalities);
  engine.m_mask = mask;
  engine.m_verticallyConcatenated = vertical;
  engine.SetRequestedFeatures(parameters.table, parameters.enabledFamilies);
  engine.SetParameterSource(parameters.parameterFile, parameters.parameterLines);
  engine.SetSelectedRois(parameters.labelValues, parameters.labelNames);
  engine.SetOutputFilename(parameters.outputFile);
  // Work above the engine's bound was asked about with the other notices.
  engine.AllowLargeWork(true);
  engine.CheckParameterTable();
}

// Calls work with the engine of the run's dimension, set up.
template <class Work>
auto WithEngine(const FeatureExtractionParameters& parameters, Work&& work)
{
  if (IsPlane(parameters))
  {
    const Image3::SizeType size = parameters.images.front()->GetLargestPossibleRegion().GetSize();
    std::vector<Image2::Pointer> planes;
    for (const Image3::Pointer& image : parameters.images)
    {
      planes.push_back(CutToPlane(image, size));
    }
    FeatureExtraction<Image2> engine;
    SetUp<Image2>(engine, parameters, planes, CutToPlane(parameters.mask, size), true);
    // The return type is deduced, so work must give the same type for both engines.
    return work(engine);
  }
  FeatureExtraction<Image3> engine;
  SetUp<Image3>(engine, parameters, parameters.images, parameters.mask, parameters.vertical);
  return work(engine);
}
} // namespace

namespace FeatureExtractionEntry
{
std::vector<std::string> Notices(const FeatureExtractionParameters& parameters)
{
  return WithEngine(parameters,
                    [](auto& engine)
                    {
                      std::vector<std::string> notices = engine.GetWarnings();
                      if (!engine.LargeWorkNotice().empty())
                      {
                        notices.insert(notices.begin(), engine.LargeWorkNotice());
                      }
                      return notices;
                    });
}

std::vector<std::string> Run(const FeatureExtractionParameters& parameters, const std::function<void(double)>& progress)
{
  // Calling an empty std::function would throw, so progress may be left out.
  if (progress)
  {
    progress(0.0);
  }
  std::vector<std::string> after = WithEngine(parameters,
                                              [](auto& engine)
                                              {
                                                const std::vector<std::string> before = engine.GetWarnings();
                                                engine.Update();
                                                std::vector<std::string> added;
                                                for (const std::string& warning : engine.GetWarnings())
                                                {
                                                  // Warnings are compared by their whole text, so one
                                                  // raised again in the same words is not returned.
                                                  if (std::find(before.begin(), before.end(), warning) == before.end())
                                                  {
                                                    added.push_back(warning);
                                                  }
                                                }
                                                return added;
                                              });
  if (progress)
  {
    // Reached only when the run did not throw.
    progress(1.0);
  }
  return after;
}
} // namespace FeatureExtractionEntry
