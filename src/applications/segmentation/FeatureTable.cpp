#include "FeatureTable.h"

#include <stdexcept>

namespace GeodesicTrainingSegmentation
{
template <unsigned int D>
std::shared_ptr<const typename FeatureTable<D>::Rows> FeatureTable<D>::RowsOf(const FloatImage& first,
                                                                              const IntImage& labels)
{
  const std::size_t voxels = labels.GetLargestPossibleRegion().GetNumberOfPixels();
  if (first.GetLargestPossibleRegion().GetSize() != labels.GetLargestPossibleRegion().GetSize())
  {
    throw std::invalid_argument("A feature image differs in size from the labels image.");
  }
  const float* values = first.GetBufferPointer();
  const int* drawn = labels.GetBufferPointer();
  auto rows = std::make_shared<Rows>();
  for (std::size_t k = 0; k < voxels; ++k)
  {
    if (values[k] != 0.0f || drawn[k] != 0)
    {
      rows->push_back(k);
    }
  }
  rows->shrink_to_fit();
  return rows;
}

template <unsigned int D>
FeatureTable<D>::FeatureTable(std::shared_ptr<const Rows> rows, std::size_t gridVoxels)
  : m_rows(std::move(rows)), m_gridVoxels(gridVoxels)
{
  if (!m_rows || (!m_rows->empty() && m_rows->back() >= gridVoxels))
  {
    throw std::invalid_argument("The rows of the feature table lie outside the grid.");
  }
}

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
  column.codeValues = values;
  m_columns.push_back(std::move(column));
}

template <unsigned int D>
FeatureTable<D> FeatureTable<D>::WithValues(std::size_t feature, std::vector<float> values) const
{
  CheckLength(values.size());
  FeatureTable table = *this;
  Column& column = table.m_columns.at(feature);
  column = Column();
  column.values = std::make_shared<const std::vector<float>>(std::move(values));
  return table;
}

template <unsigned int D>
void FeatureTable<D>::Row(std::size_t row, float* out) const
{
  for (std::size_t f = 0; f < m_columns.size(); ++f)
  {
    out[f] = Value(row, f);
  }
}

template class FeatureTable<2>;
template class FeatureTable<3>;
} // namespace GeodesicTrainingSegmentation
