/*
 * Runs a random forest through its whole life: holding the samples, training with given or
 * searched parameters, predicting and saving. Samples must be set before training; parameters may
 * come earlier or later, since a changed training percentage splits the data again. All training
 * goes through the five-argument Train, which configures and fits m_model, and TrainAuto calls it
 * once per parameter combination, swapping m_model as it goes. Training returns the error on the
 * held-back part in percent, or -1 on failure. Console output and the report file are switched
 * separately by m_verbose and m_saveAll.
 */
#include "RFSuiteManager.h"

#include "ConfigParserRF.h"
#include "NumberText.h"
#include "OpenCVStrategyHelpers.h"
#include "RFReport.h"

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace RFSuite
{
// The forest exists from the start but is untrained, so a non-null m_model does not mean that it
// can predict.
Manager::Manager() : m_model(cv::ml::RTrees::create()) {}

void Manager::AppendToReport(const std::string& text) const
{
  // The path is put together at each write, so the output path has to be set before the first call
  // that reports, which can be SetTrainDataFromMats.
  AppendToRFReport(m_outputPath + "/rf_report.txt", text);
}

void Manager::RequireTrainData() const
{
  if (m_trainData.empty())
  {
    throw std::logic_error("RF Manager: there is no training set; SetTrainDataFromMats must come before training.");
  }
}

void Manager::SetTrainDataFromMats(cv::Mat& samples, cv::Mat& labels)
{
  if (m_verbose)
  {
    std::cout << "RF Manager:\t Number of samples: " << samples.rows << "\n" << std::flush;
  }
  if (m_saveAll)
  {
    AppendToReport("Number of samples: " + std::to_string(samples.rows) + "\n");
  }
  m_trainData = cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, labels);
  // A percentage of 80 puts a random 80 percent of the samples into the training part and leaves
  // the rest for the test error.
  m_trainData->setTrainTestSplitRatio(m_trainingSamplePercentage / 100.0, true);
}

void Manager::SetParametersFromConfig(std::string path)
{
  // Without a path all parameters keep their current values and nothing is reported.
  if (path.empty())
  {
    return;
  }
  ConfigParserRF::Parse(path, m_trainingSamplePercentage, m_maxDepth, m_minSampleCountPercentage, m_maxCategories,
                        m_activeVarCount, m_numberOfTrees, m_priorsMat);
  if (m_verbose)
  {
    ConfigParserRF::PrintParseResult(m_trainingSamplePercentage, m_maxDepth, m_minSampleCountPercentage,
                                     m_maxCategories, m_activeVarCount, m_numberOfTrees, m_priorsMat);
  }
  if (m_saveAll)
  {
    ConfigParserRF::PrintParseResultToFile(m_outputPath + "/rf_report.txt", m_trainingSamplePercentage, m_maxDepth,
                                           m_minSampleCountPercentage, m_maxCategories, m_activeVarCount,
                                           m_numberOfTrees, m_priorsMat);
  }
  // Data that is already loaded was split with the old percentage. If the data comes later,
  // SetTrainDataFromMats applies the new one itself.
  if (!m_trainData.empty())
  {
    m_trainData->setTrainTestSplitRatio(m_trainingSamplePercentage / 100.0, true);
  }
}

void Manager::SetTrainingSamplePercentage(double percentage)
{
  m_trainingSamplePercentage = percentage;
  if (!m_trainData.empty())
  {
    // Shuffles again, so errors measured before and after this call come from different test
    // parts.
    m_trainData->setTrainTestSplitRatio(percentage / 100.0, true);
  }
}

void Manager::SetMinSampleCountPercentage(double percentage)
{
  // A value outside the range, NaN included, is reported and the earlier setting stays.
  if (percentage >= 0.0 && percentage <= 100.0)
  {
    m_minSampleCountPercentage = percentage;
  }
  else
  {
    std::cerr << "Min sample percentage should be in [0,100]\n" << std::flush;
  }
}

void Manager::SetMaxDepth(int maxDepth)
{
  m_maxDepth = maxDepth;
}

void Manager::SetMaxCategories(int maxCategories)
{
  m_maxCategories = maxCategories;
}

void Manager::SetActiveVarCount(int activeVarCount)
{
  m_activeVarCount = activeVarCount;
}

void Manager::SetNumberOfTrees(int numberOfTrees)
{
  m_numberOfTrees = numberOfTrees;
}

void Manager::SetPriorsMat(cv::Mat& priors)
{
  // Assigning a cv::Mat shares its data, so elements the caller later changes in place change here
  // as well.
  m_priorsMat = priors;
}

void Manager::SetOutputPath(std::string path)
{
  m_outputPath = path;
}

void Manager::SetSaveAll(bool saveAll)
{
  m_saveAll = saveAll;
}

void Manager::SetVerbose(bool verbose)
{
  m_verbose = verbose;
}

