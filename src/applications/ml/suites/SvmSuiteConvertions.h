#pragma once

#include <opencv2/ml.hpp>

#include <string>

// Text names of the enumerated SVM settings used in the SVM suite's
// configuration files. A from-text function compares the whole text exactly
// (case-sensitive) and answers its fallback for any other text; a to-text
// function answers "invalid" for a value outside its list.
namespace SvmSuiteConvertions
{
// "C_SVC", "NU_SVC", "ONE_CLASS", "EPS_SVR", "NU_SVR"; fallback C_SVC.
cv::ml::SVM::Types TypeFromString(std::string text);
std::string StringFromType(cv::ml::SVM::Types type);

// "linear", "rbf", "poly", "sigmoid", "chi2", "inter"; fallback RBF.
cv::ml::SVM::KernelTypes KernelTypeFromString(std::string text);
std::string StringFromKernelType(cv::ml::SVM::KernelTypes kernel);

// "c", "gamma", "p", "nu", "coef", "degree"; fallback GAMMA.
cv::ml::SVM::ParamTypes ParamTypeFromString(std::string text);
// Kept for programs outside Tevra that link this library.
std::string StringFromParamType(cv::ml::SVM::ParamTypes kind);

// cv::TermCriteria type bits: "MAX_ITER" 1, "EPS" 2, "MAX_ITER+EPS" 3; fallback 3.
int TermCriteriaTypeFromString(std::string text);
std::string StringFromTermCriteriaType(int type);
} // namespace SvmSuiteConvertions
