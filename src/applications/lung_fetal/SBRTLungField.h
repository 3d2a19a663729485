#pragma once

#include <itkImage.h>
#include <itkVector.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Operations of the lung field segmentation that cannot do their job throw
// this, with a message that names the file or the quantity at fault.
class SBRTLungFieldError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The lung field segmentation of a co-registered PET/CT pair: the region of
// interest (a drawn mask, or a body mask from the two images), supervoxels of
// its valid voxels (an adaptive three-dimensional SLIC over 54-value PET/CT
// neighbourhood features), ten CT and gradient statistics per supervoxel,
// k-means of the supervoxels and the group of lowest mean CT value (the
// air-filled lungs) as the lung field. Output labels: 2 on the lung field, 3
// on the rest of the region of interest, 0 elsewhere.
//
// A valid voxel is a voxel of the region of interest whose PET value is above
// 0. Voxel positions are indices (x fastest, then y, then z); the images are
// walked as voxel arrays, so every input must lie on the PET image's grid.
// One object serves one run; each operation prints one progress line.
class SBRTLungField
{
public:
  using ImageType = itk::Image<float, 3>;
  using InputImageType = itk::Image<itk::Vector<float, 2>, 3>;
  using LabelImageType = itk::Image<int, 3>;
  // Running numbers of the valid voxels: 64-bit so that every voxel of a
  // whole-body scan keeps its own number.
  using IndexImageType = itk::Image<std::int64_t, 3>;

  explicit SBRTLungField(bool maskAvailable);

  // The drawn region of interest: every voxel above 0. A file without such a
  // voxel leaves the region to the body mask. The file is brought onto the RAI
  // voxel grid of the images (a mask stored with a flipped axis is flipped
  // back). Throws when the file cannot be read.
  void ReadMask(const std::string& maskFile);

  // Reads the PET (first) and CT (second) files, joins them, makes the body
  // mask when no region was drawn, masks the inputs and numbers the valid
  // voxels. Throws SBRTLungFieldError when a file cannot be read (with the
  // reader's reason), when the images or the drawn mask differ in size, or
  // when no body region is found.
  void ReadImages(const std::vector<std::string>& files);

  // The body mask: the largest face-connected piece of the voxels with PET
  // above 0.05 and CT above -950, eroded by a ball of radius 3, dilated by a
  // ball of radius 1 and reduced again to its largest piece. Throws when no
  // voxel passes the thresholds or the erosion removes everything.
  void CreateBodyMask();

  // Supervoxels of the valid voxels: the steps below in this order.
  void SupervoxelSegmentation();
  void ExtractVoxelFeatures();
  void GenerateSeeds();
  void PerformSLIC(float compactness);
  void EnforceLabelConnectivity();

  // Ten statistics per supervoxel (minimum, maximum, histogram median, mean,
  // standard deviation of the CT value, then of the gradient magnitude),
  // each column scaled to norm 10.
  void GetSupervoxelFeatures(const std::string& ctFile);

  // k-means of the supervoxels into the given number of groups; the group of
  // lowest mean CT becomes the lung field, without its pieces smaller than a
  // quarter of the largest one. Throws when there are fewer supervoxels than
  // groups. The k-means generator is reseeded so that a run is repeatable.
  void ClusterSupervoxels(int numberOfGroups, const std::string& ctFile);

  // Writes prefix + "_lf.nii.gz" (32-bit integer labels 0, 2, 3). Throws when
  // the file cannot be written.
  void WriteLabel(const std::string& prefix);

  // The seed grid along one axis of the given length for the grid step: the
  // voxel positions of the grid points.
  static std::vector<int> GridPositions(std::uint64_t length, float step);

