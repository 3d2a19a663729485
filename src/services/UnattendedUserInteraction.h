#pragma once

#include "UserInteraction.h"

#include <functional>
#include <string>

// The handler of a run without a person: shows nothing, hands each request as
// one line ("[unattended message] title: text", no line end) to the writer it
// was given, and answers as a person who closes every box (no button, no file,
// dialog rejected). The program's entry gives a writer that puts the lines on
// the error stream; without a writer the requests are only answered. A handler
// without a writer is in use until the program installs its own, and the
// graphical handler passes its requests on to one when TEVRA_UNATTENDED is set.
class UnattendedUserInteraction : public UserInteraction
{
public:
  using LineWriter = std::function<void(const std::string& line)>;

  explicit UnattendedUserInteraction(LineWriter writeLine = {});

  void ShowMessage(const MessageRequest& request) override;
  void ShowResult(const MessageRequest& request) override;
  QuestionAnswer Ask(const QuestionRequest& request) override;
  QStringList ChooseFiles(const FileRequest& request) override;
  int RunDialog(QDialog& dialog) override;

private:
  void report(const char* kind, const QString& title, const QString& text) const;

  LineWriter m_writeLine;
};
