// Opening images: the screening of a list of files, the single-file loader,
// DICOM series and two-dimensional images. The window makes a read image a
// viewed one (row, connections, views, mask, links).
#include "ImageOpener.h"

#include "DicomDirSet.h"
#include "DicomFileCheck.h"
#include "DicomSeriesChoiceDialog.h"
#include "DicomSeriesFiles.h"
#include "DicomSeriesSummary.h"
#include "FailureReason.h"
#include "FileSystem.h"
#include "GridDifference.h"
#include "ImageInfo.h"
#include "ImageModality.h"
#include "ImageOpeningHost.h"
#include "ImageOrientation.h"
#include "ImageReadAhead.h"
#include "ImageReadError.h"
#include "ImageReading.h"
#include "ImageToolkitReason.h"
#include "ImageWriteError.h"
#include "ImageWriting.h"
#include "Logging.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "SliceToVolume.h"
#include "SlicerManager.h"
#include "TevraGlobals.h"
#include "ToolkitError.h"
#include "UserInteraction.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace
{
// The wait cursor while an image is read; restored on every way out.
class WaitCursor
{
public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// True when the word stands in the name on its own: at the name's start or
// end, or beside a character that is neither a letter nor a digit
// ("sub01_gt.nii.gz", "case-gt-2.nii.gz"; not "length.nii.gz", "tgt1.nii.gz").
bool HasWord(const std::string& name, const std::string& word)
{
  const auto isWordCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = name.find(word); at != std::string::npos; at = name.find(word, at + 1))
  {
    const std::size_t end = at + word.size();
    if ((at == 0 || !isWordCharacter(name[at - 1])) && (end == name.size() || !isWordCharacter(name[end])))
    {
      return true;
    }
  }
  return false;
}

// The display preset a file's name asks for; -1 for none. Only the file's
// own name counts, never its folders (a scan under "Washington/" is not a
// label map), case-sensitive, a later match replacing an earlier one:
// "scan_label_map" anywhere in the name, "gt" (ground truth) as a word of
// its own, "roiDE" anywhere.
int PresetFromName(const std::string& path)
{
  const std::size_t last = path.find_last_not_of('/');
  const std::string trimmed = last == std::string::npos ? std::string() : path.substr(0, last + 1);
  const std::size_t slash = trimmed.rfind('/');
  const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  int preset = -1;
  if (name.find("scan_label_map") != std::string::npos)
  {
    preset = SlicerManager::PresetLabelMap;
  }
  if (HasWord(name, "gt"))
  {
    preset = SlicerManager::PresetLabelMap2;
  }
  if (name.find("roiDE") != std::string::npos)
  {
    preset = SlicerManager::PresetProbability;
  }
  return preset;
}

// Hands a three-dimensional image read in RAI order (ReadImageInOrientation)
// to the manager: the direction and origin of its grid as stored are kept for
// saving and point snapping, and its orientation code for saving; it is shown
// with the identity direction.
void GiveImageToManager(SlicerManager& manager, const itk::Image<float, 3>::Pointer& image,
                        const std::string& fileOrientation, const itk::Image<float, 3>& storedGrid)
{
  manager.mFileDirection = storedGrid.GetDirection();
  manager.SetOriginalOrigin(storedGrid.GetOrigin());
  manager.mFileOrientation = fileOrientation;
  manager.SetImage(ResetImageDirection<itk::Image<float, 3>>(image));
}

// A file named for opening that is not there (moved or deleted since it was
// chosen) or that the user may not read, told in one sentence.
std::string GoneFileText(const std::string& file)
{
  return "Tevra could not open '" + file + "': the file does not exist or cannot be read.";
}

// Why a file that presents itself as DICOM is not opened (damaged, or not
// checked in time), in words for the user; empty for sound DICOM files and
// for other files.
std::string DicomRefusal(const std::string& file)
{
  std::string reason;
  switch (orvel::screenDicomFile(file, &reason))
  {
    case orvel::DicomFileShape::Damaged:
      return "The DICOM file '" + file + "' is damaged and cannot be opened: " + reason + ".";
    case orvel::DicomFileShape::Unfinished:
      return "The DICOM file '" + file + "' could not be checked in time and is not opened: " + reason +
             ". It is checked again when you open it again.";
    default:
      return std::string();
  }
}

std::string LowerCase(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// What differs in a grid the comparison refused. The description follows the
// comparison's rules; should it still find nothing, the grid is said to differ.
std::string GridDifferenceText(const ImageGeometry& image, const ImageGeometry& reference,
                               bool firstThreeDimensionsOnly)
{
  const std::string difference = DescribeDisplayedGridDifference(image, reference, firstThreeDimensionsOnly);
  return difference.empty() ? "its voxel grid differs" : difference;
}

// The box for images refused because their grid is not the first image's:
// which images, what differs (each line "file: property this vs first"),
// and how to bring them onto that grid.
std::string NotOnFirstGridText(const std::string& lines, int count, const std::string& reference)
{
  const bool one = count == 1;
  return std::string(one ? "This image is" : "These images are") + " not on the voxel grid of the first image (" +
         reference + "), so " + (one ? "it was" : "they were") + " not loaded. What differs (" + (one ? "the image's" : "each image's") +
         " value vs the first image's):\n\n" + lines + "\nAll images shown together share one grid. To show " + (one ? "it" : "them") +
         ", register " + (one ? "it" : "each") + " onto the first image with Preprocessing > Registration and "
         "load the registered image.";
}
} // namespace

bool imagesExceedMemory(QStringList files, std::string logFile, float fraction)
{
  qint64 total = 0;
  for (const QString& name : files)
  {
    QFile file(name);
    if (file.open(QIODevice::ReadOnly))
    {
      total += file.size();
    }
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const double memory = pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 0.0;
  if (!logFile.empty())
  {
    orvel::Logging(logFile, "Images size: " + std::to_string(total));
    orvel::Logging(logFile, "Total RAM: " + std::to_string(static_cast<long long>(memory)));
  }
  return static_cast<float>(total) > static_cast<float>(memory) * fraction;
}

int GetNumberOfDimensions(vtkImageData* image)
{
  const int* e = image->GetExtent();
  if (e[4] != e[5])
  {
    return 3;
  }
  if (e[2] != e[3])
  {
    return 2;
  }
  if (e[0] != e[1])
  {
    return 1;
  }
  return 0;
}

ImageOpener::ImageOpener(ImageOpeningHost& host, QWidget& parent, QString& startFolder, std::string& lastOpenedPath,
                         const std::string& scratchFolder)
  : m_host(host), m_parent(parent), m_startFolder(startFolder), m_lastOpenedPath(lastOpenedPath),
    m_scratchFolder(scratchFolder)
{
}

bool ImageOpener::RemoveFoldersWithoutDicom(QStringList& files, QStringList& removed)
{
  const int before = removed.size();
  QStringList kept;
  for (const QString& file : files)
  {
    if (!QFileInfo(file).isDir())
    {
      kept << file;
      continue;
    }
    if (!DicomDirOf(file.toStdString()).empty())
    {
      kept << file;
      continue;
    }
    // Damaged DICOM files count too: the series load names them.
    const DicomFolderListing listing = ListDicomFolderSeries(file.toStdString());
    if (listing.series.empty() && listing.leftOut.empty())
    {
      removed << file;
    }
    else
    {
      kept << file;
    }
  }
  files = kept;
  return removed.size() > before;
}

bool ImageOpener::OpenImages(QStringList files, bool callingFromCmd)
{
  try
  {
    // A DICOMDIR stands for its set, which loads from the set's folder.
    const auto openDicomDirSetsAsFolders = [](QStringList& names)
    {
      for (QString& file : names)
      {
        const std::string dicomdir = DicomDirOf(file.toStdString());
        if (!dicomdir.empty() && !QFileInfo(file).isDir())
        {
          file = QFileInfo(QString::fromStdString(dicomdir)).absolutePath();
        }
      }
    };
    openDicomDirSetsAsFolders(files);
    // A folder loads as its DICOM series: its files are screened first, with
    // the progress shown, so that telling a DICOM folder from another waits
    // for nothing.
    std::vector<std::string> folders;
    for (const QString& file : files)
    {
      if (QFileInfo(file).isDir())
      {
        folders.push_back(orvel::normPath(file.toStdString()));
      }
    }
    if (!folders.empty())
    {
      // A file the screening could not finish last time is tried again.
      orvel::forgetUnfinishedDicomScreenings();
      ScreenDicomFilesAhead(folders);
    }
    QStringList withoutDicom;
    if (RemoveFoldersWithoutDicom(files, withoutDicom))
    {
      const bool one = withoutDicom.size() == 1;
      showModalMessage(std::string(one ? "This folder holds" : "These folders hold") +
                         " no DICOM files (Tevra loads a folder as the DICOM series it holds):\n\n" +
                         withoutDicom.join("\n").toStdString() +
                         (files.isEmpty() ? "\n\nPlease load valid images." : "\n\nSkipping " +
                                                                                  std::string(one ? "it" : "them") +
                                                                                  " and proceeding."),
                       nullptr, "Tevra");
    }
    if (files.isEmpty())
    {
      if (callingFromCmd)
      {
        return false;
      }
      FileRequest request;
      request.mode = FileRequestMode::ExistingFiles;
      request.parent = &m_parent;
      request.caption = QObject::tr("Load Images");
      request.startPath = m_startFolder;
      request.filter = imageLoadingFilter;
      request.options = QFileDialog::DontResolveSymlinks;
      files = UserInteraction::Current().ChooseFiles(request);
      if (files.isEmpty())
      {
        return false;
      }
      openDicomDirSetsAsFolders(files);
    }

    if (imagesExceedMemory(files, dailyLogFile, 0.05f))
    {
      QuestionRequest question;
      question.icon = QMessageBox::Warning;
      question.title = QStringLiteral("Tevra");
      question.text = QStringLiteral("The images you are trying to load are too big to be handled by Tevra given the "
                                     "available memory on the system.\n\nDo you want to proceed anyway?");
      question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
      question.defaultButton = QMessageBox::Cancel;
      if (askQuestion(question).button != QMessageBox::Ok)
      {
        return false;
      }
    }

    std::vector<std::string> chosen;
    for (const QString& file : files)
    {
      chosen.push_back(orvel::normPath(file.toStdString()));
    }
    // A file the screening could not finish last time (a busy machine) is
    // tried again (the folders' files were, above); within this opening every
    // reader takes its answer.
    if (folders.empty())
    {
      orvel::forgetUnfinishedDicomScreenings();
    }
    ScreenDicomFilesAhead(chosen);

    const int total = files.size();
    int start = 0;
    bool firstStage = false;
    // The first file becomes the first image without screening; when it does
    // not open, the next one is tried, so the others are compared with an
    // image that is shown.
    while (start < total && m_host.ShownImages().empty())
    {
      firstStage = true;
      const std::string name = orvel::normPath(files[start].toStdString());
      m_host.ShowOpeningProgress(start + 1, "Opening " + name, total);
      try
      {
        const std::string refusal = orvel::isDir(name) ? std::string() : DicomRefusal(name);
        if (!refusal.empty())
        {
          showModalMessage(refusal, &m_parent, "Error");
        }
        else if (orvel::isDir(name))
        {
          m_lastOpenedPath = name;
          OpenDicomSeries(QDir(QString::fromStdString(name)).absolutePath().toStdString(), std::string(),
                          callingFromCmd);
        }
        else if (IsDicomFile(name))
        {
          m_lastOpenedPath = name;
          OpenDicomSeries(QFileInfo(QString::fromStdString(name)).absoluteDir().absolutePath().toStdString(), name,
                          callingFromCmd);
        }
        else
        {
          OpenImageFile(name, true);
        }
      }
      catch (const orvel::MissingFileError& error)
      {
        showModalMessage(GoneFileText(error.path()), &m_parent, "Error");
      }
      ++start;
    }
    const std::string fallbackReference = files[std::min(start, total - 1)].toStdString();

    QStringList accepted;
    std::string unsupported, inconsistent, unreadable;
    int inconsistentCount = 0;
    for (int i = start; i < total; ++i)
    {
      const std::string entry = files[i].toStdString();
      const std::string name = orvel::normPath(entry);
      try
      {
        // ".NII.GZ" counts as one extension like ".nii.gz".
        std::string extension = LowerCase(orvel::getFilenameExtension(name, true));
        const std::string lowerName = LowerCase(name);
        if (lowerName.size() > 7 && lowerName.compare(lowerName.size() - 7, 7, ".nii.gz") == 0)
        {
          extension = ".nii.gz";
        }
        const std::string refusal = orvel::isDir(name) ? std::string() : DicomRefusal(name);
        if (!refusal.empty())
        {
          unreadable += refusal + "\n";
        }
        else if (orvel::isDir(name) || IsDicomFile(name))
        {
          accepted << QString::fromStdString(name);
        }
        else if (extension == ".ima" || extension == ".nii" || extension == ".nii.gz")
        {
          const std::string difference = GridDifferenceFromReference(entry, fallbackReference);
          if (difference.empty())
          {
            accepted << QString::fromStdString(name);
          }
          else
          {
            inconsistent += name + ": " + difference + "\n";
            ++inconsistentCount;
          }
        }
        else
        {
          unsupported += name + "\n";
        }
      }
      catch (const orvel::MissingFileError&)
      {
        unreadable += name + " (the file does not exist or cannot be read)\n";
      }
      catch (const std::exception& error)
      {
        unreadable += name + " (" + FailureReason(error) + ")\n";
      }
    }

    // "The others" only when some image of this choice does load.
    const int othersLoaded = accepted.size() + (firstStage && !m_host.ShownImages().empty() ? 1 : 0);
    const std::string rest = othersLoaded == 0   ? ""
                             : othersLoaded == 1 ? "\n\nTevra loads the other image."
                                                 : "\n\nTevra loads the other images.";
    if (!unsupported.empty())
    {
      showModalMessage("Extensions for the following files are not supported (Tevra opens NIfTI and DICOM "
                       "images), so they were not loaded:\n\n" +
                         unsupported + rest,
                       &m_parent, "Error");
    }
    if (!inconsistent.empty())
    {
      showModalMessage(NotOnFirstGridText(inconsistent, inconsistentCount, ReferenceImageName(fallbackReference)) +
                         rest,
                       &m_parent, "Error");
    }
    if (!unreadable.empty())
    {
      showModalMessage("The following files could not be read, so they were not loaded:\n\n" + unreadable + rest,
                       &m_parent, "Error");
    }

    int k = 0;
    for (const QString& file : accepted)
    {
      const std::string name = file.toStdString();
      m_host.ShowOpeningProgress(++k, "Opening " + name, total);
      if (orvel::isDir(name))
      {
        m_lastOpenedPath = name;
        OpenDicomSeries(QDir(file).absolutePath().toStdString(), std::string(), callingFromCmd);
      }
      else if (IsDicomFile(name))
      {
        m_lastOpenedPath = name;
        OpenDicomSeries(QFileInfo(file).absoluteDir().absolutePath().toStdString(), name, callingFromCmd);
      }
      else
      {
        OpenImageFile(name, true);
      }
    }

    return true;
  }
  catch (const std::exception& error)
  {
    showModalMessage(std::string("Opening images failed: ") + FailureReason(error), &m_parent, "Error");
  }
  return false;
}

void ImageOpener::ScreenDicomFilesAhead(const std::vector<std::string>& paths)
{
  // A DICOM file is read with the rest of its series, so its folder's files
  // are screened too.
  std::set<std::string> folders;
  std::vector<std::string> files;
  for (const std::string& path : paths)
  {
    if (orvel::isDir(path))
    {
      folders.insert(path);
      if (!DicomDirOf(path).empty())
      {
        // A DICOMDIR set keeps its files in the folders below its own.
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator entry(path, error), end; !error && entry != end;
             entry.increment(error))
        {
          if (entry->is_directory(error))
          {
            folders.insert(entry->path().string());
          }
        }
      }
    }
    else if (orvel::fileExists(path))
    {
      files.push_back(path);
      folders.insert(orvel::getFilenamePath(path, true));
    }
    // A file that is gone has no folder to screen; opening it tells the user.
  }
  for (const std::string& folder : folders)
  {
    for (const std::string& entry : orvel::filesInDirectory(folder, true))
    {
      files.push_back(entry);
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());

  // A damaged compressed file can keep the screening busy for seconds: the
  // window waits in its event loop, not in the call.
  QEventLoop waiting;
  // Files screened before or plainly no DICOM files are done in
  // milliseconds, without a progress report. Until then (at most a tenth of
  // a second) the call waits without the event loop, which would paint the
  // window (beside shown views a composition of the whole window) only to
  // paint it again for the next message.
  std::mutex state;
  std::condition_variable changed;
  bool finished = false;
  bool reported = false;
  const auto note = [&](bool& flag)
  {
    {
      const std::lock_guard<std::mutex> lock(state);
      flag = true;
    }
    changed.notify_one();
  };
  std::thread worker(
    [&]
    {
      try
      {
        orvel::screenDicomFiles(files,
                                [this, &note, &reported](const orvel::DicomScreeningProgress& progress)
                                {
                                  note(reported);
                                  QMetaObject::invokeMethod(
                                    &m_parent, [this, progress] { ShowDicomScreeningProgress(progress); },
                                    Qt::QueuedConnection);
                                });
      }
      catch (const std::exception&)
      {
        // Unscreened files are screened again when they are read.
      }
      note(finished);
      QMetaObject::invokeMethod(&waiting, "quit", Qt::QueuedConnection);
    });
  bool quiet = false;
  {
    std::unique_lock<std::mutex> lock(state);
    changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished || reported; });
    quiet = finished && !reported;
  }
  if (!quiet)
  {
    waiting.exec();
  }
  worker.join();
  if (!quiet)
  {
    // Progress calls still queued would otherwise come after later messages.
    QCoreApplication::processEvents();
  }
}

