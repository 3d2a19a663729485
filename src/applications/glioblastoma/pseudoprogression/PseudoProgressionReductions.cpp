// The principal-component reductions of the pseudo-progression estimator: the pooled perfusion
// curve PCA, the 23 histogram PCAs of training, and the stored reduction files they leave in a
// model folder.
#include "PseudoProgressionEstimator.h"

#include "CsvWriters.h"
#include "FeatureReductionClass.h"
#include "NumberTableReading.h"
#include "NumberText.h"
#include "PseudoProgressionLayout.h"
#include "SubjectModelSupport.h"

#include <vtkDoubleArray.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace
{
using namespace PseudoProgressionLayout;
using Matrix = PseudoProgressionEstimator::Matrix;
using Vector = PseudoProgressionEstimator::Vector;
using Table = std::vector<std::vector<double>>;

// Exact dimensions have to be tested apart from this: a matrix without rows or columns has nothing
// to reject and counts as finite. Both callers compare the sizes first, in the same || chain.
bool AllFinite(const Matrix& matrix)
{
  for (unsigned int r = 0; r < matrix.Rows(); ++r)
  {
    for (unsigned int c = 0; c < matrix.Cols(); ++c)
    {
      if (!std::isfinite(matrix(r, c)))
      {
        return false;
      }
    }
  }
  return true;
}

// As with the matrix overload, an empty vector passes, so callers compare its size beforehand.
bool AllFinite(const Vector& vector)
{
  for (unsigned int k = 0; k < vector.Size(); ++k)
  {
    if (!std::isfinite(vector[k]))
    {
      return false;
    }
  }
  return true;
}

// Takes rows first and columns second, the reverse of MakePCAMatrix. Fill sets the elements
// explicitly, so the result does not rest on what the constructor leaves in them.
Matrix Zeros(unsigned int rows, unsigned int columns)
{
  Matrix matrix(rows, columns);
  matrix.Fill(0.0);
  return matrix;
}

Vector ZeroVector(unsigned int size)
{
  Vector vector(size);
  vector.Fill(0.0);
  return vector;
}

// Refuses curves the pooled reduction cannot use: a subject whose curves do not match its voxels,
// fewer than 45 time points, values that are not finite, or fewer region voxels than minimumRows.
void CheckCurves(const PseudoProgressionEstimator::PerfusionSampleMap& samples, std::size_t minimumRows)
{
  // Voxels are counted over all subjects, because the minimum applies to the pool. One subject may
  // therefore have none, as long as the others supply enough.
  std::size_t rows = 0;
  for (const auto& entry : samples)
  {
    const std::string subject = "subject " + std::to_string(entry.first);
    const Matrix& curves = entry.second.second;
    // The voxel list and the curve matrix are parallel: row r of the matrix belongs to entry r of
    // the list.
    if (curves.Rows() != entry.second.first.size())
    {
      throw std::invalid_argument("The perfusion curves of " + subject + " do not match its region voxels.");
    }
    // A subject without region voxels may have a matrix of any width, so the time points are only
    // counted when there are rows.
    if (curves.Rows() > 0 && curves.Cols() < PerfusionTimePoints)
    {
      throw std::invalid_argument("The perfusion series of " + subject + " has " + std::to_string(curves.Cols()) +
                                  " time points; at least " + std::to_string(PerfusionTimePoints) + " are needed.");
    }
    // Only the leading time points are examined. A non-finite value after them is not refused,
    // since the reduction is set to use just these points.
    for (unsigned int r = 0; r < curves.Rows(); ++r)
    {
      for (unsigned int t = 0; t < PerfusionTimePoints; ++t)
      {
        if (!std::isfinite(curves(r, t)))
        {
          throw std::invalid_argument("The perfusion series of " + subject +
                                      " holds a value that is not a finite number in its region.");
        }
      }
    }
    rows += curves.Rows();
  }
  // With minimumRows 0, as the prediction path passes, this cannot trigger; training passes 2.
  if (rows < minimumRows)
  {
    throw std::invalid_argument("The perfusion PCA needs at least " + std::to_string(minimumRows) +
                                " region voxels in all; the subjects have " + std::to_string(rows) + ".");
  }
}

// The projection's per-subject matrices must hold the ten kept components.
void CheckScores(const PseudoProgressionEstimator::PerfusionSampleMap& scores)
{
  // Subjects without rows are skipped, as their matrix has no scores whose width could matter.
  for (const auto& entry : scores)
  {
    if (entry.second.second.Rows() > 0 && entry.second.second.Cols() != KeptComponents)
    {
      throw std::runtime_error("The perfusion PCA gave " + std::to_string(entry.second.second.Cols()) +
                               " components for subject " + std::to_string(entry.first) + " instead of 10.");
    }
  }
}

// Throws unless a histogram PCA gave a full set of finite axes, means and scores for every subject.
void CheckHistogramReduction(const vtkSmartPointer<vtkTable>& scores, const Matrix& transformation, const Vector& mean,
                             std::size_t subjects)
{
  // The sizes stand before the AllFinite calls because an empty result would pass those. Square
  // axes are required since the training code later copies a full HistogramBins by HistogramBins
  // block per list.
  if (transformation.Rows() != HistogramBins || transformation.Cols() != HistogramBins ||
      mean.Size() != HistogramBins || !AllFinite(transformation) || !AllFinite(mean))
  {
    throw std::runtime_error("the PCA gave no usable principal axes");
  }
  // The null test has to come first, as the later operands dereference the table. More columns
  // than the kept components are accepted, fewer are not, because the feature rows read exactly
  // the first KeptComponents columns.
  if (!scores || static_cast<std::size_t>(scores->GetNumberOfRows()) != subjects ||
      scores->GetNumberOfColumns() < static_cast<vtkIdType>(KeptComponents))
  {
    throw std::runtime_error("the PCA gave no scores for every subject");
  }
  // Only the kept columns are tested; later ones never reach a feature row.
  for (vtkIdType r = 0; r < scores->GetNumberOfRows(); ++r)
  {
    for (vtkIdType c = 0; c < static_cast<vtkIdType>(KeptComponents); ++c)
    {
      if (!std::isfinite(scores->GetValue(r, c).ToDouble()))
      {
        throw std::runtime_error("the PCA gave scores that are not finite numbers");
      }
    }
  }
}

// A component whose scores hardly vary over the training subjects (there are never more useful
// components than subjects) has an arbitrary axis: its scores are rounding noise, which z-scoring
// would blow up and prediction could not reproduce. Such components are scored 0, and their axes
// stored as 0, so that training and prediction agree on them.
void ZeroComponentsWithoutVariance(const vtkSmartPointer<vtkTable>& scores, Matrix& transformation)
{
  // The table is changed in place through the smart pointer and the matrix through the reference,
  // so the caller sees both edits. Run this after CheckHistogramReduction, which refuses a null
  // table.
  const vtkIdType rows = scores->GetNumberOfRows();
  std::vector<double> variances;
  for (vtkIdType c = 0; c < scores->GetNumberOfColumns(); ++c)
  {
    double sum = 0;
    double squares = 0;
    for (vtkIdType r = 0; r < rows; ++r)
    {
      const double value = scores->GetValue(r, c).ToDouble();
      sum += value;
      squares += value * value;
    }
    const double mean = rows > 0 ? sum / static_cast<double>(rows) : 0.0;
    // Population variance as the mean of squares minus the square of the mean: scores 1 and 3 give
    // 10 / 2 - 2 * 2 = 1. Rounding can push a constant column slightly below 0, hence the clamp. A
    // NaN also becomes 0 here, because std::max returns its first argument when the comparison is
    // false.
    variances.push_back(rows > 0 ? std::max(0.0, squares / static_cast<double>(rows) - mean * mean) : 0.0);
  }
  // The threshold is relative to the strongest component, so it does not depend on the scale of
  // the histogram counts.
  const double largest = variances.empty() ? 0.0 : *std::max_element(variances.begin(), variances.end());
  constexpr double RelativeNoise = 1e-9;
  for (vtkIdType c = 0; c < scores->GetNumberOfColumns(); ++c)
  {
    // With a largest variance of 4 the limit is 4e-9: a component with 1e-6 is kept, one with
    // 1e-12 is zeroed. If the largest is 0, for instance with a single subject, all components are
    // zeroed.
    if (largest > 0 && variances[static_cast<std::size_t>(c)] > RelativeNoise * largest)
    {
      continue;
    }
    for (vtkIdType r = 0; r < rows; ++r)
    {
      scores->SetValue(r, c, 0.0);
    }
    // Component c is column c of the transformation, so the loop runs down its rows. The column
    // test in the condition keeps a score table wider than the matrix from writing outside it.
    for (unsigned int j = 0; j < transformation.Rows() && static_cast<unsigned int>(c) < transformation.Cols(); ++j)
    {
      transformation(j, static_cast<unsigned int>(c)) = 0.0;
    }
  }
}

// Runs before the first PCA and outside its try block, so malformed input stops the training,
// whereas a PCA that fails on well-formed input is replaced by zeros.
void CheckHistogramLists(const PseudoProgressionEstimator::ModalityHistograms& histograms)
{
  // The first list sets the subject count the others must match, because row s of each score table
  // has to mean the same subject when the feature rows are joined.
  const std::size_t subjects = histograms[0].size();
  if (subjects == 0)
  {
    throw std::invalid_argument("The histogram reductions need at least one subject.");
  }
  for (std::size_t a = 0; a < HistogramLists; ++a)
  {
    if (histograms[a].size() != subjects)
    {
      throw std::invalid_argument(std::string("The ") + HistogramLabels[a] + " histogram list holds " +
                                  std::to_string(histograms[a].size()) + " subjects; the T1 list holds " +
                                  std::to_string(subjects) + ".");
    }
    for (std::size_t s = 0; s < subjects; ++s)
    {
      const auto& histogram = histograms[a][s];
      // The length test alone rejects an empty histogram, for which the loop below has nothing to
      // look at.
      bool usable = histogram.size() == HistogramBins;
      for (const double count : histogram)
      {
        usable = usable && std::isfinite(count);
      }
      if (!usable)
      {
        throw std::invalid_argument(std::string("The ") + HistogramLabels[a] + " histogram of subject " +
                                    std::to_string(s) + " is not 255 finite counts.");
      }
    }
  }
}

// A whole table of finite numbers with at least the given lines and the given values per line
// (exactColumns) or at least that many (otherwise).
Table ReadParameterTable(const std::string& path, std::size_t minimumRows, std::size_t columns, bool exactColumns)
{
  Table table = NumberTableReading::ReadTable(path);
  // The width is taken from the first line, so this relies on ReadTable returning at least one
  // line and lines of equal width.
  const std::size_t found = table.front().size();
  // The line count is a minimum in both modes; exactColumns only tightens the width. With 45
  // columns asked for, a 60-column table passes when exactColumns is false and fails when it is
  // true.
  if (table.size() < minimumRows || (exactColumns ? found != columns : found < columns))
  {
    throw std::runtime_error("The file '" + path + "' holds " + std::to_string(table.size()) + " lines of " +
                             std::to_string(found) + " values; " + (exactColumns ? "" : "at least ") +
                             std::to_string(minimumRows) + " lines of " + (exactColumns ? "" : "at least ") +
                             std::to_string(columns) + " values are expected.");
  }
  return table;
}
} // namespace

