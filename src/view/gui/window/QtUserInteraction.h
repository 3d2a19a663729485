#pragma once

#include "UnattendedUserInteraction.h"
#include "UserInteraction.h"

// The handler of a normal graphical run: real message boxes, file dialogs and
// modal dialogs. In unattended mode it shows nothing: each request goes as one
// line to the given writer and is answered as if the user had closed it
// (UnattendedUserInteraction).
class QtUserInteraction : public UserInteraction
{
public:
  explicit QtUserInteraction(bool unattended = false, UnattendedUserInteraction::LineWriter writeLine = {});

  void ShowMessage(const MessageRequest& request) override;
  void ShowResult(const MessageRequest& request) override;
  QuestionAnswer Ask(const QuestionRequest& request) override;
  QStringList ChooseFiles(const FileRequest& request) override;
  int RunDialog(QDialog& dialog) override;

  bool IsUnattended() const { return m_unattended; }

  // True when TEVRA_UNATTENDED is set to a non-empty value.
  static bool UnattendedRequestedByEnvironment();

private:
  bool m_unattended;
  UnattendedUserInteraction m_unattendedHandler;
};
