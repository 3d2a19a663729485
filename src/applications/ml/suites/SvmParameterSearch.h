#pragma once

#include <opencv2/ml.hpp>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace SvmSuite
{
// The k-fold parameter search of cv::ml::SVM::trainAuto for several SVMs at
// once, with every (SVM, grid point, fold) an independent task on ITK's
// thread pool and a report as the tasks end. It chooses what trainAuto
// chooses on the same training set: the same fold split (OpenCV's shuffle
// with its fixed seed), the grid points in trainAuto's order (C, gamma, p,
// nu, coef0, degree; a grid whose log step is at most 1 holds the SVM's own
// value), the first point of fewest misclassified held-out samples; then
// each SVM is trained on the whole set with its chosen values. The folds of
// a point that can no longer be chosen are not trained (SvmSearchSchedule),
// which changes no choice. Classification SVMs (C_SVC, NU_SVC) only.
class SvmParameterSearch
{
public:
  // One SVM to train: created, its kernel, type, term criteria, class
  // weights and fixed values set; the grids in cv::ml::SVM::ParamTypes order.
  struct Member
  {
    cv::Ptr<cv::ml::SVM> svm;
    std::array<cv::ml::ParamGrid, 6> grids;
    int kfold = 10;
  };

  // fraction: the share of the work done (trainings run or skipped), from 0
  // to 1, reported in order from the thread that ended a task.
  using Progress = std::function<void(double fraction)>;

  // What became of a member: trained, or the reason why not (a grid that
  // trainAuto refuses: bounds not above 0 or reversed, a step not above 1; a
  // kfold below 2; no classifier; a class missing from a fold's training
  // part; an OpenCV error in one of its tasks).
  struct Outcome
  {
    bool trained = false;
    std::string error;
    double taskSeconds = 0; // the time its tasks took, added up over the threads
    std::size_t foldTrainings = 0;       // fold trainings run
    std::size_t foldTrainingsOfGrid = 0; // grid points x folds
  };

  // Trains every member that can be; the others are left untrained. Throws
  // only when the training set is empty or not a classification set.
  static std::vector<Outcome> Train(const cv::Ptr<cv::ml::TrainData>& data, std::vector<Member>& members,
                                    const Progress& progress = {});
};
} // namespace SvmSuite
