#pragma once

#include <itkImage.h>

#include <stdexcept>
#include <string>
#include <vector>

// Failures of the SBRT prognostic model: an unreadable image, a mask without
// the nodule label, model files that do not fit the features. The message
// names the file and what is wrong.
class SBRTAnalysisError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// The SBRT prognostic model of a lung nodule: 30 features of the largest
// connected part of the nodule label (shape, PET intensity statistics, grey
// level co-occurrence and run-length texture of the PET image), normalised by
// the model's bounds, projected onto its meta-features, and two
// proportional-hazards risks, survival and nodal failure. One object serves
// one run: ReadImages, ExtractFeatures, GetPredictedRisks, then the risks.
class SBRTAnalysis
{
public:
  using ImageType = itk::Image<float, 3>;
  using MaskImageType = itk::Image<unsigned short, 3>;

  static constexpr int FeatureCount = 30;
  static constexpr const char* ProjectionFileName = "meta_fea_proj.txt";
  static constexpr const char* CoxFileName = "triFac_res_cpp_kc3_kr5_pet_cox_coeff_train_all.txt";
  // Names of the outcomes, in the order of the risks.
  static const std::vector<std::string>& OutcomeNames();

  explicit SBRTAnalysis(unsigned int labelValue);

  // Reads the PET image and the mask and finds the connected parts of the
  // label (1 = the largest). Throws when a file cannot be read, the two differ
  // in size, or the mask holds no voxel of the label.
  void ReadImages(const std::string& petFile, const std::string& maskFile);

  // Fills the 30 features (NaN replaced by 0).
  void ExtractFeatures();

  // Reads the two model files and fills one risk per outcome. Throws when a
  // file is missing or does not fit: bounds rows of fewer than 30 numbers,
  // weight rows of other than 30 numbers, no weight row, a Cox file without
  // exactly two outcomes, centre rows of other than one value per
  // meta-feature, coefficient rows shorter than their centre row, or numbers
  // that are not finite.
  void GetPredictedRisks(const std::string& projectionFile, const std::string& coxFile);

  const std::vector<float>& GetFeatures() const { return m_features; }
  const std::vector<float>& GetRisks() const { return m_risks; }

  // The rows of a model file: per line, the numbers up to the first text that
  // does not read as one. Throws when the file cannot be opened.
  static std::vector<std::vector<float>> ReadModelRows(const std::string& file);

private:
  void ShapeFeatures();
  void IntensityFeatures();
  void GLCMFeatures();
  void GLRLMFeatures();
  // Minimum and maximum PET value over component 1.
  std::pair<float, float> ComponentRange() const;

  ImageType::Pointer m_petImage;
  MaskImageType::Pointer m_mask;
  MaskImageType::Pointer m_componentMap;
  ImageType::Pointer m_componentMapFloat;
  unsigned int m_labelValue;
  std::vector<float> m_shapeFeatures;
  std::vector<float> m_intensityFeatures;
  std::vector<float> m_glcmFeatures;
  std::vector<float> m_glrlmFeatures;
  std::vector<float> m_features;
  std::vector<float> m_risks;
};
