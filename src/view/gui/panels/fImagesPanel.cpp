/*
 * Builds the table of loaded images with its opacity, comparison and close controls, and passes
 * what the user does there on as signals. The constructor wires the panel's own widgets;
 * NewImageLoaded then fills one row at a time and connects that row's buttons straight to slots of
 * the main window. A row's name item stands for the image: it carries the identifier, goes to the
 * close button and is what the selection getters return. The other cells hold widgets without
 * items, and the getters depend on that.
 */
#include "fImagesPanel.h"

#include "DataDirectory.h"
#include "ImageModality.h"
#include "QTablePushButton.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{
// Column of the name item, which carries the image identifier.
constexpr int NameColumn = 2;
// The column constants must follow the order of the header labels set in the constructor.
constexpr int ModalityColumn = 3;
constexpr int OverlayColumn = 4;

// The panels' icons: the data folder's "icons" (the data folder search also
// covers the source tree the program was built from).
QString iconFolder()
{
  return QString::fromStdString(findDataDirectory() + "/icons/");
}
} // namespace

fImagesPanel::fImagesPanel(QWidget* parent) : QWidget(parent)
{
  m_imagesTable = new QTableWidget(0, 5, this);
  m_imagesTable->setObjectName(QStringLiteral("imagesTable"));
  m_imagesTable->setHorizontalHeaderLabels({ "Close", "Type", "Name", "Modality", "Overlay" });
  m_imagesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_imagesTable->setSelectionMode(QAbstractItemView::SingleSelection);

  m_nonVisImagesTable = new QTableWidget(0, 3, this);
  m_nonVisImagesTable->setObjectName(QStringLiteral("nonVisImagesTable"));
  m_nonVisImagesTable->setHorizontalHeaderLabels({ "Close", "Type", "Name" });
  m_nonVisImagesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_nonVisImagesTable->setSelectionMode(QAbstractItemView::SingleSelection);
  QHeaderView* nonVisHeader = m_nonVisImagesTable->horizontalHeader();
  // Both tables have the name in column 2, so one constant serves here too. Columns 0 and 1 get
  // the width of their header text plus 10 pixels, and the name takes the rest.
  for (int column = 0; column < m_nonVisImagesTable->columnCount(); ++column)
  {
    if (column == NameColumn)
    {
      nonVisHeader->setSectionResizeMode(column, QHeaderView::Stretch);
    }
    else
    {
      nonVisHeader->setSectionResizeMode(column, QHeaderView::Fixed);
      const QString text = m_nonVisImagesTable->horizontalHeaderItem(column)->text();
      nonVisHeader->resizeSection(column, QFontMetrics(nonVisHeader->font()).horizontalAdvance(text) + 10);
    }
  }

  m_opacitySlider = new QSlider(Qt::Horizontal, this);
  m_opacitySlider->setObjectName(QStringLiteral("opacitySlider"));
  // Stays disabled until the check box is ticked; see overlayUseStateChanged.
  m_opacitySlider->setEnabled(false);
  m_opacitySlider->setMaximum(10);
  // Starts in the middle, 10 / 2 = 5. The slider is not connected yet, so this emits no overlay
  // signal.
  m_opacitySlider->setSliderPosition(m_opacitySlider->maximum() / 2);

  m_opacityCheckBox = new QCheckBox(QStringLiteral("Change Opacity"), this);
  m_opacityCheckBox->setChecked(false);
  m_closeAllButton = new QPushButton(QStringLiteral("Close All"), this);
  m_nonVisCloseAllButton = new QPushButton(QStringLiteral("Close All"), this);
  m_visualizerButton = new QPushButton(QStringLiteral("3D Visualizer"), this);
  m_visualizerButton->setEnabled(false);
  m_compareButton = new QPushButton(QStringLiteral("Comparison Mode"), this);
  m_compareButton->setCheckable(true);
  m_compareButton->setChecked(false);

  m_helpButton = new QPushButton(this);
  const QString helpIcon = iconFolder() + "help.png";
  if (QFile::exists(helpIcon))
  {
    m_helpButton->setIcon(QIcon(helpIcon));
  }
  m_helpButton->setToolTip(QStringLiteral("Get Help"));

  // The images section is the panel's only visible part.
  auto* panelLayout = new QHBoxLayout(this);
  auto* imagesSection = new QVBoxLayout();
  auto* imagesBar = new QHBoxLayout();
  imagesBar->addWidget(new QLabel(QStringLiteral("Images"), this));
  imagesBar->addStretch();
  imagesBar->addWidget(m_opacityCheckBox);
  imagesBar->addWidget(m_opacitySlider);
  imagesBar->addWidget(new QLabel(QStringLiteral("|"), this));
  imagesBar->addWidget(m_compareButton);
  imagesBar->addWidget(m_visualizerButton);
  imagesBar->addWidget(new QLabel(QStringLiteral("|"), this));
  imagesBar->addWidget(m_closeAllButton);
  imagesSection->addLayout(imagesBar);
  imagesSection->addWidget(m_imagesTable);
  panelLayout->addLayout(imagesSection);

  // The section of images read without display is built but never placed:
  // its widgets stay hidden, the main window still fills its table.
  for (QWidget* hidden : std::initializer_list<QWidget*>{ m_nonVisImagesTable, m_nonVisCloseAllButton, m_helpButton })
  {
    // A child widget outside any layout would still appear over the panel when the panel is shown,
    // unless it is hidden explicitly.
    hidden->hide();
  }

  connect(m_imagesTable, SIGNAL(itemSelectionChanged()), this, SLOT(ImageTableSelectionChanged()));
  connect(m_imagesTable, SIGNAL(itemClicked(QTableWidgetItem*)), this,
          SLOT(ImageTableSelectionChanged(QTableWidgetItem*)));
  connect(m_opacityCheckBox, SIGNAL(stateChanged(int)), this, SLOT(overlayUseStateChanged(int)));
  connect(m_opacitySlider, SIGNAL(valueChanged(int)), this, SLOT(overlaySliderChanged(int)));
  connect(m_visualizerButton, SIGNAL(clicked()), this, SLOT(vaskoClicked()));
  connect(m_compareButton, SIGNAL(toggled(bool)), this, SIGNAL(CompareModeToggled(bool)));
  connect(m_helpButton, SIGNAL(clicked()), this, SLOT(helpClicked()));
}