void Manager::SetProgress(std::function<void(double share)> progress)
{
  m_progress = std::move(progress);
}

cv::Ptr<cv::ml::RTrees> Manager::GetModel() const
{
  // Hands out a shared handle, not a copy: a later Train refits the same forest the caller holds,
  // while a successful TrainAuto puts another one in its place.
  return m_model;
}

float Manager::Train(int maxDepth, double minSampleCountPercentage, int maxCategories, int activeVarCount,
                     int numberOfTrees)
{
  RequireTrainData();
  // Zero leaves the depth the model already has. After a call with 10, a call with 0 on the same
  // model still uses 10.
  if (maxDepth != 0)
  {
    m_model->setMaxDepth(maxDepth);
  }
  const int trainingRows = m_trainData->getTrainSamples().rows;
  // OpenCV expects a number of samples, so the percentage is taken of the training part alone: 10
  // percent of 204 rows is 20.4, rounded to 20.
  m_model->setMinSampleCount(static_cast<int>(std::lround(trainingRows * (minSampleCountPercentage / 100.0))));
  m_model->setRegressionAccuracy(0);
  m_model->setUseSurrogates(false);
  m_model->setMaxCategories(maxCategories);
  m_model->setPriors(m_priorsMat);
  // Test lists the variable importance, which the forest only computes when asked before training.
  m_model->setCalculateVarImportance(true);
  m_model->setActiveVarCount(activeVarCount);
  // With COUNT alone the forest grows to the full number of trees, with no early end on accuracy.
  m_model->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT, numberOfTrees, 0));
  return train_and_print_errs(m_model, m_trainData);
}

float Manager::Train()
{
  return Train(m_maxDepth, m_minSampleCountPercentage, m_maxCategories, m_activeVarCount, m_numberOfTrees);
}

float Manager::train_and_print_errs(cv::Ptr<cv::ml::StatModel> model, const cv::Ptr<cv::ml::TrainData>& data)
{
  if (m_verbose)
  {
    std::cout << "RF Manager:\t Training..." << std::flush;
  }
  // A forest of one class predicts it for everything and is no classifier:
  // refused as an SVM refuses it (the previous model stays).
  const cv::Mat classes = data->getTrainNormCatResponses();
  bool twoClasses = false;
  // Looks for the first response that differs from row 0. Only the training part is examined, so a
  // split that leaves a single class there fails even if the test part holds another. An empty
  // matrix leaves the flag false.
  for (int row = 1; row < static_cast<int>(classes.total()) && !twoClasses; ++row)
  {
    twoClasses = classes.at<int>(row) != classes.at<int>(0);
  }
  // The order matters: with a single class the chain stops before train is called, so the model is
  // not touched.
  const bool trained = twoClasses && model->train(data, 0) && model->isTrained();
  if (!trained)
  {
    if (m_verbose)
    {
      std::cout << "FAILED\n" << std::flush;
    }
    // A real error is a percentage from 0 to 100, so -1 cannot be mistaken for one; TrainAuto
    // tests for exactly this value.
    return -1.0f;
  }
  if (m_verbose)
  {
    std::cout << "finished\n" << std::flush;
  }
  // The flag true measures on the held-back part, false on the training part.
  const float testError = model->calcError(data, true, cv::noArray());
  if (m_verbose || m_saveAll)
  {
    // Used for output only, so the extra pass over the training part is skipped when nothing is
    // shown or saved.
    const float trainError = model->calcError(data, false, cv::noArray());
    if (m_verbose)
    {
      std::cout << "RF Manager:\t \tTrain error (train part): " << NumberText::Fixed6(trainError) << "\n"
                << "RF Manager:\t \tTrain error (test part):  " << NumberText::Fixed6(testError) << "\n"
                << std::flush;
    }
    if (m_saveAll)
    {
      AppendToReport("Train error (train part): " + NumberText::Default(trainError) + "\n" +
                     "Train error (test part):  " + NumberText::Default(testError) + "\n\n");
    }
  }
  return testError;
}

// Lists the values a grid stands for, with the maximum excluded. A step of 1 counts up by one, a
// larger step multiplies: 2 to 19 with step 1.75 gives 2, 3.5, 6.125, about 10.72 and about 18.76.
std::vector<double> Manager::GridValues(const cv::ml::ParamGrid& grid)
{
  std::vector<double> values;
  if (grid.logStep == 1.0)
  {
    for (double value = grid.minVal; value < grid.maxVal; value += 1.0)
    {
      values.push_back(value);
    }
    return values;
  }
  // Multiplying by less than 1 would never reach the maximum, so such a grid has no values.
  if (grid.logStep < 1.0)
  {
    return values;
  }
  for (int step = 0;; ++step)
  {
    const double value = grid.minVal * std::pow(grid.logStep, step);
    // The negated comparison also ends the loop when the value is NaN.
    if (!(value < grid.maxVal))
    {
      break;
    }
    values.push_back(value);
    // A non-positive minimum never grows; one value is all it yields.
    if (grid.minVal <= 0.0)
    {
      break;
    }
  }
  return values;
}

