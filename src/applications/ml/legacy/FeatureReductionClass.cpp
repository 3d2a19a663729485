/*
 * Finds the principal axes of feature rows with VTK's PCA engine and projects rows onto them. The
 * public training methods differ in row width, column naming, error handling and outputs; they put
 * these into a settings struct and share one training routine, which returns the centred scores.
 * Training also stores the axes and the mean in the object, replacing those of the previous
 * training. Projection of new rows uses either these stored values, so training must come first,
 * or a pair the caller supplies. Axes are kept as matrix columns throughout, and both sides depend
 * on that.
 */
#include "FeatureReductionClass.h"

#include <vtkNew.h>
#include <vtkPCAStatistics.h>
#include <vtkStatisticsAlgorithm.h>
#include <vtkVariant.h>

#include <cmath>
#include <exception>
#include <functional>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
using Rows = FeatureReductionClass::Rows;

// The statistics engine orders the columns of a request by the bytes of their
// names and reports eigenvector components in that order. Every naming rule
// below gives names whose byte order is the position order, so component l
// always belongs to value position l.
std::string PairName(std::size_t p) // "a0", "a1", "b0", ...
{
  // Two names per letter: position 3 is "b1", and the last of 45 positions, 44, is "w0".
  return { static_cast<char>('a' + p / 2), static_cast<char>('0' + p % 2) };
}

// Kept for GetDiscerningPerfusionTimePointsDynamic(rows), which programs
// outside Tevra that link this library call.
std::string NinesName(std::size_t p) // "A0" .. "A8", "B0", ...
{
  // Nine names per letter: position 10 is "B1", and the last of 90 positions, 89, is "J8".
  return { static_cast<char>('A' + p / 9), static_cast<char>('0' + p % 9) };
}

std::string WideName(std::size_t p) // "aA0" .. "aZ9", "bA0", ...
{
  // Position 273 is "bB3": 273 / 260 = 1, 27 % 26 = 1, 273 % 10 = 3. The names run out after 26 *
  // 26 * 10 = 6760 positions, the last being "zZ9".
  return { static_cast<char>('a' + p / 260), static_cast<char>('A' + (p / 10) % 26), static_cast<char>('0' + p % 10) };
}

std::string TensName(std::size_t p) // "a0" .. "a9", "b0", ... "z4"
{
  return { static_cast<char>('a' + p / 10), static_cast<char>('0' + p % 10) };
}

// What to do when a standard exception interrupts the steps after the
// statistics run.
enum class Guard
{
  None,   // let it pass to the caller
  Report, // write its text to the error stream, return the table so far
  Silent  // return the table so far
};

// The settings that tell one training from another. The pointers are not owned and must stay valid
// during Train; a null one means that output is not wanted.
struct Training
{
  std::size_t exactWidth = 0; // 0: any width up to maxWidth
  // Must not exceed what the naming rule can name in byte order, or scores and value positions
  // would no longer match.
  std::size_t maxWidth = 0;
  std::function<std::string(std::size_t)> name;
  Guard guard = Guard::None;
  bool progress = false;
  // The share of the training done (0 to 1), when set.
  std::function<void(double)> report;
  itk::VariableSizeMatrix<double>* transformation = nullptr;
  itk::VariableLengthVector<double>* mean = nullptr;
  vtkSmartPointer<vtkDoubleArray>* explainedVariance = nullptr;
};

void Progress(bool enabled, const char* line)
{
  if (enabled)
  {
    // endl flushes, so each line shows while a long training is still running.
    std::cout << line << std::endl;
  }
}

// Returns the width n used for the whole training, that of the first row. Longer rows pass, and
// their values beyond n are ignored; shorter ones are refused because later loops index up to n
// without a check.
std::size_t CheckTrainingRows(const Rows& rows, const Training& training)
{
  if (rows.empty())
  {
    throw std::invalid_argument("PCA needs at least one feature row.");
  }
  const std::size_t n = rows.front().size();
  if (training.exactWidth != 0 && n != training.exactWidth)
  {
    throw std::invalid_argument("PCA expects rows of " + std::to_string(training.exactWidth) + " values, not " +
                                std::to_string(n) + ".");
  }
  if (n == 0 || n > training.maxWidth)
  {
    throw std::invalid_argument("PCA expects rows of 1 to " + std::to_string(training.maxWidth) + " values, not " +
                                std::to_string(n) + ".");
  }
  for (const auto& row : rows)
  {
    if (row.size() < n)
    {
      throw std::invalid_argument("A feature row holds fewer values than the first row.");
    }
  }
  return n;
}