void ImageOpener::ShowDicomScreeningProgress(const orvel::DicomScreeningProgress& progress)
{
  std::string text =
    "Checking DICOM files (" + std::to_string(progress.done) + " of " + std::to_string(progress.total) + ")";
  if (!progress.file.empty())
  {
    // A large or slow file: say which, and that it is still being read.
    text += ": still checking '" + orvel::getFilenameBase(progress.file, false) +
            orvel::getFilenameExtension(progress.file, false) + "' (" +
            std::to_string(static_cast<long long>(progress.seconds)) + " s)";
  }
  m_host.ShowOpeningProgress(static_cast<qint64>(progress.done), text, static_cast<qint64>(progress.total));
}

std::string ImageOpener::GridDifferenceFromReference(const std::string& file,
                                                     const std::string& fallbackReference) const
{
  const ImageGeometry geometry = ImageGeometryOfFile(file);
  const ImageGeometry reference =
    !m_host.ShownImages().empty() ? m_referenceGeometry : ImageGeometryOfFile(fallbackReference);
  if (CompareDisplayedGeometry(reference, ReferenceImageName(fallbackReference), geometry, file))
  {
    return std::string();
  }
  return GridDifferenceText(geometry, reference, false);
}

std::string ImageOpener::ReferenceImageName(const std::string& fallbackReference) const
{
  const std::vector<const SlicerManager*> shown = m_host.ShownImages();
  return !shown.empty() ? shown.front()->mFileName : fallbackReference;
}

