#pragma once

#include "fBottomImageInfoTipForm.h"

#include <QWidget>

// The two-line strip under the main window's views. The first line describes
// the current image (size in voxels, origin and spacing in millimetres), the
// second the cursor's voxel position, editable, and the value under it.
// Typing a position and pressing Enter (or "Update") asks the main window to
// move the cursor there. The strip keeps no state: the main window writes into
// it.
class fBottomImageInfoTip : public QWidget, private Ui::fBottomImageInfoTip
{
  Q_OBJECT

public:
  explicit fBottomImageInfoTip(QWidget* parent = nullptr);
  ~fBottomImageInfoTip() override;

  void setFileName(QString fileName);
  void setSizePixel(double x, double y, double z);
  void setOrigin(double x, double y, double z);
  void setSpacing(double x, double y, double z);
  // Visibility and world position are not shown; the voxel position fills the
  // three fields and the value the value label.
  void setCurrentInfo(int visibility, double x, double y, double z, double X, double Y, double Z, double value);

  // For tests and the main window: the form's widgets.
  const Ui_fBottomImageInfoTip& Form() const { return *this; }

public slots:
  void setZSlicePosition(int zSlice);
  void setIntensityValue(double value);
  // Sends the three typed voxel indices (mode 1).
  void pixelPosButtonClicked();

signals:
  // Position and its kind: 0 world coordinates, 1 voxel indices (always 1 here).
  void MoveSlicerCursor(double x, double y, double z, int mode);
};
