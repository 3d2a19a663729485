#pragma once

#include "EGFRvIIIIndexPredictor.h"
#include "EstimatorFolderRuns.h"
#include "ModelApplicationRuns.h"
#include "MolecularSubtypePredictor.h"
#include "PseudoProgressionEstimator.h"
#include "RecurrenceEstimator.h"
#include "RunProgress.h"
#include "SurvivalPredictor.h"

#include <functional>
#include <string>
#include <utility>

// The predictors and estimators behind the folder runs' interfaces
// (ModelPredictor, SubjectListEstimator), a progress bar following each of
// their operations. A subject's features take seconds on 1 mm images, a
// folder of many subjects minutes; the predictor reports the share done
// after each subject and stage (the EGFRvIII column search after each of up
// to a hundred thousand candidates), and the bar is told only when its
// percent changes.
namespace GlioblastomaRuns
{
// Shows a percent (5 to 99) and a text.
using Bar = std::function<void(int percent, const std::string& text)>;

inline RunProgress BarProgress(const Bar& bar, const std::string& text)
{
  return [bar, text, shown = -1](double share) mutable
  {
    const int percent = 5 + static_cast<int>(share * 94);
    if (percent != shown)
    {
      shown = percent;
      bar(percent, text);
    }
  };
}

// The bar is the predictor's observer for one operation, however it ends.
class BarDuringRun
{
public:
  BarDuringRun(RunProgress& observer, RunProgress bar) : m_observer(observer) { m_observer = std::move(bar); }
  ~BarDuringRun() { m_observer = nullptr; }
  BarDuringRun(const BarDuringRun&) = delete;
  BarDuringRun& operator=(const BarDuringRun&) = delete;

private:
  RunProgress& m_observer;
};

// One predictor's two operations; the application's name opens the bar's text.
template <class Predictor, auto PredictOperation, auto TrainOperation>
class PredictorRunner : public ModelPredictor
{
public:
  PredictorRunner(Predictor& predictor, Bar bar, std::string name)
    : m_predictor(predictor), m_bar(std::move(bar)), m_name(std::move(name))
  {
  }
  std::vector<double> Predict(const std::string& modelFolder, const std::string& inputFolder,
                              const std::vector<SubjectMap>& subjects, const std::string& outputFolder) override
  {
    BarDuringRun bar(m_predictor.m_ProgressObserver, BarProgress(m_bar, m_name + ": predicting"));
    return (m_predictor.*PredictOperation)(modelFolder, inputFolder, subjects, outputFolder);
  }
  bool Train(const std::string& inputFolder, const std::vector<SubjectMap>& subjects,
             const std::string& outputFolder) override
  {
    BarDuringRun bar(m_predictor.m_ProgressObserver, BarProgress(m_bar, m_name + ": training"));
    return (m_predictor.*TrainOperation)(inputFolder, subjects, outputFolder);
  }

private:
  Predictor& m_predictor;
  Bar m_bar;
  std::string m_name;
};

using EGFRvIIIRunner =
  PredictorRunner<EGFRvIIIIndexPredictor, &EGFRvIIIIndexPredictor::EGFRvIIIPredictionOnExistingModel,
                  &EGFRvIIIIndexPredictor::PrepareNewEGFRvIIIPredictionModel>;
using SurvivalRunner = PredictorRunner<SurvivalPredictor, &SurvivalPredictor::SurvivalPredictionOnExistingModel,
                                       &SurvivalPredictor::TrainNewSurvivalPredictionModel>;
using MolecularSubtypeRunner =
  PredictorRunner<MolecularSubtypePredictor, &MolecularSubtypePredictor::MolecularSubtypePredictionOnExistingModel,
                  &MolecularSubtypePredictor::PrepareNewMolecularPredictionModel>;

// A folder estimator (recurrence or pseudo-progression): Apply is its
// estimate on an existing model; both train with TrainNewModelOnGivenData.
template <class Estimator, auto Apply>
class SubjectListRunner : public SubjectListEstimator
{
public:
  SubjectListRunner(Estimator& estimator, Bar bar, std::string name)
    : m_estimator(estimator), m_bar(std::move(bar)), m_name(std::move(name))
  {
  }
  bool Estimate(const std::vector<SubjectMap>& subjects, const std::string& modelFolder,
                const std::string& inputFolder, const std::string& outputFolder, const FeatureSwitches& s) override
  {
    BarDuringRun bar(m_estimator.m_ProgressObserver, BarProgress(m_bar, m_name + ": estimating"));
    return (m_estimator.*Apply)(subjects, modelFolder, inputFolder, outputFolder, s.conventional, s.diffusion,
                                s.perfusion, s.distance);
  }
  bool Train(const std::vector<SubjectMap>& subjects, const std::string& outputFolder,
             const FeatureSwitches& s) override
  {
    BarDuringRun bar(m_estimator.m_ProgressObserver, BarProgress(m_bar, m_name + ": training"));
    return m_estimator.TrainNewModelOnGivenData(subjects, outputFolder, s.conventional, s.diffusion, s.perfusion,
                                                s.distance);
  }

private:
  Estimator& m_estimator;
  Bar m_bar;
  std::string m_name;
};

using RecurrenceRunner =
  SubjectListRunner<RecurrenceEstimator, &RecurrenceEstimator::RecurrenceEstimateOnExistingModel>;
using PseudoProgressionRunner =
  SubjectListRunner<PseudoProgressionEstimator, &PseudoProgressionEstimator::PseudoProgressionEstimateOnExistingModel>;
} // namespace GlioblastomaRuns
