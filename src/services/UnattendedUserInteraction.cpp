#include "UnattendedUserInteraction.h"

#include <QDialog>
#include <iostream>

namespace
{
void reportUnattended(const char* kind, const QString& title, const QString& text)
{
  QString flat = text;
  flat.replace('\n', ' ');
  std::cerr << "[unattended " << kind << "] " << title.toStdString() << ": " << flat.toStdString() << std::endl;
}
} // namespace

void UnattendedUserInteraction::ShowMessage(const MessageRequest& request)
{
  reportUnattended("message", request.title, request.text);
}

void UnattendedUserInteraction::ShowResult(const MessageRequest& request)
{
  reportUnattended("result", request.title, request.text);
}

QuestionAnswer UnattendedUserInteraction::Ask(const QuestionRequest& request)
{
  reportUnattended("question", request.title, request.text);
  return QuestionAnswer();
}

QStringList UnattendedUserInteraction::ChooseFiles(const FileRequest& request)
{
  reportUnattended("picker", request.caption, request.startPath);
  return {};
}

int UnattendedUserInteraction::RunDialog(QDialog& dialog)
{
  reportUnattended("dialog", dialog.windowTitle(), QString::fromLatin1(dialog.metaObject()->className()));
  return QDialog::Rejected;
}
