#pragma once

#include "UserInteraction.h"

// The handler of a run without a person: shows nothing, writes each request to
// the error stream as one line ("[unattended message] title: text") and
// answers as a person who closes every box (no button, no file, dialog
// rejected). It is in use until the graphical start installs the handler with
// real widgets, and that handler passes its requests on to this one when
// TEVRA_UNATTENDED is set.
class UnattendedUserInteraction : public UserInteraction
{
public:
  void ShowMessage(const MessageRequest& request) override;
  void ShowResult(const MessageRequest& request) override;
  QuestionAnswer Ask(const QuestionRequest& request) override;
  QStringList ChooseFiles(const FileRequest& request) override;
  int RunDialog(QDialog& dialog) override;
};