float Manager::TrainAuto()
{
  RequireTrainData();
  const double variables = m_trainData->getTrainSamples().cols;
  // The second and third grids hold one value each, 10 and 16. The depth grid has five values and
  // the last one runs from 1 to the number of variables, so 4 variables make 5 x 4 = 20 forests.
  return TrainAuto(cv::ml::ParamGrid(2, 19, 1.75), cv::ml::ParamGrid(10, 11, 2), cv::ml::ParamGrid(16, 17, 2),
                   cv::ml::ParamGrid(1, variables + 1, 1));
}

float Manager::TrainAuto(cv::ml::ParamGrid maxDepthGrid, cv::ml::ParamGrid minSampleCountPercentageGrid,
                         cv::ml::ParamGrid maxCategoriesGrid, cv::ml::ParamGrid activeVarCountGrid)
{
  RequireTrainData();
  if (m_verbose)
  {
    std::cout << "RF Manager:\t Training random forest while tuning parameters...\n" << std::flush;
  }
  // Checked before m_model is touched, so a refused grid leaves the current model in use.
  if (maxDepthGrid.logStep < 1 || minSampleCountPercentageGrid.logStep < 1 || maxCategoriesGrid.logStep < 1 ||
      activeVarCountGrid.logStep < 1)
  {
    std::cerr << "logStep should be >= 1. (if 1 then the values: minVal, minVal+1, minVal+2... are tried, else see "
                 "ParamGrid definition)\n"
              << std::flush;
    return -1.0f;
  }

  // Train works on m_model, which the search replaces at every combination; this handle brings the
  // earlier forest back if none succeeds.
  const cv::Ptr<cv::ml::RTrees> previousModel = m_model;
  // Together with the strict comparison below, a forest that gets every test sample wrong is never
  // chosen.
  float bestError = 100.0f;
  cv::Ptr<cv::ml::RTrees> bestModel;
  const std::size_t forests = GridValues(maxDepthGrid).size() * GridValues(minSampleCountPercentageGrid).size() *
                              GridValues(maxCategoriesGrid).size() * GridValues(activeVarCountGrid).size();
  std::size_t trained = 0;
  for (const double depth : GridValues(maxDepthGrid))
  {
    for (const double minSamplePercentage : GridValues(minSampleCountPercentageGrid))
    {
      for (const double categories : GridValues(maxCategoriesGrid))
      {
        for (const double activeVars : GridValues(activeVarCountGrid))
        {
          const std::string combination =
            "---\n" + NumberText::Default(depth) + "," + NumberText::Default(minSamplePercentage) + "," +
            NumberText::Default(categories) + "," + NumberText::Default(activeVars) + "\n---\n";
          if (m_verbose)
          {
            std::cout << combination << std::flush;
          }
          if (m_saveAll)
          {
            AppendToReport(combination);
          }
          // Each combination needs its own forest. bestModel is only a shared handle, so training
          // the same object again would overwrite the best result so far.
          m_model = cv::ml::RTrees::create();
          // Depth, categories and active variables are cut to whole numbers, so a grid value of
          // 3.5 trains with depth 3 while the printed combination still shows 3.5. The percentage
          // keeps its fraction.
          const float error =
            Train(static_cast<int>(std::floor(depth)), minSamplePercentage, static_cast<int>(std::floor(categories)),
                  static_cast<int>(std::floor(activeVars)), m_numberOfTrees);
          // The failure value -1 would otherwise count as the lowest error. Among equal errors the
          // earliest combination stays.
          if (error != -1.0f && error < bestError)
          {
            bestModel = m_model;
            bestError = error;
            const std::string line = "Last model is current best with error: " + NumberText::Default(error) + "\n";
            if (m_verbose)
            {
              std::cout << line << std::flush;
            }
            if (m_saveAll)
            {
              AppendToReport(line);
            }
          }
          if (m_progress)
          {
            // Combinations that failed to train count as well, so the share reaches 1 after the
            // last one.
            m_progress(static_cast<double>(++trained) / static_cast<double>(forests));
          }
        }
      }
    }
  }

  // Also reached when one of the grids holds no values and the loops never ran.
  if (bestModel.empty())
  {
    m_model = previousModel;
    std::cerr << "RF Manager:\t No forest of the parameter search trained with an error below 100%; the previous "
                 "model is kept.\n"
              << std::flush;
    return -1.0f;
  }

  const int trainingRows = m_trainData->getTrainSamples().rows;
  // Works back from the stored sample count with integer division, so it can fall below the
  // requested percentage: 20 of 204 rows prints as 9 although 10 was asked for.
  const int minSamplePercent = trainingRows > 0 ? bestModel->getMinSampleCount() * 100 / trainingRows : 0;
  const std::string details = "\n\t MAX DEPTH          = " + std::to_string(bestModel->getMaxDepth()) +
                              "\n\t MIN SAMPLE COUNT % = " + std::to_string(minSamplePercent) +
                              "\n\t MAX CATEGORIES     = " + std::to_string(bestModel->getMaxCategories()) +
                              "\n\t ACTIVE VAR COUNT   = " + std::to_string(bestModel->getActiveVarCount()) + "\n";
  if (m_verbose)
  {
    std::cout << "Best model has error: " << NumberText::Default(bestError) << details << std::flush;
  }
  if (m_saveAll)
  {
    AppendToReport("\n[Best model has error: " + NumberText::Default(bestError) + "]" + details + "\n");
  }
  // At this point m_model is the last forest trained, which need not be the best one.
  m_model = bestModel;
  return bestError;
}

