#pragma once

#include <QFileDialog>
#include <QMap>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// Every modal box, question box, file or folder picker and modal dialog run of
// the graphical program goes through one replaceable handler, so that a test
// (or an unattended run) answers them instead of a person. The program's code
// never calls QMessageBox::exec, QFileDialog or QDialog::exec directly: it
// describes the request and asks UserInteraction::Current().
//
// The graphical start installs the handler that shows real widgets
// (QtUserInteraction, with the main window). When the environment variable
// TEVRA_UNATTENDED is set to a non-empty value, that handler shows nothing,
// hands each request to the program's entry, which writes it to the error
// stream, and answers as a person who closes every box (no button, no file,
// dialog rejected), so a graphical run without a person can never hang on a
// box. The program's entry installs such a handler first, and until a handler
// is installed requests are answered that way too, unwritten
// (UnattendedUserInteraction). Tests install
// ScriptedUserInteraction, which records the requests and gives the answers
// the test queued.

// A box with a text, a title and one Ok button (modal), or the same box left
// open while the program goes on (result box, non-modal).
struct MessageRequest
{
  QWidget* parent = nullptr;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::Information;
};

// A box that asks the user to choose one of its buttons, optionally with a
// check box (for example "Never ask again") whose state comes back with the
// answer.
struct QuestionRequest
{
  QWidget* parent = nullptr;
  QMessageBox::Icon icon = QMessageBox::Question;
  QString title;
  QString text;
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  // Buttons shown with another text than their standard one (for example Ok
  // shown as "Image"); the answer still names the standard button.
  QMap<QMessageBox::StandardButton, QString> buttonTexts;
  // Empty: no check box.
  QString checkBoxText;
};

struct QuestionAnswer
{
  // NoButton when the box was closed without choosing a button.
  QMessageBox::StandardButton button = QMessageBox::NoButton;
  bool checkBoxChecked = false;
};

// What a file or folder picker asks for.
enum class FileRequestMode
{
  SaveFile,      // one file name, which need not exist
  ExistingFile,  // one existing file
  ExistingFiles, // one or more existing files
  Directory      // one existing folder
};

struct FileRequest
{
  FileRequestMode mode = FileRequestMode::ExistingFile;
  QWidget* parent = nullptr;
  QString caption;
  // Folder (or file) the picker opens at.
  QString startPath;
  // File name preselected by a save picker; empty for none.
  QString suggestedName;
  // Name filter such as "Images (*.nii.gz *.nii *.dcm)"; empty for all files.
  QString filter;
  QFileDialog::Options options;
};

class UserInteraction
{
public:
  virtual ~UserInteraction();

  // Modal box with one Ok button; returns when it is closed.
  virtual void ShowMessage(const MessageRequest& request) = 0;
  // Non-modal box; returns at once, the box stays until the user closes it.
  virtual void ShowResult(const MessageRequest& request) = 0;
  // Modal question; returns the chosen button and the check box state.
  virtual QuestionAnswer Ask(const QuestionRequest& request) = 0;
  // Picker; the chosen paths, empty when the user cancelled.
  virtual QStringList ChooseFiles(const FileRequest& request) = 0;
  // Runs a dialog modally, as QDialog::exec; returns its result code.
  virtual int RunDialog(QDialog& dialog) = 0;

  // The handler in use (on the GUI thread).
  static UserInteraction& Current();
  // Makes handler the one in use and returns the previous one; nullptr
  // restores the default (unattended) handler. The caller keeps ownership.
  static UserInteraction* Install(UserInteraction* handler);
};

// Uses a handler for the lifetime of the object, then restores the previous.
class ScopedUserInteraction
{
public:
  explicit ScopedUserInteraction(UserInteraction& handler);
  ~ScopedUserInteraction();
  ScopedUserInteraction(const ScopedUserInteraction&) = delete;
  ScopedUserInteraction& operator=(const ScopedUserInteraction&) = delete;

private:
  UserInteraction* m_previous;
};
