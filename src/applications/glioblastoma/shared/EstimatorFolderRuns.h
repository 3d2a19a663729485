#pragma once

#include "ModelApplicationRuns.h"
#include "ModelRunParameters.h"

#include <string>
#include <vector>

// The checks, subject scan, estimator call and messages of the recurrence and
// pseudo-progression applications on folders of subjects. As for the other
// folder-based applications, the main window's slots hand in their boxes,
// help dialog and estimator behind interfaces.
namespace GlioblastomaRuns
{
// One estimator: applies a model folder to the subjects, or trains one into
// the output folder; false after a failure whose details it logged.
class SubjectListEstimator
{
public:
  virtual ~SubjectListEstimator() = default;
  virtual bool Estimate(const std::vector<SubjectMap>& subjects, const std::string& modelFolder,
                        const std::string& inputFolder, const std::string& outputFolder,
                        const FeatureSwitches& switches) = 0;
  virtual bool Train(const std::vector<SubjectMap>& subjects, const std::string& outputFolder,
                     const FeatureSwitches& switches) = 0;
};

// Fewer qualified subjects than this do not train a pseudo-progression model.
constexpr std::size_t MinimumPseudoProgressionTrainingSubjects = 20;

// Applies a stored recurrence model to the subjects of the input folder.
void RunRecurrenceEstimate(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                           const std::string& modelFolder, const std::string& inputFolder,
                           const std::string& outputFolder, const FeatureSwitches& switches,
                           const std::string& logFile);

// Trains a recurrence model from the subjects (with near and far drawings) of the folder.
void RunRecurrenceTraining(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                           const std::string& trainingFolder, const std::string& outputFolder,
                           const FeatureSwitches& switches, const std::string& logFile);

// Applies a stored pseudo-progression model to the subjects of the input folder.
void RunPseudoProgressionEstimate(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                                  const std::string& modelFolder, const std::string& inputFolder,
                                  const std::string& outputFolder, const FeatureSwitches& switches,
                                  const std::string& logFile);

// Trains a pseudo-progression model from at least 20 qualified subjects.
void RunPseudoProgressionTraining(SubjectListEstimator& estimator, ApplicationMessages& messages, HelpPresenter& help,
                                  const std::string& trainingFolder, const std::string& outputFolder,
                                  const FeatureSwitches& switches, const std::string& logFile);
} // namespace GlioblastomaRuns
