/*
 * Builds what the classifiers are trained on: labelled matrices and +1/-1 label lists. The matrix
 * builders take their width from the first row they are given, copy the features through shared
 * helpers and put the class in one extra last column. The result is assembled in a local matrix
 * and handed over at the end, so a throw on bad input leaves the earlier data in place. Thinning
 * works on a matrix passed in, not on the stored one, and relies on the first class filling the
 * top rows, which is the order the training builder writes.
 */
#include "FeatureExtractionClass.h"

#include <stdexcept>

namespace
{
using Rows = FeatureExtractionClass::Rows;

// The emptiness test must come first, because front() on an empty vector is undefined.
unsigned int FeatureCount(const Rows& rows)
{
  if (rows.empty())
  {
    throw std::invalid_argument("No feature rows to formulate.");
  }
  return static_cast<unsigned int>(rows.front().size());
}

// Fills one block of the matrix from firstRow down. The matrix must already have features + 1
// columns and enough rows, as no index is checked here; the label goes into column index
// `features`.
void CopyRows(const Rows& rows, unsigned int features, unsigned int firstRow, double label,
              itk::VariableSizeMatrix<double>& matrix)
{
  for (std::size_t i = 0; i < rows.size(); ++i)
  {
    if (rows[i].size() < features)
    {
      throw std::invalid_argument("A feature row holds fewer values than the first row.");
    }
    const auto row = firstRow + static_cast<unsigned int>(i);
    for (unsigned int c = 0; c < features; ++c)
    {
      matrix(row, c) = rows[i][c];
    }
    matrix(row, features) = label;
  }
}

void CopyMatrixRow(const itk::VariableSizeMatrix<double>& from, unsigned int fromRow, unsigned int toRow,
                   itk::VariableSizeMatrix<double>& to)
{
  for (unsigned int c = 0; c < from.Cols(); ++c)
  {
    to(toRow, c) = from(fromRow, c);
  }
}
} // namespace

// Example: 3 and 5 rows of 4 features give an 8 x 5 matrix, rows 0 to 2 labelled 0 and rows 3 to 7
// labelled 1. An empty second set is accepted and adds no rows.
void FeatureExtractionClass::FormulateTrainingData(const Rows& firstSet, const Rows& secondSet)
{
  const unsigned int features = FeatureCount(firstSet);
  const auto first = static_cast<unsigned int>(firstSet.size());
  itk::VariableSizeMatrix<double> data(first + static_cast<unsigned int>(secondSet.size()), features + 1);
  CopyRows(firstSet, features, 0, 0.0, data);
  CopyRows(secondSet, features, first, 1.0, data);
  m_TrainingData = data;
}

// The last column is the constant 1 whatever the true class is, so it carries no information about
// the sample; it gives the matrix the same layout as the training data.
itk::VariableSizeMatrix<double> FeatureExtractionClass::FormulateTestData(const Rows& rows)
{
  const unsigned int features = FeatureCount(rows);
  itk::VariableSizeMatrix<double> data(static_cast<unsigned int>(rows.size()), features + 1);
  CopyRows(rows, features, 0, 1.0, data);
  m_TestData = data;
  return m_TestData;
}

itk::VariableSizeMatrix<double>
FeatureExtractionClass::ResampleTrainingData(const itk::VariableSizeMatrix<double>& data, unsigned int firstClassCount,
                                             unsigned int secondClassCount)
{
  // The step divides by the first-class count: an empty first class has no
  // sensible thinning, and a second class smaller than the first would give
  // a step of 0.
  if (firstClassCount == 0)
  {
    throw std::invalid_argument("Cannot balance the classes: the first class has no samples.");
  }
  if (secondClassCount != 0 && secondClassCount < firstClassCount)
  {
    throw std::invalid_argument("Cannot balance the classes: the second class is smaller than the first.");
  }
  // The sum is formed in 64 bits, since two large unsigned counts could wrap around and pass the
  // test.
  if (static_cast<unsigned long long>(data.Rows()) <
      static_cast<unsigned long long>(firstClassCount) + secondClassCount)
  {
    throw std::invalid_argument("Cannot balance the classes: the matrix has fewer rows than the two classes.");
  }
  // With 10 and 35 rows the step is 35 / 10 = 3. With 10 and 19 rows it is 1 and nothing is
  // thinned, so the second class can stay almost twice as large as the first.
  const unsigned int step = secondClassCount / firstClassCount;
  // Rounds up, because offset 0 is taken too: 35 rows at step 3 keep (35 + 2) / 3 = 12, offsets 0
  // to 33. An empty second class gives step 0 and must be caught before the division.
  const unsigned int kept = secondClassCount == 0 ? 0 : (secondClassCount + step - 1) / step;
  itk::VariableSizeMatrix<double> result(firstClassCount + kept, data.Cols());
  for (unsigned int r = 0; r < firstClassCount; ++r)
  {
    CopyMatrixRow(data, r, r, result);
  }
  for (unsigned int k = 0; k < kept; ++k)
  {
    CopyMatrixRow(data, firstClassCount + k * step, firstClassCount + k, result);
  }
  return result;
}

