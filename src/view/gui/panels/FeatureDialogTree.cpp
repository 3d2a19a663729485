/*
 * Builds a tree with one collapsed item per parameter family and an editor under it for each named
 * row, then on Ok copies the editors' texts back into a private copy of the table.
 * initializeParameters comes first: it fills m_editors and m_editorRows in step, so entry e of one
 * belongs to entry e of the other, and accept relies on that pairing. Cancel runs QDialog's own
 * reject, which does not touch m_table.
 */
#include "FeatureDialogTree.h"

#include "ParamWidget.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

FeatureDialogTree::FeatureDialogTree(QWidget* parent) : QDialog(parent)
{
  m_tree = new QTreeWidget(this);
  m_tree->setHeaderHidden(true);
  m_tree->setFixedSize(400, 400);
  m_message = new QLabel(this);
  m_message->setWordWrap(true);
  m_message->hide();
  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(m_buttons, SIGNAL(accepted()), this, SLOT(accept()));
  connect(m_buttons, SIGNAL(rejected()), this, SLOT(reject()));

  auto* layout = new QVBoxLayout(this);
  auto* treeRow = new QHBoxLayout;
  treeRow->addStretch(1);
  treeRow->addWidget(m_tree);
  layout->addLayout(treeRow);
  layout->addWidget(m_message);
  layout->addWidget(m_buttons);
  setWindowTitle(QStringLiteral("Feature panel: Advanced parameters"));
  setMaximumSize(400, 400);
}

FeatureDialogTree::~FeatureDialogTree() = default;

void FeatureDialogTree::initializeParameters(const Table& table, const std::map<std::string, bool>& enabled)
{
  // The tree owns the editors set as item widgets, so these pointers must not outlive the clear()
  // below.
  m_editors.clear();
  m_editorRows.clear();
  m_tree->clear();
  for (const auto& [family, rows] : table)
  {
    if (!enabled.empty())
    {
      const auto flag = enabled.find(family);
      // In a non-empty map a missing family counts as switched off.
      if (flag == enabled.end() || !flag->second)
      {
        continue;
      }
    }
    if (family == "Intensity" || family == "Laws" || family == "PowerSpectrum")
    {
      continue;
    }
    auto* familyItem = new QTreeWidgetItem(m_tree);
    familyItem->setData(0, Qt::DisplayRole, tr(family.c_str()));
    familyItem->setExpanded(false);
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
      const auto name = rows[r].find("ParamName");
      if (name == rows[r].end() || name->second.empty() || name->second == " ")
      {
        continue;
      }
      auto* item = new QTreeWidgetItem(familyItem);
      auto* editor = new ParamWidget(rows[r]);
      m_tree->setItemWidget(item, 0, editor);
      editor->setAccessibleName(QString::fromStdString(family));
      m_editors.push_back(editor);
      // The index is that of the full table, so skipped rows leave gaps: after an unnamed row 0
      // the first editor records 1.
      m_editorRows.emplace_back(family, r);
    }
  }
  m_table = table;
}

void FeatureDialogTree::accept()
{
  for (std::size_t e = 0; e < m_editors.size(); ++e)
  {
    const auto& [family, r] = m_editorRows[e];
    m_table[family][r]["Value"] = m_editors[e]->currentValue().toStdString();
  }
  QDialog::accept();
}
