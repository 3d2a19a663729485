/*
 * Provides the common parts of the application dialogs: window setup, widget creation, grid
 * layout, folder and file picking, and checks of what was entered. The pickers build on each
 * other, with the remembering variants calling the plain ones and moving the caller's start
 * location only after a real choice. The field checks show their own message, so a caller that
 * gets a failure just has to stop.
 */
#include "ApplicationDialogForm.h"

#include "FileSystem.h"
#include "MessageBoxes.h"
#include "Paths.h"
#include "Pickers.h"
#include "ToolkitError.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

void applyApplicationDialogFrame(QDialog& dialog)
{
  dialog.setWindowModality(Qt::NonModal);
  removeContextHelpButton(dialog);
}

void removeContextHelpButton(QDialog& dialog)
{
  // Qt hides a visible window when its flags change, so this belongs before the dialog is shown.
  // The mask clears one flag and keeps the others.
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

QLabel* newFormLabel(QWidget* parent, const QString& text, Qt::Alignment alignment)
{
  // The parent owns the new widget and deletes it, as with the other creation helpers here.
  auto* label = new QLabel(text, parent);
  label->setAlignment(alignment);
  return label;
}

QLineEdit* newFormLineEdit(QWidget* parent, const char* objectName)
{
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(objectName));
  return field;
}

QPushButton* newFormButton(QWidget* parent, const char* objectName, const QString& text)
{
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(objectName));
  return button;
}

QRadioButton* newFormRadioButton(QWidget* parent, const char* objectName, const QString& text)
{
  auto* radio = new QRadioButton(text, parent);
  radio->setObjectName(QString::fromLatin1(objectName));
  return radio;
}

QCheckBox* newFormCheckBox(QWidget* parent, const char* objectName, const QString& text)
{
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(objectName));
  return box;
}

void addBrowseRow(QGridLayout* grid, int row, QLabel* label, QLineEdit* field, QPushButton* button)
{
  grid->addWidget(label, row, 0);
  // The row uses six columns: label in 0, field across 1 to 4, button in 5.
  grid->addWidget(field, row, 1, 1, 4);
  grid->addWidget(button, row, 5);
}

QLabel* newBusyInterfaceNote(QWidget* parent)
{
  return newFormLabel(parent,
                      QStringLiteral("NOTE: Tevra will not let you interact with the UI while this application runs."));
}

void setWidgetsEnabled(std::initializer_list<QWidget*> widgets, bool enabled)
{
  for (QWidget* widget : widgets)
  {
    widget->setEnabled(enabled);
  }
}

void setWidgetsVisible(std::initializer_list<QWidget*> widgets, bool visible)
{
  for (QWidget* widget : widgets)
  {
    widget->setVisible(visible);
  }
}

std::string fieldText(const QLineEdit* field)
{
  // The text is returned untrimmed and as UTF-8, so a field holding one space is not empty.
  return field->text().toStdString();
}

QString pickFolderInto(QWidget* dialog, const QString& startFolder, QLineEdit* field)
{
  const QString folder = chooseDirectory(dialog, startFolder);
  // A cancelled picker returns an empty path, and the field then keeps its earlier text.
  if (!folder.isEmpty())
  {
    field->setText(folder);
  }
  return folder;
}

QString pickFileInto(QWidget* dialog, const QString& startFolder, const QString& filter, QLineEdit* field)
{
  const QString file = chooseExistingFile(dialog, startFolder, filter);
  if (!file.isEmpty())
  {
    field->setText(file);
  }
  return file;
}

bool folderExistsOrCreated(const std::string& folder, std::string& reason)
{
  try
  {
    orvel::ensureFolder(folder);
    return true;
  }
  catch (const orvel::ToolkitError& error)
  {
    // The reason is written only on failure. Exceptions of other types pass through to the caller.
    reason = error.what();
    return false;
  }
}

bool folderHoldsFiles(const std::string& folder, std::initializer_list<const char*> names)
{
  for (const char* name : names)
  {
    // No separator is added between folder and name, so each name must bring its own leading
    // slash. An empty list yields true.
    if (!orvel::isFile(folder + name))
    {
      return false;
    }
  }
  return true;
}