fImagesPanel::~fImagesPanel() = default;

// The row is zero-based and becomes the last one: row 3 gives a table of 4 rows, while row 0 in a
// table of 3 drops rows 1 and 2. The main window must have the slots named below, since these
// text-based connections are only checked at run time.
void fImagesPanel::NewImageLoaded(const std::string& imageId, const std::string& name, int row, const std::string& type,
                                  int modality, const QObject* mainWindow)
{
  m_imagesTable->setRowCount(row + 1);

  auto* nameItem = new QTableWidgetItem(QString::fromStdString(name));
  nameItem->setData(Qt::UserRole, QString::fromStdString(imageId));
  // The raw bytes keep the identifier exact, whereas the QString above changes bytes that are not
  // valid UTF-8.
  nameItem->setData(ImageIdRole, QByteArray::fromStdString(imageId));
  nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);

  auto* closeButton = new QTablePushButton();
  closeButton->setText(tr("X"));
  // The button keeps the item rather than a row number, which would go stale once an earlier row
  // is removed.
  closeButton->setItem(nameItem);
  connect(closeButton, SIGNAL(clickedInto(QTableWidgetItem*)), mainWindow, SLOT(CloseImage(QTableWidgetItem*)));

  auto* typeLabel = new QLabel(QString::fromUtf8(type.c_str()));
  // The table takes ownership of cell widgets and items, so nothing here is deleted by hand.
  m_imagesTable->setCellWidget(row, 0, closeButton);
  m_imagesTable->setCellWidget(row, 1, typeLabel);
  m_imagesTable->setItem(row, NameColumn, nameItem);

  auto* modalityBox = new QComboBox();
  modalityBox->setToolTip(QStringLiteral("Select the Image Modality"));
  for (const char* modalityName : ImageModalityNames)
  {
    modalityBox->addItem(QString::fromLatin1(modalityName));
  }
  // An index outside the list, such as -1, leaves the first entry selected. The choice is made
  // before the box is connected, so filling a row does not report a modality change.
  if (modality >= 0 && modality < modalityBox->count())
  {
    modalityBox->setCurrentIndex(modality);
  }
  m_imagesTable->setCellWidget(row, ModalityColumn, modalityBox);

  // Radio buttons with the same parent exclude each other, and the table gives its cell widgets
  // one parent, so checking one row's overlay clears the other's.
  auto* overlayButton = new QRadioButton();
  overlayButton->setFocusPolicy(Qt::NoFocus);
  m_imagesTable->setCellWidget(row, OverlayColumn, overlayButton);

  connect(modalityBox, SIGNAL(currentIndexChanged(int)), this, SLOT(imageModalityChanged(int)));
  connect(overlayButton, SIGNAL(clicked()), mainWindow, SLOT(overlayChanged()));
  // Once, whatever the number of rows.
  connect(m_closeAllButton, SIGNAL(clicked()), mainWindow, SLOT(CloseAllImages()), Qt::UniqueConnection);

  m_imagesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  m_imagesTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void fImagesPanel::CompareButtonClick()
{
  // Acts like a user's click: it flips the checked state, which emits CompareModeToggled.
  m_compareButton->click();
}