void FeatureExtractionClass::FormulateSurvivalTrainingData(std::vector<double> survival,
                                                           std::vector<double>& sixMonthLabels,
                                                           std::vector<double>& eighteenMonthLabels)
{
  for (const double months : survival)
  {
    // Both limits are inclusive, and the lists are independent: 6 months gives +1 and -1, 12
    // months gives -1 in both, 18 months gives -1 and +1.
    sixMonthLabels.push_back(months <= 6 ? 1.0 : -1.0);
    eighteenMonthLabels.push_back(months >= 18 ? 1.0 : -1.0);
  }
}

void FeatureExtractionClass::FormulatePseudoprogressionTrainingData(std::vector<double> codes,
                                                                    std::vector<double>& pseudoLabels,
                                                                    std::vector<double>& recurrenceLabels)
{
  for (const double code : codes)
  {
    // A code outside both pairs, such as 3, is -1 in both lists and still takes a place, so the
    // entries stay aligned with the input.
    pseudoLabels.push_back(code == 1 || code == 2 ? 1.0 : -1.0);
    recurrenceLabels.push_back(code == 5 || code == 6 ? 1.0 : -1.0);
  }
}

void FeatureExtractionClass::FormulateMolecularTrainingData(std::vector<double> codes, std::vector<double>& subtype1,
                                                            std::vector<double>& subtype2,
                                                            std::vector<double>& subtype3,
                                                            std::vector<double>& subtype4)
{
  // A code other than 1 to 4 is -1 in all four lists; it is not rejected.
  for (const double code : codes)
  {
    subtype1.push_back(code == 1 ? 1.0 : -1.0);
    subtype2.push_back(code == 2 ? 1.0 : -1.0);
    subtype3.push_back(code == 3 ? 1.0 : -1.0);
    subtype4.push_back(code == 4 ? 1.0 : -1.0);
  }
}

void FeatureExtractionClass::FormulateEGFRTrainingData(const itk::VariableSizeMatrix<double>& features,
                                                       std::vector<double> labels,
                                                       itk::VariableSizeMatrix<double>& output)
{
  if (labels.size() != features.Rows())
  {
    throw std::invalid_argument("One label per feature row is needed.");
  }
  // Collecting row numbers first keeps the input order inside each group: labels 0, 1, 1 give the
  // row order 1, 2, 0.
  std::vector<unsigned int> positives;
  std::vector<unsigned int> others;
  for (unsigned int r = 0; r < features.Rows(); ++r)
  {
    (labels[r] == 1 ? positives : others).push_back(r);
  }
  const unsigned int columns = features.Cols();
  itk::VariableSizeMatrix<double> result(features.Rows(), columns + 1);
  unsigned int row = 0;
  for (const auto* group : { &positives, &others })
  {
    // The class number runs opposite to the input label: input 1 becomes 0, and any other value
    // becomes 1.
    const double label = group == &positives ? 0.0 : 1.0;
    for (const unsigned int from : *group)
    {
      for (unsigned int c = 0; c < columns; ++c)
      {
        result(row, c) = features(from, c);
      }
      result(row, columns) = label;
      ++row;
    }
  }
  // Assigned last, so `output` may be the same matrix as `features`.
  output = result;
}
