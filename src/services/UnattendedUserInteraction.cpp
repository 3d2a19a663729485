/*
 * Answers each request at once with the neutral result and, through one shared report function,
 * describes it to the line writer. Nothing waits for input.
 */
#include "UnattendedUserInteraction.h"

#include <QDialog>
#include <utility>

UnattendedUserInteraction::UnattendedUserInteraction(LineWriter writeLine) : m_writeLine(std::move(writeLine)) {}

void UnattendedUserInteraction::report(const char* kind, const QString& title, const QString& text) const
{
  // Calling an empty std::function throws, so a handler without a writer leaves here.
  if (!m_writeLine)
  {
    return;
  }
  QString flat = text;
  // Keeps a text of several lines on one output line: "a\nb" is written as "a b".
  flat.replace('\n', ' ');
  m_writeLine("[unattended " + std::string(kind) + "] " + title.toStdString() + ": " + flat.toStdString());
}

void UnattendedUserInteraction::ShowMessage(const MessageRequest& request)
{
  report("message", request.title, request.text);
}

void UnattendedUserInteraction::ShowResult(const MessageRequest& request)
{
  report("result", request.title, request.text);
}

QuestionAnswer UnattendedUserInteraction::Ask(const QuestionRequest& request)
{
  report("question", request.title, request.text);
  // The default answer is NoButton with the check box unchecked.
  return QuestionAnswer();
}

QStringList UnattendedUserInteraction::ChooseFiles(const FileRequest& request)
{
  report("picker", request.caption, request.startPath);
  return {};
}

int UnattendedUserInteraction::RunDialog(QDialog& dialog)
{
  // The class name takes the place of a text and identifies a dialog that has no title.
  report("dialog", dialog.windowTitle(), QString::fromLatin1(dialog.metaObject()->className()));
  return QDialog::Rejected;
}
