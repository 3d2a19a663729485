/*
 * Writes small image sets and a clinical file to disk for predictor tests, and splits result text
 * into lines and fields. LabelAt decides the tissue of each voxel; the label map and the
 * intensities both come from it, so they agree. Nothing is random: the same subject number gives
 * the same voxel values.
 */
#include "SubjectFixtures.h"

#include "GlioblastomaTestImages.h"
#include "ScratchHome.h"

#include <sys/stat.h>

#include <cmath>
#include <sstream>

namespace glioblastoma_testing
{
namespace
{
constexpr long Size = 12;

// The distance is taken from the grid's centre at 5.5. The limits are tested from the inside out,
// so each label fills the shell left by the one before. The eight central voxels (r = 0.87) get
// label 1. From subject 8 on, label 4 reaches 4.6 and no voxel is left for label 2.
float LabelAt(const Index3& p, int subject)
{
  const double dx = p[0] - 5.5;
  const double dy = p[1] - 5.5;
  const double dz = p[2] - 5.5;
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (p[0] >= 10 && p[1] >= 10)
  {
    return 7;
  }
  if (r <= 1.3)
  {
    return 1;
  }
  if (r <= 3.0 + 0.2 * subject)
  {
    return 4;
  }
  if (r <= 4.6)
  {
    return 2;
  }
  return 3;
}
} // namespace

SubjectMap WriteSyntheticSubject(const std::string& folder, const std::string& id, int subject, double age,
                                 double label)
{
  const std::string dir = folder + "/" + id;
  // mkdir makes one level, so the parent folder must already exist.
  mkdir(dir.c_str(), 0700);
  SubjectMap map;
  map[TEVRA::SUDOID] = id;

  auto labels = MakeImage({ Size, Size, Size });
  Fill(labels, 0, [&](const Index3&) { return true; });
  for (long z = 0; z < Size; ++z)
    for (long y = 0; y < Size; ++y)
      for (long x = 0; x < Size; ++x)
        Set(labels, { x, y, z }, LabelAt({ x, y, z }, subject));
  map[TEVRA::SEG] = WriteNifti(labels, dir, "seg.nii.gz");

  auto atlas = MakeImage({ Size, Size, Size });
  Fill(atlas, 1, [](const Index3& p) { return p[0] < 6; });
  Fill(atlas, 21, [](const Index3& p) { return p[0] >= 6; });
  map[TEVRA::ATLAS] = WriteNifti(atlas, dir, "atlas.nii.gz");

  // The position in this list sets both the file number and the intensities, so reordering it
  // changes the test data.
  const TEVRA::ImageModalityType scans[] = { TEVRA::T1,     TEVRA::T2,     TEVRA::T1Gd,    TEVRA::FLAIR,
                                             TEVRA::DTI_AX, TEVRA::DTI_FA, TEVRA::DTI_RAD, TEVRA::DTI_TR,
                                             TEVRA::RCBV,   TEVRA::pSR,    TEVRA::PH };
  int m = 0;
  for (const auto key : scans)
  {
    auto image = MakeImage({ Size, Size, Size });
    for (long z = 0; z < Size; ++z)
      for (long y = 0; y < Size; ++y)
        for (long x = 0; x < Size; ++x)
        {
          const float l = LabelAt({ x, y, z }, subject);
          // The remainder applies to the position sum alone and adds 0 to 39. For subject 0 and m
          // = 1, voxel (0, 0, 0) has label 3 and becomes 3 * 11 + 13 = 46.
          Set(image, { x, y, z },
              static_cast<float>(l * (10 + m + 3 * subject) + (x * 3 + y * 5 + z * 7 + m * 13 + subject * 17) % 40));
        }
    map[key] = WriteNifti(image, dir, "scan" + std::to_string(m++) + ".nii.gz");
  }
  map[TEVRA::FEAT] = dir + "/features.csv";
  tevra_testing::WriteTextFile(map[TEVRA::FEAT], std::to_string(age) + "," + std::to_string(label) + "\n");
  return map;
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
  {
    lines.push_back(line);
  }
  return lines;
}

// An empty field between commas is kept, but nothing is added after a trailing comma: "a,,b" gives
// three fields, "a,b," two.
std::vector<std::string> Fields(const std::string& line)
{
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');)
  {
    fields.push_back(field);
  }
  return fields;
}

void WriteRegionTemplate(const std::string& path)
{
  auto regions = MakeImage({ Size, Size, Size });
  for (long x = 0; x < Size; ++x)
  {
    // Integer division spreads nine regions over twelve slices: x = 0 and 1 give region 1, x = 2
    // gives 2 and x = 11 gives 9.
    Fill(regions, static_cast<float>(1 + x * 9 / Size), [x](const Index3& p) { return p[0] == x; });
  }
  // The path must contain a slash, as folder and file name are split at the last one.
  const auto slash = path.rfind('/');
  WriteNifti(regions, path.substr(0, slash), path.substr(slash + 1));
}
} // namespace glioblastoma_testing
