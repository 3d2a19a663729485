#pragma once

#include <QPushButton>

class QTableWidgetItem;

// The small push button in a table row (the close button "X"): when clicked it
// reports the table item it was given, so the receiver knows which row's
// image it belongs to even after rows above it were removed.
class QTablePushButton : public QPushButton
{
  Q_OBJECT

public:
  QTablePushButton();
  ~QTablePushButton() override;

  // The item to report; not owned.
  void setItem(QTableWidgetItem* item) { m_item = item; }
  QTableWidgetItem* item() const { return m_item; }

public slots:
  void clicked();

signals:
  void clickedInto(QTableWidgetItem* item);

private:
  QTableWidgetItem* m_item = nullptr;
};