  // Results, for the callers and tests.
  ImageType::Pointer GetMask() const { return m_mask; }
  ImageType::Pointer GetGradientMagnitude() const { return m_gradientMagnitude; }
  LabelImageType::Pointer GetSupervoxelLabels() const { return m_supervoxelLabels; }
  LabelImageType::Pointer GetClusterLabels() const { return m_clusterLabels; }
  const std::vector<std::vector<float>>& GetSeeds() const { return m_seeds; }
  const std::vector<float>& GetSupervoxelFeatures() const { return m_supervoxelFeatures; }
  std::int64_t GetNumberOfValidVoxels() const { return m_numberOfValidVoxels; }
  std::int64_t GetNumberOfSupervoxels() const { return m_numberOfSupervoxels; }
  float GetStep() const { return m_step; }
  // The seed of every voxel after the last clustering iteration (-1 where
  // none), and per iteration run the number of valid voxels whose seed it
  // changed.
  LabelImageType::Pointer GetSlicLabels() const { return m_slicLabels; }
  const std::vector<std::int64_t>& GetMovedVoxels() const { return m_movedVoxels; }
  int GetNumberOfIterationsRun() const { return static_cast<int>(m_movedVoxels.size()); }
  int GetFeatureLength() const { return m_featureLength; }

  // Parameters (the defaults of the slot), for tests on small images.
  void SetSupervoxelSize(float voxels) { m_supervoxelSize = voxels; }
  void SetMaximumMergedSize(float voxels) { m_maximumMergedSize = voxels; }
  void SetMaxIterations(int iterations) { m_maxIterations = iterations; }
  // Called on the calling thread after each supervoxel iteration with the
  // iterations done and the most there can be, for a progress display.
  void SetIterationObserver(std::function<void(int done, int most)> observer)
  {
    m_iterationObserver = std::move(observer);
  }
  // The clustering stops once this many iterations in a row moved no fewer
  // voxels to another seed than the fewest moved before (0: only when no
  // voxel moves, the total distance changes by less than a millionth, or at
  // the iteration cap).
  void SetStallIterations(int iterations) { m_stallIterations = iterations; }

  static constexpr int SupervoxelFeatureCount = 10;

private:
  // Divides every column of a row-major matrix by its Euclidean norm (columns
  // of norm 0 stay unchanged) and multiplies the whole matrix by 10.
  static void NormaliseColumns(std::vector<float>& matrix, std::size_t columns);
  // Keeps the largest face-connected piece of the mask's value 1 (the first
  // in scan order among pieces of equal size); false when there is none.
  bool KeepLargestPiece();
  bool IsValid(std::int64_t x, std::int64_t y, std::int64_t z) const;
  std::int64_t VoxelNumber(std::int64_t x, std::int64_t y, std::int64_t z) const;

  InputImageType::Pointer m_inputImage;
  ImageType::Pointer m_mask;
  ImageType::Pointer m_gradientMagnitude;
  // Seed number of each voxel during the SLIC iterations; -1 where none.
  LabelImageType::Pointer m_slicLabels;
  LabelImageType::Pointer m_supervoxelLabels;
  LabelImageType::Pointer m_clusterLabels;
  IndexImageType::Pointer m_voxelIndex;
  std::uint64_t m_size[3] = { 0, 0, 0 };
  // V rows of m_featureLength values, row (number - 1) for the voxel with
  // that number; indexed in 64 bits.
  std::vector<float> m_voxelFeatures;
  // N rows of SupervoxelFeatureCount values.
  std::vector<float> m_supervoxelFeatures;
  bool m_maskAvailable = false;
  float m_compactness = 1.0F;
  float m_supervoxelSize = 512.0F;
  float m_maximumMergedSize = 125.0F;
  float m_step = 0.0F;
  int m_maxIterations = 150;
  std::function<void(int, int)> m_iterationObserver;
  int m_stallIterations = 20;
  std::vector<std::int64_t> m_movedVoxels;
  std::int64_t m_numberOfSupervoxels = 0;
  std::int64_t m_numberOfValidVoxels = 0;
  int m_neighbourhoodRadius = 1;
  int m_featureLength = 0;
  // m_featureLength + 3 lists: the feature values, then x, y and z of every seed.
  std::vector<std::vector<float>> m_seeds;
};
