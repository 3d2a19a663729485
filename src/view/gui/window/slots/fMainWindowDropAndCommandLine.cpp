// Files dropped on the window or its dock, and the images, mask, point files
// and comparison mode named on the program's command line.
#include "fMainWindow.h"

#include "ImageReadAhead.h"
#include "UserInteraction.h"
#include "fImagesPanel.h"
#include "fTumorPanel.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

// Qt delivers the drop to dropEvent only if the drag was accepted here, so anything that carries
// no file or link list is turned away before it can be dropped.
void fMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
  if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
  {
    event->acceptProposedAction();
  }
}

void fMainWindow::dropEvent(QDropEvent* event)
{
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
  {
    files << url.toLocalFile();
  }
  // One file dropped beside open images may be an image or a mask, so the user is asked. Several
  // files, or a drop into an empty window, can only be images. An empty list also passes this
  // test, hence the check before files.front() below.
  if (files.size() < 2 && !m_slicerManagers.empty())
  {
    QuestionRequest question;
    question.icon = QMessageBox::Question;
    question.title = QStringLiteral("Image Type");
    question.text = QStringLiteral("Please select the type of image being loaded");
    question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    question.buttonTexts[QMessageBox::Ok] = QStringLiteral("Image");
    question.buttonTexts[QMessageBox::Cancel] = QStringLiteral("ROI");
    QCoreApplication::processEvents();
    // The buttons are relabelled above: Ok means "Image" here, and the other branch reads the file
    // as a mask.
    if (UserInteraction::Current().Ask(question).button == QMessageBox::Ok)
    {
      openImages(files, false);
    }
    else if (!files.isEmpty())
    {
      readMaskFile(files.front().toStdString());
    }
    return;
  }
  openImages(files, false);
}

void fMainWindow::loadFromCommandLine(std::vector<std::string> images, bool comparisonMode, std::string maskFile,
                                      std::string tumorPointsFile, std::string tissuePointsFile, float maskOpacity,
                                      bool closeAll)
{
  QStringList files;
  for (const std::string& image : images)
  {
    files << QString::fromStdString(image);
  }
  // The images come first: the first one viewed sets up the mask that the mask file, points and
  // comparison below work with.
  openImages(files, true);
  // The read-ahead handed over by useCommandLineReadAhead serves this one opening; later openings
  // go without it.
  m_imageOpener.UseReadAhead(nullptr);
  if (!maskFile.empty())
  {
    readMaskFile(maskFile);
    ChangeMaskOpacity(maskOpacity);
  }
  if (!tumorPointsFile.empty())
  {
    m_tumorPanel->sLoad(QString::fromStdString(tumorPointsFile));
  }
  if (!tissuePointsFile.empty())
  {
    m_tumorPanel->tLoad(QString::fromStdString(tissuePointsFile));
  }
  if (comparisonMode)
  {
    m_imagesPanel->CompareButtonClick();
  }
  // Closing comes last, after every other option has acted on the loaded images.
  if (closeAll)
  {
    CloseAllImages();
  }
}

void fMainWindow::useCommandLineReadAhead(std::unique_ptr<ImageReadAhead> readAhead)
{
  m_imageOpener.UseReadAhead(std::move(readAhead));
}

bool fMainWindow::tumorPointSelected()
{
  return m_tumorPanel && m_tumorPanel->IsSeedTableFocused();
}
