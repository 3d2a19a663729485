/*
 * Stores classification features only for selected voxels of a grid, one column per feature.
 * RowsOf picks the voxels, the constructor ties that list to a grid and its zero region, and the
 * Append methods add columns in feature order. Columns are held through shared pointers to
 * constant data, so copying a table is cheap and a replaced column leaves the source table
 * unchanged.
 */
#include "FeatureTable.h"

#include <stdexcept>

namespace GeodesicTrainingSegmentation
{
template <unsigned int D>
std::shared_ptr<const typename FeatureTable<D>::Rows> FeatureTable<D>::RowsOf(const ZeroRegionMask<D>& zeroRegion,
                                                                              const IntImage& labels)
{
  const std::size_t voxels = labels.GetLargestPossibleRegion().GetNumberOfPixels();
  // Sizes are compared axis by axis because equal voxel counts are not enough: 2x6 and 3x4 grids
  // both hold 12 voxels, yet the same buffer offset means different positions.
  if (zeroRegion.GetLargestPossibleRegion().GetSize() != labels.GetLargestPossibleRegion().GetSize())
  {
    throw std::invalid_argument("A feature image differs in size from the labels image.");
  }
  const unsigned char* region = zeroRegion.GetBufferPointer();
  const int* drawn = labels.GetBufferPointer();
  auto rows = std::make_shared<Rows>();
  for (std::size_t k = 0; k < voxels; ++k)
  {
    // A drawn voxel inside the zero region is kept too. With region {0, 1, 1} and labels {0, 0,
    // 2}, the rows are 0 and 2.
    if (region[k] == 0 || drawn[k] != 0)
    {
      rows->push_back(k);
    }
  }
  rows->shrink_to_fit();
  return rows;
}

template <unsigned int D>
FeatureTable<D>::FeatureTable(std::shared_ptr<const Rows> rows, std::size_t gridVoxels,
                              typename ZeroRegionMask<D>::ConstPointer zeroRegion)
  : m_rows(std::move(rows)), m_gridVoxels(gridVoxels), m_zeroRegion(std::move(zeroRegion))
{
  // Checking only the last row is enough because the rows must be ascending, as RowsOf produces
  // them. An empty list is accepted.
  if (!m_rows || (!m_rows->empty() && m_rows->back() >= gridVoxels))
  {
    throw std::invalid_argument("The rows of the feature table lie outside the grid.");
  }
  if (m_zeroRegion.IsNull() || m_zeroRegion->GetLargestPossibleRegion().GetNumberOfPixels() != gridVoxels)
  {
    throw std::invalid_argument("The zero region of the feature table differs in size from its grid.");
  }
}

// Keeps every column as long as the row list, which Value relies on since it indexes without a
// bounds check.
template <unsigned int D>
void FeatureTable<D>::CheckLength(std::size_t length) const
{
  if (length != m_rows->size())
  {
    throw std::invalid_argument("A feature of the table has another number of rows.");
  }
}

template <unsigned int D>
void FeatureTable<D>::AppendImage(const FloatImage& image)
{
  if (image.GetLargestPossibleRegion().GetNumberOfPixels() != m_gridVoxels)
  {
    throw std::invalid_argument("A feature image differs in size from the labels image.");
  }
  const float* values = image.GetBufferPointer();
  std::vector<float> column(m_rows->size());
  for (std::size_t r = 0; r < column.size(); ++r)
  {
    // Gathers by grid offset: rows {0, 2} over values {5, 6, 7} give the column {5, 7}.
    column[r] = values[(*m_rows)[r]];
  }
  AppendValues(std::move(column));
}

template <unsigned int D>
void FeatureTable<D>::AppendValues(std::vector<float> values)
{
  CheckLength(values.size());
  Column column;
  column.values = std::make_shared<const std::vector<float>>(std::move(values));
  m_columns.push_back(std::move(column));
}

template <unsigned int D>
void FeatureTable<D>::AppendCodes(std::shared_ptr<const Codes> codes, const CodeValues& values)
{
  if (!codes)
  {
    throw std::invalid_argument("A feature of the table has no values.");
  }
  CheckLength(codes->size());
  Column column;
  column.codes = std::move(codes);
  // The 256-entry table covers every one-byte code, so no code can index past its end.
  column.codeValues = values;
  m_columns.push_back(std::move(column));
}

template <unsigned int D>
FeatureTable<D> FeatureTable<D>::WithValues(std::size_t feature, std::vector<float> values) const
{
  CheckLength(values.size());
  FeatureTable table = *this;
  // Because at() checks the index, an unknown feature throws std::out_of_range. Resetting the
  // copy's column releases its share of the old values or codes.
  Column& column = table.m_columns.at(feature);
  column = Column();
  column.values = std::make_shared<const std::vector<float>>(std::move(values));
  return table;
}

template <unsigned int D>
void FeatureTable<D>::Row(std::size_t row, float* out) const
{
  // The caller's buffer must have room for NumberOfFeatures() floats.
  for (std::size_t f = 0; f < m_columns.size(); ++f)
  {
    out[f] = Value(row, f);
  }
}

// The member definitions live in this source file, so other sources can link only against the
// dimensions instantiated here.
template class FeatureTable<2>;
template class FeatureTable<3>;
} // namespace GeodesicTrainingSegmentation
