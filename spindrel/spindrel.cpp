#include "spindrel.h"

#include "spindrelUtils.h"

#include <itkBMPImageIOFactory.h>
#include <itkBioRadImageIOFactory.h>
#include <itkBruker2dseqImageIOFactory.h>
#include <itkGDCMImageIOFactory.h>
#include <itkGE4ImageIOFactory.h>
#include <itkGE5ImageIOFactory.h>
#include <itkGiplImageIOFactory.h>
#include <itkHDF5ImageIOFactory.h>
#include <itkImageFileReader.h>
#include <itkImageIOFactory.h>
#include <itkJPEGImageIOFactory.h>
#include <itkLSMImageIOFactory.h>
#include <itkMINCImageIOFactory.h>
#include <itkMRCImageIOFactory.h>
#include <itkMetaImageIOFactory.h>
#include <itkNiftiImageIOFactory.h>
#include <itkNrrdImageIOFactory.h>
#include <itkPNGImageIOFactory.h>
#include <itkStimulateImageIOFactory.h>
#include <itkTIFFImageIOFactory.h>
#include <itkVTKImageIOFactory.h>
#include <opencv2/imgproc.hpp>
#include <nifti1_io.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

Spindrel g_core;

namespace
{
// The library is loaded into programs that know nothing of ITK's IO factories
// (and have no factory registration of their own), so it registers the image
// file formats it reads itself, once per process, before the first image is
// opened.
void RegisterImageReaders()
{
  static std::once_flag once;
  std::call_once(once,
                 []
                 {
                   itk::BMPImageIOFactory::RegisterOneFactory();
                   itk::BioRadImageIOFactory::RegisterOneFactory();
                   itk::Bruker2dseqImageIOFactory::RegisterOneFactory();
                   itk::GDCMImageIOFactory::RegisterOneFactory();
                   itk::GE4ImageIOFactory::RegisterOneFactory();
                   itk::GE5ImageIOFactory::RegisterOneFactory();
                   itk::GiplImageIOFactory::RegisterOneFactory();
                   itk::HDF5ImageIOFactory::RegisterOneFactory();
                   itk::JPEGImageIOFactory::RegisterOneFactory();
                   itk::LSMImageIOFactory::RegisterOneFactory();
                   itk::MINCImageIOFactory::RegisterOneFactory();
                   itk::MRCImageIOFactory::RegisterOneFactory();
                   itk::MetaImageIOFactory::RegisterOneFactory();
                   itk::NiftiImageIOFactory::RegisterOneFactory();
                   itk::NrrdImageIOFactory::RegisterOneFactory();
                   itk::PNGImageIOFactory::RegisterOneFactory();
                   itk::StimulateImageIOFactory::RegisterOneFactory();
                   itk::TIFFImageIOFactory::RegisterOneFactory();
                   itk::VTKImageIOFactory::RegisterOneFactory();
                 });
}

// Fibre files store 32-bit IEEE floats in big-endian byte order.
float FloatFromBigEndian(const unsigned char* bytes)
{
  const std::uint32_t word = (static_cast<std::uint32_t>(bytes[0]) << 24) |
                             (static_cast<std::uint32_t>(bytes[1]) << 16) |
                             (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
  float value;
  std::memcpy(&value, &word, sizeof(value));
  return value;
}

void FloatToBigEndian(float value, unsigned char* bytes)
{
  std::uint32_t word;
  std::memcpy(&word, &value, sizeof(word));
  bytes[0] = static_cast<unsigned char>(word >> 24);
  bytes[1] = static_cast<unsigned char>(word >> 16);
  bytes[2] = static_cast<unsigned char>(word >> 8);
  bytes[3] = static_cast<unsigned char>(word);
}

// Reads a fibre file record by record. A record is 8 + 12 N bytes: the point
// count N, the seed index, then N points of x, y, z (millimetres). The count
// is checked against the bytes left in the file before anything is
// allocated, so a damaged file is refused instead of being read past its end.
class FibreRecordReader
{
public:
  enum class Status
  {
    Record,
    End,
    Damaged
  };

  explicit FibreRecordReader(const std::string& path) : m_Path(path), m_File(path, std::ios::in | std::ios::binary)
  {
    if (m_File)
    {
      m_File.seekg(0, std::ios::end);
      const std::streamoff end = m_File.tellg();
      m_Size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
      m_File.seekg(0, std::ios::beg);
    }
  }

  bool IsOpen() const { return static_cast<bool>(m_File); }

  // Reads the next record's two header words; on Damaged, Error() says why.
  Status ReadHeader()
  {
    if (m_Offset >= m_Size)
    {
      return Status::End;
    }
    const std::uint64_t left = m_Size - m_Offset;
    if (left < 8 || !m_File.read(reinterpret_cast<char*>(m_Header), 8))
    {
      m_Error = "Error. Fiber record " + std::to_string(m_Records) + " is cut short in: " + m_Path;
      return Status::Damaged;
    }
    const float count = FloatFromBigEndian(m_Header);
    // A count is a whole number of points, 0 or more: a fraction (2.5, read
    // as 2, would put every later record out of step), a negative one, not a
    // number or one beyond 32 bits marks a damaged file.
    if (!std::isfinite(count) || count < 0.0f || count != std::floor(count) || count >= 2147483648.0f)
    {
      m_Error = "Error. Fiber record " + std::to_string(m_Records) + " has an invalid point count (" +
                FormatNumber(count) + ") in: " + m_Path;
      return Status::Damaged;
    }
    m_Count = static_cast<std::int32_t>(count);
    const std::uint64_t pointBytes = 12u * static_cast<std::uint64_t>(m_Count);
    if (pointBytes > left - 8)
    {
      m_Error = "Error. Fiber record " + std::to_string(m_Records) + " claims " + std::to_string(m_Count) +
                " points, more than the rest of the file holds: " + m_Path;
      return Status::Damaged;
    }
    m_Offset += 8 + pointBytes;
    ++m_Records;
    return Status::Record;
  }

  // Reads the 12 N point bytes of the record whose header was just read.
  bool ReadPoints(std::vector<unsigned char>& bytes)
  {
    bytes.resize(12u * static_cast<size_t>(m_Count));
    if (bytes.empty())
    {
      return true;
    }
    if (!m_File.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    {
      m_Error = "Error. Cannot read fiber record " + std::to_string(m_Records - 1) + " of: " + m_Path;
      return false;
    }
    return true;
  }

  // Moves past the point bytes of the record whose header was just read.
  bool SkipPoints()
  {
    m_File.seekg(static_cast<std::streamoff>(12u * static_cast<std::uint64_t>(m_Count)), std::ios::cur);
    return static_cast<bool>(m_File);
  }

  std::int32_t Count() const { return m_Count; }
  const unsigned char* HeaderBytes() const { return m_Header; }
  const std::string& Error() const { return m_Error; }

private:
  static std::string FormatNumber(float value)
  {
    std::ostringstream text = Utils::ClassicStream();
    text << value;
    return text.str();
  }

  std::string m_Path;
  std::ifstream m_File;
  std::uint64_t m_Size = 0;
  std::uint64_t m_Offset = 0;
  std::uint64_t m_Records = 0;
  std::int32_t m_Count = 0;
  unsigned char m_Header[8] = {};
  std::string m_Error;
};

// Splits the image list: line ends, blanks, tabs and commas all separate names.
std::vector<std::string> ReadNameList(const std::string& listFile)
{
  std::vector<std::string> names;
  std::ifstream file(listFile);
  if (!file)
  {
    return names;
  }
  std::string line;
  while (std::getline(file, line))
  {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream pieces(line);
    std::string name;
    while (pieces >> name)
    {
      names.push_back(name);
    }
  }
  return names;
}

// The NIfTI-1 header of a file as the toolkit's own NIfTI library reads it:
// the same library picks the header file of a pair (".img" beside ".hdr", in
// either letter case, either file compressed), decompresses it and swaps its
// byte order, so the checks below see what the reader will see.
struct NiftiHeaderOfFile
{
  nifti_1_header fields{};
  std::string headerFile; // the file the header was read from
};

// The header, or nothing for files that hold no NIfTI-1 header (another
// format, or a file the library cannot open).
std::optional<NiftiHeaderOfFile> ReadNiftiHeader(const std::string& path)
{
  char* found = nifti_findhdrname(path.c_str());
  if (found == nullptr)
  {
    return std::nullopt;
  }
  NiftiHeaderOfFile result;
  result.headerFile = found;
  std::free(found);
  int swapped = 0;
  // Unchecked: the checks below name the field that is wrong, where the
  // library's own check only says that the header is bad.
  nifti_1_header* fields = nifti_read_header(result.headerFile.c_str(), &swapped, 0);
  if (fields == nullptr)
  {
    return std::nullopt;
  }
  result.fields = *fields;
  std::free(fields);
  // The magic text of a one-file image ("n+1") or of a header beside its
  // voxel file ("ni1"); the library reads older headers without one too, but
  // the toolkit takes only these as NIfTI.
  const char* magic = result.fields.magic;
  if (!(magic[0] == 'n' && (magic[1] == '+' || magic[1] == 'i') && magic[2] == '1' && magic[3] == '\0'))
  {
    return std::nullopt;
  }
  return result;
}

// The bytes a single-file NIfTI image needs (its voxel offset plus its
// voxels), or 0 when the header is not one (another format, a header and
// image pair) or cannot be taken at its word.
std::uint64_t NiftiBytesNeeded(const std::string& path)
{
  const std::optional<NiftiHeaderOfFile> header = ReadNiftiHeader(path);
  if (!header || std::strncmp(header->fields.magic, "n+1", 4) != 0)
  {
    return 0;
  }
  const nifti_1_header& fields = header->fields;
  if (fields.dim[0] < 1 || fields.dim[0] > 7 || fields.bitpix <= 0 || !std::isfinite(fields.vox_offset) ||
      fields.vox_offset < 0.0f)
  {
    return 0;
  }
  std::uint64_t voxels = 1;
  for (int d = 1; d <= fields.dim[0]; ++d)
  {
    voxels *= static_cast<std::uint64_t>(std::max<short>(fields.dim[d], 1));
  }
  return static_cast<std::uint64_t>(fields.vox_offset) + voxels * static_cast<std::uint64_t>(fields.bitpix) / 8;
}

std::string ValueText(double value)
{
  std::ostringstream text = Utils::ClassicStream();
  text << value;
  return text.str();
}

// Header values of a NIfTI file that the image toolkit would take at their
// word: it reads a size below 1 as 1 and a voxel size of 0, NaN or infinity as
// 1 mm, and ends the whole process inside its matrix code on a NaN or infinite
// orientation while it reads the header. Returns what is wrong (field and
// value), or an empty text for a sound header.
std::string NiftiHeaderValuesProblem(const nifti_1_header& fields)
{
  // A transform is used only when its code is above 0; the fields of an
  // unused one may hold anything, and the toolkit does not read them.
  const bool qformUsed = fields.qform_code > 0;
  const bool sformUsed = fields.sform_code > 0;
  const double transform[18] = {
    fields.quatern_b, fields.quatern_c, fields.quatern_d, fields.qoffset_x, fields.qoffset_y, fields.qoffset_z,
    fields.srow_x[0], fields.srow_x[1], fields.srow_x[2], fields.srow_x[3], fields.srow_y[0], fields.srow_y[1],
    fields.srow_y[2], fields.srow_y[3], fields.srow_z[0], fields.srow_z[1], fields.srow_z[2], fields.srow_z[3],
  };
  const int units = XYZT_TO_SPACE(fields.xyzt_units);
  const double toMillimetres = units == NIFTI_UNITS_METER ? 1000.0 : units == NIFTI_UNITS_MICRON ? 0.001 : 1.0;
  if (fields.dim[0] < 1 || fields.dim[0] > 7)
  {
    return "has a header field dim[0] (number of dimensions) of " + std::to_string(fields.dim[0]);
  }
  for (int d = 1; d <= fields.dim[0]; ++d)
  {
    if (fields.dim[d] < 1)
    {
      return "has a header field dim[" + std::to_string(d) + "] (size) of " + std::to_string(fields.dim[d]);
    }
    const double step = d <= 3 ? fields.pixdim[d] * toMillimetres : fields.pixdim[d];
    // A voxel larger than a metre belongs to no image of a brain; a time
    // step of 0 only says that none was given.
    const bool usable = d <= 3 ? std::isfinite(step) && step > 0.0 && step <= 1000.0
                               : std::isfinite(step) && step >= 0.0;
    if (!usable)
    {
      return "has a header field pixdim[" + std::to_string(d) + "] (voxel size) of " + ValueText(fields.pixdim[d]);
    }
  }
  static const char* const names[] = { "quatern_b", "quatern_c", "quatern_d", "qoffset_x", "qoffset_y", "qoffset_z" };
  for (size_t i = 0; i < 18; ++i)
  {
    // Absurd finite values overflow inside the toolkit's orientation code and
    // keep its matrix decomposition busy for ever: quaternion components lie
    // in -1..1, offsets within a kilometre, other affine elements within a
    // metre.
    if (!(i < 6 ? qformUsed : sformUsed))
    {
      continue;
    }
    const bool offset = (i >= 3 && i < 6) || (i >= 6 && (i - 6) % 4 == 3);
    const double limit = i < 3 ? 1.0001 : (offset ? 1.0e6 : 1000.0) / toMillimetres;
    if (!std::isfinite(transform[i]) || std::fabs(transform[i]) > limit)
    {
      const std::string field = i < 6 ? std::string(names[i])
                                      : std::string(i < 10 ? "srow_x" : i < 14 ? "srow_y" : "srow_z") + "[" +
                                          std::to_string((i - 6) % 4) + "]";
      return "has a header field " + field + " (orientation) of " + ValueText(transform[i]);
    }
  }
  if (nifti_datatype_is_valid(fields.datatype, 1) == 0)
  {
    return "has a header field datatype (voxel type) of " + std::to_string(fields.datatype);
  }
  // Whatever else the library itself refuses (a header of the wrong length).
  if (nifti_hdr_looks_good(&fields) == 0)
  {
    return "has a header field sizeof_hdr or magic that the NIfTI library refuses";
  }
  return std::string();
}

// The header check above for a file (either file of a pair); empty for files
// that are no NIfTI file.
std::string NiftiFileHeaderProblem(const std::string& path)
{
  const std::optional<NiftiHeaderOfFile> header = ReadNiftiHeader(path);
  if (!header)
  {
    return std::string();
  }
  const std::string problem = NiftiHeaderValuesProblem(header->fields);
  return problem.empty() || header->headerFile == path ? problem : problem + " in its header file " + header->headerFile;
}

// Checks that an image file is whole before the image toolkit reads it: the
// toolkit reads a cut gzip-compressed file as far as it goes and fills the
// rest of the voxels with zeros, without a word. A compressed file must
// decompress to the end of its stream, and a single-file NIfTI image (plain or
// compressed) must hold every byte its header asks for. Returns the reason a
// file is refused, or an empty text.
std::string WholeFileProblem(const std::string& path)
{
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file)
  {
    return "cannot be opened";
  }
  std::uint64_t length = 0;
  std::vector<char> input(1 << 16);
  file.read(input.data(), 2);
  const bool compressed =
    file.gcount() == 2 && static_cast<unsigned char>(input[0]) == 0x1f && static_cast<unsigned char>(input[1]) == 0x8b;
  file.clear();
  file.seekg(0, std::ios::beg);
  if (!compressed)
  {
    file.seekg(0, std::ios::end);
    length = static_cast<std::uint64_t>(std::max<std::streamoff>(file.tellg(), 0));
  }
  else
  {
    z_stream stream{};
    // 32 + 15: a gzip (or zlib) header is recognised, the largest window.
    if (inflateInit2(&stream, 32 + 15) != Z_OK)
    {
      return "cannot be decompressed";
    }
    std::vector<unsigned char> output(1 << 16);
    int status = Z_OK;
    while (status != Z_STREAM_END)
    {
      if (stream.avail_in == 0)
      {
        file.read(input.data(), static_cast<std::streamsize>(input.size()));
        stream.next_in = reinterpret_cast<unsigned char*>(input.data());
        stream.avail_in = static_cast<unsigned int>(file.gcount());
        if (stream.avail_in == 0)
        {
          break; // the file ends inside the compressed stream
        }
      }
      stream.next_out = output.data();
      stream.avail_out = static_cast<unsigned int>(output.size());
      status = inflate(&stream, Z_NO_FLUSH);
      const size_t produced = output.size() - stream.avail_out;
      length += produced;
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
      {
        const std::string reason = stream.msg != nullptr ? stream.msg : "damaged compressed data";
        inflateEnd(&stream);
        return "is damaged (" + reason + ")";
      }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
    {
      return "is cut short (its compressed data end before their end mark)";
    }
  }
  const std::uint64_t needed = NiftiBytesNeeded(path);
  if (needed > length)
  {
    return "is cut short (it holds " + std::to_string(length) + " bytes; its header needs " + std::to_string(needed) +
           ")";
  }
  return std::string();
}

// Where the first voxel that is not a finite number lies, as a log text
// ("(nan) at voxel (x, y, z)"); empty when every voxel is finite.
std::string FirstNonFiniteVoxel(const Spindrel::ImageType* image)
{
  const Spindrel::ImageType::SizeType size = image->GetLargestPossibleRegion().GetSize();
  const float* const first = image->GetBufferPointer();
  const size_t count = image->GetLargestPossibleRegion().GetNumberOfPixels();
  const float* const bad = std::find_if(first, first + count, [](float value) { return !std::isfinite(value); });
  if (bad == first + count)
  {
    return std::string();
  }
  const size_t offset = static_cast<size_t>(bad - first);
  std::ostringstream text = Utils::ClassicStream();
  text << "(" << *bad << ") at voxel (" << offset % size[0] << ", " << (offset / size[0]) % size[1] << ", "
       << offset / (size[0] * size[1]) << ")";
  return text.str();
}

bool CanOpen(const std::string& path)
{
  std::ifstream file(path, std::ios::in | std::ios::binary);
  return static_cast<bool>(file);
}

// A group name becomes part of a file name; it must not climb out of, or into
// another, folder.
bool IsSafeFileNamePart(const std::string& name)
{
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

// Fibre points are millimetres in scanner space: anything not finite or
// beyond a kilometre from the origin is a damaged value, not a position.
bool IsPlausiblePosition(const cv::Point3f& point)
{
  constexpr float limit = 1.0e6f;
  for (const float value : { point.x, point.y, point.z })
  {
    if (!std::isfinite(value) || std::fabs(value) > limit)
    {
      return false;
    }
  }
  return true;
}

// The NIfTI library looks for a one-file image's voxels under the file's base
// name with ".nii" first, so "X.nii.gz" beside a plain "X.nii" would be given
// the plain file's voxels under its own header. Such a file is read through a
// link of its own in a private folder, which goes when the read ends.
class OwnNameForReading
{
public:
  explicit OwnNameForReading(const std::string& path) : name(path)
  {
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool compressed = lower.size() > 7 && lower.compare(lower.size() - 7, 7, ".nii.gz") == 0;
    if (!compressed)
    {
      return;
    }
    char* const found = nifti_findimgname(path.c_str(), NIFTI_FTYPE_NIFTI1_1);
    const bool elsewhere = found != nullptr && std::filesystem::path(found) != std::filesystem::path(path);
    std::free(found);
    if (!elsewhere)
    {
      return;
    }
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
    {
      base = "/tmp";
    }
    std::string pattern = (base / "spindrel-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
      throw std::runtime_error("no private folder could be made in " + base.string());
    }
    folder = pattern;
    // The link keeps the extension as written: the library takes the letter
    // case it finds.
    const std::string link = folder + "/image" + path.substr(path.size() - 7);
    std::filesystem::create_symlink(std::filesystem::absolute(path, error), link, error);
    if (error)
    {
      std::filesystem::remove_all(folder, error);
      throw std::runtime_error("no link could be made in a private folder");
    }
    name = link;
  }
  ~OwnNameForReading()
  {
    if (!folder.empty())
    {
      std::error_code error;
      std::filesystem::remove_all(folder, error);
    }
  }
  OwnNameForReading(const OwnNameForReading&) = delete;
  OwnNameForReading& operator=(const OwnNameForReading&) = delete;
  const std::string& Name() const { return name; }

private:
  std::string name;
  std::string folder;
};

bool IsSameFile(const std::string& a, const std::string& b)
{
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}
} // namespace

std::vector<float> Spindrel::getAffine(const std::string& imageFile, cv::Mat& affine, cv::Point3f& origin)
{
  RegisterImageReaders();
  itk::ImageIOBase::Pointer io = itk::ImageIOFactory::CreateImageIO(imageFile.c_str(), itk::IOFileModeEnum::ReadMode);
  if (io.IsNull())
  {
    Utils::logText("Error. No image reader for: " + imageFile);
    return {};
  }
  const std::string headerProblem = NiftiFileHeaderProblem(imageFile);
  if (!headerProblem.empty())
  {
    Utils::logText("Error. " + imageFile + " " + headerProblem);
    return {};
  }
  io->SetFileName(imageFile);
  try
  {
    io->ReadImageInformation();
  }
  catch (const std::exception&)
  {
    Utils::logText("Exception in reading Nifti:" + imageFile);
    return {};
  }
  const unsigned int dimensions = io->GetNumberOfDimensions();
  if (dimensions < 3)
  {
    Utils::logText("Error. Image has fewer than three dimensions: " + imageFile);
    return {};
  }
  std::vector<float> origins;
  std::vector<float> spacings;
  std::vector<float> sizes;
  for (unsigned int d = 0; d < dimensions; ++d)
  {
    origins.push_back(static_cast<float>(io->GetOrigin(d)));
    spacings.push_back(static_cast<float>(io->GetSpacing(d)));
    sizes.push_back(static_cast<float>(io->GetDimensions(d)));
  }
  // The first two axes are flipped: fibre points are taken as millimetres in
  // the opposite in-plane orientation to the toolkit's (RAS against LPS).
  cv::Mat diagonal = cv::Mat::zeros(3, 3, CV_32F);
  diagonal.at<float>(0, 0) = -spacings[0];
  diagonal.at<float>(1, 1) = -spacings[1];
  diagonal.at<float>(2, 2) = spacings[2];
  affine = cv::Mat::zeros(3, 3, CV_32F);
  for (int i = 0; i < 3; ++i)
  {
    const float element = diagonal.at<float>(i, i);
    affine.at<float>(i, i) = element != 0.0f ? 1.0f / element : 0.0f;
  }
  origin = cv::Point3f(-origins[0], -origins[1], origins[2]);
  return sizes;
}

std::vector<Spindrel::ImagePointer> Spindrel::readImages(const std::string& imageListFile, cv::Mat& affine,
                                                         cv::Point3f& origin)
{
  RegisterImageReaders();
  const std::vector<std::string> names = ReadNameList(imageListFile);
  if (names.empty())
  {
    Utils::logText("Error: TDI file list is empty :" + imageListFile);
    return {};
  }
  // Names that do not open from the working folder are taken relative to the
  // folder of the list file.
  std::string prefix;
  if (!CanOpen(names.front()))
  {
    const size_t slash = imageListFile.find_last_of("/\\");
    if (slash != std::string::npos)
    {
      prefix = imageListFile.substr(0, slash + 1);
    }
  }
  Utils::logText("Reading TDI files (" + std::to_string(names.size()) + ") ...");

  // The geometry is handed out only when the whole list was read.
  cv::Mat firstAffine;
  cv::Point3f firstOrigin;
  std::vector<ImagePointer> images;
  for (size_t i = 0; i < names.size(); ++i)
  {
    const std::string path = prefix + names[i];
    // Every listed image becomes a column of the signatures: one that is
    // missing or unreadable stops the run rather than shifting the columns.
    if (!CanOpen(path))
    {
      Utils::logText("Error. Cannot open TDI file: " + path);
      return {};
    }
    std::string problem = NiftiFileHeaderProblem(path);
    if (problem.empty())
    {
      problem = WholeFileProblem(path);
    }
    if (!problem.empty())
    {
      Utils::logText("Error. " + path + " " + problem);
      return {};
    }
    if (i == 0 && getAffine(path, firstAffine, firstOrigin).empty())
    {
      return {};
    }
    using ReaderType = itk::ImageFileReader<ImageType>;
    ReaderType::Pointer reader = ReaderType::New();
    ImagePointer image;
    try
    {
      const OwnNameForReading readable(path);
      reader->SetFileName(readable.Name());
      reader->Update();
      image = reader->GetOutput();
      image->DisconnectPipeline();
    }
    catch (const std::runtime_error& error) // only the private link (ITK's exceptions are not runtime errors)
    {
      Utils::logText("Error. " + path + " lies beside another image of its base name and cannot be read on its own (" +
                     error.what() + "); move one of them.");
      return {};
    }
    catch (const std::exception&)
    {
      Utils::logText("Exception in reading Nifti:" + path);
      return {};
    }
    // A NaN or infinite voxel would make the signatures of every fibre that
    // passes near it "nan" or "inf", which the clustering cannot use.
    const std::string nonFinite = FirstNonFiniteVoxel(image);
    if (!nonFinite.empty())
    {
      Utils::logText("Error. " + path + " holds a value that is not a finite number " + nonFinite);
      return {};
    }
    images.push_back(image);
    Utils::logText("Loading: " + path);
    Utils::progressUpdate(i, names.size(), "Reading Images");
  }
  affine = firstAffine;
  origin = firstOrigin;
  return images;
}

std::vector<cv::Point3i> Spindrel::affineTransform(std::vector<cv::Point3f>& points, const cv::Mat& affine,
                                                   const cv::Point3f& origin, const cv::Point3i& maxIndex)
{
  CV_Assert(affine.rows == 3 && affine.cols == 3 && affine.type() == CV_32F);
  cv::Matx33f a;
  for (int r = 0; r < 3; ++r)
  {
    for (int c = 0; c < 3; ++c)
    {
      a(r, c) = affine.at<float>(r, c);
    }
  }
  // Rounds to nearest, halves to even (the processor's float to int
  // conversion): v + 0.5 makes every non-integral v go up to the next integer.
  const auto toIndex = [](float v, int maximum)
  {
    int index = cvRound(v + 0.5f);
    index = std::min(index, maximum);
    return std::max(index, 0);
  };
  std::vector<cv::Point3i> voxels;
  voxels.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i)
  {
    const cv::Point3f d = points[i] - origin;
    const float vx = a(0, 0) * d.x + a(0, 1) * d.y + a(0, 2) * d.z;
    const float vy = a(1, 0) * d.x + a(1, 1) * d.y + a(1, 2) * d.z;
    const float vz = a(2, 0) * d.x + a(2, 1) * d.y + a(2, 2) * d.z;
    voxels.emplace_back(toIndex(vx, maxIndex.x), toIndex(vy, maxIndex.y), toIndex(vz, maxIndex.z));
    Utils::progressUpdate(i, points.size(), "Affine Transform");
  }
  return voxels;
}

std::vector<float> Spindrel::createBellCurve(size_t count)
{
  if (count == 0)
  {
    throw std::invalid_argument("createBellCurve needs at least one point");
  }
  std::vector<float> t(count);
  for (size_t i = 0; i < count; ++i)
  {
    t[i] = static_cast<float>(i) / static_cast<float>(count - 1);
  }
  // The ends would give infinite weights; they are pulled in to 0.01 and 0.99.
  t[0] = 0.01f;
  t[count - 1] = 0.99f;
  std::vector<float> weights(count);
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i)
  {
    const float rest = 1.0f - t[i];
    weights[i] =
      static_cast<float>(std::pow(static_cast<double>(t[i]), -0.5) * std::pow(static_cast<double>(rest), -0.5) + 0.01);
    sum += weights[i];
  }
  const float total = static_cast<float>(sum);
  for (float& weight : weights)
  {
    weight /= total;
  }
  return weights;
}

std::vector<float> Spindrel::applyBellCurve(cv::Mat& values, const std::vector<float>& weights)
{
  CV_Assert(values.type() == CV_32F && static_cast<size_t>(values.rows) == weights.size());
  for (int r = 0; r < values.rows; ++r)
  {
    values.row(r) *= weights[static_cast<size_t>(r)];
  }
  cv::Mat sums;
  cv::reduce(values, sums, 0, cv::REDUCE_SUM, CV_32F);
  return std::vector<float>(sums.begin<float>(), sums.end<float>());
}

std::vector<float> Spindrel::connectivityCoreFast(const cv::Point3i* voxels, size_t count,
                                                  const std::vector<ImagePointer>& images)
{
  const size_t imageCount = images.size();
  std::vector<cv::Point3i> kept;
  kept.reserve(count);
  for (size_t i = 0; i < count; ++i)
  {
    if (kept.empty() || voxels[i] != kept.back())
    {
      kept.push_back(voxels[i]);
    }
  }
  // A record without points has nothing to weigh; it still gets its line.
  if (kept.empty())
  {
    return std::vector<float>(imageCount, 0.0f);
  }

  cv::Mat values = cv::Mat::zeros(static_cast<int>(kept.size()), static_cast<int>(imageCount), CV_32F);
  for (size_t k = 0; k < imageCount; ++k)
  {
    const ImageType::SizeType size = images[k]->GetLargestPossibleRegion().GetSize();
    const float* buffer = images[k]->GetBufferPointer();
    for (size_t r = 0; r < kept.size(); ++r)
    {
      const cv::Point3i& v = kept[r];
      if (v.x < 0 || v.y < 0 || v.z < 0 || static_cast<size_t>(v.x) >= size[0] || static_cast<size_t>(v.y) >= size[1] ||
          static_cast<size_t>(v.z) >= size[2])
      {
        throw std::out_of_range("voxel index outside the track-density image");
      }
      const size_t offset =
        static_cast<size_t>(v.x) + size[0] * (static_cast<size_t>(v.y) + size[1] * static_cast<size_t>(v.z));
      values.at<float>(static_cast<int>(r), static_cast<int>(k)) = buffer[offset];
    }
  }
  // Smooth along the fibre only (a 1 x 41 kernel down each column): the
  // images are never mixed. Ends are mirrored without repeating the end point.
  cv::GaussianBlur(values, values, cv::Size(1, 41), 5.0, 5.0);
  const std::vector<float> weights = createBellCurve(kept.size());
  std::vector<float> signature = applyBellCurve(values, weights);
  for (float& value : signature)
  {
    value = std::round(value);
  }
  return signature;
}

int Spindrel::genConnectivitySig(std::string imageListFile, std::string outputCsv, std::string fibreFile)
{
  Utils::resetClock();
  Utils::logText("Image Loading : " + imageListFile);
  cv::Mat affine = cv::Mat::zeros(3, 3, CV_32F);
  cv::Point3f origin;
  const std::vector<ImagePointer> images = readImages(imageListFile, affine, origin);
  if (images.empty())
  {
    Utils::logText("Error. Cannot read images from:" + imageListFile);
    return 1;
  }

  const ImageType::SizeType size = images.front()->GetLargestPossibleRegion().GetSize();
  for (size_t i = 1; i < images.size(); ++i)
  {
    const ImageType::SizeType other = images[i]->GetLargestPossibleRegion().GetSize();
    if (other != size)
    {
      std::ostringstream text = Utils::ClassicStream();
      text << "Error.Exiting as images size does not match:"
           << "[" << static_cast<long long>(size[0]) - 1 << ", " << static_cast<long long>(size[1]) - 1 << ", "
           << static_cast<long long>(size[2]) - 1 << "]"
           << " vs"
           << "[" << static_cast<long long>(other[0]) - 1 << ", " << static_cast<long long>(other[1]) - 1 << ", "
           << static_cast<long long>(other[2]) - 1 << "]"
           << "At Image" << i;
      Utils::logText(text.str());
      return 1;
    }
  }
  // The largest index a point may map to is size - 2 on every axis.
  const cv::Point3i maxIndex(static_cast<int>(size[0]) - 2, static_cast<int>(size[1]) - 2,
                             static_cast<int>(size[2]) - 2);

  Utils::logText("Fiber Loading: " + fibreFile);
  std::vector<cv::Point3f> points;
  std::vector<std::int64_t> lengths;
  {
    FibreRecordReader reader(fibreFile);
    if (reader.IsOpen())
    {
      std::vector<unsigned char> bytes;
      for (;;)
      {
        const FibreRecordReader::Status status = reader.ReadHeader();
        if (status == FibreRecordReader::Status::End)
        {
          break;
        }
        if (status == FibreRecordReader::Status::Damaged || !reader.ReadPoints(bytes))
        {
          Utils::logText(reader.Error());
          return 1;
        }
        lengths.push_back(reader.Count());
        for (size_t p = 0; p < bytes.size(); p += 12)
        {
          const cv::Point3f point(FloatFromBigEndian(&bytes[p]), FloatFromBigEndian(&bytes[p + 4]),
                                  FloatFromBigEndian(&bytes[p + 8]));
          // A damaged coordinate would be clamped onto the image's border
          // voxel and counted there as if the fibre passed through it.
          if (!IsPlausiblePosition(point))
          {
            std::ostringstream text = Utils::ClassicStream();
            text << "Error. " << fibreFile << ": fiber record " << lengths.size() - 1 << ", point " << p / 12
                 << " lies at (" << point.x << ", " << point.y << ", " << point.z
                 << ") mm, which is not a position in a scan";
            Utils::logText(text.str());
            return 1;
          }
          points.push_back(point);
        }
      }
    }
  }
  if (points.empty() || lengths.empty())
  {
    Utils::logText("Error. Cannot read:" + fibreFile);
    return 1;
  }

  Utils::logText("Affine Transform..");
  const std::vector<cv::Point3i> voxels = affineTransform(points, affine, origin, maxIndex);

  Utils::logText("Generating Connectivity..");
  std::vector<std::vector<float>> signatures;
  signatures.reserve(lengths.size());
  size_t first = 0;
  for (size_t j = 0; j < lengths.size(); ++j)
  {
    const size_t count = static_cast<size_t>(lengths[j]);
    signatures.push_back(connectivityCoreFast(voxels.data() + first, count, images));
    first += count;
    Utils::progressUpdate(j, lengths.size(), "Connectivity");
  }

  Utils::logText("Saving output file " + outputCsv);
  std::ofstream output(outputCsv, std::ios::out | std::ios::trunc);
  if (!output)
  {
    Utils::logText("Error. Cannot create: " + outputCsv);
    return 1;
  }
  output.imbue(std::locale::classic());
  for (const std::vector<float>& signature : signatures)
  {
    for (size_t k = 0; k < signature.size(); ++k)
    {
      if (k > 0)
      {
        output << ", ";
      }
      output << signature[k];
    }
    output << "\n";
    output.flush();
  }
  if (!output)
  {
    Utils::logText("Error. Cannot write: " + outputCsv);
    return 1;
  }
  Utils::logText("Finished Connectivity Signature generation!");
  return 0;
}

int Spindrel::extractTract(std::string outputPrefix, std::string reservedPath, std::string clusterGroupsCsv,
                           std::string groupNamesFile, std::string fibreLabelsCsv, std::string fibreFile)
{
  Utils::resetClock();
  Utils::logText("Extracting tracks for:" + clusterGroupsCsv);
  std::vector<std::vector<int>> clusterGroups;
  std::string readError;
  if (!Utils::readIntegerCsv(clusterGroupsCsv, clusterGroups, readError))
  {
    Utils::logText("Error. " + readError);
    return 1;
  }
  if (clusterGroups.empty())
  {
    Utils::logText("Error reading:" + clusterGroupsCsv);
    return 1;
  }
  // Each line lists the labels of one tract: an empty line is a damaged
  // list, not a tract of no fibres.
  for (size_t row = 0; row < clusterGroups.size(); ++row)
  {
    if (clusterGroups[row].empty())
    {
      Utils::logText("Error. " + clusterGroupsCsv + ", line " + std::to_string(row + 1) +
                     ": an empty line, where the cluster labels of a tract are expected");
      return 1;
    }
  }

  Utils::logText("Reading:" + groupNamesFile);
  std::vector<std::string> names;
  {
    std::ifstream file(groupNamesFile);
    std::string line;
    while (file && std::getline(file, line))
    {
      names.push_back(line);
    }
  }
  if (names.empty())
  {
    Utils::logText("Error reading:" + groupNamesFile);
    return 1;
  }
  // Every group needs a file of its own: a row without a name would lose its
  // fibres, and two groups with one name would write into the same file.
  if (clusterGroups.size() > names.size())
  {
    Utils::logText("Error. " + std::to_string(clusterGroups.size()) + " cluster groups in " + clusterGroupsCsv +
                   " but only " + std::to_string(names.size()) + " names in " + groupNamesFile);
    return 1;
  }
  std::set<std::string> seen;
  for (const std::string& name : names)
  {
    // An empty name would write "<prefix>.Bfloat", a file no group can be
    // found by.
    if (name.find_first_not_of(" \t\r") == std::string::npos)
    {
      Utils::logText("Error. An empty group name in " + groupNamesFile);
      return 1;
    }
    if (!IsSafeFileNamePart(name))
    {
      Utils::logText("Error. Group name must not hold a path separator or \"..\": " + name);
      return 1;
    }
    if (!seen.insert(name).second)
    {
      Utils::logText("Error. Duplicate group name in " + groupNamesFile + ": " + name);
      return 1;
    }
  }

  Utils::logText("Reading:" + fibreLabelsCsv);
  std::vector<std::vector<int>> labelRows;
  if (!Utils::readIntegerCsv(fibreLabelsCsv, labelRows, readError))
  {
    Utils::logText("Error. " + readError);
    return 1;
  }
  std::vector<int> fibreLabels;
  for (const std::vector<int>& row : labelRows)
  {
    fibreLabels.insert(fibreLabels.end(), row.begin(), row.end());
  }
  if (fibreLabels.empty())
  {
    Utils::logText("Error reading:" + fibreLabelsCsv);
    return 1;
  }

  std::vector<std::string> outputFiles;
  outputFiles.reserve(names.size());
  for (const std::string& name : names)
  {
    outputFiles.push_back(outputPrefix + name + ".Bfloat");
  }
  if (extractTractCore(fibreFile, fibreLabels, clusterGroups, outputFiles) != 0)
  {
    return 1;
  }
  Utils::logText("Finished running extraction");
  return 0;
}

int Spindrel::extractTractCore(std::string fibreFile, std::vector<int> fibreLabels,
                               std::vector<std::vector<int>> clusterGroups, std::vector<std::string> outputFiles)
{
  if (clusterGroups.size() > outputFiles.size())
  {
    Utils::logText("Error. More cluster groups than output files");
    return 1;
  }
  // Check the record layout for every labelled fibre before any output file
  // is created or emptied: a damaged or short fibre file leaves nothing behind.
  {
    FibreRecordReader scan(fibreFile);
    if (!scan.IsOpen())
    {
      Utils::logText("Error. Cannot Read: " + fibreFile);
      return 1;
    }
    for (size_t e = 0; e < fibreLabels.size(); ++e)
    {
      const FibreRecordReader::Status status = scan.ReadHeader();
      if (status == FibreRecordReader::Status::Damaged)
      {
        Utils::logText(scan.Error());
        return 1;
      }
      if (status == FibreRecordReader::Status::End)
      {
        Utils::logText("Error. " + fibreFile + " holds " + std::to_string(e) + " fiber records but " +
                       std::to_string(fibreLabels.size()) + " labels were given");
        return 1;
      }
      if (!scan.SkipPoints())
      {
        Utils::logText("Error. Cannot Read: " + fibreFile);
        return 1;
      }
    }
    // Labels and fibres go one to one: fibres left without a label would be
    // left out of every tract without a word.
    const FibreRecordReader::Status rest = scan.ReadHeader();
    if (rest == FibreRecordReader::Status::Damaged)
    {
      Utils::logText(scan.Error());
      return 1;
    }
    if (rest != FibreRecordReader::Status::End)
    {
      Utils::logText("Error. " + fibreFile + " holds more fiber records than the " +
                     std::to_string(fibreLabels.size()) + " labels that were given");
      return 1;
    }
  }
  for (const std::string& outputFile : outputFiles)
  {
    if (IsSameFile(outputFile, fibreFile))
    {
      Utils::logText("Error. Output would overwrite the fiber file: " + outputFile);
      return 1;
    }
  }

  FibreRecordReader reader(fibreFile);
  if (!reader.IsOpen())
  {
    Utils::logText("Error. Cannot Read: " + fibreFile);
    return 1;
  }
  std::vector<std::ofstream> outputs;
  outputs.reserve(outputFiles.size());
  for (const std::string& outputFile : outputFiles)
  {
    outputs.emplace_back(outputFile, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!outputs.back())
    {
      Utils::logText("Error. Cannot create: " + outputFile);
      return 1;
    }
  }

  Utils::logText("Extracting clusters.. ");
  std::vector<unsigned char> points;
  for (size_t e = 0; e < fibreLabels.size(); ++e)
  {
    Utils::progressUpdate(e, fibreLabels.size(), "Extract clusters");
    if (reader.ReadHeader() != FibreRecordReader::Status::Record || !reader.ReadPoints(points))
    {
      Utils::logText("Error. Cannot Read: " + fibreFile);
      return 1;
    }
    const int label = fibreLabels[e];
    const auto group = std::find_if(clusterGroups.begin(), clusterGroups.end(),
                                    [label](const std::vector<int>& row)
                                    { return std::find(row.begin(), row.end(), label) != row.end(); });
    if (group == clusterGroups.end())
    {
      continue;
    }
    // Word 0 is written back as the whole point count; word 1, the seed
    // index, as its whole part (valid files store whole numbers, so the copy
    // is byte for byte); the points are copied unchanged.
    unsigned char header[8];
    FloatToBigEndian(static_cast<float>(reader.Count()), header);
    const float seed = FloatFromBigEndian(reader.HeaderBytes() + 4);
    if (std::isfinite(seed) && std::trunc(seed) != seed)
    {
      FloatToBigEndian(std::trunc(seed), header + 4);
    }
    else
    {
      std::memcpy(header + 4, reader.HeaderBytes() + 4, 4);
    }
    std::ofstream& output = outputs[static_cast<size_t>(group - clusterGroups.begin())];
    output.write(reinterpret_cast<const char*>(header), sizeof(header));
    output.write(reinterpret_cast<const char*>(points.data()), static_cast<std::streamsize>(points.size()));
  }
  for (size_t g = 0; g < outputs.size(); ++g)
  {
    outputs[g].close();
    if (!outputs[g])
    {
      Utils::logText("Error. Cannot write: " + outputFiles[g]);
      return 1;
    }
  }
  return 0;
}
