/*
 * Forwards its own click as clickedInto, carrying the item set last, or null.
 */
#include "QTablePushButton.h"

QTablePushButton::QTablePushButton() : QPushButton()
{
  connect(this, SIGNAL(clicked()), this, SLOT(clicked()));
}

QTablePushButton::~QTablePushButton() = default;

void QTablePushButton::clicked()
{
  emit clickedInto(m_item);
}
