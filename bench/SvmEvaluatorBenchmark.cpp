// The SVM decision evaluator (double precision, the ensemble's and the
// classifier strategy's labels and distances) against OpenCV's own predict
// of the same models.
//
//   build/bench/tevra_svm_evaluator_bench [samples]
//
// Speed: RBF, chi-squared and intersection models of four overlapping
// tissue-like classes (23 non-negative features as in the geodesic run, exact zeros among them),
// trained by OpenCV on 2000 samples, label the given number of other
// samples (default 200000) one row at a time on one thread, as the
// ensemble asks each member, the two in turn over blocks of 500 rows: the
// evaluator's time, OpenCV's predict's, their
// ratio, and the samples on which the two labels differ (and how many of
// those lie within float rounding of a tie).
// Agreement: the four real tables of the training benchmark (written by
// bench/sklearn_linear_svc.py, Debian's python3-sklearn), z-scored, with the
// training module's linear SVM (libsvm, C = 1 and C searched over
// 2^-5 .. 2^0): the samples whose labels by the evaluator and by OpenCV's
// predict differ.
#include "BenchmarkScratchFolder.h"
#include "LinearSvmTraining.h"
#include "NumberText.h"
#include "Processes.h"
#include "SvmDecisionEvaluator.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
void MakeTissues(int rows, unsigned int seed, cv::Mat& samples, cv::Mat& labels)
{
  constexpr int features = 23;
  std::mt19937 generator(seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  samples.create(rows, features, CV_32F);
  labels.create(rows, 1, CV_32S);
  for (int r = 0; r < rows; ++r)
  {
    const int c = r % 4;
    labels.at<int>(r) = c + 1;
    for (int f = 0; f < features; ++f)
    {
      const float mean = 2.0f + 0.8f * static_cast<float>((c * (f + 1)) % 4);
      const float value = std::max(0.0f, mean + 1.1f * noise(generator));
      samples.at<float>(r, f) = f >= 12 && noise(generator) > 1.2f ? 0.0f : value;
    }
  }
}

double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> ReadNumbers(const std::string& path)
{
  std::ifstream file(path);
  if (!file)
  {
    throw std::runtime_error("cannot read " + path);
  }
  std::vector<double> values;
  std::string cell;
  std::string line;
  while (std::getline(file, line))
  {
    std::istringstream cells(line);
    while (std::getline(cells, cell, ','))
    {
      values.push_back(NumberText::ToDouble(cell));
    }
  }
  return values;
}

void SpeedRows(int count)
{
  cv::Mat training, trainingLabels, samples, unused;
  MakeTissues(2000, 11, training, trainingLabels);
  MakeTissues(count, 12, samples, unused);
  std::cout << "Labels of " << count << " samples (23 features, 4 classes), one row at a time on one thread\n"
            << "kernel  vectors  evaluator     OpenCV  evaluator/OpenCV  differing  of them near a tie\n";
  for (const int kernel : { static_cast<int>(cv::ml::SVM::RBF), static_cast<int>(cv::ml::SVM::CHI2),
                            static_cast<int>(cv::ml::SVM::INTER) })
  {
    auto svm = cv::ml::SVM::create();
    svm->setKernel(kernel);
    svm->setGamma(kernel == cv::ml::SVM::INTER ? 1.0 : 0.2);
    svm->setC(2.0);
    svm->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100000, 1e-3));
    if (!svm->train(training, cv::ml::ROW_SAMPLE, trainingLabels))
    {
      throw std::runtime_error("OpenCV trained no model");
    }
    const SvmDecisionEvaluator evaluator(svm);
    SvmDecisionEvaluator::Scratch scratch;
    // The two in turn over blocks of rows, so that both meet the same load.
    std::vector<int> ours(static_cast<std::size_t>(count));
    std::vector<int> library(static_cast<std::size_t>(count));
    double evaluatorSeconds = 0.0;
    double librarySeconds = 0.0;
    constexpr int block = 500;
    for (int first = 0; first < count; first += block)
    {
      const int last = std::min(count, first + block);
      auto start = std::chrono::steady_clock::now();
      for (int r = first; r < last; ++r)
      {
        if (!evaluator.Predict(samples.ptr<float>(r), scratch, ours[static_cast<std::size_t>(r)]))
        {
          throw std::runtime_error("the evaluator gave no label");
        }
      }
      evaluatorSeconds += Seconds(start);
      start = std::chrono::steady_clock::now();
      for (int r = first; r < last; ++r)
      {
        library[static_cast<std::size_t>(r)] = static_cast<int>(std::lround(svm->predict(samples.row(r))));
      }
      librarySeconds += Seconds(start);
    }
    int differing = 0;
    int nearTie = 0;
    for (int r = 0; r < count; ++r)
    {
      if (ours[static_cast<std::size_t>(r)] != library[static_cast<std::size_t>(r)])
      {
        ++differing;
        // The smallest decision value of the sample beside the size of a
        // float's rounding of the sums.
        evaluator.Predict(samples.ptr<float>(r), scratch, ours[static_cast<std::size_t>(r)]);
        double smallest = HUGE_VAL;
        for (const double value : scratch.decisions)
        {
          smallest = std::min(smallest, std::fabs(value));
        }
        nearTie += smallest < 1e-3;
      }
    }
    std::cout << (kernel == cv::ml::SVM::RBF    ? "rbf   "
                  : kernel == cv::ml::SVM::CHI2 ? "chi2  "
                                                : "inter ")
              << "  " << svm->getSupportVectors().rows << "\t   " << NumberText::Significant(evaluatorSeconds, 3)
              << " s  " << NumberText::Significant(librarySeconds, 3) << " s  "
              << NumberText::Significant(evaluatorSeconds / librarySeconds, 3) << "\t\t    " << differing << "\t       "
              << nearTie << "\n";
  }
}

