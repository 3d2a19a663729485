#include "fMainWindow.h"

#include "DownloadManager.h"
#include "fBottomImageInfoTip.h"
#include "fDrawingPanel.h"
#include "fFeaturePanel.h"
#include "fImagesPanel.h"
#include "fTumorPanel.h"

#include <QTabWidget>

// Every connection is made by signature text: panels, dialogs and image view
// managers know the window only through its meta-object. A signature that
// does not match is refused with a warning (the tests fail on any). The
// dialogs of the application table are connected by the table
// (fMainWindowApplicationTable.cpp).
void fMainWindow::connectSignals()
{
  // What the connections need first: the preset list is filled before its
  // combo box is connected, so filling it runs no slot. The help and about
  // windows are made when first shown (helpDialog(), aboutDialog()).
  SetPresetComboBox();
  for (QSlider* slider : m_navigation->ViewSliders())
  {
    slider->hide();
  }

  m_menus->Connect();

  struct Connection
  {
    const QObject* sender;
    const char* signal;
    const QObject* receiver;
    const char* slot;
  };
  const Connection connections[] = {
    // Images panel.
    { m_imagesPanel, SIGNAL(sigOverlayCheckBoxChanged(int)), this, SLOT(overlayUseStateChanged(int)) },
    { m_imagesPanel, SIGNAL(sigOverlaySliderChanged(int)), this, SLOT(overlaySliderChanged(int)) },
    { m_imagesPanel, SIGNAL(sigOverlayChanged()), this, SLOT(overlayChanged()) },
    { m_imagesPanel, SIGNAL(sigVaskoClicked()), this, SLOT(ApplicationVasko()) },
    { m_imagesPanel, SIGNAL(CompareModeToggled(bool)), this, SLOT(EnableComparisonMode(bool)) },
    { m_imagesPanel, SIGNAL(sigImageModalityChanged(int)), this, SLOT(imageModalityChanged(int)) },
    { m_imagesPanel, SIGNAL(helpClicked_Interaction(std::string)), this, SLOT(help_contextual(std::string)) },
    // Feature panel.
    { m_featurePanel, SIGNAL(progressChanged(qint64, std::string)), this, SLOT(updateProgress(qint64, std::string)) },
    // Image slider and view sliders.
    { imageSlider, SIGNAL(valueChanged(int)), this, SLOT(imageSliderChanged()) },
    { axialViewSlider, SIGNAL(valueChanged(int)), this, SLOT(AxialViewSliderChanged()) },
    { coronalViewSlider, SIGNAL(valueChanged(int)), this, SLOT(CoronalViewSliderChanged()) },
    { sagittalViewSlider, SIGNAL(valueChanged(int)), this, SLOT(SaggitalViewSliderChanged()) },
    // Fetal brain dialog.
    { &m_fetalBrainDialog, SIGNAL(skullstripfun()), this, SLOT(FetalBrain_SkullStripfunc()) },
    { &m_fetalBrainDialog, SIGNAL(drawlinear()), this, SLOT(FetalBrain_Predict()) },
    { &m_fetalBrainDialog, SIGNAL(TrainNewFetalModel(FetalTrainingParameters)), this,
      SLOT(FetalBrain_TrainNewModel(FetalTrainingParameters)) },
    // Selection in the images table.
    { m_imagesPanel, SIGNAL(sigImageTableSelectionChanged()), this, SLOT(DisplayChanged()) },
    // Window/level controls.
    { windowSpinBox, SIGNAL(editingFinished()), this, SLOT(WindowLevelEdited()) },
    { levelSpinBox, SIGNAL(editingFinished()), this, SLOT(WindowLevelEdited()) },
    { presetComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(UpdateWindowLevel()) },
    { thresholdSpinBox, SIGNAL(valueChanged(double)), this, SLOT(thresholdSpinBoxChanged()) },
    // Tumour point panel.
    { m_tumorPanel, SIGNAL(UpdateRenderWindows()), this, SLOT(UpdateRenderWindows()) },
    { m_tumorPanel, SIGNAL(SetActiveLandmarksTypeSignal(int, int, int)), this,
      SLOT(SetActiveLandmarksType(int, int, int)) },
    { m_tumorPanel, SIGNAL(MoveSlicerCursor(double, double, double)), this,
      SLOT(MoveSlicerCursor(double, double, double)) },
    { m_tumorPanel, SIGNAL(helpClicked_Interaction(std::string)), this, SLOT(help_contextual(std::string)) },
    // Drawing panel.
    { m_drawingPanel, SIGNAL(clearMask(int)), this, SLOT(clearMask(int)) },
    { m_drawingPanel, SIGNAL(CurrentBrushSizeChanged(int)), this, SLOT(ChangeBrushSize(int)) },
    { m_drawingPanel, SIGNAL(UndoButtonClicked()), this, SLOT(UndoFunctionality()) },
    { m_drawingPanel, SIGNAL(shapesButtonClicked(int)), this, SLOT(updateDrawMode(int)) },
    { m_drawingPanel, SIGNAL(CurrentDrawingLabelChanged(int)), this, SLOT(updateDrawMode()) },
    { m_drawingPanel, SIGNAL(CurrentMaskOpacityChanged(int)), this, SLOT(ChangeMaskOpacity()) },
    { m_drawingPanel, SIGNAL(helpClicked_Interaction(std::string)), this, SLOT(help_contextual(std::string)) },
    { m_drawingPanel, SIGNAL(sig_ChangeLabelValuesClicked(LabelValueChanges)), this,
      SLOT(CallLabelValuesChange(const LabelValueChanges&)) },
    { m_drawingPanel, SIGNAL(ApplyMask()), this, SLOT(OnApplyMask()) },
    // The window's focus signals tell the tumour panel which table is active.
    { this, SIGNAL(SeedPointsFocused(bool)), m_tumorPanel, SLOT(sTableFocused(bool)) },
    { this, SIGNAL(TissuePointsFocused(bool)), m_tumorPanel, SLOT(tTableFocused(bool)) },
    { m_panelTabs, SIGNAL(currentChanged(int)), this, SLOT(panelChanged(int)) },
    { m_bottomImageInfoTip, SIGNAL(MoveSlicerCursor(double, double, double, int)), this,
      SLOT(MoveSlicerCursor(double, double, double, int)) },
    { m_downloadManager.get(), SIGNAL(progress(qint64, std::string, qint64)), this,
      SLOT(updateProgress(qint64, std::string, qint64)) },
  };
  for (const Connection& connection : connections)
  {
    connect(connection.sender, connection.signal, connection.receiver, connection.slot);
  }
}
