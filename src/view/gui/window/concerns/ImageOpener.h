#pragma once

#include "ImageGeometryComparison.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class ImageOpeningHost;
class ImageReadAhead;
class SlicerManager;
class QWidget;
class vtkImageData;
namespace orvel
{
struct DicomScreeningProgress;
}

// Whether the files, by their size on disk (a file that cannot be opened
// counts 0), take more than `fraction` of the machine's physical memory. The
// two sizes are written to the log file when its name is not empty.
bool imagesExceedMemory(QStringList files, std::string logFile, float fraction);

// Dimensionality of viewer image data from its extent: 3 when the z extent has
// more than one slice, else 2 when y has, else 1 when x has, else 0.
// Kept for code that drives this part of the window from outside.
int GetNumberOfDimensions(vtkImageData* image);

// Opens images for the window: checks the chosen files and folders (screening
// DICOM files on a worker thread with progress, refusing unsupported,
// unreadable and damaged files and files off the first image's grid, each
// group in one box), reads NIfTI files, DICOM series and two-dimensional
// images, and hands each read image to the host to show. Every refusal shows
// the "Error" box over the parent with the reason and hands over nothing.
class ImageOpener
{
public:
  // startFolder and lastOpenedPath are the window's: the folder its pickers
  // start in and the file or series opened last. Two-dimensional images get
  // their three-dimensional copies in scratchFolder.
  ImageOpener(ImageOpeningHost& host, QWidget& parent, QString& startFolder, std::string& lastOpenedPath,
              const std::string& scratchFolder);
  ~ImageOpener();
  ImageOpener(const ImageOpener&) = delete;
  ImageOpener& operator=(const ImageOpener&) = delete;

  // A file read ahead (the first image named on the command line): the
  // first image opened, when it is that file as it was read, is taken from
  // it instead of being read again; null releases it.
  void UseReadAhead(std::unique_ptr<ImageReadAhead> readAhead);

  // Opens the files (asks for them when none are given, unless from the
  // command line); true when it came to the end of the list, false when the
  // user cancelled or nothing was to be opened.
  bool OpenImages(QStringList files, bool callingFromCmd);
  // One NIfTI file; a file already shown is skipped with checkDuplicates.
  void OpenImageFile(const std::string& fileName, bool checkDuplicates);
  // One DICOM series of a folder: the one holding memberFile when it is
  // given, else the only one, or the one the user chooses (from the command
  // line several series are refused with their list).
  void OpenDicomSeries(const std::string& folder, const std::string& memberFile, bool callingFromCmd);
  // A three-dimensional copy of a two-dimensional image in the scratch
  // folder; empty after the "Error" box.
  std::string ThreeDimensionalCopy(const std::string& fileName);

  // Removes the folders that hold no DICOM file from the list and adds their
  // names to removed; true when any was removed.
  static bool RemoveFoldersWithoutDicom(QStringList& files, QStringList& removed);
  // Has the DICOM screening look at the given files and the files of their
  // folders (a folder: at its files) on a worker thread, while the window
  // keeps drawing and shows the progress, with the file it is still busy
  // with after a second (files screened before, and files that are plainly
  // no DICOM, run no event loop); the answers are kept, so the loading that
  // follows finds them at once.
  void ScreenDicomFilesAhead(const std::vector<std::string>& paths);
  void ShowDicomScreeningProgress(const orvel::DicomScreeningProgress& progress);
  // How a file's grid differs from the first image's (that of
  // fallbackReference while no image is shown yet); empty when it fits.
  std::string GridDifferenceFromReference(const std::string& file, const std::string& fallbackReference) const;
  // The first image as the boxes name it.
  std::string ReferenceImageName(const std::string& fallbackReference) const;
  // Whether a grid fits the first image's; false after the inconsistency box
  // and the registration dialog.
  bool FitsFirstImageOrOfferRegistration(const ImageGeometry& geometry, const std::string& name,
                                         bool firstThreeDimensionsOnly);

private:
  void Open(const std::string& name, bool callingFromCmd);
  void HandOver(std::unique_ptr<SlicerManager> manager, const std::string& name, const ImageGeometry& geometry,
                bool presetFromName);

  ImageOpeningHost& m_host;
  QWidget& m_parent;
  QString& m_startFolder;
  std::string& m_lastOpenedPath;
  const std::string& m_scratchFolder;
  // The grid of the first image shown as read (before reorientation), which
  // every later image must fit.
  ImageGeometry m_referenceGeometry;
  std::unique_ptr<ImageReadAhead> m_readAhead;
};