std::shared_ptr<cv::Mat> Manager::Test(cv::Mat& samples)
{
  cv::Mat selection;
  // The empty selection is never read, because the flag is false.
  return Test(samples, selection, false);
}

std::shared_ptr<cv::Mat> Manager::Test(cv::Mat& samples, cv::Mat& selection, bool useSelection)
{
  // The loop reads the selection as floats at one row per sample, so type and size are checked
  // before the first access.
  if (useSelection && (selection.rows < samples.rows || selection.cols < 1 || selection.type() != CV_32F))
  {
    throw std::invalid_argument("RF Manager: the selection needs one 32-bit float row per sample.");
  }
  // Starts as zeros, so rows left out by the selection keep 0 in the result.
  auto result = std::make_shared<cv::Mat>(cv::Mat::zeros(samples.rows, 1, CV_32S));
  if (m_verbose)
  {
    std::cout << "RF Manager:\t Testing...0%" << std::flush;
  }
  int lastPercent = 0;
  int reportedPercent = 0;
  for (int row = 0; row < samples.rows; ++row)
  {
    if (!useSelection || selection.at<float>(row, 0) != 0.0f)
    {
      // The forest returns its class label as a float; rounding turns it back into an integer
      // label.
      result->at<int>(row, 0) = static_cast<int>(std::lroundf(m_model->predict(samples.row(row), cv::noArray(), 0)));
    }
    // Rows done in hundredths, computed in 64 bits: a 1 mm head has millions.
    const int done = static_cast<int>(static_cast<long long>(row + 1) * 100 / samples.rows);
    // Reports only when the whole percentage has grown, so at most 100 calls are made. With 250
    // rows the first comes after the third row, where 300 / 250 gives 1. Rows left out count as
    // done.
    if (m_progress && done > reportedPercent)
    {
      reportedPercent = done;
      m_progress(done / 100.0);
    }
    if (m_verbose)
    {
      const int percent = row * 100 / samples.rows;
      if (percent >= lastPercent + 5)
      {
        std::cout << "\rRF Manager:\t Testing..." << percent << "%" << std::flush;
        lastPercent = percent;
      }
    }
  }
  if (m_verbose)
  {
    std::cout << "\rRF Manager:\t Testing...finished\n" << std::flush;
  }
  if (m_verbose || m_saveAll)
  {
    const cv::Mat importance = m_model->getVarImportance();
    cv::Mat values;
    if (!importance.empty())
    {
      // Laid out as one column of floats, so the loop below can read one variable per row. With no
      // importance the matrix stays empty and just the heading is written.
      importance.reshape(1, static_cast<int>(importance.total())).convertTo(values, CV_32F);
    }
    std::string console = "RF Manager:\t \tEstimated variable importance:\n";
    std::string report = "Estimated variable importance:\n";
    for (int variable = 0; variable < values.rows; ++variable)
    {
      const std::string value = NumberText::Default(values.at<float>(variable, 0));
      // Variables are numbered from 1 here, while the columns count from 0.
      console += "RF Manager:\t \t\tVariable " + std::to_string(variable + 1) + ": " + value + "\n";
      report += "\tVariable " + std::to_string(variable + 1) + ": " + value + "\n";
    }
    if (m_verbose)
    {
      std::cout << console << std::flush;
    }
    if (m_saveAll)
    {
      AppendToReport(report + "\n");
    }
  }
  return result;
}

void Manager::SaveModel(std::string path)
{
  // The constructor already creates a forest, so it is isTrained that tells whether a training has
  // succeeded.
  if (m_model.empty() || !m_model->isTrained())
  {
    throw std::logic_error("RF Manager: there is no trained forest to save to '" + path + "'.");
  }
  OpenCVStrategyHelpers::SaveWhole(m_model, path);
}
} // namespace RFSuite
