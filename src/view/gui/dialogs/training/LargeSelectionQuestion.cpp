/*
 * Turns a refused selection's estimate into a warning with Cancel as the default button, so a long
 * run starts only on a deliberate Yes; any other answer gives false.
 */
#include "LargeSelectionQuestion.h"

#include "MessageBoxes.h"
#include "TrainingModule.h"

bool AskToRunLargeSelection(const TrainingModuleResult& result, QWidget* parent)
{
  QuestionRequest question;
  question.parent = parent;
  question.icon = QMessageBox::Warning;
  question.title = QStringLiteral("Warning");
  question.text = QString::fromStdString(result.secondaryMessage + "\n\nRun the training all the same?");
  question.buttons = QMessageBox::Yes | QMessageBox::Cancel;
  question.defaultButton = QMessageBox::Cancel;
  question.buttonTexts[QMessageBox::Yes] = QStringLiteral("Run all the same");
  return askQuestion(question).button == QMessageBox::Yes;
}
