// The Save menu's entries and the copies tools work on: each hands the
// selected image (and the drawing) to the image saver and says what was
// written on the status line.
#include "fMainWindow.h"

#include "Pickers.h"
#include "TevraGlobals.h"
#include "SlicerManager.h"

#include <QTableWidget>

// Each entry turns the table selection into an image index, leaves without a message when there is
// none, and passes the image at that index to m_imageSaver, which does the writing. What the saver
// returns decides the report: false or an empty path leaves the status line as it was. Saving an
// image runs in three steps, so that a file can also be written by index alone, with or without
// the status message. The seed drawing differs, since it goes with the first loaded image.
void fMainWindow::SaveImage()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  const QString file = chooseSaveFile(this, m_dialogStartFolder, m_dialogStartFolder + "_new.nii.gz", imageFileFilter);
  SaveImage_withFile(index, file);
}

void fMainWindow::SaveImage_withFile(int indexOfInputImageToWrite, QString saveFileName)
{
  if (WriteImageInFileForm(indexOfInputImageToWrite, saveFileName))
  {
    updateProgress(0, "Image saved! (" + saveFileName.toStdString() + ")", 100);
  }
}

bool fMainWindow::WriteImageInFileForm(int indexOfInputImageToWrite, const QString& saveFileName)
{
  // Both ends are checked before the cast to size_t, which would turn -1 into a huge position.
  // With two images loaded, 0 and 1 pass and 2 returns false.
  if (indexOfInputImageToWrite < 0 || indexOfInputImageToWrite >= static_cast<int>(m_slicerManagers.size()))
  {
    return false;
  }
  return m_imageSaver.WriteInFileForm(*m_slicerManagers[static_cast<std::size_t>(indexOfInputImageToWrite)],
                                      saveFileName);
}

void fMainWindow::SaveDrawing()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  const std::string file =
    m_imageSaver.SaveDrawing(*m_slicerManagers[static_cast<std::size_t>(index)], m_drawing, m_dialogStartFolder);
  if (!file.empty())
  {
    updateProgress(0, "ROI saved!(" + file + ")", 100);
  }
}

void fMainWindow::SaveSeedDrawing()
{
  // The selection only has to exist; which row it is plays no part below.
  if (m_imagesTable->selectedItems().isEmpty() || m_slicerManagers.empty())
  {
    return;
  }
  const std::string file = m_imageSaver.SaveSeedDrawing(*m_slicerManagers.front(), m_drawing, m_dialogStartFolder);
  if (!file.empty())
  {
    updateProgress(0, "Mask saved: " + file, 100);
  }
}

void fMainWindow::SaveDicomImage()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  const std::string folder =
    m_imageSaver.SaveDicomImage(*m_slicerManagers[static_cast<std::size_t>(index)], m_dialogStartFolder);
  if (!folder.empty())
  {
    updateProgress(0, "Image saved! (" + folder + ")", 100);
  }
}

void fMainWindow::SaveDicomDrawing()
{
  const int index = SelectedImageIndex();
  if (index < 0)
  {
    return;
  }
  if (!m_imageSaver.SaveDicomDrawing(*m_slicerManagers[static_cast<std::size_t>(index)], m_drawing,
                                     m_dialogStartFolder)
         .empty())
  {
    updateProgress(0, "Success!", 100);
  }
}
