#include "NiftiSliceImageIO.h"

#include "FileSystem.h"
#include "NiftiFileCheck.h"
#include "NiftiHeader.h"

#include <nifti1_io.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace orvel
{
namespace
{
using Vector3 = std::array<double, 3>;

// A placement of the voxel grid: the unit direction of each voxel axis and the
// position of the first voxel, in millimetres, in ITK's LPS convention.
struct Placement
{
  std::array<Vector3, 3> axes{};
  Vector3 origin{};
};

Vector3 cross(const Vector3& a, const Vector3& b)
{
  return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
}

bool normalise(Vector3& v)
{
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 1e-12) || !std::isfinite(length))
  {
    return false;
  }
  for (double& x : v)
  {
    x /= length;
  }
  return true;
}

// From the header's RAS convention to ITK's LPS one.
Placement toLps(Placement placement)
{
  for (Vector3& axis : placement.axes)
  {
    axis[0] = -axis[0];
    axis[1] = -axis[1];
  }
  placement.origin[0] = -placement.origin[0];
  placement.origin[1] = -placement.origin[1];
  return placement;
}

// The placements ITK may have chosen for the header: the affine rows' and the
// quaternion's when the header marks them used (in this order), then the
// bare grid of a header without a transform.
std::vector<Placement> candidatePlacements(const NiftiHeader& header)
{
  const double unit = header.MillimetresPerUnit();
  std::vector<Placement> placements;
  if (header.format != NiftiHeader::Format::Analyze && header.sformCode > 0)
  {
    Placement s;
    bool usable = true;
    for (int k = 0; k < 3; ++k)
    {
      s.axes[k] = { header.transform[6 + k], header.transform[10 + k], header.transform[14 + k] };
    }
    usable = normalise(s.axes[0]) && normalise(s.axes[1]);
    if (usable && !normalise(s.axes[2]))
    {
      // A slice's affine may leave its third column empty.
      s.axes[2] = cross(s.axes[0], s.axes[1]);
    }
    s.origin = { header.transform[9] * unit, header.transform[13] * unit, header.transform[17] * unit };
    if (usable)
    {
      placements.push_back(toLps(s));
    }
  }
  if (header.format != NiftiHeader::Format::Analyze && header.qformCode > 0)
  {
    // The rotation and offset of the quaternion as ITK's NIfTI library
    // makes them (unit voxel sides: the directions alone).
    const auto value = [&header](int i) { return static_cast<float>(header.transform[i]); };
    const mat44 rotation = ::nifti_quatern_to_mat44(value(0), value(1), value(2), value(3), value(4), value(5), 1.0f,
                                                    1.0f, 1.0f, header.pixdim[0] < 0 ? -1.0f : 1.0f);
    Placement q;
    for (int k = 0; k < 3; ++k)
    {
      q.axes[k] = { rotation.m[0][k], rotation.m[1][k], rotation.m[2][k] };
      q.origin[k] = rotation.m[k][3] * unit;
    }
    placements.push_back(toLps(q));
  }
  Placement bare;
  bare.axes = { Vector3{ 1, 0, 0 }, Vector3{ 0, 1, 0 }, Vector3{ 0, 0, 1 } };
  placements.push_back(toLps(bare));
  placements.push_back(bare);
  return placements;
}

// Whether ITK's NIfTI library would take the voxels of a one-file image from
// another file than the one named.
bool VoxelsLookedForElsewhere(const std::string& fileName)
{
  if (!IsOneFileNiftiName(fileName))
  {
    return false;
  }
  const std::unique_ptr<char, decltype(&std::free)> found(
    ::nifti_findimgname(fileName.c_str(), NIFTI_FTYPE_NIFTI1_1), &std::free);
  return found != nullptr && std::filesystem::path(found.get()) != std::filesystem::path(fileName);
}

bool near(double a, double b, double tolerance)
{
  return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b));
}
} // namespace

