#pragma once

#include "FeatureParameterNames.h"
#include "TextureQuantization.h"

#include <string>
#include <vector>

// The typed parameter values of one extraction run, filled from the parameter
// table family by family (FeatureExtraction::SetFeatureParam). Values at
// construction are the "not set" markers the run tests: Resampling -1;
// Quantization_Type, Axis, Quantization_Extent, Offset and the interpolators
// Unset; empty texts; Bins_Min the largest float. Words are read into their types
// where the table is read (FeatureExtraction::ApplyParameter).
//
// Kept in one plain record so that a run can restore the values of its
// general families ("Generic", "Lattice") before it reads each feature
// family: a family then sees its own rows on top of the general ones, never
// the rows of the family read before it.
struct FeatureParameters
{
  std::vector<std::string> m_Directions_List;
  bool m_NaNHandling = true;
  // Lattice window and step, in world units of the mask's spacing.
  float m_Window = 0;
  float m_Step = 0;
  bool m_Boundary_FluxNeumann = false;
  bool m_Boundary_ZeroPadding = false;
  bool m_PatchBoundary_ROI = false;
  bool m_PatchBoundary_None = false;
  bool m_FullImage = false;
  bool m_Feret = false;
  int m_Dimension = 0;
  int m_Directions = 0;
  int m_Neighborhood = 0;
  int m_LBPStyle = 0;
  std::vector<int> m_Bins;
  // Radii in voxels (-1: the radius in world units).
  std::vector<int> m_Radius;
  float m_Range = 0;
  float m_Bins_Min = BinsMinimumUnset;
  FeaturePlaneAxis m_Axis = FeaturePlaneAxis::Unset;
  TextureOffsetSelector m_Offset = TextureOffsetSelector::Unset;
  QuantizationType m_Quantization_Type = QuantizationType::Unset;
  // Read from its text where the table is read (QuantizationExtentFromText).
  QuantizationExtent m_Quantization_Extent = QuantizationExtent::Unset;
  // Output spacing of the resampling step; 0 disables it, -1 not set.
  float m_Resampling = -1.0f;
  ResamplingInterpolator m_ResamplingInterpolator_Image = ResamplingInterpolator::Unset;
  ResamplingInterpolator m_ResamplingInterpolator_Mask = ResamplingInterpolator::Unset;
  // Whether the resampled mask's values are rounded to whole numbers (see
  // RoundsResampledMask; also without a mask interpolator).
  bool m_RoundResampledMask = true;
  bool m_SliceComputation = false;
  float m_FMax = 0.25f;
  float m_Gamma = 1.4142135f;
  int m_Level = 4;
  float m_ETA = 10.0f;
  float m_Epsilon = 10.0f;
};
