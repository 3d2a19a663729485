#pragma once

#include "UserInteraction.h"

#include <deque>
#include <functional>
#include <vector>

// A handler for tests: records every request and answers from queues that the
// test fills beforehand. While it exists it is the handler in use (it installs
// itself on construction and restores the previous handler on destruction).
//
//   ScriptedUserInteraction script;
//   script.QueueQuestionAnswer({QMessageBox::Yes, true});
//   window.close();
//   ASSERT_EQ(script.Questions().size(), 1u);
//
// A request with no queued answer is answered as a person who closes the box
// (no button, no file, dialog rejected) and counted in UnansweredCount, so a
// test never hangs on a box it did not expect.
class ScriptedUserInteraction : public UserInteraction
{
public:
  enum class Kind
  {
    Message,
    Result,
    Question,
    Picker,
    Dialog
  };

  // One request, in the order the program made them.
  struct Record
  {
    Kind kind = Kind::Message;
    QWidget* parent = nullptr;
    QString title; // window title, picker caption or dialog title
    QString text;  // message text, or the dialog's class name
    MessageRequest message;
    QuestionRequest question;
    FileRequest picker;
  };

  using DialogAnswer = std::function<int(QDialog&)>;

  ScriptedUserInteraction();
  ~ScriptedUserInteraction() override;
  ScriptedUserInteraction(const ScriptedUserInteraction&) = delete;
  ScriptedUserInteraction& operator=(const ScriptedUserInteraction&) = delete;

  void ShowMessage(const MessageRequest& request) override;
  void ShowResult(const MessageRequest& request) override;
  QuestionAnswer Ask(const QuestionRequest& request) override;
  QStringList ChooseFiles(const FileRequest& request) override;
  int RunDialog(QDialog& dialog) override;

  // Answers, used in order, one per request of their kind.
  void QueueQuestionAnswer(QuestionAnswer answer);
  void QueueFiles(QStringList paths);
  // The function gets the dialog (fill its fields, click its buttons) and
  // returns the result code that exec would have returned.
  void QueueDialogAnswer(DialogAnswer answer);

  const std::vector<Record>& Records() const { return m_records; }
  std::vector<Record> RecordsOf(Kind kind) const;
  std::vector<MessageRequest> Messages() const;
  std::vector<MessageRequest> Results() const;
  std::vector<QuestionRequest> Questions() const;
  std::vector<FileRequest> Pickers() const;
  // Texts of the modal messages, in order.
  QStringList MessageTexts() const;

  // Requests that found no queued answer.
  int UnansweredCount() const { return m_unanswered; }
  // Answers queued but never used.
  int UnusedAnswerCount() const;
  // Forgets the records and the unanswered count (queued answers stay).
  void ClearRecords();

private:
  std::vector<Record> m_records;
  std::deque<QuestionAnswer> m_questionAnswers;
  std::deque<QStringList> m_fileAnswers;
  std::deque<DialogAnswer> m_dialogAnswers;
  int m_unanswered = 0;
  UserInteraction* m_previous = nullptr;
};
