#pragma once

#include <vector>

// Summaries of one subject's tumour regions that the subject-based predictors
// (survival, molecular subtype, EGFRvIII) put into their feature vectors. The
// number, order and arithmetic of the values decide whether a stored model
// still fits a new subject, so they are kept exactly as the models were built.
namespace RegionStatistics
{
// [mean, sample standard deviation] of the samples, added in list order. The
// divisor of the deviation is n - 1 formed as an unsigned 64-bit number, so an
// empty list gives [NaN, 0] and a single sample [x, NaN].
std::vector<double> StatisticalFeatures(const std::vector<double>& samples);

// Raw counts of the samples in equal-width bins centred on start, start + step,
// ... up to end (centres by repeated addition). The first bin reaches down to 0
// (and counts 0 itself), the last up to 255; a sample on a shared edge counts
// in the lower bin; samples below 0 or above 255 count nowhere. start > end
// gives no bin. Throws std::invalid_argument for a step that is not a positive
// finite number, or a start or end that is not finite.
std::vector<double> HistogramFeatures(const std::vector<double>& samples, double start, double step, double end);

// The three predictors' volume vectors differ; each stored model rests on its
// own layout.
enum class VolumeLayout
{
  // T, N, E, W, T+N, core % of W, edema % of W, T % of core, N % of core,
  // edema % of core.
  EGFRvIII,
  // As EGFRvIII, but the last value repeats N % of core.
  Survival,
  // T, N, E, W, T+N, core / W, edema / W (fractions).
  MolecularSubtype
};

// Volume values from voxel counts: E edema (label 2), T enhancing (4),
// N non-enhancing (1), W every labelled voxel. Divisions are unguarded (0 / 0
// gives NaN, x / 0 infinity).
std::vector<double> VolumetricFeatures(double edema, double enhancing, double nonEnhancing, double whole,
                                       VolumeLayout layout);
} // namespace RegionStatistics
