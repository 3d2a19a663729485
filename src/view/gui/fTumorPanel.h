#pragma once

#include <QWidget>
#include <string>

// The dock tab of the tumour seed points and tissue points: two tables of the
// points placed in the views, the choice of what the views place next, and
// loading and saving of the point files.
//
// Stand-in: the signals and the focus slots that the main window connects by
// name exist; the tables, the controls and the point files are not built yet,
// and the panel says so.
class fTumorPanel : public QWidget
{
  Q_OBJECT

public:
  explicit fTumorPanel(QWidget* parent = nullptr);
  ~fTumorPanel() override;

public slots:
  // The main window's focus signals; they have no visible effect.
  void sTableFocused(bool bFocused);
  void tTableFocused(bool bFocused);

signals:
  void UpdateRenderWindows();
  // (1 seed points, count or row, column) or (2 tissue points, tissue type, column).
  void SetActiveLandmarksTypeSignal(int type, int row, int col);
  // A chosen point's stored world coordinates (millimetres).
  void MoveSlicerCursor(double x, double y, double z);
  void helpClicked_Interaction(std::string page);
};