void NiftiSliceImageIO::ReadImageInformation()
{
  Superclass::ReadImageInformation();
  if (this->GetNumberOfDimensions() != 2)
  {
    return;
  }
  NiftiHeader header;
  const std::string headerFile = NiftiHeaderFileOf(this->GetFileName());
  if (headerFile.empty() || !ReadNiftiHeader(headerFile, header))
  {
    return;
  }
  // ITK chose one of the header's transforms by rules of its own; the one
  // whose in-plane part is what ITK reports is the one it took. Where none
  // is (ITK makes up an in-plane direction for some quaternions of a slice),
  // the first transform in use counts, the affine rows before the quaternion,
  // as the format's readers take them.
  const std::vector<double> first = this->GetDirection(0);
  const std::vector<double> second = this->GetDirection(1);
  const double origin[2] = { this->GetOrigin(0), this->GetOrigin(1) };
  const std::vector<Placement> placements = candidatePlacements(header);
  const Placement* chosen = nullptr;
  for (const Placement& placement : placements)
  {
    bool same = near(placement.origin[0], origin[0], 1e-4) && near(placement.origin[1], origin[1], 1e-4);
    for (int row = 0; row < 2; ++row)
    {
      same = same && near(placement.axes[0][row], first[row], 1e-4) && near(placement.axes[1][row], second[row], 1e-4);
    }
    if (same)
    {
      chosen = &placement;
      break;
    }
  }
  if (chosen == nullptr && placements.size() > 2)
  {
    chosen = &placements.front();
  }
  if (chosen != nullptr)
  {
    const Placement& placement = *chosen;
    const double spacing[2] = { this->GetSpacing(0), this->GetSpacing(1) };
    const unsigned int size[3] = { static_cast<unsigned int>(this->GetDimensions(0)),
                                   static_cast<unsigned int>(this->GetDimensions(1)), 1u };
    const double thickness = header.pixdim[3] * header.MillimetresPerUnit();
    this->SetNumberOfDimensions(3);
    this->Resize(3, size);
    this->SetSpacing(0, spacing[0]);
    this->SetSpacing(1, spacing[1]);
    this->SetSpacing(2, std::isfinite(thickness) && thickness > 0 ? thickness : 1.0);
    for (unsigned int axis = 0; axis < 3; ++axis)
    {
      this->SetOrigin(axis, placement.origin[axis]);
      this->SetDirection(axis, std::vector<double>(placement.axes[axis].begin(), placement.axes[axis].end()));
    }
    return;
  }
}

void NiftiSliceImageIO::Read(void* buffer)
{
  const std::string fileName = this->GetFileName();
  if (!VoxelsLookedForElsewhere(fileName))
  {
    Superclass::Read(buffer);
    return;
  }
  const std::string folder = createTemporaryDirectory();
  // The link keeps the extension as written: it says whether the file is
  // compressed, in the letter case the library looks for.
  const std::string extension = fileName.substr(fileName.size() - (fileName.size() >= 7 &&
                                                                       (fileName.back() == 'z' || fileName.back() == 'Z')
                                                                     ? 7
                                                                     : 4));
  const std::string link = folder + "image" + extension;
  std::error_code error;
  if (folder.empty() ||
      (std::filesystem::create_symlink(std::filesystem::absolute(fileName, error), link, error), error))
  {
    if (!folder.empty())
    {
      removeDirectoryRecursively(folder);
    }
    itkExceptionMacro("The NIfTI file '" << fileName << "' lies beside another image of its base name, and no "
                                         << "private folder could be made to read it on its own; move one of them.");
  }
  // The name is given back whatever the read does.
  struct NameBack
  {
    NiftiSliceImageIO& io;
    std::string name;
    std::string folder;
    ~NameBack()
    {
      io.SetFileName(name);
      removeDirectoryRecursively(folder);
    }
  } nameBack{ *this, fileName, folder };
  this->SetFileName(link);
  Superclass::Read(buffer);
}
} // namespace orvel