// Columns come first and rows second. A row count of 0 or less gives columns without values
// instead of a negative allocation.
vtkSmartPointer<vtkTable> PseudoProgressionEstimator::MakePCAMatrix(int columns, int rows)
{
  auto table = vtkSmartPointer<vtkTable>::New();
  for (int c = 0; c < columns; ++c)
  {
    // The table keeps its own reference to the array, so the column outlives this local handle.
    vtkNew<vtkDoubleArray> column;
    column->SetNumberOfComponents(1);
    column->SetNumberOfValues(rows > 0 ? rows : 0);
    column->FillValue(0.0);
    table->AddColumn(column);
  }
  return table;
}

// The matrix is taken by value and moved on, so a caller that passes an lvalue keeps its own
// matrix unscaled.
PseudoProgressionEstimator::Matrix PseudoProgressionEstimator::ColumnWiseScaling(Matrix matrix)
{
  return PerfusionPCA::ColumnWiseScaling(std::move(matrix));
}

PseudoProgressionEstimator::PerfusionSampleMap
PseudoProgressionEstimator::CombineAndCalculatePerfusionPCA(PerfusionSampleMap samples, Matrix& transformation,
                                                            Vector& mean)
{
  // Two voxels are the least from which a variance can be estimated. The check precedes the
  // std::move below, after which samples must not be read again.
  CheckCurves(samples, 2);
  // The perfusion analysis pools the curves cut to their first 45 time points, runs the PCA and
  // scales each subject's first ten scores within the subject.
  PerfusionPCA reduction;
  reduction.m_NumberOfTimePoints = PerfusionTimePoints;
  reduction.SetNumberOfPCs(static_cast<int>(KeptComponents));
  // The results go to locals first and reach the output arguments only after the checks, so a
  // throw leaves the caller's transformation and mean as they were.
  Matrix axes;
  Vector means;
  vtkSmartPointer<vtkTable> projected;
  vtkSmartPointer<vtkDoubleArray> cumulativeVariance;
  PerfusionSampleMap scores =
    reduction.CombineAndCalculatePerfusionPCA(std::move(samples), axes, means, projected, cumulativeVariance);
  // Training demands exactly the expected size, while the prediction counterpart also accepts a
  // larger stored reduction.
  if (axes.Rows() != PerfusionTimePoints || axes.Cols() != PerfusionTimePoints || means.Size() != PerfusionTimePoints ||
      !AllFinite(axes) || !AllFinite(means))
  {
    throw std::runtime_error("The perfusion PCA gave no usable principal axes.");
  }
  CheckScores(scores);
  transformation = axes;
  mean = means;
  return scores;
}