bool ImageOpener::FitsFirstImageOrOfferRegistration(const ImageGeometry& geometry, const std::string& name,
                                                    bool firstThreeDimensionsOnly)
{
  // Images are shown in one voxel order: the same physical grid stored in
  // another order fits.
  const std::vector<const SlicerManager*> shown = m_host.ShownImages();
  if (shown.empty() || CompareDisplayedGeometry(m_referenceGeometry, shown.front()->mFileName,
                                                           geometry, name, firstThreeDimensionsOnly))
  {
    return true;
  }
  showModalMessage(NotOnFirstGridText(name + ": " +
                                        GridDifferenceText(geometry, m_referenceGeometry, firstThreeDimensionsOnly) +
                                        "\n",
                                      1, shown.front()->mFileName) +
                     "\n\nThe registration dialog opens next.",
                   nullptr, "Error");
  m_host.OfferRegistration();
  return false;
}

ImageOpener::~ImageOpener() = default;

void ImageOpener::UseReadAhead(std::unique_ptr<ImageReadAhead> readAhead)
{
  m_readAhead = std::move(readAhead);
}

void ImageOpener::OpenImageFile(const std::string& fileName, bool checkDuplicates)
{
  try
  {
    const std::string extension = orvel::getFilenameExtension(fileName, true);
    if (extension == ".zip")
    {
      showModalMessage("Please extract the zip file before trying to load into Tevra.", nullptr, "Error");
      return;
    }
    if (extension != ".nii" && extension != ".nii.gz")
    {
      showModalMessage("Only DICOM (dcm) or NIfTI (nii/nii.gz) images are supported right now; please contact ORVEL "
                       "for adding extended support",
                       nullptr, "Error");
      return;
    }
    std::string name = fileName;
    if (IsDicomFile(fileName))
    {
      name = QFileInfo(QString::fromStdString(fileName)).absoluteDir().absolutePath().toStdString();
      m_lastOpenedPath = name;
    }
    else
    {
      m_lastOpenedPath = fileName;
    }

    orvel::ImageInfo header(name);
    const unsigned int dimensions = header.GetImageDimensions();
    if (dimensions < 2 || dimensions > 4)
    {
      showModalMessage("The image header of '" + fileName +
                         "' could not be read as a two-, three- or "
                         "four-dimensional image.",
                       nullptr, "Error");
      return;
    }

    const std::vector<const SlicerManager*> shown = m_host.ShownImages();
    auto manager = m_host.NewImageManager();
    ImageGeometry geometry;
    if (dimensions == 2)
    {
      name = ThreeDimensionalCopy(name);
      if (name.empty())
      {
        return;
      }
      geometry = ImageGeometryOfFile(name);
    }
    else if (dimensions == 4 || !shown.empty())
    {
      // Checked before the voxels are read, so a refusal costs no read.
      geometry = ImageGeometryOfFile(name);
      const bool threeDimensionsOnly =
        dimensions == 4 || (!shown.empty() && shown.front()->mImageType == TEVRA::PERFUSION);
      if (!FitsFirstImageOrOfferRegistration(geometry, name, threeDimensionsOnly))
      {
        return;
      }
      if (checkDuplicates)
      {
        for (const SlicerManager* loaded : shown)
        {
          if (loaded->mFileName == name)
          {
            m_host.ShowOpeningProgress(0, "Duplicate file skipped :" + name, 100);
            return;
          }
        }
      }
    }

    WaitCursor waitCursor;
    int modality = TEVRA::DEF;
    if (dimensions == 4)
    {
      // Throws ImageReadError with the reason, shown below.
      const auto series = ReadImage<itk::Image<float, 4>>(name, ".nii.gz,.nii,.dcm", ",");
      manager->SetPerfusionImage(series);
      manager->SetOriginalOriginFromInfo(header.GetImageOrigins());
      modality = TEVRA::PERFUSION;
      m_host.ShowVolumeSlider(static_cast<int>(header.GetImageSize()[3]));
    }
    else
    {
      std::string fileOrientation;
      itk::Image<float, 3>::Pointer stored;
      std::function<void(itk::Image<float, 3>&)> placeSlice;
      if (!shown.empty())
      {
        // A slice beside a slice shares its plane (its own file may keep no
        // slice position): the grid as stored is placed before it is
        // reoriented, as the reference is the first image's grid as stored.
        placeSlice = [this](itk::Image<float, 3>& grid) { PlaceSingleSliceOn(grid, m_referenceGeometry); };
      }
      // Throws ImageReadError with the reason, shown below (also when the
      // read ahead threw it).
      const auto image =
        shown.empty() && m_readAhead && m_readAhead->Holds(name, "RAI")
          ? m_readAhead->Take(fileOrientation, stored)
          : ReadImageInOrientation<itk::Image<float, 3>>(name, "RAI", fileOrientation, stored, placeSlice);
      if (shown.empty())
      {
        // The first image's grid as stored is the reference for later images.
        geometry = ImageGeometryOfImage(*stored);
      }
      GiveImageToManager(*manager, image, fileOrientation, *stored);
      manager->mFilePixelType = header.GetComponentTypeAsString();
      modality = modalityFromFileName(name, true);
    }
    manager->mImageType = modality;

    m_startFolder = QString::fromStdString(orvel::getFilenamePath(name, false));
    manager->SetFilename(name);
    HandOver(std::move(manager), name, geometry, true);
  }
  catch (const orvel::MissingFileError& error)
  {
    showModalMessage(GoneFileText(error.path()), nullptr, "Error");
  }
  catch (const std::exception& error)
  {
    showModalMessage("Tevra could not open '" + fileName + "':\n\n" + FailureReason(error), nullptr, "Error");
  }
}

