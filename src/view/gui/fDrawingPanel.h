#pragma once

#include <QWidget>
#include <string>

// The dock tab from which the user draws label masks: drawing tools, label,
// brush size, mask opacity, clearing, undo, applying the mask and changing
// label values. Every control becomes a signal that the main window turns
// into drawing state and mask edits.
//
// Stand-in: the signals that the main window connects by name exist; the
// controls are not built yet, and the panel says so.
class fDrawingPanel : public QWidget
{
  Q_OBJECT

public:
  explicit fDrawingPanel(QWidget* parent = nullptr);
  ~fDrawingPanel() override;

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
  void sig_ChangeLabelValuesClicked(std::string oldValues, std::string newValues);
  void ApplyMask();
};
