// Image input/output: reading a brain-sized volume, reorienting it for the
// viewer, and scanning a DICOM folder (with the damage check that runs before
// GDCM sees each file).
#include "DerivedImageWriting.h"
#include "DicomFileCheck.h"
#include "DicomSeriesFiles.h"
#include "ImageOrientation.h"
#include "ImageReading.h"
#include "ImageWriting.h"

#include "BenchmarkScratchFolder.h"

#include <benchmark/benchmark.h>

#include <itkGDCMImageIO.h>
#include <itkImageSeriesWriter.h>
#include <itkMetaDataObject.h>
#include <itkSpatialOrientationAdapter.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace
{
using Float3 = itk::Image<float, 3>;

// Input files made by one benchmark are kept here and found again through the isFile and isDir
// checks, so setup cost is paid once per file set.
const std::string& ScratchFolder()
{
  return tevra_bench::ScratchFolder("imageio");
}

// Allocate leaves the voxels unset, so the loop below has to write the whole buffer before the
// image is used.
Float3::Pointer Volume(unsigned int x, unsigned int y, unsigned int z)
{
  auto image = Float3::New();
  Float3::SizeType size = { { x, y, z } };
  image->SetRegions(size);
  // LPS is opposite to RAI on all three axes, so the volume does not already have the orientation
  // that ReorientBrainVolumeToRai asks for.
  image->SetDirection(
    itk::SpatialOrientationAdapter().ToDirectionCosines(itk::SpatialOrientation::ITK_COORDINATE_ORIENTATION_LPS));
  image->Allocate();
  float value = 0;
  // A sawtooth: the first voxel is 1.5, the next 3, up to 4000.5 at voxel 2667; that exceeds 4000,
  // so the next is 0 and the ramp restarts.
  for (float* voxel = image->GetBufferPointer();
       voxel != image->GetBufferPointer() + image->GetPixelContainer()->Size(); ++voxel)
  {
    *voxel = value = value > 4000 ? 0 : value + 1.5f;
  }
  return image;
}

// 256 x 256 x 155 voxels of 1 mm, as the brain tumour scans come.
void ReadBrainVolume(benchmark::State& state, const std::string& extension)
{
  const std::string file = ScratchFolder() + "/brain" + extension;
  // The library may call this function several times while it settles on an iteration count; the
  // check keeps those calls from writing the file again. It happens before the loop, so it is not
  // timed.
  if (!orvel::isFile(file))
  {
    WriteImageFile<Float3>(Volume(256, 256, 155), file);
  }
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(ReadImage<Float3>(file));
  }
}
// The extension alone separates the two cases: the same voxels, gzip-compressed here and
// uncompressed in the next.
BENCHMARK_CAPTURE(ReadBrainVolume, nii_gz, std::string(".nii.gz"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBrainVolume, nii, std::string(".nii"))->Unit(benchmark::kMillisecond);

// Writing a preprocessing result of a brain volume (non-integer values, so
// float) as ".nii.gz": with the source's header codes set (the derived write)
// and, as its peer, the plain write of the same image.
void WriteBrainResult(benchmark::State& state, bool derived)
{
  using Short3 = itk::Image<short, 3>;
  const std::string source = ScratchFolder() + "/brain_source.nii.gz";
  auto result = Volume(256, 256, 155);
  if (!orvel::isFile(source))
  {
    auto scan = Short3::New();
    scan->CopyInformation(result);
    // CopyInformation brings over the spacing, origin and direction but not the buffered region,
    // which Allocate needs to size the memory.
    scan->SetRegions(result->GetLargestPossibleRegion());
    scan->Allocate();
    scan->FillBuffer(100);
    WriteImageFile<Short3>(scan, source);
  }
  // Done once before timing: 0 becomes -1.25 and 1.5 about -0.84.
  for (float* voxel = result->GetBufferPointer();
       voxel != result->GetBufferPointer() + result->GetPixelContainer()->Size(); ++voxel)
  {
    *voxel = *voxel / 3.7f - 1.25f; // z-score-like values
  }
  const std::string output = ScratchFolder() + "/brain_result.nii.gz";
  for (auto _ : state)
  {
    // The derived write reports failure by exception and the plain one by its return value; both
    // end up in this flag.
    bool written = true;
    if (derived)
    {
      try
      {
        WriteDerivedImageFileOrThrow(result, output, source);
      }
      catch (const std::exception&)
      {
        written = false;
      }
    }
    else
    {
      written = WriteImageFile<Float3>(result, output);
    }
    if (!written)
    {
      state.SkipWithError("the result could not be written");
    }
  }
}
BENCHMARK_CAPTURE(WriteBrainResult, with_source_codes, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteBrainResult, plain_peer, false)->Unit(benchmark::kMillisecond);

void ReorientBrainVolumeToRai(benchmark::State& state)
{
  auto volume = Volume(256, 256, 155);
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(ReorientImage<Float3>(volume, "RAI"));
  }
}
BENCHMARK(ReorientBrainVolumeToRai)->Unit(benchmark::kMillisecond);

