/*
 * Runs the real message boxes, pickers and dialogs of QtUserInteraction and answers them from a
 * timer, and checks its unattended mode, which opens no widget. A modal call blocks in its own
 * event loop, so answerNextModal has to be armed before the call; the timer then fires inside that
 * loop and acts on the widget. Each test installs its handler for its own scope. An answer that is
 * still waiting at the end must be stopped, because it refers to the test's local variables. The
 * last test compares the daily log before and after each box.
 */
#include "MessageBoxes.h"
#include "Pickers.h"
#include "QtUserInteraction.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"
#include "TevraGlobals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// The real widgets behind the handler, driven the way a user would: a timer
// finds the modal widget the code under test opened and answers it.
namespace
{
// Runs action on the next visible modal widget of type T (polled from the
// event loop that the modal widget itself runs). Gives up after many polls so
// that a box that never comes cannot hang the test; found tells whether it came.
template <typename T>
void answerNextModal(std::function<void(T*)> action, bool* found)
{
  // Shared so that the count outlives this function, which returns before the first poll.
  auto polls = std::make_shared<int>(0);
  // A child of the application, so that stopWaitingAnswers can find it by name.
  auto* timer = new QTimer(qApp);
  timer->setObjectName(QStringLiteral("answerNextModal"));
  // At 10 ms a poll, the limit of 3000 misses amounts to about 30 seconds.
  timer->setInterval(10);
  // Action and found usually refer to locals of the test, so they must stay alive until the timer
  // has answered or been stopped.
  QObject::connect(timer, &QTimer::timeout,
                   [timer, polls, action, found]
                   {
                     // A modal widget of another type gives null and counts as a miss, so the
                     // timer goes on waiting. A message box is also a QDialog, so asking for
                     // QDialog matches it too.
                     auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
                     if (modal != nullptr && modal->isVisible())
                     {
                       // Stopped before the action runs, because the action may spin the event
                       // loop and must not be started a second time.
                       timer->stop();
                       timer->deleteLater();
                       *found = true;
                       // Last, with found already set: an action that returns early on a failed
                       // assertion still counts as having met its widget.
                       action(modal);
                     }
                     else if (++*polls > 3000)
                     {
                       // Giving up leaves found false, which the test then reports.
                       timer->stop();
                       timer->deleteLater();
                     }
                   });
  timer->start();
}

// Stops the answers still waiting for a widget that did not come, so that
// they cannot answer a later test's widget.
void stopWaitingAnswers()
{
  for (QTimer* timer : qApp->findChildren<QTimer*>(QStringLiteral("answerNextModal"), Qt::FindDirectChildrenOnly))
  {
    // Takes effect at once, whereas deleteLater waits for an event loop that may belong to a later
    // test.
    timer->stop();
    timer->deleteLater();
  }
}

// A failed ASSERT leaves only this function, not the calling test, so the caller carries on after
// it.
void clickButton(QMessageBox* box, QMessageBox::StandardButton which)
{
  ASSERT_NE(box, nullptr);
  QAbstractButton* button = box->button(which);
  ASSERT_NE(button, nullptr);
  button->click();
}

TEST(QtInteraction, ModalMessageIsAChildOfItsParentAndFreedWhenClosed)
{
  QtUserInteraction real;
  // Declared after the handler, so it is destroyed first and does not outlast the object it refers
  // to.
  ScopedUserInteraction use(real);
  QMainWindow parent;
  parent.show();
  // Turns null by itself when the box is destroyed, which makes the check at the end possible.
  QPointer<QMessageBox> seen;
  QString title, text;
  bool found = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttonCount = 0;
  answerNextModal<QMessageBox>(
    [&](QMessageBox* modal)
    {
      seen = modal;
      title = seen->windowTitle();
      text = seen->text();
      icon = seen->icon();
      buttonCount = seen->buttons().size();
      EXPECT_EQ(seen->parentWidget(), &parent);
      clickButton(seen, QMessageBox::Ok);
    },
    &found);
  // Blocks until the answer armed above has clicked Ok.
  showModalMessage("Please load an image first", &parent, "Error");
  ASSERT_TRUE(found);
  EXPECT_EQ(title, "Error");
  EXPECT_EQ(text, "Please load an image first");
  EXPECT_EQ(icon, QMessageBox::Information);
  EXPECT_EQ(buttonCount, 1);
  // The box is deleted through a posted event, and no event loop runs at this point, so those
  // events are delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(seen.isNull()) << "the box must delete itself when closed";
}

TEST(QtInteraction, ResultBoxStaysOpenAfterItsCallerAndIsFreedOnOk)
{
  QtUserInteraction real;
  ScopedUserInteraction use(real);
  // The call below gives the test no pointer to the box, so the box is found as the one top-level
  // message box that was not there before.
  const QWidgetList before = QApplication::topLevelWidgets();
  showNonModalMessage("Done", nullptr, "Result");
  QMessageBox* box = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
  {
    if (!before.contains(widget) && qobject_cast<QMessageBox*>(widget) != nullptr)
    {
      box = qobject_cast<QMessageBox*>(widget);
    }
  }
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  // Non-modal, so the call returned while the box was still up; answerNextModal could not find
  // this one.
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  EXPECT_EQ(box->text(), "Done");
  EXPECT_EQ(box->windowTitle(), "Result");
  QPointer<QMessageBox> watched(box);
  clickButton(box, QMessageBox::Ok);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull());
}

