// A window-style geodesic-training run (mode 5: AGD features and the default
// SVM ensemble, every file written) on a 240 x 240 x 155 grid with four
// images and three drawn labels. Prints the time of each step (the run's own
// time report) and the share of the whole run it accounts for, the Dice of
// every label against the phantom's regions, the whole time and the peak
// memory of the process.
//   build/bench/tevra_geodesic_training_bench

#include "BenchmarkScratchFolder.h"

#include "GeodesicTrainingCoordinator.h"

#include <itkImageRegionIteratorWithIndex.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include <sys/resource.h>

namespace
{
using Float3 = itk::Image<float, 3>;
using Int3 = itk::Image<int, 3>;

// 0 background, 1 inner ball, 2 shell around it.
int Region(const Int3::IndexType& i)
{
  const double dx = i[0] - 120.0, dy = i[1] - 110.0, dz = (i[2] - 77.0) * 1.2;
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
  return r < 25 ? 1 : (r < 45 ? 2 : 0);
}
} // namespace

int main()
{
  const std::string folder = tevra_bench::ScratchFolder("geodesic-training");
  Int3::SizeType size{ { 240, 240, 155 } };
  std::mt19937 generator(1);
  std::normal_distribution<float> noise(0.0f, 12.0f);
  const float contrast[4][3] = { { 60, 180, 120 }, { 150, 40, 90 }, { 80, 130, 200 }, { 100, 220, 160 } };
  GeodesicTrainingSegmentation::Coordinator<float, 3> coordinator;
  for (int m = 0; m < 4; ++m)
  {
    auto image = Float3::New();
    image->SetRegions(size);
    image->Allocate();
    itk::ImageRegionIteratorWithIndex<Float3> it(image, image->GetLargestPossibleRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    {
      it.Set(contrast[m][Region(it.GetIndex())] + noise(generator));
    }
    coordinator.inputImages.push_back(image);
  }
  auto labels = Int3::New();
  labels->SetRegions(size);
  labels->Allocate();
  itk::ImageRegionIteratorWithIndex<Int3> it(labels, labels->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
  {
    const auto i = it.GetIndex();
    const bool strokeSlice = i[2] == 60 || i[2] == 77 || i[2] == 95;
    const bool strokeLine = i[1] == 110 || i[0] == 120 || i[1] == 30 || i[1] == 200;
    it.Set(strokeSlice && strokeLine ? Region(i) + 1 : 0);
  }
  coordinator.labels = labels;
  coordinator.outputPath = folder;
  coordinator.saveAll = true;
  coordinator.timerEnabled = true;
  coordinator.processing.pixelLimitOn = false;

  const auto start = std::chrono::steady_clock::now();
  auto result = coordinator.Execute();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);

  std::ifstream report(folder + "/time_report.txt");
  std::cout << "\nGeodesic training, 240x240x155, 4 images, 3 labels (mode 5, files written)\n";
  // The steps of the report, every line but the total, add up to the part
  // of the whole run that the report accounts for.
  double accounted = 0.0;
  for (std::string line; std::getline(report, line);)
  {
    std::cout << line << "\n";
    const auto colon = line.rfind(": ");
    if (line.rfind("Total: ", 0) != 0 && colon != std::string::npos)
    {
      accounted += std::atof(line.c_str() + colon + 2);
    }
  }
  std::cout << "report accounts for " << 100.0 * accounted / seconds << " % of the whole run\n";
  // Dice of every label against the phantom's regions (label = region + 1).
  if (result->ok)
  {
    double both[3] = { 0, 0, 0 }, sizes[3] = { 0, 0, 0 };
    itk::ImageRegionIteratorWithIndex<Int3> out(result->labelsImage, result->labelsImage->GetLargestPossibleRegion());
    for (out.GoToBegin(); !out.IsAtEnd(); ++out)
    {
      const int truth = Region(out.GetIndex());
      const int label = out.Get() - 1;
      sizes[truth] += 1;
      if (label >= 0 && label < 3)
      {
        sizes[label] += 1;
        both[truth] += label == truth ? 2 : 0;
      }
    }
    std::cout << "Dice (background, inner ball, shell): " << both[0] / sizes[0] << ", " << both[1] / sizes[1] << ", "
              << both[2] / sizes[2] << "\n";
  }
  std::cout << "run ok:          " << (result->ok ? "yes" : "no: " + result->errorMessage) << "\n"
            << "whole run:       " << seconds << " s\n"
            << "peak memory:     " << usage.ru_maxrss / 1024 << " MiB\n";
  return result->ok ? 0 : 1;
}
