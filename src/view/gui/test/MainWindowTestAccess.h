/*
 * Gives tests a way into one fMainWindow's private members through the reference taken at
 * construction, so the window must outlive this object. The accessors hand out the window's own
 * widgets, settings and lists, and a test that changes one of them changes the running window. Two
 * helpers turn a view's number and pane into pixels: viewFrame cuts a picture out of the shared
 * frame, and viewPoint gives a position in VTK's coordinates. The dialogs of the application table
 * are reached by menu key through one template, which the named dialog accessors call with a fixed
 * pair of key and type.
 */
#pragma once

#include "SliceViewArea.h"
#include "SlicerManager.h"
#include "TevraDockWidget.h"
#include "fBottomImageInfoTip.h"
#include "fDiffusionEstimator.h"
#include "fDrawingPanel.h"
#include "fEGFRvIIIPredictor.h"
#include "fHelpDialog.h"
#include "fHelpTutorial.h"
#include "fImagesPanel.h"
#include "fMainWindow.h"
#include "fMolecularSubtypePredictor.h"
#include "fPCADialog.h"
#include "fPopulationAtlasDialog.h"
#include "fPseudoProgressionDialog.h"
#include "fRecurrenceDialog.h"
#include "fSBRTNoduleDialog.h"
#include "fSurvivalPredictor.h"
#include "fTexturePipelineDialog.h"
#include "fTumorPanel.h"
#include "ViewportSlots.h"

#include <QTabWidget>
#include <QTimer>
#include <QVTKOpenGLNativeWidget.h>

#include <array>
#include <limits>

