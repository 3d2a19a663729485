#include "RecurrenceEstimator.h"

#include "TevraGlobals.h"

RecurrenceEstimator::RecurrenceEstimator()
  : mModelFileNameXML("Recurrence_SVM_Model.xml")
  , mModelFileNameCSV("Recurrence_SVM_Model.csv")
{
  logger.UseNewFile(dailyLogFile);
}

RecurrenceEstimator::~RecurrenceEstimator() = default;
