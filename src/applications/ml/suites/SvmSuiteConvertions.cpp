/*
 * Maps the words of the SVM configuration to OpenCV's enumerated settings and back, in four pairs
 * of functions that share no state and call nothing of each other. A pair round-trips for the
 * listed words only. "invalid" is not a word the readers know, so writing an unlisted value and
 * reading it back gives the reader's fallback: kernel value -1 becomes "invalid", then RBF.
 */
#include "SvmSuiteConvertions.h"

namespace SvmSuiteConvertions
{
cv::ml::SVM::Types TypeFromString(std::string text)
{
  if (text == "C_SVC")
  {
    return cv::ml::SVM::C_SVC;
  }
  if (text == "NU_SVC")
  {
    return cv::ml::SVM::NU_SVC;
  }
  if (text == "ONE_CLASS")
  {
    return cv::ml::SVM::ONE_CLASS;
  }
  if (text == "EPS_SVR")
  {
    return cv::ml::SVM::EPS_SVR;
  }
  if (text == "NU_SVR")
  {
    return cv::ml::SVM::NU_SVR;
  }
  // An unknown word and "C_SVC" give the same answer, so a caller that must refuse bad words has
  // to check the text before this call.
  return cv::ml::SVM::C_SVC;
}

std::string StringFromType(cv::ml::SVM::Types type)
{
  switch (type)
  {
    case cv::ml::SVM::C_SVC:
      return "C_SVC";
    case cv::ml::SVM::NU_SVC:
      return "NU_SVC";
    case cv::ml::SVM::ONE_CLASS:
      return "ONE_CLASS";
    case cv::ml::SVM::EPS_SVR:
      return "EPS_SVR";
    case cv::ml::SVM::NU_SVR:
      return "NU_SVR";
  }
  // Reached only by a value outside the five enumerators, such as an integer cast to the type.
  return "invalid";
}

cv::ml::SVM::KernelTypes KernelTypeFromString(std::string text)
{
  if (text == "linear")
  {
    return cv::ml::SVM::LINEAR;
  }
  if (text == "rbf")
  {
    return cv::ml::SVM::RBF;
  }
  if (text == "poly")
  {
    return cv::ml::SVM::POLY;
  }
  if (text == "sigmoid")
  {
    return cv::ml::SVM::SIGMOID;
  }
  if (text == "chi2")
  {
    return cv::ml::SVM::CHI2;
  }
  if (text == "inter")
  {
    return cv::ml::SVM::INTER;
  }
  // Words are compared with their case, so "RBF" matches no branch and gets here; the answer is
  // right only because the fallback is the same kernel. "Linear" would become RBF too.
  return cv::ml::SVM::RBF;
}

std::string StringFromKernelType(cv::ml::SVM::KernelTypes kernel)
{
  switch (kernel)
  {
    case cv::ml::SVM::LINEAR:
      return "linear";
    case cv::ml::SVM::RBF:
      return "rbf";
    case cv::ml::SVM::POLY:
      return "poly";
    case cv::ml::SVM::SIGMOID:
      return "sigmoid";
    case cv::ml::SVM::CHI2:
      return "chi2";
    case cv::ml::SVM::INTER:
      return "inter";
    // OpenCV's CUSTOM kernel has no word here and ends as "invalid".
    default:
      break;
  }
  return "invalid";
}

cv::ml::SVM::ParamTypes ParamTypeFromString(std::string text)
{
  if (text == "c")
  {
    return cv::ml::SVM::C;
  }
  if (text == "gamma")
  {
    return cv::ml::SVM::GAMMA;
  }
  if (text == "p")
  {
    return cv::ml::SVM::P;
  }
  if (text == "nu")
  {
    return cv::ml::SVM::NU;
  }
  if (text == "coef")
  {
    return cv::ml::SVM::COEF;
  }
  if (text == "degree")
  {
    return cv::ml::SVM::DEGREE;
  }
  // An unlisted name silently selects gamma.
  return cv::ml::SVM::GAMMA;
}

std::string StringFromParamType(cv::ml::SVM::ParamTypes kind)
{
  switch (kind)
  {
    case cv::ml::SVM::C:
      return "c";
    case cv::ml::SVM::GAMMA:
      return "gamma";
    case cv::ml::SVM::P:
      return "p";
    case cv::ml::SVM::NU:
      return "nu";
    case cv::ml::SVM::COEF:
      return "coef";
    case cv::ml::SVM::DEGREE:
      return "degree";
  }
  return "invalid";
}

int TermCriteriaTypeFromString(std::string text)
{
  if (text == "MAX_ITER")
  {
    return cv::TermCriteria::MAX_ITER;
  }
  if (text == "EPS")
  {
    return cv::TermCriteria::EPS;
  }
  if (text == "MAX_ITER+EPS")
  {
    return cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS;
  }
  // Covers other spellings as well: "EPS+MAX_ITER" also gives 1 + 2 = 3.
  return cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS;
}

std::string StringFromTermCriteriaType(int type)
{
  // The type is a set of bits, so the combination needs its own case; 0, with neither bit set,
  // yields "invalid".
  switch (type)
  {
    case cv::TermCriteria::MAX_ITER:
      return "MAX_ITER";
    case cv::TermCriteria::EPS:
      return "EPS";
    case cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS:
      return "MAX_ITER+EPS";
    default:
      break;
  }
  return "invalid";
}
} // namespace SvmSuiteConvertions