TEST(QtInteraction, QuestionReturnsTheClickedButtonAndTheCheckBox)
{
  QtUserInteraction real;
  ScopedUserInteraction use(real);
  bool found = false;
  QString shownYesText;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  answerNextModal<QMessageBox>(
    [&](QMessageBox* box)
    {
      ASSERT_NE(box->checkBox(), nullptr);
      EXPECT_EQ(box->checkBox()->text(), "Never ask again");
      // Read while the box is open and compared after the question has returned, when the box can
      // no longer be relied on.
      defaultButton = box->standardButton(box->defaultButton());
      shownYesText = box->button(QMessageBox::Yes)->text();
      // Ticking the box must not end the question.
      box->checkBox()->click();
      EXPECT_TRUE(box->isVisible());
      clickButton(box, QMessageBox::Yes);
    },
    &found);
  QuestionRequest request;
  request.title = "Close Confirmation!";
  request.text = "Are you certain you would like to exit?";
  request.defaultButton = QMessageBox::No;
  request.checkBoxText = "Never ask again";
  // Only the label of Yes changes; the answer still comes back as QMessageBox::Yes.
  request.buttonTexts[QMessageBox::Yes] = "Leave";
  const QuestionAnswer answer = askQuestion(request);
  ASSERT_TRUE(found);
  EXPECT_EQ(answer.button, QMessageBox::Yes);
  EXPECT_TRUE(answer.checkBoxChecked);
  EXPECT_EQ(defaultButton, QMessageBox::No);
  EXPECT_EQ(shownYesText, "Leave");
}

TEST(QtInteraction, QuestionClosedWithoutAButtonAnswersNoButton)
{
  QtUserInteraction real;
  ScopedUserInteraction use(real);
  bool found = false;
  // Closes the window without pressing a button, as its title bar would.
  answerNextModal<QMessageBox>([](QMessageBox* box) { box->close(); }, &found);
  QuestionRequest request;
  request.buttons = QMessageBox::Ok | QMessageBox::Cancel;
  const QuestionAnswer answer = askQuestion(request);
  ASSERT_TRUE(found);
  // Rules out only Ok, the accepting answer; whether closing counts as Cancel or as no button is
  // left open.
  EXPECT_NE(answer.button, QMessageBox::Ok);
  EXPECT_FALSE(answer.checkBoxChecked);
}

