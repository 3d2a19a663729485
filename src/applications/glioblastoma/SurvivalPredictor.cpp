#include "SurvivalPredictor.h"

#include "TevraGlobals.h"

SurvivalPredictor::SurvivalPredictor()
  : mEighteenMonthModelFileName("Survival_SVM_Model18.xml")
  , mSixMonthModelFileName("Survival_SVM_Model6.xml")
{
  logger.UseNewFile(dailyLogFile);
}

SurvivalPredictor::~SurvivalPredictor() = default;
