/*
 * Puts messages, questions, file choices and dialogs to the user, or to m_unattendedHandler when
 * m_unattended is set, a choice made anew in each request. Messages, results and questions also
 * leave a line in the daily log in both modes; file choices and dialogs leave none here.
 * ShowResult returns while its box is still open, whereas the other requests wait for the user in
 * a normal run.
 */
#include "QtUserInteraction.h"

#include "Logging.h"
#include "TevraGlobals.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMetaEnum>
#include <QPushButton>
#include <cstdlib>
#include <utility>

QtUserInteraction::QtUserInteraction(bool unattended, UnattendedUserInteraction::LineWriter writeLine)
  : m_unattended(unattended), m_unattendedHandler(std::move(writeLine))
{
}

namespace
{
// Every box the user is shown goes into the daily log with its title and
// its text (the reason it gives), on one line: a user's report of a box can
// be matched with what the program did before and after it.
void LogBox(const char* kind, const QString& title, const QString& text, const QString& answer = QString())
{
  QString oneLine = text;
  // The pair goes first: replacing the line feed alone would leave a stray carriage return. A text
  // of two lines, "Failed" and "Disk full", becomes "Failed / Disk full".
  oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
  oneLine.replace(QLatin1Char('\n'), QStringLiteral(" / "));
  std::string line = std::string(kind) + " \"" + title.toStdString() + "\": " + oneLine.toStdString();
  if (!answer.isEmpty())
  {
    line += " (answered: " + answer.toStdString() + ")";
  }
  orvel::Logging(dailyLogFile, line);
}

// Names a button for the log as the user saw it: the request's own text first, then Qt's key such
// as "Yes", and the bare number when Qt has no key for the value.
QString ButtonName(QMessageBox::StandardButton button, const QuestionRequest& request)
{
  if (button == QMessageBox::NoButton)
  {
    return QStringLiteral("closed without a button");
  }
  if (request.buttonTexts.contains(button))
  {
    return request.buttonTexts.value(button);
  }
  const QMetaObject& meta = QMessageBox::staticMetaObject;
  const QMetaEnum buttons = meta.enumerator(meta.indexOfEnumerator("StandardButtons"));
  const char* name = buttons.isValid() ? buttons.valueToKey(button) : nullptr;
  return name != nullptr ? QString::fromLatin1(name) : QString::number(static_cast<int>(button));
}
} // namespace

bool QtUserInteraction::UnattendedRequestedByEnvironment()
{
  const char* value = std::getenv("TEVRA_UNATTENDED");
  // Only the first character is tested, so "0" switches unattended mode on as much as "1" does.
  return value != nullptr && value[0] != '\0';
}

void QtUserInteraction::ShowMessage(const MessageRequest& request)
{
  // Logged before the mode is looked at and before exec() blocks, so the line is there while the
  // box is still open.
  LogBox("Box", request.title, request.text);
  if (m_unattended)
  {
    m_unattendedHandler.ShowMessage(request);
    return;
  }
  auto* box = new QMessageBox(request.parent);
  box->setIcon(request.icon);
  box->addButton(QMessageBox::Ok);
  box->setText(request.text);
  box->setWindowTitle(request.title);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->exec();
}

void QtUserInteraction::ShowResult(const MessageRequest& request)
{
  LogBox("Result box", request.title, request.text);
  if (m_unattended)
  {
    m_unattendedHandler.ShowResult(request);
    return;
  }
  // On the heap because the box outlives this call; WA_DeleteOnClose frees it when the user closes
  // it.
  auto* box = request.parent != nullptr ? new QMessageBox(request.parent) : new QMessageBox();
  box->setIcon(request.icon);
  box->addButton(QMessageBox::Ok);
  box->setText(request.text);
  box->setWindowTitle(request.title);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  // Pending events run here and again after show(), so slots may be called before ShowResult
  // returns; a caller must allow for its state changing meanwhile.
  QApplication::processEvents();
  box->show();
  QApplication::processEvents();
}

QuestionAnswer QtUserInteraction::Ask(const QuestionRequest& request)
{
  if (m_unattended)
  {
    const QuestionAnswer unattended = m_unattendedHandler.Ask(request);
    LogBox("Question", request.title, request.text, ButtonName(unattended.button, request));
    return unattended;
  }
  QuestionAnswer answer;
  QMessageBox box(request.parent);
  box.setIcon(request.icon);
  box.setWindowTitle(request.title);
  box.setText(request.text);
  box.setStandardButtons(request.buttons);
  if (request.defaultButton != QMessageBox::NoButton)
  {
    box.setDefaultButton(request.defaultButton);
  }
  for (auto it = request.buttonTexts.cbegin(); it != request.buttonTexts.cend(); ++it)
  {
    // button() gives null for a button that is not in request.buttons, so a text for such a button
    // is passed over. The buttons must have been set by now.
    if (QAbstractButton* button = box.button(it.key()))
    {
      button->setText(it.value());
    }
  }
  QCheckBox* checkBox = nullptr;
  if (!request.checkBoxText.isEmpty())
  {
    // A check box of the box itself: ticking it does not close the box.
    checkBox = new QCheckBox(request.checkBoxText);
    box.setCheckBox(checkBox);
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  answer.button = clicked != nullptr ? box.standardButton(clicked) : QMessageBox::NoButton;
  // Read while box still exists, as box owns the check box; the tick counts whichever button
  // closed it.
  answer.checkBoxChecked = checkBox != nullptr && checkBox->isChecked();
  LogBox("Question", request.title, request.text, ButtonName(answer.button, request));
  return answer;
}

QStringList QtUserInteraction::ChooseFiles(const FileRequest& request)
{
  if (m_unattended)
  {
    return m_unattendedHandler.ChooseFiles(request);
  }
  switch (request.mode)
  {
    case FileRequestMode::SaveFile:
    {
      // A dialog object, where the other modes use Qt's static functions, allows a name to be
      // preselected and the context help button to be removed.
      QFileDialog dialog(request.parent, request.caption, request.startPath, request.filter);
      dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
      dialog.setOptions(request.options);
      if (!request.suggestedName.isEmpty())
      {
        dialog.selectFile(request.suggestedName);
      }
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      {
        return { dialog.selectedFiles().first() };
      }
      return {};
    }
    case FileRequestMode::ExistingFile:
    {
      const QString file = QFileDialog::getOpenFileName(request.parent, request.caption, request.startPath,
                                                        request.filter, nullptr, request.options);
      // A cancelled dialog gives an empty string; it becomes an empty list, so callers test one
      // thing for every mode.
      return file.isEmpty() ? QStringList() : QStringList{ file };
    }
    case FileRequestMode::ExistingFiles:
      return QFileDialog::getOpenFileNames(request.parent, request.caption, request.startPath, request.filter, nullptr,
                                           request.options);
    case FileRequestMode::Directory:
    {
      const QString folder =
        QFileDialog::getExistingDirectory(request.parent, request.caption, request.startPath, request.options);
      return folder.isEmpty() ? QStringList() : QStringList{ folder };
    }
  }
  return {};
}

int QtUserInteraction::RunDialog(QDialog& dialog)
{
  if (m_unattended)
  {
    return m_unattendedHandler.RunDialog(dialog);
  }
  return dialog.exec();
}
