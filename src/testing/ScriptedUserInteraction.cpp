/*
 * Stands in for the user in tests: requests the program would show as boxes, pickers or dialogs
 * arrive here and are appended to m_records. Questions, file pickers and dialogs then take the
 * oldest answer from the queue of their kind, while messages and results need none. A request that
 * finds its queue empty raises m_unanswered. The selecting methods filter the records by kind and
 * return copies, so the order of the requests is kept.
 */
#include "ScriptedUserInteraction.h"

#include <QDialog>

// m_previous is the last member, so the records and queues are already built when Install hands
// this object out.
ScriptedUserInteraction::ScriptedUserInteraction() : m_previous(UserInteraction::Install(this)) {}

ScriptedUserInteraction::~ScriptedUserInteraction()
{
  // With two scripts alive at once the later one has to go first, as each puts back the handler it
  // found.
  UserInteraction::Install(m_previous);
}

void ScriptedUserInteraction::ShowMessage(const MessageRequest& request)
{
  Record record;
  record.kind = Kind::Message;
  // A plain pointer: the record does not keep the widget alive, so it may be used only while the
  // window exists.
  record.parent = request.parent;
  record.title = request.title;
  record.text = request.text;
  record.message = request;
  m_records.push_back(record);
}

void ScriptedUserInteraction::ShowResult(const MessageRequest& request)
{
  Record record;
  record.kind = Kind::Result;
  record.parent = request.parent;
  record.title = request.title;
  record.text = request.text;
  record.message = request;
  m_records.push_back(record);
}

QuestionAnswer ScriptedUserInteraction::Ask(const QuestionRequest& request)
{
  Record record;
  record.kind = Kind::Question;
  record.parent = request.parent;
  record.title = request.title;
  record.text = request.text;
  record.question = request;
  m_records.push_back(record);
  if (m_questionAnswers.empty())
  {
    ++m_unanswered;
    return {};
  }
  // Copied before the pop, which destroys the element that front refers to.
  const QuestionAnswer answer = m_questionAnswers.front();
  m_questionAnswers.pop_front();
  return answer;
}

QStringList ScriptedUserInteraction::ChooseFiles(const FileRequest& request)
{
  Record record;
  record.kind = Kind::Picker;
  record.parent = request.parent;
  record.title = request.caption;
  record.text = request.startPath;
  record.picker = request;
  m_records.push_back(record);
  if (m_fileAnswers.empty())
  {
    ++m_unanswered;
    return {};
  }
  const QStringList answer = m_fileAnswers.front();
  m_fileAnswers.pop_front();
  return answer;
}

int ScriptedUserInteraction::RunDialog(QDialog& dialog)
{
  Record record;
  record.kind = Kind::Dialog;
  record.parent = dialog.parentWidget();
  record.title = dialog.windowTitle();
  record.text = QString::fromLatin1(dialog.metaObject()->className());
  m_records.push_back(record);
  if (m_dialogAnswers.empty())
  {
    ++m_unanswered;
    return QDialog::Rejected;
  }
  // Taken off the queue before it runs, because the answer may itself cause another dialog. With A
  // and B queued, a button clicked in A that opens a second dialog gets B, not A again.
  const DialogAnswer answer = m_dialogAnswers.front();
  m_dialogAnswers.pop_front();
  return answer(dialog);
}

void ScriptedUserInteraction::QueueQuestionAnswer(QuestionAnswer answer)
{
  m_questionAnswers.push_back(answer);
}

void ScriptedUserInteraction::QueueFiles(QStringList paths)
{
  m_fileAnswers.push_back(std::move(paths));
}

void ScriptedUserInteraction::QueueDialogAnswer(DialogAnswer answer)
{
  m_dialogAnswers.push_back(std::move(answer));
}

std::vector<ScriptedUserInteraction::Record> ScriptedUserInteraction::RecordsOf(Kind kind) const
{
  std::vector<Record> selected;
  for (const Record& record : m_records)
  {
    if (record.kind == kind)
    {
      selected.push_back(record);
    }
  }
  return selected;
}

std::vector<MessageRequest> ScriptedUserInteraction::Messages() const
{
  std::vector<MessageRequest> selected;
  for (const Record& record : RecordsOf(Kind::Message))
  {
    selected.push_back(record.message);
  }
  return selected;
}

std::vector<MessageRequest> ScriptedUserInteraction::Results() const
{
  std::vector<MessageRequest> selected;
  for (const Record& record : RecordsOf(Kind::Result))
  {
    selected.push_back(record.message);
  }
  return selected;
}

std::vector<QuestionRequest> ScriptedUserInteraction::Questions() const
{
  std::vector<QuestionRequest> selected;
  for (const Record& record : RecordsOf(Kind::Question))
  {
    selected.push_back(record.question);
  }
  return selected;
}

std::vector<FileRequest> ScriptedUserInteraction::Pickers() const
{
  std::vector<FileRequest> selected;
  for (const Record& record : RecordsOf(Kind::Picker))
  {
    selected.push_back(record.picker);
  }
  return selected;
}

QStringList ScriptedUserInteraction::MessageTexts() const
{
  QStringList texts;
  // Kind::Result entries are left out here, as Messages() selects Kind::Message.
  for (const MessageRequest& message : Messages())
  {
    texts << message.text;
  }
  return texts;
}

int ScriptedUserInteraction::UnusedAnswerCount() const
{
  return static_cast<int>(m_questionAnswers.size() + m_fileAnswers.size() + m_dialogAnswers.size());
}

void ScriptedUserInteraction::ClearRecords()
{
  m_records.clear();
  m_unanswered = 0;
}
