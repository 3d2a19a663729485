#include "fMainWindow.h"

#include "SlicerManager.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTabWidget>

// Slots of masks, points and drawing. The drawing mode and the undo stack
// that the view commands use are kept here (the window is their
// ViewCommandHost). Mask loading, saving and the rest of drawing are not
// built yet: the entries a user reaches (menus, dropped files) say so in the
// "Error" box; the slots that only react to a drawn mask do nothing yet.

void fMainWindow::loadFromCommandLine(std::vector<std::string> images, bool comparisonMode, std::string maskFile,
                                      std::string tumorPointsFile, std::string tissuePointsFile, float maskOpacity,
                                      bool closeAll)
{
  QStringList files;
  for (const std::string& image : images)
  {
    files << QString::fromStdString(image);
  }
  openImages(files, true);
}

void fMainWindow::dragEnterEvent(QDragEnterEvent* event)
{
  if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
  {
    event->acceptProposedAction();
  }
}

void fMainWindow::dropEvent(QDropEvent* event)
{
  reportNotBuilt("Opening dropped files");
}

void fMainWindow::LoadDrawing()
{
  reportNotBuilt("Loading an ROI");
}

void fMainWindow::LoadDrawing(const std::string& maskFile)
{
  reportNotBuilt("Loading an ROI");
}

void fMainWindow::readMaskFile(const std::string& maskFileName)
{
  reportNotBuilt("Reading a mask");
}

void fMainWindow::SaveDrawing()
{
  reportNotBuilt("Saving the ROI");
}

void fMainWindow::SaveDicomDrawing()
{
  reportNotBuilt("Saving the ROI as DICOM");
}

void fMainWindow::SaveSeedDrawing()
{
  reportNotBuilt("Saving the seed drawing");
}

void fMainWindow::SaveImage()
{
  reportNotBuilt("Saving images");
}

void fMainWindow::SaveImage_withFile(int indexOfInputImageToWrite, QString saveFileName)
{
  reportNotBuilt("Saving images");
}

void fMainWindow::SaveDicomImage()
{
  reportNotBuilt("Saving images as DICOM");
}

// ---- Reactions to loaded images: nothing can be loaded yet.

void fMainWindow::OnApplyMask()
{
}

void fMainWindow::OnSliderMovedInComparisonMode(int)
{
}

void fMainWindow::updateDrawMode(int mode)
{
  // -1 (a label change) keeps the tool.
  if (mode >= ViewOnly && mode <= Sphere)
  {
    m_drawMode = mode;
  }
}

int fMainWindow::GetCurrentDockTab() const
{
  return m_panelTabs ? m_panelTabs->currentIndex() : 0;
}

// The drawing panel has no label and brush-size selectors yet, nor the
// tumour-point panel its seed-table focus: the values of missing ones.
int fMainWindow::GetDrawingLabel() const
{
  return 1;
}

int fMainWindow::GetBrushIndex() const
{
  return 0;
}

bool fMainWindow::IsSeedTableFocused() const
{
  return false;
}

void fMainWindow::UpdateNumberOfPointsInTable()
{
}

ImageTypeFloat3D::Pointer fMainWindow::getMaskImage()
{
  return nullptr;
}

std::vector<ImageTypeFloat3D::Pointer> fMainWindow::getLodedImages(std::vector<std::string>& fileNames,
                                                                   std::vector<std::string>& modality,
                                                                   bool onlySelected)
{
  return {};
}

void fMainWindow::UpdateActionQ(const QVariantList& list)
{
  m_undoStack.PushVariantList(list);
}

void fMainWindow::UpdateAction(std::vector<PointVal> points)
{
  m_undoStack.Push(std::move(points));
}

void fMainWindow::clearMask(int label)
{
}

void fMainWindow::makeStroke(std::vector<itk::Image<short, 3>::IndexType>& indices, const int value)
{
}

int fMainWindow::getSelectedDrawLabel()
{
  return 0;
}

int fMainWindow::getSelectedDrawSize()
{
  return 0;
}

VectorVectorDouble fMainWindow::FormulateDrawingPointsForEdemaSegmentation()
{
  return {};
}

VectorVectorDouble fMainWindow::FormulateDrawingPointsForTumorSegmentation()
{
  return {};
}

VectorVectorDouble fMainWindow::GetMaskLabelIndices(const int label)
{
  return {};
}

void fMainWindow::ChangeBrushSize(int size)
{
}

void fMainWindow::ChangeDrawingLabel(int drawingLabel)
{
}

void fMainWindow::ChangeMaskOpacity()
{
}

void fMainWindow::ChangeMaskOpacity(float newOpacity)
{
}

void fMainWindow::ResetNumberOfPoints()
{
  UpdateNumberOfPointsInTable();
}

void fMainWindow::UndoFunctionality()
{
  if (!m_undoStack.Undo(m_mask))
  {
    return;
  }
  for (SlicerManager* manager : m_slicerManagers)
  {
    manager->Render();
  }
}

void fMainWindow::FillLabel(int label)
{
}

void fMainWindow::SetOpacity()
{
}

void fMainWindow::EnableThresholdOfMask()
{
}

bool fMainWindow::tumorPointSelected()
{
  return false;
}

void fMainWindow::EnableComparisonMode(bool)
{
}

std::vector<vtkSmartPointer<Slicer> > fMainWindow::GetComparisonViewers()
{
  return {};
}
