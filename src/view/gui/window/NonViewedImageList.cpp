/*
 * Keeps a list of images and a table in step: Load appends one image and one row, and Close takes
 * both away again. The link between the two is the file path, held as the image's m_FilePath and
 * as user data on the row's name item. A click on a row's button comes back to Close with that
 * item.
 */
#include "NonViewedImageList.h"

#include "AnalysisImageReading.h"
#include "ImageModality.h"
#include "QTablePushButton.h"
#include "SimpleImageManager.h"

#include <QFileInfo>
#include <QTableWidget>

#include <algorithm>
#include <memory>
#include <utility>

namespace
{
constexpr int NameColumn = 2;
} // namespace

NonViewedImageList::NonViewedImageList(QTableWidget* table) : m_table(table) {}

NonViewedImageList::~NonViewedImageList() = default;

void NonViewedImageList::Load(const std::string& fileName, int& imageType, int& modality)
{
  // Paths are compared as plain text. For a path already held, imageType and modality stay as the
  // caller passed them.
  for (const SimpleImageManager* held : m_images)
  {
    if (held->m_FilePath == fileName)
    {
      return;
    }
  }
  std::unique_ptr<SimpleImageManager> image = ReadImageForAnalysis(fileName, imageType, modality);
  if (!image)
  {
    return;
  }
  m_images.push_back(std::move(image));

  const QString typeText = modality == TEVRA::DTI ? QStringLiteral("DTI") : QString();
  const int row = m_table->rowCount();
  m_table->setRowCount(row + 1);

  const QFileInfo file(QString::fromStdString(fileName));
  auto* nameItem = new QTableWidgetItem(file.fileName());
  // The cell shows the bare file name, so /data/a/t1.nii and /data/b/t1.nii look alike; the full
  // path kept here is what Close searches by.
  nameItem->setData(Qt::UserRole, QString::fromStdString(fileName));
  nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
  auto* typeItem = new QTableWidgetItem(typeText);
  typeItem->setData(Qt::UserRole, typeText);
  typeItem->setFlags(typeItem->flags() & ~Qt::ItemIsEditable);

  auto* closeButton = new QTablePushButton();
  closeButton->setText(QStringLiteral("X"));
  closeButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  closeButton->setItem(nameItem);
  // Every row's button closes its own image, whatever its kind; the table
  // holds the button, so it outlives the connection.
  QObject::connect(closeButton, &QTablePushButton::clickedInto, m_table,
                   [this](QTableWidgetItem* item) { Close(item); });

  m_table->setCellWidget(row, 0, closeButton);
  m_table->setItem(row, 1, typeItem);
  m_table->setItem(row, NameColumn, nameItem);
  m_table->resizeRowsToContents();
}

void NonViewedImageList::Close(QTableWidgetItem* item)
{
  // The row is found from the item itself, which keeps its place when rows
  // above it go.
  if (!item || item->tableWidget() != m_table)
  {
    return;
  }
  // Copied before removeRow, which deletes the item and its data with the row.
  const std::string path = item->data(Qt::UserRole).toString().toStdString();
  m_table->removeRow(item->row());
  const auto held = std::find_if(m_images.begin(), m_images.end(),
                                 [&path](const SimpleImageManager* image) { return image->m_FilePath == path; });
  if (held != m_images.end())
  {
    m_images.Take(held);
  }
}
