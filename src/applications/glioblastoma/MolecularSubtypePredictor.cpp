#include "MolecularSubtypePredictor.h"

#include "TevraGlobals.h"

MolecularSubtypePredictor::MolecularSubtypePredictor()
  : mProneuralModelFileName("ProneuralModelFile.xml")
  , mNeuralModelFileName("NeuralModelFile.xml")
  , mClassicalModelFileName("ClassicalModelFile.xml")
  , mMesenchymalModelFileName("MessenchymalModelFile.xml")
{
  logger.UseNewFile(dailyLogFile);
}

MolecularSubtypePredictor::~MolecularSubtypePredictor() = default;
