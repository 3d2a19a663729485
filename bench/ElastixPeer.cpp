/*
 * Runs elastix as a child process and turns the text file it leaves behind into an ITK transform.
 * ElastixRegistration puts both images and a generated parameter file into a fresh folder, starts
 * the program there and waits, then has Numbers pick two lines out of the result. The child must
 * have finished before anything is read, and the values must be in memory before the function
 * returns, since the folder goes with it. Every failure the code detects leaves as an exception.
 */
#include "ElastixPeer.h"

#include "Processes.h"

#include <itkAffineTransform.h>
#include <itkEuler3DTransform.h>
#include <itkImageFileWriter.h>
#include <itkNiftiImageIO.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace
{
// The numbers of a "(Key v1 v2 ...)" line of elastix's transform parameter file.
std::vector<double> Numbers(const std::string& file, const std::string& key)
{
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
  {
    // The match is anchored at the line's start and includes the space after the key, so a longer
    // key with the same beginning is not taken.
    if (line.rfind("(" + key + " ", 0) == 0)
    {
      // Skips the bracket, the key and the space: for "(CenterOfRotationPoint 1.5 2 3)" the text
      // left is "1.5 2 3)". Extraction stops at the closing bracket, giving three numbers.
      std::istringstream values(line.substr(key.size() + 2));
      // The file uses a decimal point whatever the global locale is.
      values.imbue(std::locale::classic());
      std::vector<double> numbers;
      double v;
      while (values >> v)
        numbers.push_back(v);
      return numbers;
    }
  }
  // Also reached when the file cannot be opened, as no line is read then.
  throw std::runtime_error("elastix wrote no " + key + " into " + file);
}

const char* ElastixMetric(const std::string& metric)
{
  if (metric == "NMI")
    return "NormalizedMutualInformation";
  if (metric == "SSD")
    return "AdvancedMeanSquares";
  if (metric == "NCC")
    return "AdvancedNormalizedCorrelation";
  // "MI" and any unknown name end here, so a misspelt metric raises no error.
  return "AdvancedMattesMutualInformation";
}
} // namespace

itk::Transform<double, 3, 3>::Pointer ElastixRegistration(const itk::Image<float, 3>::Pointer& fixed,
                                                          const itk::Image<float, 3>::Pointer& moving,
                                                          const std::string& metric, bool affine, int threads)
{
  std::string pattern = (std::filesystem::temp_directory_path() / "tevra-elastix-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name from here on.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("no scratch folder for elastix");
  const std::filesystem::path folder = pattern;
  // Declared as soon as the folder exists, so it is cleared on return and on every later throw.
  // The error_code overload keeps a failed removal from throwing out of the destructor during
  // unwinding.
  struct Remove
  {
    std::filesystem::path folder;
    ~Remove()
    {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } remove{ folder };
  for (const auto& [image, name] : { std::make_pair(fixed, "fixed.nii"), std::make_pair(moving, "moving.nii") })
  {
    auto writer = itk::ImageFileWriter<itk::Image<float, 3>>::New();
    writer->SetInput(image);
    writer->SetImageIO(itk::NiftiImageIO::New());
    writer->SetFileName((folder / name).string());
    writer->Update();
  }
  {
    // The enclosing block closes the stream, so the whole text is on disk before elastix starts.
    std::ofstream parameters(folder / "parameters.txt");
    parameters << "(FixedInternalImagePixelType \"float\")\n(MovingInternalImagePixelType \"float\")\n"
                  "(FixedImageDimension 3)\n(MovingImageDimension 3)\n(UseDirectionCosines \"true\")\n"
                  "(Registration \"MultiResolutionRegistration\")\n(Interpolator \"BSplineInterpolator\")\n"
                  "(BSplineInterpolationOrder 1)\n(ResampleInterpolator \"FinalBSplineInterpolator\")\n"
                  "(FinalBSplineInterpolationOrder 1)\n(Resampler \"DefaultResampler\")\n"
                  "(FixedImagePyramid \"FixedSmoothingImagePyramid\")\n"
                  "(MovingImagePyramid \"MovingSmoothingImagePyramid\")\n(NumberOfResolutions 3)\n"
                  "(Optimizer \"AdaptiveStochasticGradientDescent\")\n(MaximumNumberOfIterations 250)\n"
                  "(Transform \""
               << (affine ? "AffineTransform" : "EulerTransform")
               << "\")\n(AutomaticScalesEstimation \"true\")\n(AutomaticTransformInitialization \"true\")\n"
                  "(AutomaticTransformInitializationMethod \"GeometricalCenter\")\n"
                  "(HowToCombineTransforms \"Compose\")\n(Metric \""
               << ElastixMetric(metric)
               << "\")\n(NumberOfHistogramBins 32)\n(ImageSampler \"RandomCoordinate\")\n"
                  "(NumberOfSpatialSamples 4096)\n(NewSamplesEveryIteration \"true\")\n"
                  "(DefaultPixelValue 0)\n(WriteResultImage \"false\")\n";
    if (!parameters.good())
      throw std::runtime_error("the elastix parameter file could not be written");
  }
  int status = 0;
  const std::string output = orvel::getCombinedOutputFromCommand(
    "elastix",
    { "-f", (folder / "fixed.nii").string(), "-m", (folder / "moving.nii").string(), "-p",
      (folder / "parameters.txt").string(), "-out", folder.string(), "-threads", std::to_string(threads) },
    status);
  // Index 0 belongs to the single parameter file passed; no initial transform is given, so this
  // file holds the complete result.
  const std::string result = (folder / "TransformParameters.0.txt").string();
  // The message keeps only the last 2000 characters of output: with 5000, it starts at 3000.
  if (status != 0 || !std::filesystem::exists(result))
    throw std::runtime_error("elastix failed (status " + std::to_string(status) +
                             "): " + output.substr(output.size() > 2000 ? output.size() - 2000 : 0));
  const std::vector<double> p = Numbers(result, "TransformParameters");
  const std::vector<double> c = Numbers(result, "CenterOfRotationPoint");
  // Affine has 9 matrix entries and 3 translations, rigid 3 angles and 3 translations. Checking
  // the sizes here makes the fixed-count loops below stay in range.
  if (c.size() != 3 || p.size() != (affine ? 12u : 6u))
    throw std::runtime_error("elastix's transform in " + result + " is not the one asked for");
  itk::Point<double, 3> centre;
  for (unsigned int a = 0; a < 3; ++a)
    centre[a] = c[a];
  if (affine)
  {
    auto transform = itk::AffineTransform<double, 3>::New();
    // The parameters are relative to this centre; without it the same numbers would describe
    // another mapping.
    transform->SetCenter(centre);
    itk::AffineTransform<double, 3>::ParametersType parameters(12);
    for (unsigned int i = 0; i < 12; ++i)
      parameters[i] = p[i];
    transform->SetParameters(parameters);
    // The returned smart pointer takes its own reference before the local one is released.
    return transform.GetPointer();
  }
  auto transform = itk::Euler3DTransform<double>::New();
  transform->SetCenter(centre);
  itk::Euler3DTransform<double>::ParametersType parameters(6);
  for (unsigned int i = 0; i < 6; ++i)
    parameters[i] = p[i];
  transform->SetParameters(parameters);
  return transform.GetPointer();
}
