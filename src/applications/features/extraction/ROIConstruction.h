#pragma once

#include "Logging.h"
#include "RoiEntry.h"

#include "itkImage.h"

#include <string>
#include <vector>

// Turns a label mask and the selected regions of interest into the list of
// entries every feature family is computed on: one entry per selected value
// (the whole region), then, when a lattice is requested and fits the mask,
// one entry per lattice point whose window carries a selected value.
//
// Units: m_latticeWindow and m_latticeStep are in the world units of the
// mask's spacing; everything else (radius, step in voxels, indices) is in
// voxels of the mask. The run writes the inputs into the public members and
// calls Update (or a getter) once.
template <class TImage>
class ROIConstruction
{
public:
  using ImageType = TImage;
  using ImagePointer = typename TImage::Pointer;
  using IndexType = typename TImage::IndexType;
  using SizeType = typename TImage::SizeType;
  using Entry = RoiEntry<TImage>;
  static constexpr unsigned int Dimension = TImage::ImageDimension;

  ROIConstruction();

  // Builds the list once; later calls return at once. Throws when there is
  // no mask, when every mask voxel is 0, when no value is selected and the
  // mask has none above 0, when values and labels differ in number, or when
  // the lattice window or step is negative.
  void Update();
  std::vector<Entry> GetOutput();
  bool GetLatticeEnabled();
  SizeType GetLatticeRadius();
  SizeType GetLatticeStepVoxels();

  // The two steps of Update.
  void NonLatticeComputation();
  void LatticeComputation(const std::vector<IndexType>& latticePoints, const SizeType& radius);

  // Lattice step in voxels per axis: step / spacing, 1 below one voxel (so a
  // step of 0 gives 1), else rounded with halves away from zero.
  static SizeType ComputeLatticeStepVoxels(const TImage* mask, float step);

  // Whether a lattice of the window and step (world units) fits the grid of
  // the mask (only its geometry is read), the window's radius per axis in
  // voxels, and why the lattice is off when it is (the lines Update logs).
  struct LatticeSetUp
  {
    bool enabled = false;
    SizeType radius;
    std::vector<std::string> problems;
  };
  static LatticeSetUp PlanLattice(const TImage* grid, float window, float step);

  // Inputs and state.
  bool m_latticeEnabled = false;
  SizeType m_latticeRadius;
  bool m_algorithmDone = false;
  ImagePointer m_mask;
  std::vector<int> m_roi;
  std::vector<std::string> m_roiLabels;
  float m_latticeWindow = 0;
  float m_latticeStep = 0;
  SizeType m_latticeStepVoxels;
  // Whether whole-region entries list their voxels (lattice entries always
  // do); without, such an entry holds its value and label only.
  bool m_listRegionVoxels = true;
  // Lattice entries keep only the window voxels that carry the region value.
  bool m_patchOnRoi = false;
  // With m_patchOnRoi, still weigh the entry by the region's share.
  bool m_patchWeighted = false;
  bool m_computeWeight = false;
  std::vector<Entry> m_output;
  orvel::Logging m_logger;

private:
  std::vector<IndexType> CollectLatticePoints();
};

// The distinct pixel values of the image's whole region, each once, in the
// order first seen (x fastest), or ascending when sort is set.
template <class TImage>
std::vector<typename TImage::PixelType> GetUniqueValues(const TImage* image, bool sort);

extern template class ROIConstruction<itk::Image<float, 2>>;
extern template class ROIConstruction<itk::Image<float, 3>>;
extern template std::vector<float> GetUniqueValues<itk::Image<float, 2>>(const itk::Image<float, 2>*, bool);
extern template std::vector<float> GetUniqueValues<itk::Image<float, 3>>(const itk::Image<float, 3>*, bool);
