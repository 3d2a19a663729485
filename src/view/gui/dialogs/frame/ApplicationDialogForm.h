#pragma once

#include <QString>
#include <qnamespace.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

class QCheckBox;
class QDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// Pieces every application dialog's form and slots share: widget factories
// that give the object names the main window and the tests know the widgets
// by, the frame applied after the form, and the pickers that fill a field.

// Not modal of its own (exec() makes it application-modal while shown) and no
// context-help button in the title bar.
void applyApplicationDialogFrame(QDialog& dialog);
void removeContextHelpButton(QDialog& dialog);

QLabel* newFormLabel(QWidget* parent, const QString& text, Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter);
QLineEdit* newFormLineEdit(QWidget* parent, const char* objectName);
QPushButton* newFormButton(QWidget* parent, const char* objectName, const QString& text = QStringLiteral("Browse"));
QRadioButton* newFormRadioButton(QWidget* parent, const char* objectName, const QString& text);
QCheckBox* newFormCheckBox(QWidget* parent, const char* objectName, const QString& text);

// A label, a field over four columns and a button in the fifth, the row shape of
// most folder and file rows.
void addBrowseRow(QGridLayout* grid, int row, QLabel* label, QLineEdit* field, QPushButton* button);

// The note of the dialogs whose application keeps the interface busy.
QLabel* newBusyInterfaceNote(QWidget* parent);

void setWidgetsEnabled(std::initializer_list<QWidget*> widgets, bool enabled);
void setWidgetsVisible(std::initializer_list<QWidget*> widgets, bool visible);

// The field's text as the main window receives it: UTF-8, unchanged.
std::string fieldText(const QLineEdit* field);

// Pickers that fill a field. Each returns the chosen path; on cancel the picker
// has already said so and the empty result leaves the field as it was.
QString pickFolderInto(QWidget* dialog, const QString& startFolder, QLineEdit* field);
QString pickFileInto(QWidget* dialog, const QString& startFolder, const QString& filter, QLineEdit* field);

// True when the folder exists or was created now (one level; the parent must
// exist). Otherwise false, with the reason the system gave, naming the folder,
// in the text for the "Error" box.
bool folderExistsOrCreated(const std::string& folder, std::string& reason);

// True when every name, appended to the folder, opens as a readable file; the
// names are tried in order and the first missing one ends the test.
bool folderHoldsFiles(const std::string& folder, std::initializer_list<const char*> names);

// The folder picker of the pickers that remember their result: it opens at
// startFolder, and a chosen folder goes into the field and into startFolder.
void pickFolderRemembered(QWidget* dialog, QString& startFolder, QLineEdit* field);
// The same with the file picker.
void pickFileRemembered(QWidget* dialog, QString& startFolder, const QString& filter, QLineEdit* field);

// A titled group box with a grid (given its object name) holding one field and
// its button to the right: the row shape of the file dialogs' boxes.
class QGroupBox;
QGroupBox* newFieldGroup(QWidget* parent, const QString& title, const char* gridName, QLineEdit* field,
                         QPushButton* button);

// The file picker of the pickers that remember the folder of their result: a
// chosen file goes into the field, and its folder (ending in "/") into
// startFolder.
void pickFileRememberingFolder(QWidget* dialog, QString& startFolder, const QString& filter, QLineEdit* field);

// Shows the message of the first empty field (title "Error", the given parent,
// none for null) and returns false; true when every field holds text.
bool allFieldsGiven(std::initializer_list<std::pair<const QLineEdit*, const char*>> fields, QWidget* boxParent);

// The number a field holds, read in the C locale (a point before any
// decimals, as in the program's files; no group separators), or nothing after
// the "Error" box naming the field (its label as the user reads it) and what it
// holds. An empty field, text that is not a number and an infinite or
// not-a-number value are refused alike.
std::optional<double> numberInField(const QLineEdit* field, const QString& name, QWidget* boxParent);
// The same for a whole number (no decimals, within the range of int).
std::optional<int> wholeNumberInField(const QLineEdit* field, const QString& name, QWidget* boxParent);

// The dialog's grid: the groups stacked across two columns, then Confirm on the
// left and Cancel on the right.
void stackGroupsAboveButtons(QGridLayout* grid, std::initializer_list<QWidget*> groups, QPushButton* confirm,
                             QPushButton* cancel);