// The window's private state, for tests only.
class MainWindowTestAccess
{
public:
  // The progress text stays until the next update: what a test reads from
  // the label must not depend on how long the machine took to get there.
  explicit MainWindowTestAccess(fMainWindow& window) : w(window)
  {
    // The largest int is 2147483647 ms, nearly 25 days, so the timer cannot fire within a test
    // run. The timer must already exist when this object is made.
    w.m_progressClearTimer->setInterval(std::numeric_limits<int>::max());
  }
  // Returned by reference so that a test can set the count without running a tool. The other
  // non-const references below, such as those to the settings, flags and paths, allow the same.
  std::atomic<int>& runningToolCount() { return w.m_runningToolCount; }
  std::string& toolExecutableFolder() { return w.m_toolExecutableFolder; }
  SkullStrippingSettings& skullStrippingSettings() { return w.m_skullStrippingSettings; }
  bool& geodesicTrainingActive() { return w.m_geodesicTrainingRunning; }
  const std::string& geodesicTrainingImageName() { return w.m_geodesicTrainingImageName; }
  // Returned as a smart pointer by value, so the image stays alive while the test holds it, even
  // if the window drops its own.
  itk::Image<short, 3>::Pointer geodesicImage() { return w.m_geodesicImage; }
  QComboBox* presetComboBox() { return w.presetComboBox; }
  QDoubleSpinBox* thresholdSpinBox() { return w.thresholdSpinBox; }
  TevraDockWidget* dock() { return w.m_dockWidget; }
  QTabWidget* tabs() { return w.m_panelTabs; }
  // The menu accessors go through m_menus, so the window must have built its menus before any of
  // them is called.
  QMenuBar* menuBar() { return w.m_menus->bar; }
  QMenu* applicationsMenu() { return w.m_menus->applications; }
  QMenu* preprocessingMenu() { return w.m_menus->preprocessing; }
  QMenu* deepLearningMenu() { return w.m_menus->deepLearning; }
  QMenu* sampleDataMenu() { return w.m_menus->sampleData; }
  QMenu* helpMenu() { return w.m_menus->help; }
  QAction* systemInformationAction() { return w.m_menus->systemInformation; }
  QAction* loadImagesAction() { return w.m_menus->loadImages; }
  QAction* saveImageAction() { return w.m_menus->saveImage; }
  QAction* aboutAction() { return w.m_menus->about; }
  SystemInformationDisplayWidget* systemInformation() { return w.m_systemInformationWidget.get(); }
  // The pages the window made through the help pages' library.
  fHelpTutorial* aboutPage() { return static_cast<fHelpTutorial*>(w.aboutDialog()); }
  // The cast is not checked at run time: it holds only as long as helpDialog() of the window makes
  // an object of exactly this type.
  fHelpDialog* helpDialog() { return static_cast<fHelpDialog*>(w.helpDialog()); }
  QProgressBar* progressBar() { return w.m_progressBar; }
  QLabel* progressLabel() { return w.m_progressLabel; }
  fBottomImageInfoTip* strip() { return w.m_bottomImageInfoTip; }
  // The panes of the axial, coronal and sagittal views (each view's rectangle
  // in the views' one widget).
  std::vector<QWidget*> views() { return { w.m_axialView, w.m_coronalView, w.m_sagittalView }; }
  QVTKOpenGLNativeWidget* viewsWidget() { return w.m_viewArea->Widget(); }
  ViewportSlots& viewAreas() { return w.m_viewArea->Areas(); }
  // What a view shows: its pane's rectangle of the views' widget's frame.
  QImage viewFrame(int view)
  {
    // The result is in device pixels, not in the logical units of the pane's size.
    QVTKOpenGLNativeWidget* widget = viewsWidget();
    // The view numbers follow views(): 0 axial, 1 coronal, 2 sagittal. The index is not checked,
    // so other numbers must not be passed.
    const QWidget* pane = views()[static_cast<std::size_t>(view)];
    const double ratio = widget->devicePixelRatioF();
    const QPoint corner = pane->mapTo(widget, QPoint(0, 0));
    // Widget geometry is in logical units and the grabbed frame in device pixels, so position and
    // size are both scaled. With a ratio of 2, a 300 x 200 pane at (450, 0) is cut out as 600 x
    // 400 pixels at (900, 0).
    return widget->grabFramebuffer().copy(QRect(QPoint(static_cast<int>(corner.x() * ratio), static_cast<int>(corner.y() * ratio)),
                                                QSize(static_cast<int>(pane->width() * ratio), static_cast<int>(pane->height() * ratio))));
  }
  // A display position (VTK's pixels, from the bottom left of the views'
  // render window) at a fraction of a view's rectangle.
  std::array<int, 2> viewPoint(int view, double across, double up)
  {
    QVTKOpenGLNativeWidget* widget = viewsWidget();
    const QWidget* pane = views()[static_cast<std::size_t>(view)];
    const double ratio = widget->devicePixelRatioF();
    const QPoint corner = pane->mapTo(widget, QPoint(0, 0));
    // Across runs from 0 at the pane's left edge to 1 at its right edge.
    const int x = static_cast<int>((corner.x() + across * pane->width()) * ratio);
    // Up runs from 0 at the pane's bottom, while Qt counts rows from the top, hence the 1.0 - up.
    const int yFromTop = static_cast<int>((corner.y() + (1.0 - up) * pane->height()) * ratio);
    // Turns the row from the top into VTK's row from the bottom; the - 1 is there because rows run
    // from 0 to height - 1. With a ratio of 1, a widget 600 high and a 400 x 300 pane at its top
    // left, (0.5, 0.25) gives x = 200, yFromTop = 225 and y = 374. Fractions should lie strictly
    // between 0 and 1, as the edges themselves can fall one pixel outside the pane.
    return { x, static_cast<int>(widget->height() * ratio) - 1 - yFromTop };
  }
  std::vector<vtkGenericOpenGLRenderWindow*> renderWindows()
  {
    // Same order as views(), so one view number serves for both lists.
    return { w.m_axialRenderWindow, w.m_coronalRenderWindow, w.m_sagittalRenderWindow };
  }
  vtkImageData* mask() { return w.m_mask; }
  std::map<std::string, float>& fetalFeatures() { return w.m_fetalFeatures; }
  int fetalSlice() { return w.m_fetalSlice; }
  std::string& fetalModelFile() { return w.m_fetalModelFile; }
  // Borrowed, like the other pointers got with get(): the window's holder stays in charge of the
  // object's lifetime, so a test must not delete it.
  Landmarks* landmarks() { return w.m_landmarks.get(); }
  Landmarks* seedPoints() { return w.m_seedPoints.get(); }
  Landmarks* tissuePoints() { return w.m_tissuePoints.get(); }
  const std::map<std::string, std::string>& toolPaths() { return w.m_toolPaths; }
  const std::vector<MenuEntry>& glioblastomaActions() { return w.m_menus->glioblastomaEntries; }
  const OwnedPointerList<SlicerManager>& slicerManagers() { return w.m_slicerManagers; }
  QTableWidget* imagesTable() { return w.m_imagesTable; }
  // The door the image opener hands a read image through.
  void showReadImage(std::unique_ptr<SlicerManager> manager, const std::string& identifierName)
  {
    // The manager moves on into the window, so the test's own pointer is empty afterwards; keep a
    // raw pointer beforehand if the object is needed later.
    w.ShowReadImage(std::move(manager), identifierName, -1);
  }
  // The test owns the new manager and can fill it before handing it back through showReadImage.
  std::unique_ptr<SlicerManager> newImageManager() { return w.NewImageManager(); }
  QTableWidget* nonViewedImagesTable() { return w.m_nonViewedImages->Table(); }
  const OwnedPointerList<SimpleImageManager>& nonViewedImages() { return w.m_nonViewedImages->Images(); }
  fImagesPanel* imagesPanel() { return w.m_imagesPanel; }
  // The dialogs of the window's application table, by their menu keys.
  template <class Dialog>
  Dialog& tableDialog(const std::string& menuKey)
  {
    // The type must be the one the table holds under that key. The accessors below fix the pairs
    // in one place, so that tests need not repeat them.
    return w.m_applications.Dialog<Dialog>(menuKey);
  }
  fEGFRvIIIPredictor& egfrvIIIDialog() { return tableDialog<fEGFRvIIIPredictor>("EGFRvIIISVMIndex"); }
  fPCADialog& pcaDialog() { return tableDialog<fPCADialog>("PerfusionPCA"); }
  fSurvivalPredictor& survivalDialog() { return tableDialog<fSurvivalPredictor>("SurvivalPredictor"); }
  fMolecularSubtypePredictor& molecularSubtypeDialog()
  {
    return tableDialog<fMolecularSubtypePredictor>("MolecularSubtypePredictor");
  }
  fRecurrenceDialog& recurrenceDialog() { return tableDialog<fRecurrenceDialog>("RecurrenceEstimator"); }
  fPseudoProgressionDialog& pseudoProgressionDialog()
  {
    return tableDialog<fPseudoProgressionDialog>("PseudoProgressionEstimator");
  }
  fPopulationAtlasDialog& populationAtlasDialog() { return tableDialog<fPopulationAtlasDialog>("PopulationAtlases"); }
  int currentPickedImageIndex() { return w.m_navigation->PickedImageIndex(); }
  const std::vector<QSlider*>& viewSliders() { return w.m_navigation->ViewSliders(); }
  const std::string& lastOpenedPath() { return w.m_lastOpenedPath; }
  const int* borderWidgetExtent() { return w.m_navigation->BorderExtent(); }
  YAML::Node& linksYaml() { return w.m_linksYaml; }
  QString& dialogStartFolder() { return w.m_dialogStartFolder; }
  bool comparisonMode() { return w.m_comparisonMode; }
  fDrawingPanel* drawingPanel() { return w.m_drawingPanel; }
  fTumorPanel* tumorPanel() { return w.m_tumorPanel; }
  std::size_t undoCount() { return w.m_undoStack.Size(); }
  int labelCount(int label)
  {
    // Only 1 and 2 are told apart; any other number, 0 included, gets the count of label 3.
    return label == 1 ? w.m_label1VoxelCount : label == 2 ? w.m_label2VoxelCount : w.m_label3VoxelCount;
  }

private:
  fMainWindow& w;
};
