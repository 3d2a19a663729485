#pragma once

#include "UserInteraction.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Landmarks;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;
class fTumorPanel;

using VectorDouble = std::vector<double>;

// Key handling of a point table: Return, Delete, Up and Down go to the
// panel's handlers of that table (and are consumed); other key presses are
// logged and take their normal course.
class PointTableKeyFilter : public QObject
{
  Q_OBJECT
public:
  using Handler = void (fTumorPanel::*)();
  PointTableKeyFilter(fTumorPanel* panel, Handler onReturn, Handler onDelete, Handler onUp, Handler onDown);
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  fTumorPanel* m_panel;
  Handler m_onReturn;
  Handler m_onDelete;
  Handler m_onUp;
  Handler m_onDown;
};

// The key filter of the tissue-point table.
class tEventFilter : public PointTableKeyFilter
{
  Q_OBJECT
public:
  explicit tEventFilter(fTumorPanel* panel);
};

// The key filter of the seed-point table.
class sEventFilter : public PointTableKeyFilter
{
  Q_OBJECT
public:
  explicit sEventFilter(fTumorPanel* panel);
};

// One tissue type of the panel: its radio button, visible name, code and the
// number of tissue points of that type.
struct TissueTypeEntry
{
  QRadioButton* button = nullptr;
  QString name;
  QString code;
  std::uint64_t count = 0;
};

// The dock tab of the tumour seed points (position and radius, at most 20) and
// tissue points (position and one of fifteen tissue types, at most 300): two
// tables mirroring the window's two point lists, the choice of what the views
// place next (seed points, or tissue points of a type, with the VARDEN and
// KIRSO presets that restrict the types), removing points, moving the views
// to a point, and the seed and tissue point files.
//
// Point positions are the views' world coordinates; the tables and the point
// files show them with the signs of x and y flipped.
class fTumorPanel : public QWidget
{
  Q_OBJECT

public:
  static constexpr int NumberOfTissueTypes = 15;
  // The tissue-type codes in index order (the index is a tissue point's id).
  static const std::array<const char*, NumberOfTissueTypes> TissueCodes;
  static const std::array<const char*, NumberOfTissueTypes> TissueNames;

  explicit fTumorPanel(QWidget* parent = nullptr);
  ~fTumorPanel() override;

  // Binds the point lists of the shown image (the window's shared lists) and
  // rebuilds the tables from them.
  void SetCurrentSPoints(Landmarks* points);
  void SetCurrentTPoints(Landmarks* points);
  // Re-announces the current tissue type to the views.
  void SetCurrentSelectedTissueType();
  // Whether the window last marked the seed table as the one points go to.
  bool IsSeedTableFocused() const { return m_seedTableFocused; }

  void HandleKeyPressingEventSTable();
  void HandleKeyPressingEventTTable();
  void HandleUpKeyEventSTable();
  void HandleUpKeyEventTTable();
  void HandleDownKeyEventSTable();
  void HandleDownKeyEventTTable();
  void HandleDeleteKeyEventSTable();
  void HandleDeleteKeyEventTTable();

  Landmarks* mCurrentSPoints = nullptr; // not owned
  Landmarks* mCurrentTPoints = nullptr; // not owned
  int mTissueType = 1;                  // CSF
  // 0 all tissues, 1 VARDEN, 2 KIRSO-PRE, 3 KIRSO-POST.
  int mTissuePreset = 0;
  // Folder in which the panel's file dialogs open.
  QString mCurrentPath;
  // Name suggested when tissue points are saved (follows the preset).
  QString mTissueFileName = QStringLiteral("initializedPoints_all.txt");

  // The form.
  QRadioButton* m_typeRadBtnTumor = nullptr;
  QRadioButton* m_typeRadBtnAllTissues = nullptr;
  QRadioButton* m_typeRadBtnVarden = nullptr;
  QRadioButton* m_typeRadBtnKirsoPre = nullptr;
  QRadioButton* m_typeRadBtnKirsoPost = nullptr;
  QPushButton* m_helpButton = nullptr;
  QTableWidget* sTableWidget = nullptr;
  QTableWidget* tTableWidget = nullptr;
  QPushButton* sRemoveButton = nullptr;
  QPushButton* sRemoveAllButton = nullptr;
  QPushButton* sLoadButton = nullptr;
  QPushButton* sSaveButton = nullptr;
  QPushButton* tRemoveButton = nullptr;
  QPushButton* tRemoveAllButton = nullptr;
  QPushButton* tLoadButton = nullptr;
  QPushButton* tSaveButton = nullptr;
  std::array<TissueTypeEntry, NumberOfTissueTypes> m_tissueTypeEntries;

public slots:
  void tabSelected();
  void HighlightCurrentSelctedPoints(double x, double y, double z, double X, double Y, double Z, double value);
  void sLoad();
  void sLoad(QString file);
  void sSave();
  void tLoad();
  void tLoad(QString file);
  void tSave();
  void tSave(QString file);
  void sRemoveSelectedPoints();
  void tRemoveSelectedPoints();
  void tRemoveCurrentIndexPoint(unsigned int rowIndex);
  void sRemoveCurrentIndexPoint(unsigned int rowIndex);
  void sAddPoint();
  void sAddPoint(int landmarksIndex, bool update);
  void tAddPoint(int rowIndex);
  void sTableDoubleClicked(int row, int col);
  void tTableDoubleClicked(int row, int col);
  // The main window's focus signals; they only set the seed-table mark.
  void sTableFocused(bool bFocused);
  void tTableFocused(bool bFocused);
  void tRemoveAllPoints();
  void sRemoveAllPoints();
  void SetSeedType();
  void SetTissueType(int inputTissueType);
  void SetTissueType();
  void SetVARDENTissueType();
  void SetKIRSOPRETissueType();
  void SetKIRSOPOSTTissueType();
  void UpdateCurrentPoints();
  void helpClicked();

signals:
  void UpdateRenderWindows();
  // (1 seed points, count or row, column) or (2 tissue points, tissue type, column).
  void SetActiveLandmarksTypeSignal(int type, int row, int col);
  // A chosen point's stored world coordinates (millimetres).
  void MoveSlicerCursor(double x, double y, double z);
  void UpdatePointsRequestByTumorPanel(int type, VectorDouble points);
  void SetTissueCounter(int type);
  void SetTissueTableIndex(int row);
  void helpClicked_Interaction(std::string page);

private:
  void BuildForm();
  // The panel's file dialog, opened in mCurrentPath; empty when cancelled.
  QStringList AskForPointFile(FileRequestMode mode, const QString& caption, const QString& filter,
                              const QString& suggestedName);
  // Enables the listed types (and disables the others, BG always), sets the
  // preset and the suggested file name.
  void ApplyPreset(int preset, const std::vector<int>& enabled, const QString& fileName);
  void SelectRow(QTableWidget* table, int row);
  int SelectedRow(QTableWidget* table) const;
  // The point of the table's selected row moves the views' cursor.
  void MoveCursorToSelected(QTableWidget* table, const Landmarks* points);
  // Selects the row step rows away from the selected one, when it exists.
  void StepSelection(QTableWidget* table, const Landmarks* points, int step);
  // Rows holding a selected cell, highest first.
  static std::vector<int> SelectedRowsHighestFirst(QTableWidget* table);
  void WriteTissueRow(int row, int index);
  // The text of the requirement box for the active preset, empty when the
  // tissue points meet it.
  QString MissingTissueTypes() const;

  tEventFilter* m_tEventFilter = nullptr;
  sEventFilter* m_sEventFilter = nullptr;
  bool m_seedTableFocused = false;
};
