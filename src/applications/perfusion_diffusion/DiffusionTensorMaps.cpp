/*
 * Reads and checks the gradient scheme of a diffusion series and turns fitted tensors into scalar
 * maps. Both readers split their text through LineNumbers. SingleShellBValue has BValueShells sort
 * and group the values, then either returns the mean of the only group or throws a sentence
 * describing what it found. ScalarMaps walks the tensor image once and fills four maps side by
 * side. The functions keep no state between calls, and bad input is reported as
 * std::invalid_argument.
 */
#include "DiffusionTensorMaps.h"

#include "NumberText.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkIOCommon.h>
#include <itkMetaDataObject.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace DiffusionTensorMaps
{
namespace
{
// The numbers of one line up to the first token that is not a number, read in
// the C notation whatever the locale.
std::vector<double> LineNumbers(const std::string& line)
{
  std::vector<double> numbers;
  std::istringstream tokens(line);
  std::string token;
  while (tokens >> token)
  {
    const double value = NumberText::CellToDouble(token);
    // NaN is the marker for a token that is not a number. The rest of the line is dropped, so "0
    // 1000 x 2000" gives 0 and 1000.
    if (std::isnan(value))
    {
      break;
    }
    numbers.push_back(value);
  }
  return numbers;
}
} // namespace

double FractionalAnisotropy(const itk::DiffusionTensor3D<float>& tensor)
{
  // The tensor stores the upper triangle of a symmetric matrix row by row. Widening to double
  // limits the loss of digits in the difference taken below.
  const double xx = tensor[0], xy = tensor[1], xz = tensor[2], yy = tensor[3], yz = tensor[4], zz = tensor[5];
  // Each off-diagonal component is stored once but occurs twice in the matrix, hence the factor 2.
  const double squares = xx * xx + yy * yy + zz * zz + 2.0 * (xy * xy + xz * xz + yz * yz);
  const double trace = xx + yy + zz;
  // A tensor with diagonal 3, 0, 0 has squares 9 and trace 3, so the numerator is 18 and FA is
  // sqrt(18 / 18) = 1. Diagonal 1, 1, 1 gives 3 * 3 - 9 = 0 and so FA 0.
  const double numerator = 3.0 * squares - trace * trace;
  // A zero tensor would divide by zero, and rounding can push the numerator of a nearly isotropic
  // one just below 0. NaN fails both comparisons, so it gives 0 as well.
  if (squares > 0 && numerator > 0)
  {
    return std::sqrt(numerator / (2.0 * squares));
  }
  return 0.0;
}

void NoteTraceMap(MapType& map)
{
  itk::EncapsulateMetaData<std::string>(map.GetMetaDataDictionary(), itk::ITK_FileNotes, std::string(TraceMapFileNote));
}

std::vector<MapPointer> ScalarMaps(const TensorImage& tensors)
{
  std::vector<MapPointer> maps;
  for (int i = 0; i < 4; ++i)
  {
    auto map = MapType::New();
    map->SetOrigin(tensors.GetOrigin());
    map->SetSpacing(tensors.GetSpacing());
    map->SetDirection(tensors.GetDirection());
    map->SetRegions(tensors.GetLargestPossibleRegion());
    // The buffer is not cleared, which is fine only because the loop below sets every voxel of all
    // four maps.
    map->Allocate();
    maps.push_back(map);
  }
  itk::ImageRegionConstIterator<TensorImage> tensor(&tensors, tensors.GetLargestPossibleRegion());
  itk::ImageRegionIterator<MapType> fa(maps[0], maps[0]->GetLargestPossibleRegion());
  itk::ImageRegionIterator<MapType> tr(maps[1], maps[1]->GetLargestPossibleRegion());
  itk::ImageRegionIterator<MapType> rad(maps[2], maps[2]->GetLargestPossibleRegion());
  itk::ImageRegionIterator<MapType> ax(maps[3], maps[3]->GetLargestPossibleRegion());
  // All five iterators cover the same region and so visit the same voxel at each step; testing one
  // of them for the end is enough.
  for (; !tensor.IsAtEnd(); ++tensor, ++fa, ++tr, ++rad, ++ax)
  {
    const auto& value = tensor.Get();
    itk::DiffusionTensor3D<float>::EigenValuesArrayType eigen;
    // The order matters for the lines below: eigenvalues 0.0003, 0.0004 and 0.0017 give trace
    // 0.0024, radial 0.00035 and axial 0.0017.
    value.ComputeEigenValues(eigen); // ascending
    fa.Set(static_cast<float>(FractionalAnisotropy(value)));
    tr.Set(eigen[0] + eigen[1] + eigen[2]);
    rad.Set((eigen[1] + eigen[0]) * 0.5f);
    ax.Set(eigen[2]);
  }
  NoteTraceMap(*maps[1]);
  return maps;
}

std::vector<double> ReadBValues(const std::string& fileName)
{
  std::ifstream file(fileName);
  if (!file)
  {
    throw std::invalid_argument("The b-value file '" + fileName + "' cannot be opened.");
  }
  std::vector<double> values;
  std::string line;
  while (std::getline(file, line))
  {
    for (const double value : LineNumbers(line))
    {
      values.push_back(value);
    }
  }
  // A file that opens but holds no numbers gives an empty list, which SingleShellBValue then
  // refuses.
  return values;
}

std::vector<Gradient> ReadBVectors(const std::string& fileName)
{
  std::ifstream file(fileName);
  if (!file)
  {
    throw std::invalid_argument("The b-vector file '" + fileName + "' cannot be opened.");
  }
  std::vector<std::vector<double>> lines;
  std::string line;
  // Reading stops after the third line, and anything further down is ignored. A blank line counts
  // as one of the three, with no numbers in it.
  while (lines.size() < 3 && std::getline(file, line))
  {
    lines.push_back(LineNumbers(line));
  }
  if (lines.size() < 3)
  {
    throw std::invalid_argument("The b-vector file '" + fileName + "' needs three lines (x, y and z components).");
  }
  // The loop below indexes all three lines by the length of the first, so unequal lines would be
  // read past their end.
  if (lines[1].size() != lines[0].size() || lines[2].size() != lines[0].size())
  {
    throw std::invalid_argument("The lines of the b-vector file '" + fileName + "' differ in length (" +
                                std::to_string(lines[0].size()) + ", " + std::to_string(lines[1].size()) + " and " +
                                std::to_string(lines[2].size()) + " numbers).");
  }
  std::vector<Gradient> directions;
  for (std::size_t i = 0; i < lines[0].size(); ++i)
  {
    // Turns rows into columns: the lines "1 0", "0 1" and "0 0" give the directions (1, 0, 0) and
    // (0, 1, 0). The vectors are kept as read, without scaling to unit length.
    directions.emplace_back(lines[0][i], lines[1][i], lines[2][i]);
  }
  return directions;
}

std::vector<std::vector<double>> BValueShells(const std::vector<double>& bValues)
{
  std::vector<double> weighted;
  for (const double value : bValues)
  {
    // Checked before sorting because std::sort needs a consistent order, which NaN does not have.
    if (!std::isfinite(value) || value < 0)
    {
      throw std::invalid_argument("The b-value " + NumberText::Default(value) +
                                  " is not a number of s/mm2 at or above 0.");
    }
    if (value != 0)
    {
      weighted.push_back(value);
    }
  }
  std::sort(weighted.begin(), weighted.end());
  std::vector<std::vector<double>> shells;
  for (std::size_t i = 0; i < weighted.size(); ++i)
  {
    // Each value is compared with its neighbour, not with the start of the shell. For 987, 1000,
    // 1013 and 2000 the first three stay together, and 2000 exceeds 1013 * 1.1 = 1114.3 and opens
    // a second shell. The test for i == 0 opens the first one, so back() below has a shell to
    // return.
    if (i == 0 || weighted[i] > weighted[i - 1] * (1.0 + ShellGap))
    {
      shells.emplace_back();
    }
    shells.back().push_back(weighted[i]);
  }
  return shells;
}

namespace
{
// A group of b-values that steps up by less than the gap each time but spans
// more than one shell's scatter: a ramp, which no single b fits.
bool IsRamp(const std::vector<double>& shell)
{
  // Needs a sorted, non-empty group, as BValueShells builds them. The values 1000, 1080, 1160 and
  // 1240 each step up by less than 10%, but 1240 lies above 1000 * 1.2 = 1200, so they form a
  // ramp.
  return shell.back() > shell.front() * (1.0 + ShellSpread);
}
} // namespace

double SingleShellBValue(const std::vector<double>& bValues)
{
  const std::vector<std::vector<double>> shells = BValueShells(bValues);
  // Shells hold at least one value, so the division is defined.
  const auto mean = [](const std::vector<double>& shell)
  { return std::accumulate(shell.begin(), shell.end(), 0.0) / static_cast<double>(shell.size()); };
  // Reached for an empty list as well as for one that holds only zeros.
  if (shells.empty())
  {
    throw std::invalid_argument("There is no diffusion-weighted volume (no non-zero b-value).");
  }
  if (shells.size() == 1)
  {
    const std::vector<double>& shell = shells.front();
    if (IsRamp(shell))
    {
      throw std::invalid_argument("The non-zero b-values run from " + NumberText::Default(shell.front()) + " to " +
                                  NumberText::Default(shell.back()) + " in steps of at most " +
                                  NumberText::Default(ShellGap * 100) + "%, wider than one shell spreads (" +
                                  NumberText::Default(ShellSpread * 100) +
                                  "% above its lowest value); give the volumes of one shell and the baselines.");
    }
    // The plain mean over volumes: 987, 1000 and 1013 give 1000. The baselines were left out
    // during grouping and do not lower it.
    return mean(shell);
  }
  // Each group is named by the rule of the one-shell case: a ramp by its ends,
  // a shell by its mean.
  std::string list;
  std::size_t ramps = 0;
  for (const std::vector<double>& shell : shells)
  {
    const std::string volumes = std::to_string(shell.size()) + (shell.size() == 1 ? " volume" : " volumes");
    list += list.empty() ? "" : ", ";
    if (IsRamp(shell))
    {
      ++ramps;
      list += "a ramp of b = " + NumberText::Default(shell.front()) + " to " + NumberText::Default(shell.back()) +
              " (" + volumes + ")";
    }
    else
    {
      // Rounding serves the message only: a mean of 998.7 is shown as 999.
      list += "b = " + NumberText::Default(std::round(mean(shell))) + " (" + volumes + ")";
    }
  }
  const std::size_t shellCount = shells.size() - ramps;
  const auto counted = [](std::size_t count, const std::string& one, const std::string& many)
  { return std::to_string(count) + " " + (count == 1 ? one : many); };
  std::string groups;
  if (ramps == 0)
  {
    groups = counted(shellCount, "shell", "shells");
  }
  else if (shellCount == 0)
  {
    groups = counted(ramps, "ramp", "ramps");
  }
  else
  {
    groups = counted(shellCount, "shell", "shells") + " and " + counted(ramps, "ramp", "ramps");
  }
  const std::string rampNote =
    ramps == 0 ? ""
               : " A ramp steps up by at most " + NumberText::Default(ShellGap * 100) + "% but spans more than " +
                   NumberText::Default(ShellSpread * 100) + "% above its lowest value, wider than one shell spreads.";
  // Two or more groups always end here, so this path needs no return value.
  throw std::invalid_argument("The b-values form " + groups + ": " + list + "." + rampNote +
                              " The tensor fit takes one shell of non-zero b-values (sorted values at most " +
                              NumberText::Default(ShellGap * 100) +
                              "% apart count as one); give the volumes of one shell and the baselines.");
}
} // namespace DiffusionTensorMaps