void pickFolderRemembered(QWidget* dialog, QString& startFolder, QLineEdit* field)
{
  const QString folder = pickFolderInto(dialog, startFolder, field);
  if (!folder.isEmpty())
  {
    startFolder = folder;
  }
}

void pickFileRemembered(QWidget* dialog, QString& startFolder, const QString& filter, QLineEdit* field)
{
  const QString file = pickFileInto(dialog, startFolder, filter, field);
  if (!file.isEmpty())
  {
    // The whole file path is remembered, so the next picker starts from that file;
    // pickFileRememberingFolder keeps just its folder.
    startFolder = file;
  }
}

QGroupBox* newFieldGroup(QWidget* parent, const QString& title, const char* gridName, QLineEdit* field,
                         QPushButton* button)
{
  auto* group = new QGroupBox(title, parent);
  auto* grid = new QGridLayout(group);
  grid->setObjectName(QString::fromLatin1(gridName));
  // The field and button may have been created under another parent; from here on the group owns
  // them.
  field->setParent(group);
  button->setParent(group);
  grid->addWidget(field, 0, 0);
  grid->addWidget(button, 0, 1);
  return group;
}

void pickFileRememberingFolder(QWidget* dialog, QString& startFolder, const QString& filter, QLineEdit* field)
{
  const QString file = pickFileInto(dialog, startFolder, filter, field);
  if (!file.isEmpty())
  {
    startFolder = QString::fromStdString(orvel::getFilenamePath(file.toStdString(), false));
  }
}

bool allFieldsGiven(std::initializer_list<std::pair<const QLineEdit*, const char*>> fields, QWidget* boxParent)
{
  // Checking stops at the first empty field, so the user sees one message at a time, in list
  // order.
  for (const auto& field : fields)
  {
    if (field.first->text().isEmpty())
    {
      showModalMessage(field.second, boxParent, "Error");
      return false;
    }
  }
  return true;
}

namespace
{
QLocale programNumbers()
{
  QLocale numbers = QLocale::c();
  // The fixed C locale reads "0.5" the same way whatever the system's language. Rejecting group
  // separators makes "1,234" an error instead of 1234.
  numbers.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return numbers;
}

void refuseField(const QLineEdit* field, const QString& name, const char* kind, const char* example,
                 QWidget* boxParent)
{
  const QString text = field->text();
  const QString held = text.trimmed().isEmpty() ? QStringLiteral("is empty")
                                                : QStringLiteral("holds '%1', which is not %2").arg(text, kind);
  // Both placeholders of a text are filled in a single call, so a "%2" typed by the user is shown
  // as typed. For "abc" in a field named Width the message says: The field 'Width' holds 'abc',
  // which is not a number.
  showModalMessage(QStringLiteral("The field '%1' %2. Please enter %3 (such as %4).")
                     .arg(name, held, kind, example)
                     .toStdString(),
                   boxParent, "Error");
}
} // namespace

std::optional<double> numberInField(const QLineEdit* field, const QString& name, QWidget* boxParent)
{
  bool read = false;
  const double value = programNumbers().toDouble(field->text().trimmed(), &read);
  // The conversion accepts words such as "inf" and "nan", so the finite test is needed to refuse
  // them.
  if (!read || !std::isfinite(value))
  {
    refuseField(field, name, "a number", "2 or 0.5", boxParent);
    return std::nullopt;
  }
  return value;
}

std::optional<int> wholeNumberInField(const QLineEdit* field, const QString& name, QWidget* boxParent)
{
  bool read = false;
  // Conversion fails for "2.5" and also for values outside the range of int, such as 3000000000;
  // both are refused with the same message.
  const int value = programNumbers().toInt(field->text().trimmed(), &read);
  if (!read)
  {
    refuseField(field, name, "a whole number", "5", boxParent);
    return std::nullopt;
  }
  return value;
}

void stackGroupsAboveButtons(QGridLayout* grid, std::initializer_list<QWidget*> groups, QPushButton* confirm,
                             QPushButton* cancel)
{
  int row = 0;
  for (QWidget* group : groups)
  {
    grid->addWidget(group, row++, 0, 1, 2);
  }
  // After the loop, row is the first free one: three groups fill rows 0 to 2 across both columns,
  // and the buttons share row 3.
  grid->addWidget(confirm, row, 0);
  grid->addWidget(cancel, row, 1);
}
