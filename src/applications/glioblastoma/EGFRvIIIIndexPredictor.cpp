#include "EGFRvIIIIndexPredictor.h"

#include "TevraGlobals.h"

EGFRvIIIIndexPredictor::EGFRvIIIIndexPredictor()
  : mEGFRvIIIModelFileName("EGFRvIII_SVM_Model.xml")
{
  logger.UseNewFile(dailyLogFile);
}

EGFRvIIIIndexPredictor::~EGFRvIIIIndexPredictor() = default;
