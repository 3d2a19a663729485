#pragma once

#include <opencv2/ml.hpp>

#include <array>
#include <string>
#include <vector>

namespace SvmSuite
{
// One member of an SVM ensemble: kernel and SVM type, how each of the six SVM
// parameters (C, gamma, p, nu, coef0, degree; indexed by
// cv::ml::SVM::ParamTypes) is chosen, termination criteria, folds of the
// parameter search, class weighting, the member's weight in the ensemble vote
// and, once trained or loaded, the model itself (shared between copies).
//
// A parameter is chosen in one of three ways:
// - a single value (SetParameter, SetC, ...): the value is used as it stands;
//   its grid is that one value and the search does not touch it;
// - a range (SetParameterRange): searched over exactly the stored grid;
// - "auto" (SetParameterRangeAuto): searched over OpenCV's default grid.
// A new description holds OpenCV's own default single values (C 1, gamma 1,
// the others 0), so it searches nothing.
class SvmDescription
{
public:
  SvmDescription();

  cv::ml::SVM::KernelTypes GetKernelType() const;
  std::string GetKernelTypeAsString() const;
  void SetKernelType(cv::ml::SVM::KernelTypes kernel);
  void SetKernelType(std::string kernel);

  cv::ml::SVM::Types GetType() const;
  std::string GetTypeAsString() const;
  void SetType(cv::ml::SVM::Types type);
  void SetType(std::string type);

  int GetKfold() const;
  void SetKfold(int kfold);
  void SetKfold(std::string kfold);

  int GetNeighborhoodRadius() const;
  void SetNeighborhoodRadius(int radius);
  void SetNeighborhoodRadius(std::string radius);

  bool GetConsiderWeights() const;
  void SetConsiderWeights(bool considerWeights);
  // True only for exactly "true".
  void SetConsiderWeights(std::string considerWeights);

  double GetImportance() const;
  void SetImportance(double importance);
  void SetImportance(std::string importance);

  std::string GetModelPath() const;
  void SetModelPath(std::string path);

  // Where the description came from, for messages: "The SVM configuration
  // '<file>', SVM <n>" when it was read from a file, else empty.
  std::string GetOrigin() const;
  void SetOrigin(std::string origin);

  cv::Ptr<cv::ml::SVM> GetModel() const;
  void SetModel(cv::Ptr<cv::ml::SVM> model);

  // Kept for programs outside Tevra that link this library.
  double GetC() const;
  // Kept for programs outside Tevra that link this library.
  double GetGamma() const;
  double GetP() const;
  double GetNu() const;
  // Kept for programs outside Tevra that link this library.
  double GetCoef() const;
  double GetDegree() const;
  // The single value of a kind; a kind outside 1..5 answers C's value.
  double GetParameter(cv::ml::SVM::ParamTypes kind) const;
  double GetParameter(std::string kind) const;

  // Single values. Text forms convert the kind name (names outside the list
  // mean gamma) and the number (C notation, std::stod rules) first and change
  // nothing when a conversion throws.
  void SetParameter(cv::ml::SVM::ParamTypes kind, double value);
  void SetParameter(std::string kind, double value);
  void SetParameter(std::string kind, std::string value);
  void SetC(double value);
  void SetC(std::string value);
  void SetGamma(double value);
  void SetGamma(std::string value);
  void SetP(double value);
  void SetP(std::string value);
  void SetNu(double value);
  void SetNu(std::string value);
  void SetCoef(double value);
  void SetCoef(std::string value);
  void SetDegree(double value);
  void SetDegree(std::string value);

  // A search range, stored exactly as given (OpenCV validates a searched grid).
  void SetParameterRange(cv::ml::SVM::ParamTypes kind, double minVal, double maxVal, double logStep);
  void SetParameterRange(std::string kind, double minVal, double maxVal, double logStep);
  // OpenCV's default grid for the kind.
  void SetParameterRangeAuto(cv::ml::SVM::ParamTypes kind);
  void SetParameterRangeAuto(std::string kind);

  // True when the kind was last given a single value.
  bool isParameterSetToSpecificValue(cv::ml::SVM::ParamTypes kind) const;
  bool isParameterSetToSpecificValue(std::string kind) const;
  cv::ml::ParamGrid GetParamGridForParameter(cv::ml::SVM::ParamTypes kind) const;
  cv::ml::ParamGrid GetParamGridForParameter(std::string kind) const;

  cv::TermCriteria GetTermCriteria() const;
  std::string GetTermCriteriaTypeAsString() const;
  void SetTermCriteria(int type, int maxCount, double epsilon);
  void SetTermCriteria(std::string type, int maxCount, double epsilon);
  void SetTermCriteria(std::string type, std::string maxCount, std::string epsilon);

  // Gives the SVM this description's kernel, type, termination criteria and
  // every single parameter value, ready for a search over
  // GetParamGridForParameter's grids.
  void ConfigureSvm(cv::ml::SVM& svm) const;

  // The built-in ensemble: rbf, chi2 and inter kernels with importances 0.4,
  // 0.3 and 0.3, all with class weights.
  static std::vector<SvmDescription> GetDefaultSvmDescriptions();

  // "Manager error: " + message on the standard error stream.
  // Kept for programs outside Tevra that link this library.
  void errorOccured(std::string message) const;

  static constexpr int NumberOfParameterKinds = 6;

private:
  static std::size_t KindIndex(cv::ml::SVM::ParamTypes kind);

  cv::ml::SVM::KernelTypes m_kernelType = cv::ml::SVM::RBF;
  cv::ml::SVM::Types m_type = cv::ml::SVM::C_SVC;
  std::array<cv::ml::ParamGrid, NumberOfParameterKinds> m_paramGrids;
  std::array<bool, NumberOfParameterKinds> m_specificValue;
  int m_termCriteriaType = cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS;
  int m_termCriteriaMaxCount = 1000;
  double m_termCriteriaEpsilon = 1.1920928955078125e-07; // FLT_EPSILON
  bool m_considerWeights = false;
  int m_kfold = 10;
  int m_neighborhoodRadius = 0;
  double m_importance = 1.0;
  std::string m_modelPath;
  std::string m_origin;
  cv::Ptr<cv::ml::SVM> m_model;
  std::array<double, NumberOfParameterKinds> m_values;
};
} // namespace SvmSuite
