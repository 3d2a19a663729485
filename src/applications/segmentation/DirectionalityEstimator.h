#pragma once

#include "DirectionalityFarthestPoint.h"

#include <itkImage.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The directionality estimator: in which direction a tumour region changed
// between an earlier ("pre") and a later ("post") region image on one grid,
// relative to a tumour seed point. Voxels with a value above 0 belong to a
// region. Octant k (0 to 7) of a voxel is 4*[x > sx] + 2*[y > sy] + [z > sz],
// so a voxel on a plane through the seed counts on the lower side.
namespace directionality
{
using ImageType = itk::Image<float, 3>;
using Index3 = std::array<std::int64_t, 3>;
using Point3 = std::array<double, 3>;

// The first difference of size, origin or spacing (axis by axis) as the
// message shown to the user; empty when the grids match exactly.
std::string GeometryMismatch(const ImageType::Pointer& pre, const ImageType::Pointer& post);

// (p - origin) / spacing per axis.
Point3 ContinuousIndex(const Point3& world, const Point3& origin, const Point3& spacing);

// Rounded half away from zero per axis.
Index3 RoundIndex(const Point3& continuousIndex);

// Moves the image content by a voxel-index offset: the content at index c + offset
// appears at index c. The offset is turned into millimetres (spacing and
// direction of the image) before it drives the translation, so the move is the
// same number of voxels on every grid.
ImageType::Pointer ShiftByIndexOffset(const ImageType::Pointer& image, const Point3& indexOffset);

// change-label = 1 at post voxels where alignedPre is in the region, 2 at the
// other post voxels.
void MarkGrowth(const ImageType::Pointer& post, const ImageType::Pointer& alignedPre,
                const ImageType::Pointer& changeLabel);

struct OctantTally
{
  std::array<float, 8> preCount{};
  std::array<float, 8> postCount{};
  std::array<float, 8> ratio{};  // post/pre, 0 without pre voxels
  std::array<float, 8> change{}; // (post - pre)/pre, 0 without pre voxels
  float totalPre = 0.0F;
  float totalPost = 0.0F;
  float totalChange = 0.0F; // post*100/pre in percent; 0 when pre is empty
};

// Counts pre and post voxels per octant of the seed and writes the octant
// number (1 to 8) of every post voxel into octantImage.
OctantTally TallyOctants(const ImageType::Pointer& pre, const ImageType::Pointer& post, const Index3& seed,
                         const ImageType::Pointer& octantImage);

// change-label = 3 at the pre voxels lying in the farthest point's octant.
void MarkFarOctant(const ImageType::Pointer& pre, const Index3& seed, const Index3& far,
                   const ImageType::Pointer& changeLabel);

// ratioMap = the octant's ratio at every pre voxel; other voxels unchanged.
void FillRatioMap(const ImageType::Pointer& pre, const Index3& seed, const OctantTally& tally,
                  const ImageType::Pointer& ratioMap);

// Voxels above 0 become (value - min)/(max - min) over the whole map. A map
// whose values are all equal keeps 1 at those voxels instead of dividing by 0.
ImageType::Pointer RescaledRatioMap(const ImageType::Pointer& ratioMap);

// The result box's block of one seed: the total, the eight octants and the
// closing sentence.
std::string BoxBlock(const OctantTally& tally);

// The world and index blocks of the report file for one seed.
std::string CoordinateBlocks(const std::array<float, 3>& tumourWorld, const Index3& seed,
                             const std::map<std::string, IndexDistance>& panelPoints,
                             const std::array<float, 3>& farWorld);

// A tissue point added by the analysis: world position and tissue type.
struct NewTissuePoint
{
  std::array<float, 3> world;
  int tissueType;
};

struct Inputs
{
  ImageType::Pointer pre;
  ImageType::Pointer post;
  Point3 origin{};                             // the selected image's file origin
  std::vector<std::array<float, 3>> ncrPoints; // world positions, list order
  std::vector<std::array<float, 3>> tuPoints;  // world positions, list order
};

struct Result
{
  ImageType::Pointer changeLabel;
  ImageType::Pointer octantImage;
  ImageType::Pointer ratioMap;
  std::vector<OctantTally> tallies;      // one per TU point
  std::vector<NewTissuePoint> newPoints; // four per TU point
  std::string boxText;
  std::string fileText;
};

constexpr int kCsfTissue = 1;
constexpr int kNcrTissue = 6;
constexpr int kTuTissue = 7;
constexpr int kRtnTissue = 13;

// Aligns pre on the NCR points, labels the growth and analyses every TU
// point in turn; the texts hold the blocks of every analysed point.
// progress, when set, gets the share done (0 to 1) after the alignment and
// after each TU point.
Result Analyse(const Inputs& inputs, const std::function<void(double)>& progress = {});
} // namespace directionality
