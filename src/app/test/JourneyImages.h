#pragma once

#include <itkImage.h>

#include <array>
#include <string>

namespace tevra_journey
{
// Images for the journeys, written and read with ITK's own NIfTI reader and
// writer (not the program's loader), so that what the program saved is
// judged by an independent reader.
class JourneyImages
{
public:
  using Scan = itk::Image<short, 3>;
  using Labels = itk::Image<unsigned char, 3>;

  // Mean values of the tissues.
  struct Contrast
  {
    double scalp;
    double skull;
    double grey;
    double white;
    double ventricle;
  };
  static constexpr Contrast T1Contrast{ 300.0, 80.0, 600.0, 900.0, 150.0 };
  // White matter darker than grey, dark fluid.
  static constexpr Contrast FlairContrast{ 250.0, 60.0, 700.0, 450.0, 40.0 };

  // A head as a T1 scan shows it, at a real scan's size: scalp, skull, grey
  // and white matter with a folded border, two ventricles, Gaussian noise,
  // air of small positive noise around the head. 1 mm voxels, the head's
  // centre at the origin, stored with an identity direction.
  static Scan::Pointer HeadScan(const std::array<unsigned int, 3>& size, const Contrast& contrast, unsigned int seed);

  // Throw itk::ExceptionObject when the file cannot be written or read.
  static void Write(const Scan* image, const std::string& path);
  static Scan::Pointer ReadScan(const std::string& path);
  static Labels::Pointer ReadLabels(const std::string& path);
};
} // namespace tevra_journey
