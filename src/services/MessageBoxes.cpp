/*
 * Packs plain arguments into request objects and passes them to the handler that is current at the
 * time of the call.
 */
#include "MessageBoxes.h"

void showModalMessage(const std::string& message, QWidget* parent, const std::string& title)
{
  // The icon is left at the request's default, Information.
  MessageRequest request;
  request.parent = parent;
  request.title = QString::fromStdString(title);
  request.text = QString::fromStdString(message);
  UserInteraction::Current().ShowMessage(request);
}

void showNonModalMessage(const std::string& message, QWidget* parent, const std::string& title)
{
  MessageRequest request;
  request.parent = parent;
  request.title = QString::fromStdString(title);
  request.text = QString::fromStdString(message);
  // ShowResult instead of ShowMessage is what makes the box non-modal.
  UserInteraction::Current().ShowResult(request);
}

QuestionAnswer askQuestion(const QuestionRequest& request)
{
  return UserInteraction::Current().Ask(request);
}