// Expects rows already checked to be at least as long as the first one. No rows give a mean of
// length 0.
itk::VariableLengthVector<double> RowMeans(const Rows& rows)
{
  const std::size_t n = rows.empty() ? 0 : rows.front().size();
  itk::VariableLengthVector<double> mean(static_cast<unsigned int>(n));
  for (std::size_t c = 0; c < n; ++c)
  {
    double sum = 0;
    for (const auto& row : rows)
    {
      sum += row[c];
    }
    mean[c] = sum / static_cast<double>(rows.size());
  }
  return mean;
}

void CheckProjection(const Rows& rows, const vnl_matrix<double>& transformation,
                     const itk::VariableLengthVector<double>& mean)
{
  const std::size_t n = rows.empty() ? 0 : rows.front().size();
  // Rows shorter than the axes are allowed; the projection then uses the leading n x n block and
  // the first n means.
  if (n > mean.Size() || n > transformation.rows() || n > transformation.cols())
  {
    throw std::invalid_argument("The feature rows are longer than the stored principal axes.");
  }
  for (const auto& row : rows)
  {
    if (row.size() < n)
    {
      throw std::invalid_argument("A feature row holds fewer values than the first row.");
    }
  }
}

// Score i is the centred row times column i of the matrix. With row (3, 5), mean (1, 1) and column
// (0.6, 0.8) it is 2 * 0.6 + 4 * 0.8 = 4.4.
Rows Project(Rows& rows, const vnl_matrix<double>& transformation, const itk::VariableLengthVector<double>& mean)
{
  CheckProjection(rows, transformation, mean);
  Rows projected;
  if (rows.empty())
  {
    return projected;
  }
  const std::size_t n = rows.front().size();
  projected.reserve(rows.size());
  for (auto& row : rows)
  {
    // The caller's rows stay centred afterwards.
    for (std::size_t c = 0; c < n; ++c)
    {
      // Changes the caller's row in place, so passing the same rows a second time subtracts the
      // mean twice.
      row[c] -= mean[c];
    }
    std::vector<double> scores(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
    {
      double sum = 0;
      for (std::size_t c = 0; c < n; ++c)
      {
        sum += row[c] * transformation(c, i);
      }
      scores[i] = sum;
    }
    projected.push_back(std::move(scores));
  }
  return projected;
}

itk::VariableLengthVector<double> TableMeans(vtkTable* table)
{
  const vtkIdType columns = table->GetNumberOfColumns();
  const vtkIdType rows = table->GetNumberOfRows();
  itk::VariableLengthVector<double> mean(static_cast<unsigned int>(columns));
  for (vtkIdType c = 0; c < columns; ++c)
  {
    double sum = 0;
    for (vtkIdType r = 0; r < rows; ++r)
    {
      sum += table->GetValue(r, c).ToDouble();
    }
    // A table without rows has no mean; not a number marks that instead of an exception.
    mean[c] = rows == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / static_cast<double>(rows);
  }
  return mean;
}

// Runs in two stages. Row checks, the statistics run and the explained variance come first, and
// their exceptions reach the caller whatever the guard says. Reading the axes and computing the
// scores are in `finish`, the part the guard covers.
vtkSmartPointer<vtkTable> Train(Rows& rows, vnl_matrix<double>& transformationMember,
                                itk::VariableLengthVector<double>& meanMember, const Training& training)
{
  const std::size_t n = CheckTrainingRows(rows, training);
  const std::size_t rowCount = rows.size();
  const auto report = [&training](double share)
  {
    if (training.report)
    {
      training.report(share);
    }
  };

  // The mean is replaced here but the axes only inside `finish`, so the two members form a pair
  // once `finish` has got past the transpose.
  meanMember = RowMeans(rows);

  auto input = vtkSmartPointer<vtkTable>::New();
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t p = 0; p < n; ++p)
  {
    // One named column per value position: the engine selects columns by name, and the naming rule
    // keeps its order equal to the position order.
    names.push_back(training.name(p));
    vtkNew<vtkDoubleArray> column;
    column->SetNumberOfComponents(1);
    column->SetName(names.back().c_str());
    column->SetNumberOfValues(static_cast<vtkIdType>(rowCount));
    for (std::size_t j = 0; j < rowCount; ++j)
    {
      column->SetValue(static_cast<vtkIdType>(j), rows[j][p]);
    }
    input->AddColumn(column);
  }
  report(0.1);

  vtkNew<vtkPCAStatistics> statistics;
  statistics->SetInputData(vtkStatisticsAlgorithm::INPUT_DATA, input);
  // Marking all the columns before the one request makes a single joint analysis of all positions.
  for (const auto& name : names)
  {
    statistics->SetColumnStatus(name.c_str(), 1);
  }
  statistics->RequestSelectedColumns();
  // The eigenvalues and eigenvectors come from the engine's derive step, so it has to be on before
  // Update.
  statistics->SetDeriveOption(true);
  statistics->Update();
  Progress(training.progress, "PCA update done");
  // The statistics run takes about half of the time, the scores the rest.
  report(0.5);

  // Entry i is the share of the variance held by components 0 to i: eigenvalues 6, 3 and 1 give
  // 0.6, 0.9 and 1.0. If all eigenvalues are 0, each share is 0 / 0, not a number.
  if (training.explainedVariance != nullptr)
  {
    vtkNew<vtkDoubleArray> eigenvalues;
    statistics->GetEigenvalues(eigenvalues);
    double total = 0;
    for (vtkIdType i = 0; i < eigenvalues->GetNumberOfTuples(); ++i)
    {
      total += eigenvalues->GetValue(i);
    }
    auto cumulative = vtkSmartPointer<vtkDoubleArray>::New();
    cumulative->SetNumberOfValues(static_cast<vtkIdType>(n));
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
      // Counts an eigenvalue the engine did not deliver as 0, so the array has n entries in any
      // case.
      sum += i < static_cast<std::size_t>(eigenvalues->GetNumberOfTuples()) ? eigenvalues->GetValue(i) : 0.0;
      cumulative->SetValue(static_cast<vtkIdType>(i), sum / total);
    }
    *training.explainedVariance = cumulative;
  }

  vnl_matrix<double> eigenvectorRows(n, n, 0.0);
  // The score table gets its full size and zeros up front, so a guarded failure still returns a
  // table of the expected shape.
  auto projection = vtkSmartPointer<vtkTable>::New();
  for (std::size_t k = 0; k < n; ++k)
  {
    vtkNew<vtkDoubleArray> column;
    column->SetNumberOfComponents(1);
    column->SetNumberOfValues(static_cast<vtkIdType>(rowCount));
    column->FillValue(0.0);
    projection->AddColumn(column);
  }
  Progress(training.progress, "projected table created");

  auto finish = [&]()
  {
    vtkNew<vtkDoubleArray> eigenvectors;
    statistics->GetEigenvectors(eigenvectors);
    Progress(training.progress, "eigen vectors retrieved");
    // Checked before the copy because GetComponent is then called for every index below n in both
    // directions.
    if (static_cast<std::size_t>(eigenvectors->GetNumberOfTuples()) < n ||
        static_cast<std::size_t>(eigenvectors->GetNumberOfComponents()) < n)
    {
      throw std::runtime_error("The PCA engine gave fewer eigenvectors than value positions.");
    }
    for (std::size_t i = 0; i < n; ++i)
    {
      for (std::size_t l = 0; l < n; ++l)
      {
        // The engine gives one eigenvector per tuple, so here row i is axis i.
        eigenvectorRows(i, l) = eigenvectors->GetComponent(static_cast<vtkIdType>(i), static_cast<int>(l));
      }
    }
    Progress(training.progress, "eigen vectors retrieved");

    // Turns the axes into columns, the layout Project reads as transformation(c, i).
    transformationMember = eigenvectorRows.transpose();
    Progress(training.progress, "Transpose done");

    // Raw (uncentred) scores first; centring the score columns afterwards
    // equals projecting the centred rows. Row by row, each row read once.
    std::vector<vtkDoubleArray*> columns(n);
    // Looks the columns up once, not for each cell of the loop below. They were created above as
    // vtkDoubleArray, so the cast succeeds.
    for (std::size_t k = 0; k < n; ++k)
    {
      columns[k] = vtkDoubleArray::SafeDownCast(projection->GetColumn(static_cast<vtkIdType>(k)));
    }
    const double* axes = transformationMember.data_block(); // row l, column k at l * n + k
    constexpr std::size_t reportRows = 8192;
    for (std::size_t j = 0; j < rowCount; ++j)
    {
      const std::vector<double>& row = rows[j];
      for (std::size_t k = 0; k < n; ++k)
      {
        double sum = 0;
        for (std::size_t l = 0; l < n; ++l)
        {
          sum += row[l] * axes[l * n + k];
        }
        columns[k]->SetValue(static_cast<vtkIdType>(j), sum);
      }
      // Moves the share from 0.5 towards 0.9: with 16384 rows the first call gives 0.5 + 0.4 * 0.5
      // = 0.7. Fewer than 8192 rows give no call here.
      if ((j + 1) % reportRows == 0)
      {
        report(0.5 + 0.4 * static_cast<double>(j + 1) / static_cast<double>(rowCount));
      }
    }
    Progress(training.progress, "projected table populated");

    // Must wait until all rows are scored, since each column's mean needs the whole column. Scores
    // 4 and 8 have mean 6 and become -2 and 2.
    const auto scoreMeans = TableMeans(projection);
    for (std::size_t k = 0; k < n; ++k)
    {
      auto* column = vtkDoubleArray::SafeDownCast(projection->GetColumn(static_cast<vtkIdType>(k)));
      for (std::size_t j = 0; j < rowCount; ++j)
      {
        column->SetValue(static_cast<vtkIdType>(j), column->GetValue(static_cast<vtkIdType>(j)) - scoreMeans[k]);
      }
    }
    Progress(training.progress, "projected table revised");

    // The caller's matrix and mean are filled after the scores are complete, so an exception in an
    // earlier step leaves them as they were.
    if (training.transformation != nullptr)
    {
      training.transformation->SetSize(static_cast<unsigned int>(n), static_cast<unsigned int>(n));
      for (std::size_t r = 0; r < n; ++r)
      {
        for (std::size_t c = 0; c < n; ++c)
        {
          (*training.transformation)(r, c) = transformationMember(r, c);
        }
      }
    }
    if (training.mean != nullptr)
    {
      *training.mean = meanMember;
    }
    report(1.0);
  };

  if (training.guard == Guard::None)
  {
    finish();
    return projection;
  }
  // With a guard, the caller gets the table as far as it was filled: still zeros if the axes could
  // not be read.
  try
  {
    finish();
  }
  catch (const std::exception& error)
  {
    if (training.guard == Guard::Report)
    {
      std::cerr << error.what() << "\n";
    }
  }
  return projection;
}

