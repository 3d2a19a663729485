#pragma once

#include "ZeroRegion.h"

#include <itkImage.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace GeodesicTrainingSegmentation
{
// The features of a run's classification on the voxels it reads, in place of
// a float image of the whole grid per feature: rows are the voxels outside the
// zero region (the voxels predicted) and the drawn voxels (the training rows),
// in grid order (first axis fastest); the voxels outside the rows have
// all-zero features and are never predicted. A feature is a column
// of floats, or of one-byte codes with the float of each code (a distance
// map takes at most 256 values), and is shared, never copied, between tables.
template <unsigned int D>
class FeatureTable
{
public:
  using FloatImage = itk::Image<float, D>;
  using IntImage = itk::Image<int, D>;
  using Rows = std::vector<std::size_t>;
  using Codes = std::vector<std::uint8_t>;
  using CodeValues = std::array<float, 256>;

  // The rows of a grid: the voxels outside the zero region and those where
  // labels is not 0. Throws std::invalid_argument when the two differ in size.
  static std::shared_ptr<const Rows> RowsOf(const ZeroRegionMask<D>& zeroRegion, const IntImage& labels);

  // Throws std::invalid_argument when a row or the zero region does not fit
  // the grid.
  FeatureTable(std::shared_ptr<const Rows> rows, std::size_t gridVoxels,
               typename ZeroRegionMask<D>::ConstPointer zeroRegion);

  std::size_t NumberOfRows() const { return m_rows->size(); }
  std::size_t NumberOfFeatures() const { return m_columns.size(); }
  std::size_t GridVoxels() const { return m_gridVoxels; }
  // The grid index of each row, ascending.
  const Rows& Voxels() const { return *m_rows; }
  const std::shared_ptr<const Rows>& SharedRows() const { return m_rows; }
  const ZeroRegionMask<D>& ZeroRegion() const { return *m_zeroRegion; }
  // Whether a row is predicted (it lies outside the zero region) or only a
  // training row (drawn on the zero region).
  bool Predicted(std::size_t row) const { return m_zeroRegion->GetBufferPointer()[(*m_rows)[row]] == 0; }

  // The image's values on the rows. Throws std::invalid_argument for another
  // number of voxels.
  void AppendImage(const FloatImage& image);
  void AppendValues(std::vector<float> values);
  void AppendCodes(std::shared_ptr<const Codes> codes, const CodeValues& values);
  // A table of the same rows whose feature `feature` holds `values` (the
  // other features shared).
  FeatureTable WithValues(std::size_t feature, std::vector<float> values) const;

  float Value(std::size_t row, std::size_t feature) const
  {
    const Column& column = m_columns[feature];
    return column.values ? (*column.values)[row] : column.codeValues[(*column.codes)[row]];
  }
  // Every feature of a row, in order.
  void Row(std::size_t row, float* out) const;

private:
  struct Column
  {
    std::shared_ptr<const std::vector<float>> values;
    std::shared_ptr<const Codes> codes;
    CodeValues codeValues{};
  };
  void CheckLength(std::size_t length) const;

  std::shared_ptr<const Rows> m_rows;
  std::size_t m_gridVoxels = 0;
  typename ZeroRegionMask<D>::ConstPointer m_zeroRegion;
  std::vector<Column> m_columns;
};
} // namespace GeodesicTrainingSegmentation
