#include "ImageReadAhead.h"

#include "ImageInfo.h"
#include "ImageOrientation.h"
#include "Paths.h"
#include "ThreadCNumericLocale.h"

#include <itkMultiThreaderBase.h>
#include <itkObjectFactoryBase.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

ImageReadAhead::ImageReadAhead(const std::string& fileName, const std::string& orientation)
  : m_fileName(fileName), m_orientation(orientation), m_stateBefore(StateOf(fileName))
{
  if (m_stateBefore.exists)
  {
    // ITK's global lists and settings the read uses are made here, on the
    // caller's thread, before the read's thread and the caller use them at
    // the same time.
    itk::ObjectFactoryBase::GetRegisteredFactories();
    itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    m_result = std::async(std::launch::async, [this] { return Read(); }).share();
  }
}

ImageReadAhead::~ImageReadAhead()
{
  if (m_result.valid())
  {
    m_result.wait();
  }
}

ImageReadAhead::FileState ImageReadAhead::StateOf(const std::string& fileName)
{
  FileState state;
  std::error_code error;
  if (!std::filesystem::is_regular_file(fileName, error))
  {
    return state;
  }
  state.size = std::filesystem::file_size(fileName, error);
  if (error)
  {
    return state;
  }
  const auto modified = std::filesystem::last_write_time(fileName, error);
  if (error)
  {
    return state;
  }
  state.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
  state.exists = true;
  return state;
}

ImageReadAhead::Result ImageReadAhead::Read() const
{
  const ThreadCNumericLocale cNumbers;
  Result result;
  const std::string extension = orvel::getFilenameExtension(m_fileName, true);
  if (extension != ".nii" && extension != ".nii.gz")
  {
    return result;
  }
  try
  {
    // A file whose header does not read, or that is no volume, is the
    // opener's to refuse, with its own words.
    if (orvel::ImageInfo(m_fileName).GetImageDimensions() != 3)
    {
      return result;
    }
  }
  catch (const std::exception&)
  {
    return result;
  }
  result.read = true;
  // From here on an exception is the read's: it reaches whoever takes it.
  result.image = ReadImageInOrientation<Image>(m_fileName, m_orientation, result.fileOrientation, result.storedGrid);
  return result;
}

bool ImageReadAhead::Holds(const std::string& fileName, const std::string& orientation)
{
  if (m_taken || !m_result.valid() || fileName != m_fileName || orientation != m_orientation)
  {
    return false;
  }
  try
  {
    if (!m_result.get().read)
    {
      return false;
    }
  }
  catch (const std::exception&)
  {
    // The read itself failed: its reason is handed over by Take.
  }
  const FileState now = StateOf(fileName);
  return now.exists && now.size == m_stateBefore.size && now.modified == m_stateBefore.modified;
}

ImageReadAhead::Image::Pointer ImageReadAhead::Take(std::string& fileOrientation, Image::Pointer& storedGrid)
{
  if (m_taken || !m_result.valid())
  {
    throw std::logic_error("The image read ahead of '" + m_fileName + "' was taken already or never started");
  }
  m_taken = true;
  const std::shared_future<Result> result = std::move(m_result);
  m_result = {};
  // Rethrows the read's exception.
  Result taken = result.get();
  fileOrientation = taken.fileOrientation;
  storedGrid = taken.storedGrid;
  return taken.image;
}