void AgreementOnTables()
{
  const std::string folder = tevra_bench::ScratchFolder("svm-evaluator");
  int status = 0;
  const std::string report =
    orvel::getStdoutFromCommand("/usr/bin/python3", { TEVRA_SKLEARN_SCRIPT, "tables", folder }, status);
  if (status != 0)
  {
    throw std::runtime_error("the tables were not written (is python3-sklearn installed?):\n" + report);
  }
  std::cout << "Linear SVM of the training module on the four tables: labels by the evaluator and by OpenCV's predict\n"
            << "table          C          differing / samples\n";
  for (const char* name : { "breast_cancer", "wine", "iris", "digits" })
  {
    const std::vector<double> labels = ReadNumbers(folder + "/" + name + "/labels.csv");
    const std::vector<double> values = ReadNumbers(folder + "/" + name + "/features.csv");
    const unsigned int rows = static_cast<unsigned int>(labels.size());
    const unsigned int columns = static_cast<unsigned int>(values.size() / labels.size());
    itk::VariableSizeMatrix<double> samples(rows, columns);
    for (unsigned int column = 0; column < columns; ++column)
    {
      double mean = 0.0;
      for (unsigned int row = 0; row < rows; ++row)
      {
        mean += values[row * columns + column] / rows;
      }
      double spread = 0.0;
      for (unsigned int row = 0; row < rows; ++row)
      {
        spread += (values[row * columns + column] - mean) * (values[row * columns + column] - mean) / (rows - 1);
      }
      spread = std::sqrt(spread);
      for (unsigned int row = 0; row < rows; ++row)
      {
        samples(row, column) = spread > 0.0 ? (values[row * columns + column] - mean) / spread : 0.0;
      }
    }
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10000000, 1e-3);
    for (const bool searched : { false, true })
    {
      std::vector<double> grid;
      for (int power = -5; power <= 0; ++power)
      {
        grid.push_back(std::pow(2.0, power));
      }
      const cv::Ptr<cv::ml::SVM> model = searched ? LinearSvmTraining::TrainSearched(samples, labels, grid, 5, criteria)
                                                  : LinearSvmTraining::Train(samples, labels, 1.0, criteria);
      const SvmDecisionEvaluator evaluator(model);
      SvmDecisionEvaluator::Scratch scratch;
      cv::Mat floats(static_cast<int>(rows), static_cast<int>(columns), CV_32F);
      for (unsigned int row = 0; row < rows; ++row)
      {
        for (unsigned int column = 0; column < columns; ++column)
        {
          floats.at<float>(static_cast<int>(row), static_cast<int>(column)) = static_cast<float>(samples(row, column));
        }
      }
      cv::Mat library;
      model->predict(floats, library);
      int differing = 0;
      for (unsigned int row = 0; row < rows; ++row)
      {
        int label = 0;
        if (!evaluator.Predict(samples.GetVnlMatrix()[row], scratch, label))
        {
          throw std::runtime_error("the evaluator gave no label");
        }
        differing += label != static_cast<int>(std::lround(library.at<float>(static_cast<int>(row), 0)));
      }
      std::cout << name << std::string(15 - std::string(name).size(), ' ')
                << (searched ? "searched " + NumberText::Significant(model->getC(), 3) : std::string("1       "))
                << "   " << differing << " / " << rows << "\n";
    }
  }
}
} // namespace

int main(int argc, char** argv)
{
  try
  {
    cv::setNumThreads(1);
    SpeedRows(argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000);
    AgreementOnTables();
    return 0;
  }
  catch (const std::exception& error)
  {
    std::cerr << "Benchmark failed: " << error.what() << "\n";
    return 1;
  }
}
