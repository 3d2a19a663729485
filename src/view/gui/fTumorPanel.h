#pragma once

#include <QString>
#include <QWidget>
#include <string>

class Landmarks;

// The dock tab of the tumour seed points and tissue points: two tables of the
// points placed in the views, the choice of what the views place next, and
// loading and saving of the point files.
//
// Stand-in: the signals, the slots that the main window and the image view
// managers connect by name, and the binding of the point lists exist; the
// tables, the controls and the point files are not built yet, and the panel
// says so.
class fTumorPanel : public QWidget
{
  Q_OBJECT

public:
  explicit fTumorPanel(QWidget* parent = nullptr);
  ~fTumorPanel() override;

  // Binds the point lists of the shown image (the window's shared lists).
  void SetCurrentSPoints(Landmarks* points);
  void SetCurrentTPoints(Landmarks* points);
  // Re-announces the current tissue type to the views.
  void SetCurrentSelectedTissueType();

  Landmarks* mCurrentSPoints = nullptr; // not owned
  Landmarks* mCurrentTPoints = nullptr; // not owned
  int mTissueType = 1;                  // CSF
  // Folder in which the panel's file dialogs open.
  QString mCurrentPath;

public slots:
  void tabSelected();
  void HighlightCurrentSelctedPoints(double x, double y, double z, double X, double Y, double Z, double value);
  void sAddPoint();
  void sAddPoint(int landmarksIndex, bool update);
  void tAddPoint(int rowIndex);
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
