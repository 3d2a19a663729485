#pragma once

#include <QWidget>

#include <map>
#include <string>

class QComboBox;
class QLineEdit;
class QToolButton;

// The editor of one feature parameter in the advanced parameter dialog: the
// parameter's name, a choice box (when its "Range" lists choices in square
// brackets) or a line edit (with a bounded number validator for "int" and
// "real" types), and a reset button that restores "Default" and is enabled
// only while the value differs from it.
class ParamWidget : public QWidget
{
  Q_OBJECT

public:
  using Row = std::map<std::string, std::string>;

  // Decimals the validator of a bounded "real" parameter accepts.
  static constexpr int RealDecimals = 6;

  explicit ParamWidget(Row row, QWidget* parent = nullptr);
  ~ParamWidget() override;

  // The current value: the choice box's current text or the line edit's text.
  QString currentValue() const;

  QComboBox* choiceBox() const { return m_choiceBox; }
  QLineEdit* lineEdit() const { return m_lineEdit; }
  QToolButton* resetButton() const { return m_resetButton; }

private slots:
  void enableReset();
  void resetValue();

private:
  QString m_default;
  QComboBox* m_choiceBox = nullptr;
  QLineEdit* m_lineEdit = nullptr;
  QToolButton* m_resetButton = nullptr;
};