PseudoProgressionEstimator::PerfusionSampleMap
PseudoProgressionEstimator::CombineAndCalculatePerfusionPCAForTestData(PerfusionSampleMap samples,
                                                                       const Matrix& transformation, const Vector& mean)
{
  // Larger reductions pass because ReadAllTheModelParameters keeps the perfusion files at their
  // stored size, which may exceed the minimum.
  if (transformation.Rows() < PerfusionTimePoints || transformation.Cols() < PerfusionTimePoints ||
      mean.Size() < PerfusionTimePoints)
  {
    throw std::invalid_argument("The stored perfusion reduction is smaller than 45 time points by 45 components.");
  }
  // No minimum number of voxels here: the axes already exist and are only applied, so one voxel,
  // or none, is acceptable.
  CheckCurves(samples, 0);
  // The time point and component settings must equal those of the training method, otherwise the
  // scores would not correspond to the ones the model was trained on.
  PerfusionPCA reduction;
  reduction.m_NumberOfTimePoints = PerfusionTimePoints;
  reduction.SetNumberOfPCs(static_cast<int>(KeptComponents));
  // Copies are handed over, so the caller's stored reduction stays unchanged whatever the call
  // does with its arguments.
  Matrix axes = transformation;
  Vector means = mean;
  PerfusionSampleMap scores = reduction.CombineAndCalculatePerfusionPCAForTestData(std::move(samples), axes, means);
  CheckScores(scores);
  return scores;
}

