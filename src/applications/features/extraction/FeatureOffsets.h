#pragma once

#include "itkImage.h"
#include "itkOffset.h"
#include "itkVectorContainer.h"

#include <array>
#include <string>
#include <vector>

// Direction offsets of the texture families and the region's physical
// diagonal (the run-length distance range).

// The offset-vector type of ITK's co-occurrence and run-length matrix filters;
// each offset holds D signed steps in voxels, x first.
template <unsigned int D>
using OffsetVector = itk::VectorContainer<unsigned char, itk::Offset<D>>;

template <unsigned int D>
using OffsetVectorPointer = typename OffsetVector<D>::Pointer;

// The offsets of a neighbourhood of radius r: the directions to the 3^D - 1
// neighbours of the radius-1 box, each at distance r along every axis it
// moves on. The box positions are numbered with x fastest, starting at
// (-1, ..., -1); the set holds positions h-1, h-2, ..., 0 with
// h = min(cap, 3^D), less the centre, times r. Radius 1 in 2-D: (1,1), (0,1),
// (-1,1), (1,0), (-1,0), (1,-1), (0,-1), (-1,-1); radius 2 the same doubled.
// Radius 0 gives an empty set.
template <unsigned int D>
OffsetVectorPointer<D> BuildNeighbourhoodOffsets(int radius, int cap);

// The offsets of one 2-D slice orientation: a copy of the set with component
// `axis` set to 0, keeping the first occurrence of each offset in order and
// leaving out the zero offset (which would pair a voxel with itself).
template <unsigned int D>
OffsetVectorPointer<D> ProjectOffsetsOntoPlane(const OffsetVector<D>* offsets, unsigned int axis);

// Offsets from direction texts such as "1x0" or "1x1x0": component k is the
// whole-number value of piece k times axisRadii[k]. Reading stops at the first
// text with a number of pieces other than D; the answer is then false and the
// set holds the offsets read before it.
template <unsigned int D>
bool AppendDirectionOffsets(const std::vector<std::string>& directions, const std::array<int, D>& axisRadii,
                            OffsetVector<D>* offsets);

// A radius in world units as voxels per axis: 1 when the quotient lies
// strictly between 0 and 1, else the quotient rounded (halves away from zero).
template <unsigned int D>
std::array<int, D> WorldRadiusInVoxels(float radius, const itk::Vector<double, D>& spacing);

// Everything the texture families need for one radius:
// - radius >= 0, or -1 for the world radius (per-axis voxel radii from
//   worldRadius and spacing; neighbourhood mode then uses the smallest);
// - with direction texts, their offsets (see AppendDirectionOffsets), else the
//   neighbourhood offsets with the cap (the run passes 27).
// Element 0 is the set of the whole image. 3-D answers add the X, Y and Z
// sets of the per-axis slice computations (ProjectOffsetsOntoPlane of set 0
// onto axes 0, 1, 2). directionsMatched turns false at a direction text with
// the wrong number of pieces. A radius below -1 raises std::invalid_argument.
template <unsigned int D>
std::vector<OffsetVectorPointer<D>> BuildOffsets(int radius, int cap, const std::vector<std::string>& directions,
                                                 float worldRadius, const itk::Vector<double, D>& spacing,
                                                 bool& directionsMatched);

// Length of the diagonal of the axis-aligned bounding box of the physical
// points (single precision) of every index of the image's largest region at
// which the mask equals exactly 1; 0 without such a point.
template <class TImage>
float GetRoiPhysicalDiagonal(const TImage* image, const TImage* mask);

#define TEVRA_FEATURE_OFFSETS_EXTERN(D)                                                                                \
  extern template OffsetVectorPointer<D> BuildNeighbourhoodOffsets<D>(int, int);                                       \
  extern template OffsetVectorPointer<D> ProjectOffsetsOntoPlane<D>(const OffsetVector<D>*, unsigned int);             \
  extern template bool AppendDirectionOffsets<D>(const std::vector<std::string>&, const std::array<int, D>&,           \
                                                 OffsetVector<D>*);                                                    \
  extern template std::array<int, D> WorldRadiusInVoxels<D>(float, const itk::Vector<double, D>&);                     \
  extern template std::vector<OffsetVectorPointer<D>> BuildOffsets<D>(int, int, const std::vector<std::string>&,       \
                                                                      float, const itk::Vector<double, D>&, bool&);    \
  extern template float GetRoiPhysicalDiagonal<itk::Image<float, D>>(const itk::Image<float, D>*,                      \
                                                                     const itk::Image<float, D>*);
TEVRA_FEATURE_OFFSETS_EXTERN(2)
TEVRA_FEATURE_OFFSETS_EXTERN(3)
#undef TEVRA_FEATURE_OFFSETS_EXTERN