void ImageOpener::OpenDicomSeries(const std::string& folder, const std::string& memberFile, bool callingFromCmd)
{
  const std::string failed = "Dicom load failed. Tevra only supports a limited DICOM protocols  for MR, CT and MG "
                             "modalities. Please consider converting the dataset to Nifti  before loading.";
  try
  {
    ScreenDicomFilesAhead({ folder });
    // A DICOMDIR set offers the series its records name, as a folder offers
    // its own.
    const std::string dicomdir = memberFile.empty() ? DicomDirOf(folder) : std::string();
    std::vector<DicomSeriesSummary> series;
    if (dicomdir.empty())
    {
      series = SummariseDicomFolderSeries(folder);
    }
    else
    {
      DicomDirListing set = ListDicomDirSeries(dicomdir);
      if (set.series.empty())
      {
        showModalMessage("The DICOM set of '" + dicomdir + "' cannot be loaded:\n\n" + set.problem, &m_parent,
                         "Error");
        return;
      }
      series = std::move(set.series);
    }
    const DicomSeriesSummary* chosen = nullptr;
    if (!memberFile.empty())
    {
      const std::string wanted = orvel::realPath(memberFile);
      for (const DicomSeriesSummary& candidate : series)
      {
        if (std::any_of(candidate.files.begin(), candidate.files.end(),
                        [&wanted](const std::string& file) { return orvel::realPath(file) == wanted; }))
        {
          chosen = &candidate;
        }
      }
    }
    else if (series.size() == 1)
    {
      chosen = &series.front();
    }
    else if (series.size() > 1)
    {
      std::string list;
      for (const DicomSeriesSummary& candidate : series)
      {
        list += "\n" + DicomSeriesSummaryText(candidate) + ": '" + candidate.files.front() + "'" +
                (candidate.problem.empty() ? "" : " (cannot be read)");
      }
      if (callingFromCmd)
      {
        // No guess: the series shown must be the one the user meant.
        showModalMessage("The folder '" + folder + "' holds " + std::to_string(series.size()) +
                           " DICOM series, so none was loaded. Name a file of the series to load in its place "
                           "(Tevra -i <file>). The folder's series, each with its first file:\n" +
                           list,
                         &m_parent, "Error");
        return;
      }
      std::vector<DicomSeriesChoiceDialog::Entry> entries;
      for (const DicomSeriesSummary& candidate : series)
      {
        entries.push_back({ DicomSeriesSummaryText(candidate), candidate.problem });
      }
      DicomSeriesChoiceDialog choice(folder, entries, &m_parent);
      if (UserInteraction::Current().RunDialog(choice) != QDialog::Accepted || choice.ChosenEntry() < 0)
      {
        return;
      }
      chosen = &series[static_cast<std::size_t>(choice.ChosenEntry())];
    }
    if (chosen != nullptr && !chosen->problem.empty())
    {
      // What is known against the chosen series (a damaged slice, slices
      // missing or out of place, pixels it cannot hold) follows the usual
      // text.
      showModalMessage(failed + "\n\n" + chosen->problem, &m_parent, "Error");
      return;
    }

    // Without a chosen series (none in the folder, or none holding the file
    // named) the read of the folder or file says why, as it says what is
    // wrong with a chosen one it cannot read.
    const std::string seriesFile =
      chosen != nullptr ? chosen->files.front() : (memberFile.empty() ? folder : memberFile);
    std::string fileOrientation;
    itk::Image<float, 3>::Pointer stored;
    itk::Image<float, 3>::Pointer image;
    try
    {
      image = ReadImageInOrientation<itk::Image<float, 3>>(seriesFile, "RAI", fileOrientation, stored);
    }
    catch (const ImageReadError& error)
    {
      showModalMessage(failed + "\n\n" + FailureReason(error), &m_parent, "Error");
      return;
    }
    if (chosen == nullptr)
    {
      // The folder changed between its listing and the read: what was read
      // is not what the user was offered.
      showModalMessage(failed + "\n\nThe DICOM files of '" + folder +
                         "' changed while they were read; open them again.",
                       &m_parent, "Error");
      return;
    }
    // A series is checked against the first image like a file, by the grid
    // it has in memory (its first file alone is one slice).
    const ImageGeometry geometry = ImageGeometryOfImage(*stored);
    const std::vector<const SlicerManager*> shown = m_host.ShownImages();
    const bool threeDimensionsOnly =
      !shown.empty() && shown.front()->mImageType == TEVRA::PERFUSION;
    if (!FitsFirstImageOrOfferRegistration(geometry, folder, threeDimensionsOnly))
    {
      return;
    }

    auto manager = m_host.NewImageManager();
    WaitCursor waitCursor;
    GiveImageToManager(*manager, image, fileOrientation, *stored);
    try
    {
      manager->mFilePixelType = orvel::ImageInfo(seriesFile).GetComponentTypeAsString();
    }
    catch (const std::exception&)
    {
      // The series is read; without its header's voxel type it is saved as
      // floating point.
    }
    manager->mImageType = modalityFromFileName(folder, true);

    // Among several series of one folder or of a DICOMDIR set, the image is
    // named after its own.
    const bool namedBySeries = series.size() > 1 || !dicomdir.empty();
    const std::string name = namedBySeries ? DicomSeriesImageName(*chosen)
                                           : QDir(QString::fromStdString(folder)).dirName().toStdString();
    manager->SetFilename(name);
    if (namedBySeries)
    {
      // A description may hold dots; it is no file name to split.
      manager->mBaseFileName = name;
      manager->mFileNameWithExtension = name;
      manager->mFileName = *std::min_element(chosen->files.begin(), chosen->files.end());
    }
    else
    {
      const std::vector<std::string> files = orvel::filesInDirectory(folder, true);
      if (!files.empty())
      {
        manager->mFileName = *std::min_element(files.begin(), files.end());
      }
    }
    HandOver(std::move(manager), name, geometry, false);
    if (!chosen->caution.empty())
    {
      // Loaded, but files beside it that cannot be read may be its slices.
      showModalMessage(chosen->caution, &m_parent, "Warning");
    }
  }
  catch (const std::exception& error)
  {
    showModalMessage("Tevra could not open the DICOM series '" + folder + "':\n\n" + FailureReason(error), &m_parent,
                     "Error");
  }
}

