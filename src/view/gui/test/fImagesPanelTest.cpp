// The images panel on its own: the rows it fills, the signals its controls
// give, and the close button that reports its row's name item.
#include "fImagesPanel.h"
#include "ImageModality.h"
#include "QTablePushButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace
{
// Stands for the main window: the slots the panel connects rows to.
class WindowStandIn : public QObject
{
  Q_OBJECT
public:
  // Kept in click order as plain pointers; the table owns the items, so they are only compared by
  // address here.
  std::vector<QTableWidgetItem*> closed;
  int overlayChanges = 0;
  int closeAll = 0;
public slots:
  void CloseImage(QTableWidgetItem* item) { closed.push_back(item); }
  void overlayChanged() { ++overlayChanges; }
  void CloseAllImages() { ++closeAll; }
};

TEST(ImagesPanel, RowsCarryTheIdentifierAModalityChoiceAndACloseButton)
{
  fImagesPanel panel;
  WindowStandIn window;
  // Attached before the rows are filled, so a signal given while a row sets its modality would be
  // counted. The signature is text matched at run time and has to follow any change of the signal.
  QSignalSpy modalitySpy(&panel, SIGNAL(sigImageModalityChanged(int)));
  panel.NewImageLoaded("/data/t1.nii.gz0", "t1", 0, " IMAGE ", TEVRA::T1, &window);
  panel.NewImageLoaded("/data/x.nii.gz1", "x", 1, " IMAGE ", 26, &window);
  // The columns read here are 0 for the close button, 2 for the name item, 3 for the modality box
  // and 4 for the overlay radio button.
  QTableWidget* table = panel.m_imagesTable;
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(0, 2)->text(), "t1");
  EXPECT_EQ(table->item(0, 2)->data(Qt::UserRole).toString(), "/data/t1.nii.gz0");
  EXPECT_FALSE(table->item(0, 2)->flags() & Qt::ItemIsEditable);
  auto* modality0 = qobject_cast<QComboBox*>(table->cellWidget(0, 3));
  auto* modality1 = qobject_cast<QComboBox*>(table->cellWidget(1, 3));
  ASSERT_TRUE(modality0 && modality1);
  // Valid indexes run from 0 to 25, so the 26 given for the second row is the first value past the
  // end.
  EXPECT_EQ(modality0->count(), 26);
  EXPECT_EQ(modality0->currentText(), "T1");
  EXPECT_EQ(modality1->currentText(), "DEF") << "26 or more leaves DEF";
  EXPECT_EQ(modalitySpy.count(), 0) << "filling a row changes no modality";
  // A combo box signals only when its index really changes, here from DEF to FLAIR. The signal
  // carries the index, so the order of the entries has to match the TEVRA values.
  modality1->setCurrentIndex(TEVRA::FLAIR);
  ASSERT_EQ(modalitySpy.count(), 1);
  EXPECT_EQ(modalitySpy.at(0).at(0).toInt(), TEVRA::FLAIR);

  // The close button reports its own row's name item, whatever is selected.
  table->selectRow(1);
  auto* close0 = qobject_cast<QTablePushButton*>(table->cellWidget(0, 0));
  ASSERT_NE(close0, nullptr);
  EXPECT_EQ(close0->text(), "X");
  close0->click();
  EXPECT_EQ(window.closed, std::vector<QTableWidgetItem*>{ table->item(0, 2) });
  // "Close All" reaches the window once, however many rows were added.
  panel.closeAllButton()->click();
  // Two rows were added with the same window, so one connection per row would count 2.
  EXPECT_EQ(window.closeAll, 1);
}

TEST(ImagesPanel, OverlayRowAndOpacityControls)
{
  fImagesPanel panel;
  WindowStandIn window;
  for (int row = 0; row < 3; ++row)
  {
    panel.NewImageLoaded("id" + std::to_string(row), "n", row, " IMAGE ", 0, &window);
  }
  QTableWidget* table = panel.m_imagesTable;
  EXPECT_EQ(panel.getSelectedOverlay(), nullptr);
  QSignalSpy selection(&panel, SIGNAL(sigImageTableSelectionChanged()));
  QSignalSpy overlay(&panel, SIGNAL(sigOverlayChanged()));
  QSignalSpy checkBox(&panel, SIGNAL(sigOverlayCheckBoxChanged(int)));
  QSignalSpy slider(&panel, SIGNAL(sigOverlaySliderChanged(int)));

  table->selectRow(1);
  EXPECT_EQ(selection.count(), 1);
  EXPECT_EQ(overlay.count(), 0);
  // Box checked but no overlay row: still only the selection.
  EXPECT_FALSE(panel.opacitySlider()->isEnabled());
  // The later setValue(7) gives a signal only because it differs from this starting value.
  EXPECT_EQ(panel.opacitySlider()->value(), 5);
  panel.opacityCheckBox()->setChecked(true);
  EXPECT_TRUE(panel.opacitySlider()->isEnabled());
  ASSERT_EQ(checkBox.count(), 1);
  table->selectRow(0);
  EXPECT_EQ(overlay.count(), 0);

  // Radio buttons are exclusive; the checked row is the overlay row.
  auto* radio1 = qobject_cast<QRadioButton*>(table->cellWidget(1, 4));
  auto* radio2 = qobject_cast<QRadioButton*>(table->cellWidget(2, 4));
  radio1->click();
  radio2->click();
  EXPECT_FALSE(radio1->isChecked());
  // One call per click: counting the unchecking of radio1 as well would give 3.
  EXPECT_EQ(window.overlayChanges, 2);
  // Row 0 is still the selected one, so the result follows the radio button and not the selection.
  EXPECT_EQ(panel.getSelectedOverlay(), table->item(2, 2));
  table->selectRow(1);
  // Now the box is checked and row 2 is the overlay, so moving the selection from row 0 to row 1
  // gives the signal that the two earlier selections did not.
  EXPECT_EQ(overlay.count(), 1) << "a selection lays the overlay again";

  panel.opacitySlider()->setValue(7);
  ASSERT_EQ(slider.count(), 1);
  EXPECT_EQ(slider.at(0).at(0).toInt(), 7);
  panel.opacityCheckBox()->setChecked(false);
  EXPECT_FALSE(panel.opacitySlider()->isEnabled());
}

TEST(ImagesPanel, ComparisonButtonTogglesAndTheVisualizerButtonSleeps)
{
  fImagesPanel panel;
  QSignalSpy compare(&panel, SIGNAL(CompareModeToggled(bool)));
  panel.CompareButtonClick();
  panel.CompareButtonClick();
  ASSERT_EQ(compare.count(), 2);
  EXPECT_TRUE(compare.at(0).at(0).toBool());
  EXPECT_FALSE(compare.at(1).at(0).toBool());
  EXPECT_FALSE(panel.visualizerButton()->isEnabled());
  QSignalSpy vasko(&panel, SIGNAL(sigVaskoClicked()));
  panel.vaskoClicked();
  EXPECT_EQ(vasko.count(), 1);
  EXPECT_EQ(panel.m_nonVisImagesTable->columnCount(), 3);
  // The panel is never shown, so isVisible() would be false for any child; isVisibleTo tells
  // whether the table would appear once the panel does.
  EXPECT_FALSE(panel.m_nonVisImagesTable->isVisibleTo(&panel));
}
} // namespace

#include "fImagesPanelTest.moc"
