/*
 * Holds the settings of one OpenCV SVM (kernel, type, term criteria and six numeric parameters)
 * together with bookkeeping values and a model pointer, and copies the settings onto an SVM it is
 * given. Each numeric parameter has three entries under one index: a value, a search grid, and a
 * flag that tells which of the two counts. The text overloads convert their arguments and store
 * into the same fields as the typed ones. ConfigureSvm hands over the fixed values only; the grid
 * of a ranged parameter has to be fetched with GetParamGridForParameter.
 */
#include "SvmDescription.h"

#include "NumberText.h"
#include "SvmSuiteConvertions.h"

#include <iostream>
#include <stdexcept>

namespace SvmSuite
{
namespace
{
// A grid of one value that OpenCV's search leaves alone (a log step of 1 is
// never searched; the SVM's own value of the kind is used).
cv::ml::ParamGrid SingleValueGrid(double value)
{
  cv::ml::ParamGrid grid;
  grid.minVal = value;
  grid.maxVal = value;
  grid.logStep = 1;
  return grid;
}
} // namespace

SvmDescription::SvmDescription()
{
  // Positions follow OpenCV's ParamTypes numbering: C, GAMMA, P, NU, COEF, DEGREE. C and gamma
  // therefore start at 1 and the other four at 0.
  m_values = { 1.0, 1.0, 0.0, 0.0, 0.0, 0.0 };
  // Every parameter starts as fixed, so ConfigureSvm on an untouched description writes all six
  // values and replaces what the SVM held before.
  for (std::size_t kind = 0; kind < m_paramGrids.size(); ++kind)
  {
    m_paramGrids[kind] = SingleValueGrid(m_values[kind]);
    m_specificValue[kind] = true;
  }
}

// Guards the array accesses of the setters, the grid getters and the flag query. An enum can carry
// a number outside its named values through a cast, so both ends are tested: 0 to 5 pass, while -1
// or 6 throws std::out_of_range.
std::size_t SvmDescription::KindIndex(cv::ml::SVM::ParamTypes kind)
{
  const int index = static_cast<int>(kind);
  if (index < 0 || index >= NumberOfParameterKinds)
  {
    throw std::out_of_range("SVM parameter kind " + std::to_string(index) + " is not one of the six SVM parameters.");
  }
  return static_cast<std::size_t>(index);
}

cv::ml::SVM::KernelTypes SvmDescription::GetKernelType() const
{
  return m_kernelType;
}

std::string SvmDescription::GetKernelTypeAsString() const
{
  return SvmSuiteConvertions::StringFromKernelType(m_kernelType);
}

void SvmDescription::SetKernelType(cv::ml::SVM::KernelTypes kernel)
{
  m_kernelType = kernel;
}

void SvmDescription::SetKernelType(std::string kernel)
{
  m_kernelType = SvmSuiteConvertions::KernelTypeFromString(kernel);
}

cv::ml::SVM::Types SvmDescription::GetType() const
{
  return m_type;
}

std::string SvmDescription::GetTypeAsString() const
{
  return SvmSuiteConvertions::StringFromType(m_type);
}

void SvmDescription::SetType(cv::ml::SVM::Types type)
{
  m_type = type;
}

void SvmDescription::SetType(std::string type)
{
  m_type = SvmSuiteConvertions::TypeFromString(type);
}

int SvmDescription::GetKfold() const
{
  return m_kfold;
}

void SvmDescription::SetKfold(int kfold)
{
  m_kfold = kfold;
}

void SvmDescription::SetKfold(std::string kfold)
{
  // std::stoi reads the leading number and ignores what follows, so "10 folds" gives 10. Text
  // without a leading number throws std::invalid_argument, and the old value stays.
  m_kfold = std::stoi(kfold, nullptr, 10);
}

int SvmDescription::GetNeighborhoodRadius() const
{
  return m_neighborhoodRadius;
}

void SvmDescription::SetNeighborhoodRadius(int radius)
{
  m_neighborhoodRadius = radius;
}

void SvmDescription::SetNeighborhoodRadius(std::string radius)
{
  m_neighborhoodRadius = std::stoi(radius, nullptr, 10);
}

bool SvmDescription::GetConsiderWeights() const
{
  return m_considerWeights;
}

void SvmDescription::SetConsiderWeights(bool considerWeights)
{
  m_considerWeights = considerWeights;
}

void SvmDescription::SetConsiderWeights(std::string considerWeights)
{
  // The match is exact and case-sensitive: "True", "1" and an empty text all store false, without
  // an error.
  m_considerWeights = considerWeights == "true";
}

double SvmDescription::GetImportance() const
{
  return m_importance;
}

void SvmDescription::SetImportance(double importance)
{
  m_importance = importance;
}

void SvmDescription::SetImportance(std::string importance)
{
  m_importance = NumberText::ToDouble(importance);
}

std::string SvmDescription::GetModelPath() const
{
  return m_modelPath;
}

void SvmDescription::SetModelPath(std::string path)
{
  m_modelPath = path;
}

std::string SvmDescription::GetOrigin() const
{
  return m_origin;
}

void SvmDescription::SetOrigin(std::string origin)
{
  m_origin = origin;
}

cv::Ptr<cv::ml::SVM> SvmDescription::GetModel() const
{
  return m_model;
}

void SvmDescription::SetModel(cv::Ptr<cv::ml::SVM> model)
{
  // The pointer is shared, not the model copied: copies of this description and the caller refer
  // to the same SVM. Later changes to the settings here do not reach it; that takes a call to
  // ConfigureSvm.
  m_model = model;
}

double SvmDescription::GetC() const
{
  return m_values[cv::ml::SVM::C];
}

double SvmDescription::GetGamma() const
{
  return m_values[cv::ml::SVM::GAMMA];
}

double SvmDescription::GetP() const
{
  return m_values[cv::ml::SVM::P];
}

double SvmDescription::GetNu() const
{
  return m_values[cv::ml::SVM::NU];
}

double SvmDescription::GetCoef() const
{
  return m_values[cv::ml::SVM::COEF];
}

double SvmDescription::GetDegree() const
{
  return m_values[cv::ml::SVM::DEGREE];
}

// Unlike the setters, this does not throw for a kind outside the enumeration but answers with the
// value of C. C itself has index 0 and takes the same branch, hence the test against 1. For a
// ranged parameter the result is the last fixed value, not anything from the grid.
double SvmDescription::GetParameter(cv::ml::SVM::ParamTypes kind) const
{
  const int index = static_cast<int>(kind);
  if (index < 1 || index >= NumberOfParameterKinds)
  {
    return m_values[cv::ml::SVM::C];
  }
  return m_values[static_cast<std::size_t>(index)];
}

double SvmDescription::GetParameter(std::string kind) const
{
  return GetParameter(SvmSuiteConvertions::ParamTypeFromString(kind));
}

void SvmDescription::SetParameter(cv::ml::SVM::ParamTypes kind, double value)
{
  // Checked before the first store, so a bad kind leaves all three entries as they were. The three
  // are then written together: fixing a value also discards a range set earlier.
  const std::size_t index = KindIndex(kind);
  m_specificValue[index] = true;
  m_paramGrids[index] = SingleValueGrid(value);
  m_values[index] = value;
}

void SvmDescription::SetParameter(std::string kind, double value)
{
  SetParameter(SvmSuiteConvertions::ParamTypeFromString(kind), value);
}

void SvmDescription::SetParameter(std::string kind, std::string value)
{
  // Both texts are converted before anything is stored, so an exception from either conversion
  // leaves the description unchanged.
  const cv::ml::SVM::ParamTypes parsedKind = SvmSuiteConvertions::ParamTypeFromString(kind);
  const double parsedValue = NumberText::ToDouble(value);
  SetParameter(parsedKind, parsedValue);
}

void SvmDescription::SetC(double value)
{
  SetParameter(cv::ml::SVM::C, value);
}

void SvmDescription::SetC(std::string value)
{
  SetParameter(cv::ml::SVM::C, NumberText::ToDouble(value));
}

void SvmDescription::SetGamma(double value)
{
  SetParameter(cv::ml::SVM::GAMMA, value);
}

void SvmDescription::SetGamma(std::string value)
{
  SetParameter(cv::ml::SVM::GAMMA, NumberText::ToDouble(value));
}

void SvmDescription::SetP(double value)
{
  SetParameter(cv::ml::SVM::P, value);
}

void SvmDescription::SetP(std::string value)
{
  SetParameter(cv::ml::SVM::P, NumberText::ToDouble(value));
}

void SvmDescription::SetNu(double value)
{
  SetParameter(cv::ml::SVM::NU, value);
}

void SvmDescription::SetNu(std::string value)
{
  SetParameter(cv::ml::SVM::NU, NumberText::ToDouble(value));
}

void SvmDescription::SetCoef(double value)
{
  SetParameter(cv::ml::SVM::COEF, value);
}

void SvmDescription::SetCoef(std::string value)
{
  SetParameter(cv::ml::SVM::COEF, NumberText::ToDouble(value));
}

void SvmDescription::SetDegree(double value)
{
  SetParameter(cv::ml::SVM::DEGREE, value);
}

void SvmDescription::SetDegree(std::string value)
{
  SetParameter(cv::ml::SVM::DEGREE, NumberText::ToDouble(value));
}

void SvmDescription::SetParameterRange(cv::ml::SVM::ParamTypes kind, double minVal, double maxVal, double logStep)
{
  const std::size_t index = KindIndex(kind);
  // Fields set one by one: ParamGrid's constructor would reorder the bounds
  // and raise the step, and the grid is to be stored as given.
  cv::ml::ParamGrid grid;
  grid.minVal = minVal;
  grid.maxVal = maxVal;
  grid.logStep = logStep;
  m_paramGrids[index] = grid;
  // m_values is left alone: after SetC(10) and a range of 1 to 400 for C, GetC still returns 10,
  // but ConfigureSvm no longer passes it on.
  m_specificValue[index] = false;
}

void SvmDescription::SetParameterRange(std::string kind, double minVal, double maxVal, double logStep)
{
  SetParameterRange(SvmSuiteConvertions::ParamTypeFromString(kind), minVal, maxVal, logStep);
}

void SvmDescription::SetParameterRangeAuto(cv::ml::SVM::ParamTypes kind)
{
  const std::size_t index = KindIndex(kind);
  // The grid comes from OpenCV's own defaults for this kind, and from here on it counts as a range
  // like one given by hand.
  m_paramGrids[index] = cv::ml::SVM::getDefaultGrid(static_cast<int>(index));
  m_specificValue[index] = false;
}

void SvmDescription::SetParameterRangeAuto(std::string kind)
{
  SetParameterRangeAuto(SvmSuiteConvertions::ParamTypeFromString(kind));
}

bool SvmDescription::isParameterSetToSpecificValue(cv::ml::SVM::ParamTypes kind) const
{
  return m_specificValue[KindIndex(kind)];
}

bool SvmDescription::isParameterSetToSpecificValue(std::string kind) const
{
  return isParameterSetToSpecificValue(SvmSuiteConvertions::ParamTypeFromString(kind));
}

cv::ml::ParamGrid SvmDescription::GetParamGridForParameter(cv::ml::SVM::ParamTypes kind) const
{
  return m_paramGrids[KindIndex(kind)];
}

cv::ml::ParamGrid SvmDescription::GetParamGridForParameter(std::string kind) const
{
  return GetParamGridForParameter(SvmSuiteConvertions::ParamTypeFromString(kind));
}

cv::TermCriteria SvmDescription::GetTermCriteria() const
{
  return cv::TermCriteria(m_termCriteriaType, m_termCriteriaMaxCount, m_termCriteriaEpsilon);
}

std::string SvmDescription::GetTermCriteriaTypeAsString() const
{
  return SvmSuiteConvertions::StringFromTermCriteriaType(m_termCriteriaType);
}

void SvmDescription::SetTermCriteria(int type, int maxCount, double epsilon)
{
  // The type is an int because OpenCV combines its flags by adding them: COUNT (1) plus EPS (2)
  // gives 3, which stops at whichever limit is reached first.
  m_termCriteriaType = type;
  m_termCriteriaMaxCount = maxCount;
  m_termCriteriaEpsilon = epsilon;
}

void SvmDescription::SetTermCriteria(std::string type, int maxCount, double epsilon)
{
  SetTermCriteria(SvmSuiteConvertions::TermCriteriaTypeFromString(type), maxCount, epsilon);
}

void SvmDescription::SetTermCriteria(std::string type, std::string maxCount, std::string epsilon)
{
  // Converted into locals first, so that a failing count or epsilon cannot leave a new type beside
  // old limits.
  const int parsedType = SvmSuiteConvertions::TermCriteriaTypeFromString(type);
  const int parsedCount = std::stoi(maxCount, nullptr, 10);
  const double parsedEpsilon = NumberText::ToDouble(epsilon);
  SetTermCriteria(parsedType, parsedCount, parsedEpsilon);
}

void SvmDescription::ConfigureSvm(cv::ml::SVM& svm) const
{
  svm.setKernel(m_kernelType);
  svm.setType(m_type);
  svm.setTermCriteria(GetTermCriteria());
  // From here on, a parameter set as a range is skipped and the SVM keeps the value it already
  // has. Such a parameter gets its value from a search over its grid, not from this method.
  if (m_specificValue[cv::ml::SVM::C])
  {
    svm.setC(m_values[cv::ml::SVM::C]);
  }
  if (m_specificValue[cv::ml::SVM::GAMMA])
  {
    svm.setGamma(m_values[cv::ml::SVM::GAMMA]);
  }
  if (m_specificValue[cv::ml::SVM::P])
  {
    svm.setP(m_values[cv::ml::SVM::P]);
  }
  if (m_specificValue[cv::ml::SVM::NU])
  {
    svm.setNu(m_values[cv::ml::SVM::NU]);
  }
  if (m_specificValue[cv::ml::SVM::COEF])
  {
    svm.setCoef0(m_values[cv::ml::SVM::COEF]);
  }
  if (m_specificValue[cv::ml::SVM::DEGREE])
  {
    svm.setDegree(m_values[cv::ml::SVM::DEGREE]);
  }
}

// Builds three candidates that differ in kernel, ranges and importance; the importances add up to
// 1 (0.4 + 0.3 + 0.3). Whatever is not set here, such as P, NU, COEF and DEGREE, keeps its
// starting value and stays fixed.
std::vector<SvmDescription> SvmDescription::GetDefaultSvmDescriptions()
{
  SvmDescription rbf;
  rbf.SetKernelType(cv::ml::SVM::RBF);
  // OpenCV multiplies by the step while the value is below the maximum, so C takes seven values:
  // 1, 2.5, 6.25, 15.625, 39.0625, 97.65625 and 244.140625. The next, about 610, exceeds 400.
  rbf.SetParameterRange(cv::ml::SVM::C, 1.0, 400.0, 2.5);
  rbf.SetParameterRangeAuto(cv::ml::SVM::GAMMA);
  rbf.SetConsiderWeights(true);
  rbf.SetImportance(0.4);

  SvmDescription chi2;
  chi2.SetKernelType(cv::ml::SVM::CHI2);
  chi2.SetParameterRange(cv::ml::SVM::C, 1.0, 400.0, 2.5);
  chi2.SetParameterRangeAuto(cv::ml::SVM::GAMMA);
  chi2.SetConsiderWeights(true);
  chi2.SetImportance(0.3);

  SvmDescription inter;
  inter.SetKernelType(cv::ml::SVM::INTER);
  // Only C is ranged here: the intersection kernel sums minima and has no gamma, so searching
  // gamma would repeat the same training.
  inter.SetParameterRangeAuto(cv::ml::SVM::C);
  inter.SetConsiderWeights(true);
  inter.SetImportance(0.3);

  return { rbf, chi2, inter };
}

void SvmDescription::errorOccured(std::string message) const
{
  // Reports and returns; nothing is thrown, so the caller carries on after the message.
  std::cerr << "Manager error: " << message << std::endl;
}
} // namespace SvmSuite
