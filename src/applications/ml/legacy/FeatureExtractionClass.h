#pragma once

#include <itkVariableSizeMatrix.h>

#include <vector>

// Turns the predictors' raw training information into what their classifiers
// learn from: clinical values and class codes into +1/-1 label lists (one list
// per two-class model, appended to, never cleared), and the recurrence
// predictor's two sets of voxel feature rows into one labelled matrix (last
// column 0 for the first set, 1 for the second) whose larger second class can
// then be thinned. Despite its name it computes no features.
class FeatureExtractionClass
{
public:
  using Rows = std::vector<std::vector<double>>;

  // (A + B) x (F + 1), F the length of the first row of the first set; longer
  // rows contribute their first F values. Throws std::invalid_argument for an
  // empty first set or a row shorter than F.
  void FormulateTrainingData(const Rows& firstSet, const Rows& secondSet);

  // n x (F + 1) with 1 in the last column; also kept in m_TestData. The same
  // limits as FormulateTrainingData.
  itk::VariableSizeMatrix<double> FormulateTestData(const Rows& rows);

  // Every first-class row (the first c1 rows) and every step-th second-class
  // row (step = c2 / c1, integer division) from row c1 on. Throws
  // std::invalid_argument when the first class is empty, the second class is
  // smaller than the first (but not empty), or the matrix is too short.
  itk::VariableSizeMatrix<double> ResampleTrainingData(const itk::VariableSizeMatrix<double>& data,
                                                       unsigned int firstClassCount, unsigned int secondClassCount);

  // Six months: +1 for <= 6; eighteen months: +1 for >= 18; else -1.
  void FormulateSurvivalTrainingData(std::vector<double> survival, std::vector<double>& sixMonthLabels,
                                     std::vector<double>& eighteenMonthLabels);

  // Pseudo-progression: +1 for codes 1 and 2; recurrence: +1 for 5 and 6.
  void FormulatePseudoprogressionTrainingData(std::vector<double> codes, std::vector<double>& pseudoLabels,
                                              std::vector<double>& recurrenceLabels);

  // List k (1 to 4): +1 where the subtype code is exactly k.
  void FormulateMolecularTrainingData(std::vector<double> codes, std::vector<double>& subtype1,
                                      std::vector<double>& subtype2, std::vector<double>& subtype3,
                                      std::vector<double>& subtype4);

  // R x (C + 1): rows labelled exactly 1 first (class 0), then the others
  // (class 1), each in input order. Throws std::invalid_argument unless there
  // is one label per row.
  // Kept for programs outside Tevra that link this library.
  void FormulateEGFRTrainingData(const itk::VariableSizeMatrix<double>& features, std::vector<double> labels,
                                 itk::VariableSizeMatrix<double>& output);

  itk::VariableSizeMatrix<double> m_TrainingData;
  itk::VariableSizeMatrix<double> m_TestData;
};
