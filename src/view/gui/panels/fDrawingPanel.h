#pragma once

#include "LabelValueChanges.h"

#include <QList>
#include <QWidget>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

// The dock tab from which the user draws label masks: drawing tools, label,
// brush size, mask opacity, clearing, undo, applying the mask and changing
// label values. The panel draws nothing itself: every control becomes a
// signal that the main window turns into drawing state and mask edits; the
// window reads the label, the brush size and the opacity index directly.
class fDrawingPanel : public QWidget
{
  Q_OBJECT

public:
  explicit fDrawingPanel(QWidget* parent = nullptr);
  ~fDrawingPanel() override;

  // The controls the main window reads (and tests drive).
  QComboBox* m_labelSelector = nullptr;       // "1 (Red)" ... "9 (Lt. Blue)": label = index + 1
  QComboBox* m_drawSizeSelector = nullptr;    // "1x1" ... "9x9": brush index 0 ... 4
  QComboBox* m_maskOpacitySelector = nullptr; // "0.0" ... "1.0"
  QPushButton* m_eraseButton = nullptr;
  QPushButton* m_clearLabelButton = nullptr;
  QPushButton* m_clearAllButton = nullptr;
  QPushButton* m_helpButton = nullptr;
  QPushButton* m_noneButton = nullptr;
  QPushButton* m_freeHandButton = nullptr;
  QPushButton* m_lineButton = nullptr;
  QPushButton* m_rectangleButton = nullptr;
  QPushButton* m_circleButton = nullptr;
  QPushButton* m_sphereButton = nullptr;
  QPushButton* m_fillButton = nullptr;
  QPushButton* m_undoButton = nullptr;
  QPushButton* m_proceedButton = nullptr;
  QPushButton* m_applyMaskButton = nullptr;
  QLineEdit* m_oldValues = nullptr;
  QLineEdit* m_newValues = nullptr;
  // The eight tools: view mode, eraser, free hand, sphere, line, rectangle, circle, fill.
  QList<QPushButton*> m_toolButtons;

  // Index (0 ... 10) of the opacity entry chosen last; the mask opacity is a
  // tenth of it.
  int mMaskOpacity = 10;

public slots:
  void shapeEraceButtonFunctionality();
  void clearSelectedLabelButtonFunctionality();
  void clearAllLabelButtonFunctionality();
  void CurrentSizeChanged(int size);
  void CurrentLabelChanged(int label);
  void CurrentOpacityChanged(int opacity);
  void UndoButtonFunctionality();
  void FillButtonFunctionality();
  void shapesNoneButtonFunctionality();
  void shapesLineButtonFunctionality();
  void shapeFreeHandButtonFunctionality();
  void shapesRectangleButtonFunctionality();
  void shapesCircleButtonFunctionality();
  void shapesSphereButtonFunctionality();
  void helpClicked();
  void ChangeLabelValuesClicked();
  void OnApplyMaskButtonClicked();

signals:
  // label -1: every label.
  void clearMask(int label = -1);
  void UndoButtonClicked();
  // mode: 0 view only, 1 eraser, 2 free hand, 3 line, 4 rectangle, 5 circle, 6 fill, 7 sphere.
  void shapesButtonClicked(int mode);
  void CurrentBrushSizeChanged(int size);
  void CurrentDrawingLabelChanged(int label);
  void CurrentMaskOpacityChanged(int opacity);
  void helpClicked_Interaction(std::string page);
  // The two lists the user typed, read as numbers (refused with a message
  // naming the entry otherwise).
  void sig_ChangeLabelValuesClicked(LabelValueChanges changes);
  void ApplyMask();

private:
  // Checks the tool's button alone and announces its mode.
  void SwitchTool(QPushButton* button, int mode);
};