// A CT-like series of 512 x 512 slices, one file each.
std::string DicomSeriesFolder(int slices)
{
  // The slice count is part of the name, so series of different lengths never share a folder.
  const std::string folder = ScratchFolder() + "/ct" + std::to_string(slices);
  // An existing folder is taken as a finished series without a look inside, so changes to the tags
  // below show only once the old folder is gone.
  if (orvel::isDir(folder))
  {
    return folder;
  }
  orvel::createDir(folder);
  using Short3 = itk::Image<short, 3>;
  using Short2 = itk::Image<short, 2>;
  auto volume = Short3::New();
  Short3::SizeType size = { { 512, 512, static_cast<itk::SizeValueType>(slices) } };
  volume->SetRegions(size);
  volume->Allocate();
  volume->FillBuffer(100);
  std::vector<std::string> files;
  // Sized in full beforehand because dictionaries keeps raw pointers to these elements; growing
  // the vector in the loop could move them and leave the pointers dangling.
  std::vector<itk::MetaDataDictionary> storage(slices);
  itk::ImageSeriesWriter<Short3, Short2>::DictionaryArrayType dictionaries;
  for (int slice = 0; slice < slices; ++slice)
  {
    files.push_back(folder + "/slice" + std::to_string(slice) + ".dcm");
    itk::MetaDataDictionary& tags = storage[slice];
    // The same series identifier goes into each slice, which makes the files one series.
    itk::EncapsulateMetaData<std::string>(tags, "0020|000e", "1.2.826.0.1.3680043.2.1125.9.1");
    itk::EncapsulateMetaData<std::string>(tags, "0020|0013", std::to_string(slice + 1));
    // Backslashes separate the values: slice 7 gets the position 0\0\7, so slices lie 1 mm apart
    // along z.
    itk::EncapsulateMetaData<std::string>(tags, "0020|0032", "0\\0\\" + std::to_string(slice));
    itk::EncapsulateMetaData<std::string>(tags, "0020|0037", "1\\0\\0\\0\\1\\0");
    itk::EncapsulateMetaData<std::string>(tags, "0008|0060", "CT");
    itk::EncapsulateMetaData<std::string>(tags, "0028|0004", "MONOCHROME2");
    dictionaries.push_back(&tags);
  }
  auto writer = itk::ImageSeriesWriter<Short3, Short2>::New();
  writer->SetInput(volume);
  writer->SetImageIO(itk::GDCMImageIO::New());
  writer->SetFileNames(files);
  // Entry i describes slice i and file i, so the three must stay in step. The dictionaries and
  // their storage must outlive Update.
  writer->SetMetaDataDictionaryArray(&dictionaries);
  writer->Update();
  return folder;
}

void CheckDicomFiles(benchmark::State& state)
{
  const std::string folder = DicomSeriesFolder(static_cast<int>(state.range(0)));
  // Listed before the loop, so only the inspection of the files is timed.
  const std::vector<std::string> files = orvel::filesInDirectory(folder);
  for (auto _ : state)
  {
    for (const std::string& file : files)
    {
      benchmark::DoNotOptimize(orvel::inspectDicomFile(file));
    }
  }
  // Gives a rate in files per second: 10 iterations over 100 files count as 1000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
// The argument arrives as state.range(0). The three DICOM benchmarks all pass 100 and so share one
// folder, ct100.
BENCHMARK(CheckDicomFiles)->Arg(100)->Unit(benchmark::kMillisecond);

void ScanDicomFolder(benchmark::State& state)
{
  const std::string folder = DicomSeriesFolder(static_cast<int>(state.range(0)));
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(ListDicomFolderSeries(folder));
  }
}
BENCHMARK(ScanDicomFolder)->Arg(100)->Unit(benchmark::kMillisecond);

void ReadDicomSeries(benchmark::State& state)
{
  const std::string folder = DicomSeriesFolder(static_cast<int>(state.range(0)));
  for (auto _ : state)
  {
    // Given a folder instead of a file; the slices are stored as short and requested as float.
    benchmark::DoNotOptimize(ReadImage<Float3>(folder));
  }
}
BENCHMARK(ReadDicomSeries)->Arg(100)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
