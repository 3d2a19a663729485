/*
 * Turns one row of the parameter table into a labelled editor with a reset button. The constructor
 * reads the row's cells once, picks a choice box or a line edit from the "Range" text, and keeps
 * only the default value. Exactly one of m_choiceBox and m_lineEdit is set afterwards, and the
 * other methods tell the two cases apart by testing for null. Each change of the editor runs
 * enableReset, which compares the current text with the default.
 */
#include "ParamWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace
{
// A missing column reads as an empty string, so a row may lack any of the cells.
std::string Cell(const ParamWidget::Row& row, const char* column)
{
  const auto cell = row.find(column);
  return cell == row.end() ? std::string() : cell->second;
}

// The pieces of a range at ":" once brackets and parentheses are removed;
// empty pieces stay.
std::vector<std::string> RangePieces(std::string range)
{
  range.erase(
    std::remove_if(range.begin(), range.end(), [](char c) { return c == '[' || c == ']' || c == '(' || c == ')'; }),
    range.end());
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t colon = range.find(':'); colon != std::string::npos; colon = range.find(':', start))
  {
    pieces.push_back(range.substr(start, colon - start));
    start = colon + 1;
  }
  // The rest after the last colon is always added, so the result is never empty: "[a:b:c]" gives
  // three pieces and an empty range gives one empty piece.
  pieces.push_back(range.substr(start));
  return pieces;
}

// The leading numeric part of a piece; no number reads as 0.
long LeadingInteger(const std::string& piece)
{
  const long value = std::strtol(piece.c_str(), nullptr, 10);
  // Keeps the later cast to int in range: "5000000000" becomes 2147483647.
  return std::clamp<long>(value, INT_MIN, INT_MAX);
}

// The same for fractions: "0.5" reads as 0.5 and text without a leading number as 0.
double LeadingNumber(const std::string& piece)
{
  return std::strtod(piece.c_str(), nullptr);
}
} // namespace

ParamWidget::ParamWidget(Row row, QWidget* parent) : QWidget(parent)
{
  const QString name = QString::fromStdString(Cell(row, "ParamName"));
  const QString value = QString::fromStdString(Cell(row, "Value"));
  const std::string range = Cell(row, "Range");
  m_default = QString::fromStdString(Cell(row, "Default"));
  std::string type = Cell(row, "Type");
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const QString comments = QString::fromStdString(Cell(row, "Comments"));
  const std::vector<std::string> pieces = RangePieces(range);

  QWidget* editor = nullptr;
  // The raw range is tested, because the pieces have already lost their brackets.
  if (range.find('[') != std::string::npos)
  {
    m_choiceBox = new QComboBox(this);
    for (const std::string& piece : pieces)
    {
      m_choiceBox->addItem(QString::fromStdString(piece));
    }
    // Compared as exact, case-sensitive text; without a match the box stays on its first entry,
    // which currentValue then returns.
    const int current = m_choiceBox->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (current >= 0)
    {
      m_choiceBox->setCurrentIndex(current);
    }
    editor = m_choiceBox;
  }
  else
  {
    m_lineEdit = new QLineEdit(value, this);
    // Only a range of exactly two pieces sets limits: "0:10" allows 0 to 10, while an empty range
    // leaves the validator's default limits.
    const bool bounded = pieces.size() == 2;
    if (type == "int")
    {
      auto* validator = new QIntValidator(this);
      if (bounded)
      {
        validator->setRange(static_cast<int>(LeadingInteger(pieces[0])), static_cast<int>(LeadingInteger(pieces[1])));
      }
      m_lineEdit->setValidator(validator);
    }
    else if (type == "real")
    {
      auto* validator = new QDoubleValidator(this);
      validator->setNotation(QDoubleValidator::StandardNotation);
      // The C locale makes the decimal separator a point, whatever the user's language settings
      // are.
      validator->setLocale(QLocale::c());
      if (bounded)
      {
        // Real parameters carry fractions (a resampling of 0.5 mm), so the
        // bounded validator keeps decimals.
        validator->setRange(LeadingNumber(pieces[0]), LeadingNumber(pieces[1]), RealDecimals);
      }
      m_lineEdit->setValidator(validator);
    }
    editor = m_lineEdit;
  }
  editor->setAccessibleName(name);
  editor->setToolTip(comments);

  auto* label = new QLabel(name, this);
  label->setFixedWidth(150);
  label->setWordWrap(true);
  editor->setFixedWidth(100);
  m_resetButton = new QToolButton(this);
  m_resetButton->setFixedWidth(30);
  m_resetButton->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
  m_resetButton->setToolTip(QStringLiteral("Reset"));
  m_resetButton->setEnabled(false);

  auto* layout = new QVBoxLayout(this);
  auto* line = new QHBoxLayout;
  line->addWidget(label);
  line->addWidget(editor);
  line->addWidget(m_resetButton);
  layout->addLayout(line);
  layout->addStretch();

  if (m_lineEdit != nullptr)
  {
    connect(m_lineEdit, SIGNAL(textChanged(QString)), this, SLOT(enableReset()));
  }
  else
  {
    connect(m_choiceBox, SIGNAL(currentIndexChanged(QString)), this, SLOT(enableReset()));
  }
  connect(m_resetButton, SIGNAL(clicked()), this, SLOT(resetValue()));
  // The editor got its value before the connections were made, so the button's first state has to
  // be set by hand.
  enableReset();
}

ParamWidget::~ParamWidget() = default;

QString ParamWidget::currentValue() const
{
  return m_choiceBox != nullptr ? m_choiceBox->currentText() : m_lineEdit->text();
}

void ParamWidget::enableReset()
{
  m_resetButton->setEnabled(currentValue() != m_default);
}

void ParamWidget::resetValue()
{
  m_resetButton->setEnabled(false);
  if (m_lineEdit != nullptr)
  {
    // When this changes the text, textChanged runs enableReset, which finds the default in place
    // and leaves the button disabled.
    m_lineEdit->setText(m_default);
    return;
  }
  const int index = m_choiceBox->findText(m_default, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0)
  {
    m_choiceBox->setCurrentIndex(index);
  }
}