TEST(QtInteraction, SaveDialogPreselectsTheNameAndCancelShowsNothing)
{
  QtUserInteraction real;
  ScopedUserInteraction use(real);
  const QString folder = QString::fromStdString(tevra_testing::MakeScratchDir("save"));
  bool found = false;
  QString caption;
  QStringList preselected;
  // This and the two values set below start as the opposite of what is expected, so a check cannot
  // pass on a value the answer failed to fill in.
  bool helpButton = true;
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
  bool resolvesLinks = true;
  answerNextModal<QFileDialog>(
    [&](QFileDialog* dialog)
    {
      caption = dialog->windowTitle();
      preselected = dialog->selectedFiles();
      helpButton = dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
      acceptMode = dialog->acceptMode();
      // The option is stated negatively, so the test result is inverted: the dialog must leave
      // symbolic links as they are.
      resolvesLinks = !dialog->testOption(QFileDialog::DontResolveSymlinks);
      dialog->reject();
    },
    &found);
  // A cancelled save is no error: no box follows the picker.
  bool messageFound = false;
  QString message;
  // Armed to catch a box that should not come. If one did, it would be closed and its text
  // reported instead of blocking the test.
  answerNextModal<QMessageBox>(
    [&](QMessageBox* box)
    {
      message = box->text();
      clickButton(box, QMessageBox::Ok);
    },
    &messageFound);
  const QString chosen = chooseSaveFile(nullptr, folder, "mask.nii.gz", "Images (*.nii.gz)");
  ASSERT_TRUE(found);
  EXPECT_TRUE(chosen.isEmpty());
  EXPECT_EQ(caption, "Save File");
  ASSERT_FALSE(preselected.isEmpty());
  // The dialog gives full paths, so only the end is compared with the suggested name.
  EXPECT_TRUE(preselected.first().endsWith("mask.nii.gz")) << preselected.first().toStdString();
  EXPECT_FALSE(helpButton);
  EXPECT_EQ(acceptMode, QFileDialog::AcceptSave);
  EXPECT_FALSE(resolvesLinks);
  // The second answer found no box and is still polling; it must stop before message and
  // messageFound go out of scope.
  stopWaitingAnswers();
  EXPECT_FALSE(messageFound) << message.toStdString();
}

TEST(QtInteraction, DialogRunsModallyThroughTheHandler)
{
  QtUserInteraction real;
  ScopedUserInteraction use(real);
  QDialog dialog;
  dialog.setWindowTitle("Bias Correction");
  bool found = false;
  answerNextModal<QDialog>([](QDialog* modal) { modal->accept(); }, &found);
  // Goes through the current handler, not through exec() on the dialog, since the handler's way of
  // running it is what is tested.
  EXPECT_EQ(UserInteraction::Current().RunDialog(dialog), QDialog::Accepted);
  EXPECT_TRUE(found);
}

