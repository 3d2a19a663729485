#pragma once

#include <itkVariableLengthVector.h>
#include <itkVariableSizeMatrix.h>
#include <vnl/vnl_matrix.h>
#include <vtkDoubleArray.h>
#include <vtkSmartPointer.h>
#include <vtkTable.h>

#include <functional>
#include <vector>

// Principal component analysis of feature rows (chiefly perfusion time curves,
// one row per voxel or subject, one value per time point) with VTK's PCA
// statistics engine. A training call keeps the per-position mean and the
// transformation in the two public members and returns the centred scores of
// the rows on all axes; a projection call maps further rows onto stored axes.
//
// Row lists hold one row per observation; n is the length of the first row
// and every row must hold at least n values (values past n are ignored).
// Inputs outside these limits (no rows, short rows, a fixed-width variant given
// rows of another width, rows longer than the stored axes) are refused with
// std::invalid_argument before anything changes.
class FeatureReductionClass
{
public:
  using Rows = std::vector<std::vector<double>>;

  // Sizes the members to 45 x 45 and 45 entries, all 0.
  FeatureReductionClass();
  ~FeatureReductionClass();

  // Column means. An empty first row gives an empty vector; a matrix or table
  // without rows gives NaN per column.
  // Kept for programs outside Tevra that link this library.
  itk::VariableLengthVector<double> ComputeMeanOfGivenFeatureVectors(Rows& rows);
  itk::VariableLengthVector<double> ComputeMeanOfGivenFeatureVectors(vnl_matrix<double>& matrix);
  itk::VariableLengthVector<double> ComputeMeanOfGivenFeatureVectors(vtkSmartPointer<vtkTable>& table);

  // Kept for programs outside Tevra that link this library.
  vnl_matrix<double> MatrixTranspose(itk::VariableSizeMatrix<double>& matrix);

  // Training on rows of exactly 45 values. The projection table has one
  // unnamed column per axis (largest eigenvalue first) and one row per input
  // row: the scores of the centred rows.
  // Kept for programs outside Tevra that link this library.
  vtkSmartPointer<vtkTable> GetDiscerningPerfusionTimePoints(Rows& rows);
  vtkSmartPointer<vtkTable> GetDiscerningPerfusionTimePoints(vnl_matrix<double>& matrix);
  // Also copies the transformation and the mean to the outputs. A standard
  // exception after the statistics run (exhausted memory) is written to the
  // error stream and the table is returned as far as it was filled.
  vtkSmartPointer<vtkTable> GetDiscerningPerfusionTimePoints(Rows& rows,
                                                             itk::VariableSizeMatrix<double>& transformation,
                                                             itk::VariableLengthVector<double>& mean);
  // The same on rows of exactly 32 values.
  // Kept for programs outside Tevra that link this library.
  vtkSmartPointer<vtkTable> GetDiscerningPerfusionTimePointsForPSU(Rows& rows,
                                                                   itk::VariableSizeMatrix<double>& transformation,
                                                                   itk::VariableLengthVector<double>& mean);
  // Rows of 1 to 90 values.
  // Kept for programs outside Tevra that link this library.
  vtkSmartPointer<vtkTable> GetDiscerningPerfusionTimePointsDynamic(Rows& rows);
  // Rows of 1 to 6760 values; explainedVariance gets a new array whose entry i
  // is the fraction of the total variance carried by axes 0 .. i. progress,
  // when set, gets the share done (0 to 1) as the statistics run and the
  // rows are scored.
  vtkSmartPointer<vtkTable> GetDiscerningPerfusionTimePointsDynamic(Rows& rows,
                                                                    itk::VariableSizeMatrix<double>& transformation,
                                                                    itk::VariableLengthVector<double>& mean,
                                                                    vtkSmartPointer<vtkDoubleArray>& explainedVariance,
                                                                    const std::function<void(double)>& progress = {});
  // Rows of 255 values (reduced histograms). Writes seven progress lines to
  // the standard output; a standard exception after the statistics run is
  // dropped silently and the table returned as far as it was filled.
  vtkSmartPointer<vtkTable> GetDiscerningPerfusionTimePointsFullPCA(Rows& rows,
                                                                    itk::VariableSizeMatrix<double>& transformation,
                                                                    itk::VariableLengthVector<double>& mean);

  // Centres the caller's rows in place with the stored mean and returns their
  // n scores each (n = first row's length). An empty list gives an empty list.
  Rows ApplyPCAOnTestData(Rows& rows);
  // The same with a given transformation and mean; the members are untouched.
  Rows ApplyPCAOnTestDataWithGivenTransformations(Rows& rows, itk::VariableSizeMatrix<double>& transformation,
                                                  itk::VariableLengthVector<double>& mean);

  // Column k is the k-th principal axis (decreasing eigenvalue); element
  // (l, k) is its component along value position l.
  vnl_matrix<double> m_TransformationMatrix;
  // Entry c: the mean of value position c over the training rows.
  itk::VariableLengthVector<double> m_MeanVector;
};
