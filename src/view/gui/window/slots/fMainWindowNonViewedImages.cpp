// Images read for analysis without display: a perfusion series, diffusion
// maps or the series of a DICOM folder, held by the window with one row each
// in the images panel's table of such images.
#include "fMainWindow.h"

#include "AnalysisImageReading.h"
#include "ImageModality.h"
#include "QTablePushButton.h"
#include "SimpleImageManager.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <memory>
#include <utility>

namespace
{
constexpr int NonViewedNameColumn = 2;
} // namespace

void fMainWindow::LoadNonViewingImage(const std::string& fileName, int& imageType, int& modality)
{
  for (const SimpleImageManager* held : m_nonViewedImages)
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
  m_nonViewedImages.push_back(std::move(image));

  const QString typeText = modality == TEVRA::DTI ? QStringLiteral("DTI") : QString();
  const int row = m_nonViewedImagesTable->rowCount();
  m_nonViewedImagesTable->setRowCount(row + 1);

  const QFileInfo file(QString::fromStdString(fileName));
  auto* nameItem = new QTableWidgetItem(file.fileName());
  nameItem->setData(Qt::UserRole, QString::fromStdString(fileName));
  nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
  auto* typeItem = new QTableWidgetItem(typeText);
  typeItem->setData(Qt::UserRole, typeText);
  typeItem->setFlags(typeItem->flags() & ~Qt::ItemIsEditable);

  auto* closeButton = new QTablePushButton();
  closeButton->setText(tr("X"));
  closeButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  closeButton->setItem(nameItem);
  // Every row's button closes its own image, whatever its kind.
  connect(closeButton, SIGNAL(clickedInto(QTableWidgetItem*)), this, SLOT(CloseNonViewingDTIImage(QTableWidgetItem*)));

  m_nonViewedImagesTable->setCellWidget(row, 0, closeButton);
  m_nonViewedImagesTable->setItem(row, 1, typeItem);
  m_nonViewedImagesTable->setItem(row, NonViewedNameColumn, nameItem);
  m_nonViewedImagesTable->resizeRowsToContents();
}

void fMainWindow::CloseNonViewingDTIImage(QTableWidgetItem* item)
{
  // The row is found from the item itself, which keeps its place when rows
  // above it go; an item no longer in the table closes nothing.
  if (!item || item->tableWidget() != m_nonViewedImagesTable)
  {
    return;
  }
  const std::string path = item->data(Qt::UserRole).toString().toStdString();
  m_nonViewedImagesTable->removeRow(item->row());
  const auto held = std::find_if(m_nonViewedImages.begin(), m_nonViewedImages.end(),
                                 [&path](const SimpleImageManager* image) { return image->m_FilePath == path; });
  if (held != m_nonViewedImages.end())
  {
    m_nonViewedImages.Take(held);
  }
}
