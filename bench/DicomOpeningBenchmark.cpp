// Opening a DICOM series as the viewer opens it, timed as whole processes
// against dcm2niix converting the same folder.
//
// A deterministic brain-like T1 head (the feature tests' phantom: scalp,
// grey and white matter, ventricles, bias and noise, exact zeros in the air)
// is written as int16 slices of 256 x 256 voxels of 1 mm, one file each, with
// GDCM: 128 slices 1.2 mm apart and 316 slices 0.6 mm apart. Each series is
// kept uncompressed and, converted file by file with `gdcmconv --j2k`, as
// lossless JPEG 2000. Then this program starts, in turn and alternating:
//   open     a copy of itself that does what the viewer's road for a DICOM
//            series does in its libraries (a fresh process, so no screening
//            is remembered): every file of the folder screened, the folder's
//            series summarised, the series read as float and brought to RAI,
//            its header's voxel type read; the read voxels are compared with
//            the phantom's (slices stacked feet to head with the identity
//            direction are already in RAI, ITK's name for that direction);
//   dcm2niix the peer, converting the folder to an uncompressed NIfTI file.
// After a warm-up run of each, the medians of the wall times and the ratio
// open / dcm2niix are printed per series, with the processes' cores and
// peak memory.
//
//   build/bench/tevra_dicom_opening_bench [runs]
//
// The child modes can be run by hand too (e.g. under perf or strace -f -c):
//   tevra_dicom_opening_bench make <folder> <slices> <slice spacing mm>
//     (writes <folder>/plain and <folder>/j2k)
//   tevra_dicom_opening_bench open <series folder> <fingerprint file>
//     (writes the read volume's size and a hash of its voxels to the file)
#include "BenchmarkFigures.h"
#include "BenchmarkProcesses.h"
#include "BenchmarkScratchFolder.h"
#include "BrainPhantom.h"

#include "DicomFileCheck.h"
#include "DicomSeriesSummary.h"
#include "ImageInfo.h"
#include "ImageOrientation.h"

#include "FileSystem.h"

#include <itkCastImageFilter.h>
#include <itkGDCMImageIO.h>
#include <itkImageSeriesWriter.h>
#include <itkMetaDataObject.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Float3 = itk::Image<float, 3>;
using Short3 = itk::Image<short, 3>;
using Short2 = itk::Image<short, 2>;

constexpr unsigned int kSide = 256;

Float3::Pointer Phantom(unsigned int slices, double sliceSpacing)
{
  Float3::SpacingType spacing;
  spacing[0] = 1.0;
  spacing[1] = 1.0;
  spacing[2] = sliceSpacing;
  return feature_test::MakeBrainPhantom({ { kSide, kSide, slices } }, spacing).first;
}

std::string Decimal(double value)
{
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::setprecision(10) << value;
  return text.str();
}

using tevra_bench::ProcessRun;
using tevra_bench::RunProcess;