std::vector<std::vector<double>>
PseudoProgressionEstimator::CombineAllThePerfusionFeaures(ModalityHistograms histograms, std::string outputdirectory)
{
  CheckHistogramLists(histograms);
  const std::size_t subjects = histograms[0].size();

  // These three arrays are indexed by list number a. RunOrder only decides when a list is reduced
  // and FileBlockOrder only where it lands in the files; mixing up the three orders would pair
  // axes with the wrong modality.
  std::array<vtkSmartPointer<vtkTable>, HistogramLists> scores;
  std::array<Matrix, HistogramLists> axes;
  std::array<Vector, HistogramLists> means;
  FeatureReductionClass reduction;
  for (std::size_t run = 0; run < HistogramLists; ++run)
  {
    const std::size_t a = RunOrder[run];
    // Each list is guarded on its own, so one failing PCA does not discard the others. The catch
    // block sets scores, axes and means together, keeping the three consistent.
    try
    {
      Matrix transformation;
      Vector mean;
      auto table = reduction.GetDiscerningPerfusionTimePointsFullPCA(histograms[a], transformation, mean);
      CheckHistogramReduction(table, transformation, mean, subjects);
      // Has to run before the axes are stored below, so that the files receive the zeroed columns
      // that match the zeroed scores.
      ZeroComponentsWithoutVariance(table, transformation);
      scores[a] = table;
      axes[a] = transformation;
      means[a] = mean;
    }
    catch (const std::exception& error)
    {
      // The list counts as reduced to zeros, in the files too, so that prediction reproduces it.
      scores[a] = MakePCAMatrix(static_cast<int>(HistogramBins), static_cast<int>(subjects));
      axes[a] = Zeros(HistogramBins, HistogramBins);
      means[a] = ZeroVector(HistogramBins);
      logger.WriteError(std::string("Error in writing ") + HistogramLabels[a] +
                        " reduced intensity histogram. Error code : " + error.what());
      std::cout << "The " << HistogramLabels[a] << " histogram reduction failed; its scores are 0." << std::endl;
    }
    // The run index starts at 0, so this progress line follows the thirteenth reduction, whether
    // it succeeded or fell back to zeros.
    if (run == 12)
    {
      std::cout << "basic modalities perfusion components extracted" << std::endl;
    }
  }

  // One square block per list, stacked downwards: 23 lists of 255 bins make 5865 lines of 255
  // values. The means take one line per list in the same block order.
  Matrix stacked(static_cast<unsigned int>(HistogramLists * HistogramBins), HistogramBins);
  Matrix meanLines(HistogramLists, HistogramBins);
  for (std::size_t block = 0; block < HistogramLists; ++block)
  {
    const std::size_t a = FileBlockOrder[block];
    for (unsigned int r = 0; r < HistogramBins; ++r)
    {
      for (unsigned int c = 0; c < HistogramBins; ++c)
      {
        stacked(static_cast<unsigned int>(block * HistogramBins) + r, c) = axes[a](r, c);
      }
      // The mean has one value per bin, as many as the block has rows, so the row loop fills it as
      // well.
      meanLines(static_cast<unsigned int>(block), r) = means[a][r];
    }
  }
  // ReadAllTheModelParameters reads these two files by the same names and expects this block
  // layout, so change writer and reader together.
  SubjectModelSupport::WriteTextFile(outputdirectory + "/PCA_Others.csv", matrixCSVText(stacked));
  SubjectModelSupport::WriteTextFile(outputdirectory + "/Mean_Others.csv", matrixCSVText(meanLines));
  std::cout << "pca modalities perfusion components extracted" << std::endl;

  std::vector<std::vector<double>> features;
  for (std::size_t r = 0; r < subjects; ++r)
  {
    std::cout << "patient number" << r << std::endl;
    std::vector<double> row;
    row.reserve(HistogramLists * KeptComponents);
    for (std::size_t a = 0; a < HistogramLists; ++a)
    {
      for (std::size_t c = 0; c < KeptComponents; ++c)
      {
        // The feature row follows list order, not file order: component c of list a sits at a *
        // KeptComponents + c, so list 3, component 4 is value 34 of 230.
        row.push_back(scores[a]->GetValue(static_cast<vtkIdType>(r), static_cast<vtkIdType>(c)).ToDouble());
      }
    }
    features.push_back(std::move(row));
  }
  return features;
}

