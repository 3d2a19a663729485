/*
 * Sets the model file names and the daily log, and scores feature rows against the support vectors
 * of a CSV file. That file is read on each call, so the object itself holds no model between
 * calls.
 */
#include "RecurrenceEstimator.h"

#include "StoredModelScoring.h"
#include "TevraGlobals.h"

RecurrenceEstimator::RecurrenceEstimator()
  : mModelFileNameXML("Recurrence_SVM_Model.xml"), mModelFileNameCSV("Recurrence_SVM_Model.csv")
{
  logger.UseNewFile(dailyLogFile);
}

RecurrenceEstimator::~RecurrenceEstimator() = default;

itk::VariableLengthVector<double> RecurrenceEstimator::DistanceFunction(const itk::VariableSizeMatrix<double>& features,
                                                                        const std::string& modelFile, const double& rho,
                                                                        const double& gamma)
{
  using namespace StoredModelScoring;
  return RbfDecisionValues(features, ReadSupportVectors(modelFile, CsvLayout::Plain), rho, gamma);
}
