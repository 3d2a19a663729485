/*
 * Builds two row-selecting tables, one laid out in the panel and one kept hidden, and leaves both
 * empty behind public pointers.
 */
#include "fImagesPanel.h"

#include "StandInNote.h"

#include <QAbstractItemView>
#include <QTableWidget>
#include <QVBoxLayout>

fImagesPanel::fImagesPanel(QWidget* parent)
  : QWidget(parent)
{
  auto* layout = new QVBoxLayout(this);
  // Starts with no rows; the five columns have to match the five header labels below.
  m_imagesTable = new QTableWidget(0, 5, this);
  m_imagesTable->setObjectName(QStringLiteral("imagesTable"));
  m_imagesTable->setHorizontalHeaderLabels({"Close", "Type", "Name", "Modality", "Overlay"});
  m_imagesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_imagesTable->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(m_imagesTable);
  // Built but never shown: the images read without display.
  m_nonVisImagesTable = new QTableWidget(0, 3, this);
  m_nonVisImagesTable->setObjectName(QStringLiteral("nonVisImagesTable"));
  m_nonVisImagesTable->setHorizontalHeaderLabels({"Close", "Type", "Name"});
  m_nonVisImagesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_nonVisImagesTable->setSelectionMode(QAbstractItemView::SingleSelection);
  // This table is a child of the panel but not in its layout: hide() keeps it from appearing over
  // the other widgets when the panel is shown, and it is still deleted with the panel.
  m_nonVisImagesTable->hide();
  addStandInNote(*this, QStringLiteral("The images panel's controls"));
}

fImagesPanel::~fImagesPanel() = default;