// A training of rows of exactly `width` values that also fills the outputs.
Training FixedWidthWithOutputs(std::size_t width, std::string (*name)(std::size_t), Guard guard,
                               itk::VariableSizeMatrix<double>& transformation, itk::VariableLengthVector<double>& mean)
{
  Training training;
  // Setting both limits to the same width makes any other width fail in CheckTrainingRows.
  training.exactWidth = training.maxWidth = width;
  training.name = name;
  training.guard = guard;
  // Keeps the addresses of the caller's objects, which therefore have to outlive the returned
  // settings.
  training.transformation = &transformation;
  training.mean = &mean;
  return training;
}

Rows MatrixRows(const vnl_matrix<double>& matrix)
{
  Rows rows(matrix.rows(), std::vector<double>(matrix.cols()));
  for (unsigned int r = 0; r < matrix.rows(); ++r)
  {
    for (unsigned int c = 0; c < matrix.cols(); ++c)
    {
      rows[r][c] = matrix(r, c);
    }
  }
  return rows;
}

vnl_matrix<double> ToVnl(const itk::VariableSizeMatrix<double>& matrix)
{
  return matrix.GetVnlMatrix();
}
} // namespace

// Until the first training the axes and mean are zeros for 45 values, so projecting rows of up to
// 45 values gives scores of 0 and leaves finite row values unchanged.
FeatureReductionClass::FeatureReductionClass() : m_TransformationMatrix(45, 45, 0.0), m_MeanVector(45)
{
  m_MeanVector.Fill(0.0);
}

