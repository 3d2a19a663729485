#pragma once

#include "SvmDescription.h"

#include <opencv2/ml.hpp>
#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

// The SVM suite's YAML configuration ("config.yaml"): a root map whose key
// "svms" holds one map per ensemble member with the keys "kernel_type", "type",
// "kfold", "neighborhood_radius", "consider_weights", "importance",
// "pretrained", "c", "gamma", "p", "nu", "coef", "degree" (a number, "auto" or
// a map of "min_value", "max_value", "log_step") and "term_criteria" (a map of
// "criteria_type", "max_count", "epsilon"). A missing key keeps the default.
// The kernel names are "linear", "rbf", "poly", "sigmoid", "chi2" and "inter".
// Reading checks every value before it returns: a number is a whole finite
// number within what the SVM can be trained with, a word comes from its list,
// a range holds min_value, max_value and log_step (SvmDescriptionLimits);
// anything else is refused with std::invalid_argument naming the file, the
// SVM, the key, the value and what is allowed, and no partial list is
// returned. A file that does not open is std::runtime_error, one that is no
// YAML document std::invalid_argument with the line and column. A key of none
// of these names, at any level, is ignored with a warning that names the
// file, the key and where it stands.
namespace SvmSuite
{
// The descriptions of the file, in file order; empty when the root has no
// "svms". The warnings about unknown keys are appended to warnings (none when
// the reading throws).
std::vector<SvmDescription> getSvmDescriptionsFromConfig(std::string path, std::vector<std::string>& warnings);
// As above; the warnings go to the standard error stream.
std::vector<SvmDescription> getSvmDescriptionsFromConfig(std::string path);

// Builds the document of the descriptions; writes it to outputPath ("---",
// the document, "...") only when write is true, whole or not at all: throws
// std::runtime_error naming the file and the reason (a full disk, a folder
// that cannot be written) when it could not, and the file is then as it was.
void generateConfig(std::vector<SvmDescription>& descriptions, std::string outputPath, bool write);
void generateConfig(SvmDescription& description, std::string outputPath, bool write);
void generateConfig(cv::Ptr<cv::ml::SVM> model, int neighborhoodRadius, double importance, std::string outputPath,
                    bool write);
// One description per model (or model file); radii and importances are taken
// at the model's position. Throws std::invalid_argument when they are shorter
// than the model list.
void generateConfig(std::vector<cv::Ptr<cv::ml::SVM>> models, std::vector<int> neighborhoodRadii,
                    std::vector<double> importances, std::string outputPath, bool write);
void generateConfig(std::vector<std::string> modelFiles, std::vector<int> neighborhoodRadii,
                    std::vector<double> importances, std::string outputPath, bool write);

// The settings of a trained or saved SVM as a description: kernel, type,
// every parameter that differs from OpenCV's default as a single value, term
// criteria, and the radius and importance when they are not 0 and 1. The
// model is not kept; the file form records the file as the model path.
SvmDescription convertModelToSvmDescription(cv::Ptr<cv::ml::SVM> model, int neighborhoodRadius, double importance);
SvmDescription convertModelToSvmDescription(std::string modelFile, int neighborhoodRadius, double importance);
} // namespace SvmSuite

namespace SvmSuiteConvertions
{
// One SVM's map, keys in the order of the file format; values equal to their
// defaults are left out.
YAML::Node yamlConvertSvmDescriptionToNode(SvmSuite::SvmDescription& description);
} // namespace SvmSuiteConvertions
