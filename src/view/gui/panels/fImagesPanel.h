#pragma once

#include <QWidget>
#include <string>

class QCheckBox;
class QObject;
class QPushButton;
class QSlider;
class QTableWidget;
class QTableWidgetItem;

// The first tab of the main window's dock: the table of images shown in the
// views (close button, type, name, modality, overlay choice) with the overlay
// opacity, comparison-mode and close-all controls, and the table of images
// read but not shown (built but kept out of the layout). Widget events become
// the panel's signals, which the main window connects; the main window reads
// and writes both tables directly. The panel owns no image data: its rows are
// its state.
class fImagesPanel : public QWidget
{
  Q_OBJECT

public:
  // The role of a name item's image identifier, as a QByteArray.
  static constexpr int ImageIdRole = Qt::UserRole + 1;

  explicit fImagesPanel(QWidget* parent = nullptr);
  ~fImagesPanel() override;

  // Fills row `row` of the images table (the caller passes the row count, so
  // the row is appended): close button "X" reporting the name item to
  // mainWindow's CloseImage(QTableWidgetItem*), the type text, the name item
  // carrying the image identifier as text under Qt::UserRole and byte for
  // byte under ImageIdRole (rows are found by the latter: an identifier holds
  // a file or series name, which need not be valid UTF-8), the modality choice
  // preset to `modality` (DEF when out of range, without a change signal) and
  // the overlay radio button reporting to mainWindow's overlayChanged().
  void NewImageLoaded(const std::string& imageId, const std::string& name, int row, const std::string& type, int modality,
                      const QObject* mainWindow);

  // Clicks the comparison button as a user would (it toggles).
  void CompareButtonClick();

  // The tables the main window keeps pointers to.
  QTableWidget* m_imagesTable = nullptr;
  QTableWidget* m_nonVisImagesTable = nullptr;

  // The controls, for the main window's tests.
  QSlider* opacitySlider() const { return m_opacitySlider; }
  QCheckBox* opacityCheckBox() const { return m_opacityCheckBox; }
  QPushButton* closeAllButton() const { return m_closeAllButton; }
  QPushButton* compareButton() const { return m_compareButton; }
  QPushButton* visualizerButton() const { return m_visualizerButton; }

public slots:
  QTableWidgetItem* getSelectedImage();
  // The name item of the row whose "Overlay" radio button is checked; null
  // when none is.
  QTableWidgetItem* getSelectedOverlay();
  void ImageTableSelectionChanged();
  void ImageTableSelectionChanged(QTableWidgetItem* item);
  void overlayUseStateChanged(int state);
  void overlaySliderChanged(int value);
  void overlayChanged();
  void imageModalityChanged(int index);
  void helpClicked();
  void vaskoClicked();

signals:
  void sigImageTableSelectionChanged();
  void sigOverlayCheckBoxChanged(int state);
  void sigOverlaySliderChanged(int value);
  void sigOverlayChanged();
  void sigImageModalityChanged(int index);
  void helpClicked_Interaction(std::string page);
  void sigVaskoClicked();
  void CompareModeToggled(bool enabled);

private:
  QSlider* m_opacitySlider = nullptr;
  QCheckBox* m_opacityCheckBox = nullptr;
  QPushButton* m_visualizerButton = nullptr;
  QPushButton* m_closeAllButton = nullptr;
  QPushButton* m_nonVisCloseAllButton = nullptr;
  QPushButton* m_helpButton = nullptr;
  QPushButton* m_compareButton = nullptr;
};
