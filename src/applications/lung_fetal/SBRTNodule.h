#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <itkImage.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Operations of the lung nodule segmentation that cannot do their job (an
// unreadable or mis-sized mask or seed image, a label that is not there, an
// output file that could not be written, a call out of order) throw this, with
// a message that names the file or the value at fault.
class SBRTNoduleError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// One run of the lung nodule segmentation on a co-registered PET and CT image
// pair. The voxels of a mask region (the label value) become the nodes of a
// graph joined to their voxel neighbours; seeds of two labels (1 background,
// 2 nodule), either found at the PET hot spots or read from a seed image, are
// spread over the graph by label spreading on the symmetrically normalised
// edge weights, and every node takes the label that reaches it more strongly.
//
// Use: construct, change parameters, ReadImages, then GenerateSeeds or
// ReadSeeds, then PerformSegmentation, then WriteLabel. Each step prints one
// progress line to the standard output.
//
// Output labels: 1 the nodule, 2 the rest of the searched region, 3 every
// voxel with another positive mask value, 0 elsewhere.
class SBRTNodule
{
public:
  using ImageType = itk::Image<float, 3>;
  using LabelImageType = itk::Image<int, 3>;
  // Node number n >= 1 of each region voxel (node n - 1 of the graph), -1 on
  // other positive mask values, 0 elsewhere. 64-bit so that the numbering of
  // a region never wraps, whatever its size.
  using NodeIndexImageType = itk::Image<std::int64_t, 3>;
  // Sparse matrices of the graph: 64-bit row and column indices, so that
  // the number of stored pairs (up to (2r + 1)^3 per node) never overflows.
  using GraphMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, std::int64_t>;
  // One row per node: column 0 the background label, column 1 the nodule.
  using LabelVectors = Eigen::Matrix<double, Eigen::Dynamic, 2>;

  // Seed values.
  static constexpr float BackgroundSeed = 1.0F;
  static constexpr float NoduleSeed = 2.0F;
  // Hot-spot components of at most this many voxels place no seed.
  static constexpr std::int64_t SmallestHotSpot = 6;
  // Radius in voxels of the ball that reaches from the hot spots to their
  // background seed border.
  static constexpr int BackgroundSeedDistance = 5;
  // Position in a hot spot's ascending PET values of its nodule-seed
  // threshold: floor(n * SeedQuantile), just below 0.6 so that ten values give
  // position 5 and fifteen give 8.
  static constexpr double SeedQuantile = 0.599999994;

  // The scales of the edge weights: the mean squared PET, CT and spatial
  // (physical units) difference over every (node, neighbourhood slot) pair
  // whose slot holds a node.
  struct GraphScales
  {
    std::int64_t pairCount = 0;
    double pet = 0.0;
    double ct = 0.0;
    double space = 0.0;
  };

  // Seeds that lie on nodes of the searched region.
  struct SeedCounts
  {
    std::int64_t background = 0;
    std::int64_t nodule = 0;
  };

  SBRTNodule();
  SBRTNodule(const SBRTNodule&) = delete;
  SBRTNodule& operator=(const SBRTNodule&) = delete;

  // Parameters; change them between construction and ReadImages.
  void SetChannelWeights(float pet, float ct);     // default 0.5, 0.5
  void SetLabelValue(int labelValue);              // default 2
  void SetSeedThresholdDivisor(float divisor);     // default 3; must be > 0
  void SetMedianRadius(int radius);                // default 1; 0 keeps the inputs
  void SetIterations(int iterations);              // default 200
  void SetOutputPrefix(const std::string& prefix); // default "seg"

  int LabelValue() const { return m_labelValue; }

  // Reads the PET (first name) and CT (second name) images and the mask,
  // median-filters both inputs, keeps them inside the region of the label
  // value and numbers the region's voxels in scan order (x fastest). Returns
  // 1 when an input image cannot be read (ReadError() says which), 0 when
  // done. Throws for fewer than two names, a label value below 1, an
  // unreadable mask, a mask or CT whose size differs from the PET's, and a
  // mask without a voxel of the label value.
  int ReadImages(const std::vector<std::string>& fileNames, const std::string& maskFileName);
  const std::string& ReadError() const { return m_readError; }

  // Seeds from the PET hot spots: every face-connected component of at least
  // SmallestHotSpot voxels whose values lie between the region's largest PET
  // value M / divisor and M gets nodule seeds on its brightest 40 % and a
  // border of background seeds about BackgroundSeedDistance voxels around it
  // (kept on positive mask values). No hot spot (M <= 0) gives no seed.
  void GenerateSeeds();
  // Seeds from an image of the inputs' size holding 0 (no seed), 1
  // (background) and 2 (nodule) only; throws otherwise.
  void ReadSeeds(const std::string& fileName);
  // The seeds on nodes of the searched region.
  SeedCounts CountSeedsInRegion() const;
  // Throws with a message for the user unless the searched region holds
  // seeds of both labels: without nodule seeds no nodule can be found, and
  // without background seeds every node a nodule seed reaches becomes nodule.
  void RequireBothSeedLabels() const;

  // The scales of the edge weights (part of PerformSegmentation).
  GraphScales ComputeGraphScales() const;
  // Edge weights and the propagation of the seeds; fills the label image.
  void PerformSegmentation();
  // Writes prefix + "_seeds.nii.gz" (float; only when the seeds were
  // generated) and prefix + "_segmentation.nii.gz" (32-bit int labels).
  void WriteLabel(bool seedsFromFile);

  std::int64_t NumberOfNodes() const { return m_numberOfNodes; }
  // The images of a run (null before the step that makes them).
  const std::vector<ImageType::Pointer>& MaskedImages() const { return m_images; }
  NodeIndexImageType* GetNodeIndexImage() const { return m_nodeIndex; }
  ImageType* GetSeedImage() const { return m_seedImage; }
  LabelImageType* GetUptakeImage() const { return m_uptakeImage; }
  LabelImageType* GetLabelImage() const { return m_labelImage; }
  // The final label vectors of the nodes (node order), after
  // PerformSegmentation.
  const LabelVectors& PropagatedLabels() const { return m_labelVectors; }

private:
  // Calls fn(node, x, y, z, voxel) for every node in scan order; voxel is
  // the position in the image buffers.
  template <class Function>
  void ForEachNode(Function fn) const;
  // The buffer position of the neighbourhood slot of offset (dx, dy, dz) of
  // voxel (x, y, z); positions beyond the image border are clamped to it.
  std::size_t NeighbourVoxel(int x, int y, int z, int dx, int dy, int dz) const;
  // The node of a buffer position, -1 for none.
  std::int64_t NodeAt(std::size_t voxel) const;
  void RequireImages(const char* operation) const;

  std::vector<ImageType::Pointer> m_images; // 0 PET, 1 CT; 0 outside the region
  ImageType::Pointer m_seedImage;
  LabelImageType::Pointer m_uptakeImage;
  LabelImageType::Pointer m_labelImage;
  NodeIndexImageType::Pointer m_nodeIndex;
  std::array<double, 3> m_spacing{ { 1.0, 1.0, 1.0 } };
  std::array<float, 2> m_channelWeights{ { 0.5F, 0.5F } };
  float m_seedThresholdDivisor = 3.0F;
  int m_labelValue = 2;
  int m_medianRadius = 1;
  std::int64_t m_numberOfNodes = 0;
  int m_graphRadius = 1;
  float m_alpha = 0.9F;
  int m_iterations = 200;
  std::string m_outputPrefix = "seg";
  std::string m_readError;
  std::string m_seedFile; // empty while the seeds were generated
  LabelVectors m_labelVectors;
};