// Slot 0 receives the perfusion reduction and slots 1 to 23 the histogram reductions in file block
// order. That order is not turned back into list order here, so a caller must map blocks through
// FileBlockOrder.
void PseudoProgressionEstimator::ReadAllTheModelParameters(std::string modeldirectory, ReductionMatrices& matrices,
                                                           ReductionMeans& means)
{
  // Every file is read and checked whole before any output changes.
  const Table perfusion =
    ReadParameterTable(modeldirectory + "/PCA_PERF.csv", PerfusionTimePoints, PerfusionTimePoints, false);
  const std::string perfusionMeanFile = modeldirectory + "/Mean_PERF.csv";
  std::vector<double> perfusionMean;
  // All lines are joined into one vector, so the mean may be stored as one line of 45 values or as
  // 45 lines of one.
  for (const auto& line : NumberTableReading::ReadTable(perfusionMeanFile))
  {
    perfusionMean.insert(perfusionMean.end(), line.begin(), line.end());
  }
  if (perfusionMean.size() < PerfusionTimePoints)
  {
    throw std::runtime_error("The file '" + perfusionMeanFile + "' holds " + std::to_string(perfusionMean.size()) +
                             " values; at least 45 are expected.");
  }
  // The width must match exactly, but surplus lines are tolerated and ignored, as the copy below
  // stops after the last expected block.
  const Table others =
    ReadParameterTable(modeldirectory + "/PCA_Others.csv", HistogramLists * HistogramBins, HistogramBins, true);
  const Table otherMeans = ReadParameterTable(modeldirectory + "/Mean_Others.csv", HistogramLists, HistogramBins, true);

  // Sized by the file rather than cut to 45, so extra rows and columns are passed on to the
  // caller.
  matrices[0].SetSize(static_cast<unsigned int>(perfusion.size()), static_cast<unsigned int>(perfusion[0].size()));
  for (unsigned int r = 0; r < matrices[0].Rows(); ++r)
  {
    for (unsigned int c = 0; c < matrices[0].Cols(); ++c)
    {
      matrices[0](r, c) = perfusion[r][c];
    }
  }
  means[0].SetSize(static_cast<unsigned int>(perfusionMean.size()));
  for (unsigned int k = 0; k < means[0].Size(); ++k)
  {
    means[0][k] = perfusionMean[k];
  }
  for (std::size_t block = 0; block < HistogramLists; ++block)
  {
    Matrix& matrix = matrices[block + 1];
    Vector& mean = means[block + 1];
    matrix.SetSize(HistogramBins, HistogramBins);
    mean.SetSize(HistogramBins);
    for (unsigned int r = 0; r < HistogramBins; ++r)
    {
      for (unsigned int c = 0; c < HistogramBins; ++c)
      {
        matrix(r, c) = others[block * HistogramBins + r][c];
      }
      mean[r] = otherMeans[block][r];
    }
  }
}