FeatureReductionClass::~FeatureReductionClass() = default;

// Checks the lengths itself because RowMeans indexes without a check. No rows are an error here,
// while the matrix and table overloads return not a number for each column.
itk::VariableLengthVector<double> FeatureReductionClass::ComputeMeanOfGivenFeatureVectors(Rows& rows)
{
  if (rows.empty())
  {
    throw std::invalid_argument("The mean of no feature rows is undefined.");
  }
  for (const auto& row : rows)
  {
    if (row.size() < rows.front().size())
    {
      throw std::invalid_argument("A feature row holds fewer values than the first row.");
    }
  }
  return RowMeans(rows);
}

itk::VariableLengthVector<double> FeatureReductionClass::ComputeMeanOfGivenFeatureVectors(vnl_matrix<double>& matrix)
{
  itk::VariableLengthVector<double> mean(matrix.cols());
  for (unsigned int c = 0; c < matrix.cols(); ++c)
  {
    double sum = 0;
    for (unsigned int r = 0; r < matrix.rows(); ++r)
    {
      sum += matrix(r, c);
    }
    mean[c] = matrix.rows() == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / matrix.rows();
  }
  return mean;
}

itk::VariableLengthVector<double>
FeatureReductionClass::ComputeMeanOfGivenFeatureVectors(vtkSmartPointer<vtkTable>& table)
{
  return TableMeans(table);
}