// The phantom as int16 slices (files slice0001.dcm ...) in <folder>/plain,
// and each of them as lossless JPEG 2000 in <folder>/j2k.
void MakeSeries(const std::string& folder, unsigned int slices, double sliceSpacing)
{
  auto cast = itk::CastImageFilter<Float3, Short3>::New();
  cast->SetInput(Phantom(slices, sliceSpacing));
  cast->Update();
  const std::string plain = folder + "/plain";
  const std::string j2k = folder + "/j2k";
  orvel::createDir(plain);
  orvel::createDir(j2k);
  std::vector<std::string> files;
  std::vector<itk::MetaDataDictionary> tags(slices);
  itk::ImageSeriesWriter<Short3, Short2>::DictionaryArrayType dictionaries;
  const double first = -(slices / 2.0 - 1) * sliceSpacing;
  for (unsigned int slice = 0; slice < slices; ++slice)
  {
    char name[32];
    std::snprintf(name, sizeof(name), "/slice%04u.dcm", slice + 1);
    files.push_back(plain + name);
    itk::MetaDataDictionary& slot = tags[slice];
    itk::EncapsulateMetaData<std::string>(slot, "0008|0060", "MR");
    itk::EncapsulateMetaData<std::string>(slot, "0008|103e", "T1 brain");
    itk::EncapsulateMetaData<std::string>(slot, "0020|000d", "1.2.826.0.1.3680043.2.1125.71.1");
    itk::EncapsulateMetaData<std::string>(slot, "0020|000e", "1.2.826.0.1.3680043.2.1125.71.1." +
                                                               std::to_string(slices));
    itk::EncapsulateMetaData<std::string>(slot, "0020|0011", "1");
    itk::EncapsulateMetaData<std::string>(slot, "0020|0013", std::to_string(slice + 1));
    itk::EncapsulateMetaData<std::string>(slot, "0020|0032",
                                          "-127.5\\-130\\" + Decimal(first + slice * sliceSpacing));
    itk::EncapsulateMetaData<std::string>(slot, "0020|0037", "1\\0\\0\\0\\1\\0");
    itk::EncapsulateMetaData<std::string>(slot, "0028|0030", "1\\1");
    itk::EncapsulateMetaData<std::string>(slot, "0018|0050", Decimal(sliceSpacing));
    itk::EncapsulateMetaData<std::string>(slot, "0028|0004", "MONOCHROME2");
    dictionaries.push_back(&slot);
  }
  auto writer = itk::ImageSeriesWriter<Short3, Short2>::New();
  writer->SetInput(cast->GetOutput());
  writer->SetImageIO(itk::GDCMImageIO::New());
  writer->SetFileNames(files);
  writer->SetMetaDataDictionaryArray(&dictionaries);
  writer->Update();
  for (const std::string& file : files)
  {
    const std::string target = j2k + file.substr(file.rfind('/'));
    if (RunProcess({ "gdcmconv", "--j2k", file, target }, true).status != 0)
    {
      throw std::runtime_error("gdcmconv --j2k could not convert " + file);
    }
  }
}

// A fingerprint of a volume: its size and a hash of its voxel values in
// order, so that the opened series can be checked against the phantom
// without making the phantom again in the timed process.
std::string Fingerprint(const Float3& image)
{
  const auto size = image.GetLargestPossibleRegion().GetSize();
  std::uint64_t hash = 1469598103934665603ull;
  const float* voxel = image.GetBufferPointer();
  for (std::size_t i = 0; i < image.GetBufferedRegion().GetNumberOfPixels(); ++i)
  {
    hash = (hash ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(std::lround(voxel[i])))) * 1099511628211ull;
  }
  return std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" + std::to_string(size[2]) + " " +
         std::to_string(hash);
}

// The viewer's road for a DICOM series in its libraries: every file of the
// folder screened, the series summarised, read as float in RAI and its voxel
// type read. The read volume's fingerprint goes to the file given.
int Open(const std::string& folder, const std::string& fingerprintFile)
{
  const std::vector<std::string> files = orvel::filesInDirectory(folder, true);
  orvel::screenDicomFiles(files);
  const std::vector<DicomSeriesSummary> series = SummariseDicomFolderSeries(folder);
  if (series.size() != 1 || !series.front().problem.empty())
  {
    std::cerr << "the folder's series is not offered for reading\n";
    return 1;
  }
  std::string orientation;
  Float3::Pointer stored;
  const Float3::Pointer image =
    ReadImageInOrientation<Float3>(series.front().files.front(), "RAI", orientation, stored);
  if (image.IsNull())
  {
    std::cerr << "the series was not read\n";
    return 1;
  }
  if (orvel::ImageInfo(series.front().files.front()).GetComponentTypeAsString().empty())
  {
    return 1;
  }
  std::ofstream out(fingerprintFile);
  out << Fingerprint(*image) << "\n";
  return out.good() ? 0 : 1;
}