std::string ImageOpener::ThreeDimensionalCopy(const std::string& fileName)
{
  itk::Image<float, 3>::Pointer volume;
  try
  {
    volume = ReadSliceAsVolume(fileName);
  }
  catch (const itk::ExceptionObject& error)
  {
    showModalMessage("Exception caught while reading the image '" + fileName + "':\n\n" + ImageToolkitReason(error),
                     nullptr, "Error");
    return std::string();
  }
  const std::string copy = m_scratchFolder + "/" + orvel::getFilenameBase(fileName, true) + ".nii.gz";
  try
  {
    WriteImageFileOrThrow<itk::Image<float, 3>>(volume, copy);
  }
  catch (const ImageWriteError& error)
  {
    showModalMessage("The three-dimensional copy '" + copy + "' of '" + fileName +
                       "' could not be written: " + error.Reason(),
                     nullptr, "Error");
    return std::string();
  }
  return copy;
}


void ImageOpener::HandOver(std::unique_ptr<SlicerManager> manager, const std::string& name,
                           const ImageGeometry& geometry, bool presetFromName)
{
  if (m_host.ShownImages().empty())
  {
    m_referenceGeometry = geometry;
  }
  const int preset = presetFromName ? PresetFromName(manager->mFileName) : -1;
  m_host.ShowReadImage(std::move(manager), name, preset);
}
