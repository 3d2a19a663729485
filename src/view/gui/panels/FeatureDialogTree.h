#pragma once

#include <QDialog>

#include <map>
#include <string>
#include <vector>

class ParamWidget;
class QDialogButtonBox;
class QLabel;
class QTreeWidget;

// The advanced parameter dialog of the feature panel: one tree item per
// enabled family with an editor per parameter. Ok writes the editors' values
// into the dialog's copy of the parameter table, which the panel takes back;
// Cancel leaves that copy as it was given.
class FeatureDialogTree : public QDialog
{
  Q_OBJECT

public:
  using Row = std::map<std::string, std::string>;
  using Table = std::map<std::string, std::vector<Row>>;

  explicit FeatureDialogTree(QWidget* parent = nullptr);
  ~FeatureDialogTree() override;

  // Fills the tree from the table: families switched off in enabled (when it
  // is not empty) and the families without parameters of their own
  // ("Intensity", "Laws", "PowerSpectrum") get no item; rows without a
  // parameter name get no editor. Keeps a copy of the whole table.
  void initializeParameters(const Table& table, const std::map<std::string, bool>& enabled);

  const Table& table() const { return m_table; }
  const std::vector<ParamWidget*>& editors() const { return m_editors; }
  QTreeWidget* tree() const { return m_tree; }
  QLabel* messageLabel() const { return m_message; }
  QDialogButtonBox* buttons() const { return m_buttons; }

public slots:
  void accept() override;

private:
  QTreeWidget* m_tree = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
  QLabel* m_message = nullptr;
  Table m_table;
  std::vector<ParamWidget*> m_editors;
  // Row of m_table each editor was built from, as (family, row index).
  std::vector<std::pair<std::string, std::size_t>> m_editorRows;
};
