#pragma once

#include <QWidget>
#include <string>

class QTableWidget;
class QTableWidgetItem;

// The first tab of the main window's dock: the table of images shown in the
// views (close button, type, name, modality, overlay choice) with the overlay
// opacity, comparison-mode and close-all controls, and the table of images
// read but not shown. Widget events become the panel's signals, which the main
// window connects; the main window reads and writes both tables directly.
//
// Stand-in: the two tables with their columns, the signals and the slots that
// other objects connect by name exist; the controls and the row filling are
// not built yet, and the panel says so.
class fImagesPanel : public QWidget
{
  Q_OBJECT

public:
  explicit fImagesPanel(QWidget* parent = nullptr);
  ~fImagesPanel() override;

  // The tables the main window keeps pointers to.
  QTableWidget* m_imagesTable;
  QTableWidget* m_nonVisImagesTable;

signals:
  void sigImageTableSelectionChanged();
  void sigOverlayCheckBoxChanged(int state);
  void sigOverlaySliderChanged(int value);
  void sigOverlayChanged();
  void sigImageModalityChanged(int index);
  void helpClicked_Interaction(std::string page);
  void sigVaskoClicked();
  void CompareModeToggled(bool enabled);
};
