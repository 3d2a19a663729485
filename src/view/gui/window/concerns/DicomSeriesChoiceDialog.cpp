/*
 * Builds a list of DICOM series to pick from and reports the pick as a row number. The constructor
 * adds one row per entry in the given order, so a row number is also an index into the caller's
 * entries. Unreadable series keep their row but lose the flags that allow selection, which the
 * rest of the code tests. A selection change runs UpdateButtons, which asks ChosenEntry whether
 * Load may be pressed.
 */
#include "DicomSeriesChoiceDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

DicomSeriesChoiceDialog::DicomSeriesChoiceDialog(const std::string& folder, const std::vector<Entry>& entries,
                                                 QWidget* parent)
  : QDialog(parent)
{
  setWindowTitle(tr("Choose a DICOM series"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QString::fromStdString("The folder '" + folder + "' holds " + std::to_string(entries.size()) +
                                                 " DICOM series. Choose the one to load:"),
                          this);
  text->setWordWrap(true);
  layout->addWidget(text);

  m_list = new QListWidget(this);
  for (const Entry& entry : entries)
  {
    auto* item = new QListWidgetItem(QString::fromStdString(entry.text), m_list);
    if (!entry.problem.empty())
    {
      // Shown so that the user knows why it is missing from the choice.
      item->setText(QString::fromStdString(entry.text + " (cannot be read)"));
      item->setToolTip(QString::fromStdString(entry.problem));
      item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
  }
  layout->addWidget(m_list);

  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Load"));
  layout->addWidget(m_buttons);
  connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_list, &QListWidget::itemSelectionChanged, this, &DicomSeriesChoiceDialog::UpdateButtons);
  connect(m_list, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item)
          {
            // A row that cannot be selected must not accept the dialog, as ChosenEntry would not
            // return it.
            if (item->flags() & Qt::ItemIsSelectable)
            {
              accept();
            }
          });

  for (int row = 0; row < m_list->count(); ++row)
  {
    if (m_list->item(row)->flags() & Qt::ItemIsSelectable)
    {
      m_list->setCurrentRow(row);
      break;
    }
  }
  // Needed when no row could be selected: the selection then never changes, so the signal that
  // disables Load never fires.
  UpdateButtons();
  resize(560, 300);
}

int DicomSeriesChoiceDialog::ChosenEntry() const
{
  // The list keeps its default single selection, so at most one item comes back.
  const QList<QListWidgetItem*> selected = m_list->selectedItems();
  return selected.isEmpty() ? -1 : m_list->row(selected.front());
}

void DicomSeriesChoiceDialog::UpdateButtons()
{
  m_buttons->button(QDialogButtonBox::Ok)->setEnabled(ChosenEntry() >= 0);
}