// The unattended handler shows nothing, answers as a person who closes
// everything, and hands each request as one line to its writer; it writes
// nothing itself (the program's entry gives the writer of the error stream).
TEST(QtInteraction, UnattendedHandlerShowsNothingAndAnswersAsClosed)
{
  std::vector<std::string> lines;
  // True selects the unattended mode; the second argument receives each line, here collected for
  // the checks below.
  QtUserInteraction unattended(true, [&lines](const std::string& line) { lines.push_back(line); });
  ScopedUserInteraction use(unattended);
  // Counted before the dialog below is made, which explains the + 1 in the later check.
  const int before = QApplication::topLevelWidgets().size();
  testing::internal::CaptureStderr();
  showModalMessage("A working 3.2 version of OpenGL was not found", nullptr, "Error");
  showNonModalMessage("Result text", nullptr, "Result");
  QuestionRequest request;
  request.title = "Close Confirmation!";
  const QuestionAnswer answer = askQuestion(request);
  const QString file = chooseExistingFile(nullptr, "/tmp", "");
  QDialog dialog;
  // Returns at once as rejected; nothing is armed to answer, so a dialog that really opened would
  // block here.
  const int result = UserInteraction::Current().RunDialog(dialog);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::string report;
  for (const std::string& line : lines)
  {
    // A line must not contain a break of its own, or one request would read as two in the report.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    report += line + "\n";
  }
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before + 1) << "only the local dialog object exists";
  EXPECT_EQ(answer.button, QMessageBox::NoButton);
  EXPECT_TRUE(file.isEmpty());
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_NE(report.find("[unattended message] Error: A working 3.2 version of OpenGL was not found"), std::string::npos)
    << report;
  EXPECT_NE(report.find("[unattended result] Result: Result text"), std::string::npos);
  EXPECT_NE(report.find("[unattended question] Close Confirmation!"), std::string::npos);
  // The dialog has no title, so only the prefix is looked for.
  EXPECT_NE(report.find("[unattended dialog] "), std::string::npos);
  // The picker's own "nothing chosen" box is reported as well.
  EXPECT_NE(report.find("No file selected; please try again"), std::string::npos);
}
// Every box shown, answered by a person or unattended, is in the daily log
// with its title, its text on one line and, for a question, the answer.
TEST(QtInteraction, EveryBoxIsWrittenToTheDailyLog)
{
  ::mkdir(settingsFolder.c_str(), 0700);
  ::mkdir(versionFolder.c_str(), 0700);
  struct Case
  {
    const char* name;
    bool unattended;
    std::function<void()> show;
    // The text expected within the added log line, which may hold more around it.
    std::string logged;
  };
  // Ok carries its own label here, so the log has to name the visible text "Load anyway" and not
  // the standard button.
  const auto ask = [](const char* title, const char* text)
  {
    QuestionRequest request;
    request.title = title;
    request.text = text;
    request.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    request.buttonTexts[QMessageBox::Ok] = "Load anyway";
    askQuestion(request);
  };
  // In the first case the line break in the text is logged as " / ": "series,\nso none" becomes
  // "series, / so none". The two unattended cases expect the same wording as the attended ones,
  // except that the question is logged as closed without a button.
  const std::vector<Case> cases = {
    { "modal box", false,
      [] { showModalMessage("The folder '/data/head' holds 2 DICOM series,\nso none was loaded.", nullptr, "Error"); },
      "Box \"Error\": The folder '/data/head' holds 2 DICOM series, / so none was loaded." },
    { "result box", false, [] { showNonModalMessage("Training module finished!", nullptr, "Output Results"); },
      "Result box \"Output Results\": Training module finished!" },
    { "question answered", false, [&] { ask("Labels the drawing cannot keep", "The file holds 3 labels."); },
      "Question \"Labels the drawing cannot keep\": The file holds 3 labels. (answered: Load anyway)" },
    { "unattended box", true, [] { showModalMessage("Dicom load failed.", nullptr, "Error"); },
      "Box \"Error\": Dicom load failed." },
    { "unattended question", true, [&] { ask("Close Confirmation!", "Exit?"); },
      "Question \"Close Confirmation!\": Exit? (answered: closed without a button)" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    QtUserInteraction handler(c.unattended);
    ScopedUserInteraction use(handler);
    bool found = false;
    if (!c.unattended)
    {
      // For the result box this answer finds nothing, as that box is not modal, and it polls until
      // stopWaitingAnswers ends it.
      answerNextModal<QMessageBox>([](QMessageBox* box) { clickButton(box, QMessageBox::Ok); }, &found);
    }
    // The log grows from case to case, so its earlier text is kept to cut off what this case adds.
    const std::string before = tevra_testing::ReadTextFile(dailyLogFile);
    // Keeps whatever the handler writes to the error stream out of the test's output; the captured
    // text is dropped.
    testing::internal::CaptureStderr();
    c.show();
    testing::internal::GetCapturedStderr();
    // A result box does not wait: it is closed here.
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
      // The visibility check skips boxes that were already closed and only wait for their deferred
      // deletion.
      if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
      {
        clickButton(box, QMessageBox::Ok);
      }
    }
    // Found is local to this round of the loop, so no answer may go on polling into the next one.
    stopWaitingAnswers();
    const std::string log = tevra_testing::ReadTextFile(dailyLogFile);
    // Guards the substr below, which throws when its start lies beyond the end of the text.
    ASSERT_GE(log.size(), before.size());
    const std::string added = log.substr(before.size());
    EXPECT_NE(added.find(c.logged), std::string::npos) << added;
    // Exactly one line break means one box gave one line, even when the text itself had several
    // lines.
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << "one line per box: " << added;
  }
}
} // namespace
