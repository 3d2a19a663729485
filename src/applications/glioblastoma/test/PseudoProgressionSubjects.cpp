/*
 * Builds synthetic subjects on disk and returns a map from modality to file path, with the plain
 * id under SUDOID. One centre voxel, derived from the subject number, is shared by the label
 * image, the scans and the perfusion series, so they all vary around the same lesion. Values come
 * from formulas without randomness, so equal arguments give equal voxels.
 */
#include "PseudoProgressionSubjects.h"

#include "GlioblastomaTestImages.h"
#include "ScratchHome.h"
#include "TevraGlobals.h"

#include <cmath>
#include <sys/stat.h>

namespace glioblastoma_testing
{
namespace
{
constexpr Index3 Size{ 10, 10, 6 };

Image3::Pointer ImageOf(const std::function<float(const Index3&)>& value)
{
  return glioblastoma_testing::ImageOf(Size, value);
}

std::string WriteSeries(const std::string& folder, const Index3& centre, int number, double code, int timePoints)
{
  return WritePerfusionSeries(folder, Size, timePoints,
                              [&](const Index3& voxel, long timePoint)
                              {
                                const double t = static_cast<double>(timePoint);
                                // With class code 1 the bolus is 52 high at the centre and 46 one
                                // voxel away.
                                const double height = 40.0 + 12.0 * code - 6.0 * Distance(voxel, centre);
                                const double peak = 12.0 + number + voxel[0] % 3;
                                return static_cast<float>(
                                  100.0 + height * std::exp(-(t - peak) * (t - peak) / 20.0) +
                                  static_cast<double>((voxel[0] * 7 + voxel[1] * 3 + voxel[2] * 5 + timePoint) % 4));
                              });
}
} // namespace

void PrepareDailyLog()
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
}

PseudoSubject WritePseudoProgressionSubject(const std::string& folder, const std::string& id, int number,
                                            double classCode, const PseudoSubjectShape& shape)
{
  const std::string dir = folder + "/" + id;
  // mkdir makes a single level, so folder must already exist.
  mkdir(dir.c_str(), 0700);
  // Numbers 0 to 3 give x, y of 4,4 then 5,4 then 4,5 then 5,5; after that the centres repeat.
  const Index3 centre{ 4 + number % 2, 4 + (number / 2) % 2, 3 };
  auto label = MakeImage(Size);
  // The larger ball goes first because the label-1 fill overwrites its middle; in reverse order it
  // would erase the lesion.
  Fill(label, 2.0f, Sphere(centre, 3.2));
  if (!shape.emptyRegion)
  {
    Fill(label, 1.0f, Sphere(centre, 2.2));
  }

  PseudoSubject subject;
  subject[TEVRA::SUDOID] = id;
  subject[TEVRA::SEG] = WriteNifti(label, dir, "seg.nii.gz");
  const std::pair<TEVRA::ImageModalityType, const char*> scans[] = {
    { TEVRA::T1, "t1" },     { TEVRA::T1Gd, "t1gd" }, { TEVRA::T2, "t2" },       { TEVRA::FLAIR, "flair" },
    { TEVRA::DTI_AX, "ax" }, { TEVRA::DTI_FA, "fa" }, { TEVRA::DTI_RAD, "rad" }, { TEVRA::DTI_TR, "tr" },
    { TEVRA::RCBV, "rcbv" }, { TEVRA::PH, "ph" },     { TEVRA::pSR, "psr" },
  };
  int scanNumber = 0;
  for (const auto& [key, name] : scans)
  {
    ++scanNumber;
    const auto image = ImageOf(
      [&, scanNumber](const Index3& voxel)
      {
        // Without the clamp the square below would grow again beyond 4 voxels.
        const double inside = std::max(0.0, 4.0 - Distance(voxel, centre));
        // Scan 3 of subject 2 with code 1 has 30 + 13 * 16 = 238 at the centre, plus a position
        // pattern of 0 to 8.
        return static_cast<float>(10.0 * scanNumber + (8.0 + 3.0 * classCode + number) * inside * inside +
                                  static_cast<double>((voxel[0] * (scanNumber + 2) + voxel[1] * 5 + voxel[2]) % 9));
      });
    subject[key] = WriteNifti(image, dir, std::string(name) + ".nii.gz");
  }
  subject[TEVRA::PERFUSION] = WriteSeries(dir, centre, number, classCode, shape.timePoints);
  subject[TEVRA::FEAT] = dir + "/features.csv";
  // Code 1 is written as 1.000000, the first field of the line.
  tevra_testing::WriteTextFile(subject[TEVRA::FEAT], std::to_string(classCode) + ",17.5,3\n");
  return subject;
}
} // namespace glioblastoma_testing
