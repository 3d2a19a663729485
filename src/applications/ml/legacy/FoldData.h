#pragma once

#include <itkVariableSizeMatrix.h>

#include <map>
#include <utility>
#include <vector>

// One fold of the older training pipeline: which samples train and which
// test, their labels and feature rows, and the test samples' predictions.
// Sample indices are row numbers of the input matrix held as doubles.
struct FoldData
{
  FoldData(std::vector<double> trainingIndices, std::vector<double> trainingLabels,
           itk::VariableSizeMatrix<double> trainingFeatures, std::vector<double> testingIndices,
           std::vector<double> testingLabels, itk::VariableSizeMatrix<double> testingFeatures,
           std::vector<double> testingPredictedLabels, std::vector<double> testingPredictedDistances)
    : m_TrainingIndices(std::move(trainingIndices)), m_TrainingLabels(std::move(trainingLabels)),
      m_TrainingFeatures(std::move(trainingFeatures)), m_TestingIndices(std::move(testingIndices)),
      m_TestingLabels(std::move(testingLabels)), m_TestingFeatures(std::move(testingFeatures)),
      m_TestingPredictedLabels(std::move(testingPredictedLabels)),
      m_TestingPredictedDistances(std::move(testingPredictedDistances))
  {
  }

  std::vector<double> m_TrainingIndices;
  std::vector<double> m_TrainingLabels;
  itk::VariableSizeMatrix<double> m_TrainingFeatures;
  std::vector<double> m_TestingIndices;
  std::vector<double> m_TestingLabels;
  itk::VariableSizeMatrix<double> m_TestingFeatures;
  // One -1 per test sample until the fold's model has predicted them.
  std::vector<double> m_TestingPredictedLabels;
  // |decision value| x predicted label.
  std::vector<double> m_TestingPredictedDistances;
};

// Fold number (from 0) to its record.
using FoldingMap = std::map<int, FoldData>;