QTableWidgetItem* fImagesPanel::getSelectedImage()
{
  if (!m_imagesTable)
  {
    return nullptr;
  }
  const QList<QTableWidgetItem*> selected = m_imagesTable->selectedItems();
  // Only the name column has items, so the first selected item is the name item of the selected
  // row; null means no selection.
  return selected.isEmpty() ? nullptr : selected.first();
}

QTableWidgetItem* fImagesPanel::getSelectedOverlay()
{
  if (!m_imagesTable || m_imagesTable->rowCount() == 0)
  {
    return nullptr;
  }
  QTableWidgetItem* overlay = nullptr;
  for (int row = 0; row < m_imagesTable->rowCount(); ++row)
  {
    auto* button = qobject_cast<QRadioButton*>(m_imagesTable->cellWidget(row, OverlayColumn));
    if (!button)
    {
      // A row without its button ends the search with null, as happens for a row NewImageLoaded is
      // still filling.
      return nullptr;
    }
    if (button->isChecked())
    {
      overlay = m_imagesTable->item(row, NameColumn);
    }
  }
  return overlay;
}

void fImagesPanel::ImageTableSelectionChanged()
{
  // The selection is announced first, so listeners know the new image before the overlay is
  // refreshed. The second signal needs both the ticked box and a chosen overlay.
  emit sigImageTableSelectionChanged();
  if (m_opacityCheckBox->isChecked() && getSelectedOverlay())
  {
    emit sigOverlayChanged();
  }
}

void fImagesPanel::ImageTableSelectionChanged(QTableWidgetItem*) {}

void fImagesPanel::overlayUseStateChanged(int state)
{
  // The state is a Qt::CheckState, where 0 is unchecked.
  m_opacitySlider->setEnabled(state != 0);
  emit sigOverlayCheckBoxChanged(state);
}

void fImagesPanel::overlaySliderChanged(int value)
{
  // Passes the raw slider position, 0 to 10, not a fraction.
  emit sigOverlaySliderChanged(value);
}

void fImagesPanel::overlayChanged()
{
  emit sigOverlayChanged();
}

void fImagesPanel::imageModalityChanged(int index)
{
  // Carries only the new modality index, not the row it was changed in.
  emit sigImageModalityChanged(index);
}

void fImagesPanel::helpClicked()
{
  emit helpClicked_Interaction("Getting_Started.html");
}

void fImagesPanel::vaskoClicked()
{
  emit sigVaskoClicked();
}