double LoadAverage()
{
  double load[1] = { 0.0 };
  return ::getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

int Compare(int runs)
{
  const std::string scratch = tevra_bench::ScratchFolder("dicom-opening");
  const std::string self = tevra_bench::SelfPath();
  struct Case
  {
    unsigned int slices;
    double spacing;
  };
  const Case cases[] = { { 128, 1.2 }, { 316, 0.6 } };
  std::cout << "Opening a DICOM series (256 x 256 int16 slices) against dcm2niix; load " << std::fixed
            << std::setprecision(1) << LoadAverage() << " on " << ::sysconf(_SC_NPROCESSORS_ONLN) << " cores\n";
  for (const Case& c : cases)
  {
    const std::string folder = scratch + "/head" + std::to_string(c.slices);
    orvel::createDir(folder);
    MakeSeries(folder, c.slices, c.spacing);
    const std::string expected = Fingerprint(*Phantom(c.slices, c.spacing));
    for (const char* coding : { "plain", "j2k" })
    {
      const std::string series = folder + "/" + coding;
      const std::string converted = folder + "/nifti_" + coding;
      orvel::createDir(converted);
      const std::string fingerprint = folder + "/fingerprint_" + coding;
      const std::vector<std::string> open = { self, "open", series, fingerprint };
      const std::vector<std::string> peer = { "dcm2niix", "-w", "1", "-b", "n", "-z", "n", "-o", converted, "-f", "head",
                                              series };
      std::vector<ProcessRun> ours, theirs;
      for (int run = -1; run < runs; ++run)
      {
        const ProcessRun a = RunProcess(open, true);
        const ProcessRun b = RunProcess(peer, true);
        if (a.status != 0 || b.status != 0)
        {
          std::cerr << "a run failed (open " << a.status << ", dcm2niix " << b.status << ") on " << series << "\n";
          return 1;
        }
        std::ifstream read(fingerprint);
        std::string found;
        std::getline(read, found);
        if (found != expected)
        {
          std::cerr << "the series " << series << " was opened as " << found << ", the phantom is " << expected
                    << "\n";
          return 1;
        }
        if (run >= 0)
        {
          ours.push_back(a);
          theirs.push_back(b);
        }
      }
      const auto median = [](const std::vector<ProcessRun>& list, double ProcessRun::*field)
      {
        std::vector<double> values;
        for (const ProcessRun& one : list)
        {
          values.push_back(one.*field);
        }
        return tevra_bench::Median(values);
      };
      const double mine = median(ours, &ProcessRun::seconds);
      const double peerSeconds = median(theirs, &ProcessRun::seconds);
      std::vector<double> ratios;
      for (std::size_t k = 0; k < ours.size(); ++k)
      {
        ratios.push_back(ours[k].seconds / theirs[k].seconds);
      }
      std::sort(ratios.begin(), ratios.end());
      std::cout << std::setprecision(3) << "  " << c.slices << " slices, " << std::setw(5) << coding << ": open "
                << mine << " s (" << std::setprecision(1) << median(ours, &ProcessRun::cpuSeconds) / mine << " cores, "
                << std::setprecision(0) << median(ours, &ProcessRun::megabytes) << " MB), dcm2niix " << std::setprecision(3)
                << peerSeconds << " s; open / dcm2niix " << std::setprecision(2) << mine / peerSeconds
                << " (pairs " << ratios.front() << "-" << ratios.back() << "), median of " << runs << " runs\n";
    }
  }
  std::cout << "Load at the end " << std::setprecision(1) << LoadAverage()
            << ". Goal: every series opens within 3x of dcm2niix's conversion.\n";
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  try
  {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 5)
    {
      MakeSeries(argv[2], static_cast<unsigned int>(std::atoi(argv[3])), std::atof(argv[4]));
      return 0;
    }
    if (mode == "open" && argc == 4)
    {
      return Open(argv[2], argv[3]);
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    return Compare(std::max(1, runs));
  }
  catch (const std::exception& error)
  {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
