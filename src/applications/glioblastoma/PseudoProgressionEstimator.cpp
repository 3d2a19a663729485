/*
 * Sets the two model file names and sends the estimator's log lines to the daily file.
 */
#include "PseudoProgressionEstimator.h"

#include "TevraGlobals.h"

PseudoProgressionEstimator::PseudoProgressionEstimator()
  : pseudoModelFileName("PSU_SVM_Model.xml")
  , recurrenceModelFileName("REC_SVM_Model.xml")
{
  logger.UseNewFile(dailyLogFile);
}

PseudoProgressionEstimator::~PseudoProgressionEstimator() = default;