vnl_matrix<double> FeatureReductionClass::MatrixTranspose(itk::VariableSizeMatrix<double>& matrix)
{
  // Transposes a copy; the argument keeps its values.
  return ToVnl(matrix).transpose();
}

// Keeps the default guard, so an exception from any step reaches the caller. The axes and mean are
// available only through the object.
vtkSmartPointer<vtkTable> FeatureReductionClass::GetDiscerningPerfusionTimePoints(Rows& rows)
{
  Training training;
  training.exactWidth = training.maxWidth = 45;
  training.name = PairName;
  return Train(rows, m_TransformationMatrix, m_MeanVector, training);
}

// Trains on a copy of the matrix as rows, with the same 45-column requirement.
vtkSmartPointer<vtkTable> FeatureReductionClass::GetDiscerningPerfusionTimePoints(vnl_matrix<double>& matrix)
{
  Rows rows = MatrixRows(matrix);
  return GetDiscerningPerfusionTimePoints(rows);
}

vtkSmartPointer<vtkTable>
FeatureReductionClass::GetDiscerningPerfusionTimePoints(Rows& rows, itk::VariableSizeMatrix<double>& transformation,
                                                        itk::VariableLengthVector<double>& mean)
{
  // A standard exception after the statistics run is written to the error stream and not passed
  // on, so a returned table alone does not show that the outputs were filled.
  return Train(rows, m_TransformationMatrix, m_MeanVector,
               FixedWidthWithOutputs(45, PairName, Guard::Report, transformation, mean));
}

vtkSmartPointer<vtkTable> FeatureReductionClass::GetDiscerningPerfusionTimePointsForPSU(
  Rows& rows, itk::VariableSizeMatrix<double>& transformation, itk::VariableLengthVector<double>& mean)
{
  // Same as the 45-value training but for rows of 32. The stored axes become 32 x 32, so
  // ApplyPCAOnTestData then refuses rows longer than 32.
  return Train(rows, m_TransformationMatrix, m_MeanVector,
               FixedWidthWithOutputs(32, PairName, Guard::Report, transformation, mean));
}

vtkSmartPointer<vtkTable> FeatureReductionClass::GetDiscerningPerfusionTimePointsDynamic(Rows& rows)
{
  Training training;
  // Takes any width from 1 to 90, set by the first row; the stored axes take on that width.
  training.maxWidth = 90;
  training.name = NinesName;
  return Train(rows, m_TransformationMatrix, m_MeanVector, training);
}

vtkSmartPointer<vtkTable> FeatureReductionClass::GetDiscerningPerfusionTimePointsDynamic(
  Rows& rows, itk::VariableSizeMatrix<double>& transformation, itk::VariableLengthVector<double>& mean,
  vtkSmartPointer<vtkDoubleArray>& explainedVariance, const std::function<void(double)>& progress)
{
  Training training;
  // The number of names WideName can form; one position more would leave the letter range.
  training.maxWidth = 6760;
  training.name = WideName;
  // An empty function is allowed; Train then skips the reports.
  training.report = progress;
  training.transformation = &transformation;
  training.mean = &mean;
  training.explainedVariance = &explainedVariance;
  return Train(rows, m_TransformationMatrix, m_MeanVector, training);
}

vtkSmartPointer<vtkTable> FeatureReductionClass::GetDiscerningPerfusionTimePointsFullPCA(
  Rows& rows, itk::VariableSizeMatrix<double>& transformation, itk::VariableLengthVector<double>& mean)
{
  // A standard exception after the statistics run leaves no trace but the missing progress lines,
  // as this mode writes no error text.
  Training training = FixedWidthWithOutputs(255, TensName, Guard::Silent, transformation, mean);
  training.progress = true;
  return Train(rows, m_TransformationMatrix, m_MeanVector, training);
}

// Uses the axes and mean of the latest training on this object, and leaves the given rows centred.
FeatureReductionClass::Rows FeatureReductionClass::ApplyPCAOnTestData(Rows& rows)
{
  return Project(rows, m_TransformationMatrix, m_MeanVector);
}

// Neither reads nor changes the object's own axes and mean. The transformation must hold the axes
// as columns, as the training methods write it.
FeatureReductionClass::Rows FeatureReductionClass::ApplyPCAOnTestDataWithGivenTransformations(
  Rows& rows, itk::VariableSizeMatrix<double>& transformation, itk::VariableLengthVector<double>& mean)
{
  return Project(rows, ToVnl(transformation), mean);
}
