#include "ApplicationRunner.h"
#include "ApplicationFailure.h"
#include "FailureReason.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <itkMacro.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

// The runner of the applications' entries, with a widget for the window: the
// bar it drives, the boxes it shows and the log line of a failure.
namespace
{
struct Shown
{
  int percent;
  std::string text;
  bool onGuiThread;
};

struct RunnerBench
{
  ScriptedUserInteraction script;
  QWidget window;
  std::vector<Shown> bar;
  std::string log = tevra_testing::MakeScratchDir("runner") + "/daily.log";
  ApplicationRunner runner{
    &window,
    [this](int percent, const std::string& text) {
      bar.push_back({ percent, text, QThread::currentThread() == QCoreApplication::instance()->thread() });
    },
    log
  };
};
} // namespace

// The entry runs on another thread; its reports reach the bar on the window's
// thread, in order, as percentages of the bar, and its result comes back.
TEST(ApplicationRunner, EntryRunsOnAWorkerThreadWithTheBarFollowingItsReports)
{
  RunnerBench b;
  std::thread::id workerThread;
  const std::optional<int> result = b.runner.Run("Counting",
                                                 [&](const ApplicationRunner::Progress& progress)
                                                 {
                                                   workerThread = std::this_thread::get_id();
                                                   for (const double share : { 0.0, 0.25, 0.5, 1.0 })
                                                   {
                                                     progress(share);
                                                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                                   }
                                                   return 42;
                                                 });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 42);
  EXPECT_NE(workerThread, std::this_thread::get_id());
  std::vector<int> percents;
  for (const Shown& shown : b.bar)
  {
    EXPECT_EQ(shown.text, shown.percent > 0 ? "Counting in process" : "Counting finished");
    EXPECT_TRUE(shown.onGuiThread);
    percents.push_back(shown.percent);
  }
  // The start, then each report (a share of 0 keeps the bar busy), then
  // the bar idle at the end, not left at 100 %.
  EXPECT_EQ(percents, (std::vector<int>{ 1, 1, 25, 50, 100, 0 }));
  EXPECT_TRUE(b.script.Messages().empty());
}

// A failure: nothing is returned, the bar goes idle and the "Error" box (and
// the daily log) gives the reason: after the application's name for any
// exception, as it is for a sentence written for the user.
TEST(ApplicationRunner, FailureShowsTheErrorBoxWithTheReason)
{
  const struct
  {
    std::function<int(const ApplicationRunner::Progress&)> entry;
    std::string box;
  } cases[] = {
    { [](const ApplicationRunner::Progress&) -> int
      { throw std::runtime_error("the image '/data/t1.nii.gz' holds no voxels"); },
      "Matching failed: the image '/data/t1.nii.gz' holds no voxels" },
    { [](const ApplicationRunner::Progress& progress) -> int
      {
        progress(0.5);
        throw ApplicationFailure("The matched image could not be written to '/data/out.nii.gz'.");
      },
      "The matched image could not be written to '/data/out.nii.gz'." },
    { [](const ApplicationRunner::Progress&) -> int { throw 7; }, "Matching failed." },
    // ITK's text starts with its source file and line: not in the box.
    { [](const ApplicationRunner::Progress&) -> int
      {
        throw itk::ExceptionObject("/usr/include/ITK-5.2/itkImageToImageFilter.hxx", 219,
                                   "Inputs do not occupy the same physical space! ", "VerifyInputInformation");
      },
      "Matching failed: the image toolkit stopped with \"Inputs do not occupy the same physical space!\". Check "
      "that the images it uses are whole and, where several are used together, that they share one grid (size, "
      "spacing and orientation), and run it again." },
    // OpenCV's what() holds its version, source file and line: not in the box.
    { [](const ApplicationRunner::Progress&) -> int
      { throw cv::Exception(cv::Error::StsBadArg, "The training set holds one class only", "train", "svm.cpp", 1637); },
      "Matching failed: The training set holds one class only." },
  };
  for (const auto& c : cases)
  {
    RunnerBench b;
    EXPECT_FALSE(b.runner.Run("Matching", c.entry).has_value()) << c.box;
    ASSERT_EQ(b.script.Messages().size(), 1u) << c.box;
    const MessageRequest box = b.script.Messages()[0];
    EXPECT_EQ(box.text.toStdString(), c.box);
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.parent, &b.window);
    ASSERT_FALSE(b.bar.empty());
    EXPECT_EQ(b.bar.back().percent, 0) << c.box;
    EXPECT_EQ(b.bar.back().text, "") << c.box;
    EXPECT_NE(tevra_testing::ReadTextFile(b.log).find(c.box), std::string::npos) << c.box;
    EXPECT_EQ(box.text.toStdString().find(".hxx"), std::string::npos) << c.box;
    EXPECT_EQ(box.text.toStdString().find("svm.cpp"), std::string::npos) << c.box;
  }
}

// What the window's own catches put in their boxes: the libraries' reasons
// without their source files, lines, classes and addresses, other texts as
// they are.
TEST(FailureReason, LibrariesReasonsInAPersonsWordsOtherTextsAsTheyAre)
{
  const itk::ExceptionObject toolkit("/usr/include/ITK-5.2/itkImageFileReader.hxx", 133,
                                     "ITK ERROR: GDCMImageIO(0x55d0c8a1f2e0): Cannot read requested file\n",
                                     "Read");
  EXPECT_EQ(FailureReason(toolkit), "Cannot read requested file");
  const cv::Exception library(cv::Error::StsParseError, "Missing , between the elements", "parseSeq",
                              "/build/opencv/modules/core/src/persistence_xml.cpp", 412);
  EXPECT_NE(std::string(library.what()).find("persistence_xml.cpp"), std::string::npos) << library.what();
  EXPECT_EQ(FailureReason(library), "Missing , between the elements");
  EXPECT_EQ(FailureReason(std::runtime_error("the image '/data/t1.nii.gz' holds no voxels.")),
            "the image '/data/t1.nii.gz' holds no voxels.");
}

TEST(ApplicationRunner, ResultBoxHasTheTitleAndTheText)
{
  RunnerBench b;
  EXPECT_TRUE(b.runner.RunWork("Writing", [](const ApplicationRunner::Progress&) {}));
  b.runner.ShowResult("Output Results", "Training model has been saved at the specified location.");
  ASSERT_EQ(b.script.Messages().size(), 1u);
  EXPECT_EQ(b.script.Messages()[0].title, "Output Results");
  EXPECT_EQ(b.script.Messages()[0].text, "Training model has been saved at the specified location.");
  EXPECT_EQ(b.script.Messages()[0].parent, &b.window);
}

// The user's input that arrives while the entry works (a click on a button,
// a key on it, a shortcut of the window) is dropped, not kept for after the
// run, when it would close or change what the entry has read; the bar asks
// the user to wait. Input sent once the run has ended is handled again.
TEST(ApplicationRunner, InputDuringTheRunIsDroppedAndTheUserToldToWait)
{
  struct Input
  {
    const char* name;
    std::function<void(QPushButton&)> send;
  };
  const Input inputs[] = {
    { "a click", [](QPushButton& button) { QTest::mouseClick(&button, Qt::LeftButton); } },
    { "the space key", [](QPushButton& button) { QTest::keyClick(&button, Qt::Key_Space); } },
    { "a shortcut", [](QPushButton& button) { QTest::keyClick(&button, Qt::Key_K, Qt::ControlModifier); } },
  };
  for (const Input& input : inputs)
  {
    SCOPED_TRACE(input.name);
    RunnerBench b;
    QPushButton button("Close All", &b.window);
    int handled = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++handled; });
    QAction shortcut(&b.window);
    shortcut.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    b.window.addAction(&shortcut);
    QObject::connect(&shortcut, &QAction::triggered, [&] { ++handled; });
    b.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b.window));
    QApplication::setActiveWindow(&b.window);
    button.setFocus();
    // The input is sent as the window system's, from the window's thread,
    // while the entry waits for it.
    std::atomic<bool> sent{ false };
    QTimer::singleShot(10, &button,
                       [&]
                       {
                         input.send(button);
                         sent = true;
                       });
    EXPECT_TRUE(b.runner.RunWork("Denoising",
                                 [&](const ApplicationRunner::Progress& progress)
                                 {
                                   while (!sent)
                                   {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                   }
                                   progress(0.5);
                                 }));
    // Nothing reached the button or the shortcut, during the run or after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
    bool toldToWait = false;
    for (const Shown& shown : b.bar)
    {
      toldToWait = toldToWait || shown.text == ApplicationRunner::RefusedInputText("Denoising");
    }
    EXPECT_TRUE(toldToWait);
    EXPECT_EQ(b.bar.back().percent, 0);
    // Once the run has ended the same input is handled.
    input.send(button);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 1);
  }
}

// A run asked for while another works (by a timer's call) does not start:
// it would hold the first one's end until it ended itself.
TEST(ApplicationRunner, ARunAskedForDuringAnotherDoesNotStart)
{
  RunnerBench b;
  bool secondRan = false;
  bool secondStarted = true;
  std::atomic<bool> asked{ false };
  QTimer::singleShot(10, &b.window,
                     [&]
                     {
                       secondStarted = b.runner.RunWork("Registration",
                                                        [&](const ApplicationRunner::Progress&) { secondRan = true; });
                       asked = true;
                     });
  EXPECT_TRUE(b.runner.RunWork("Denoising",
                               [&](const ApplicationRunner::Progress&)
                               {
                                 while (!asked)
                                 {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                 }
                               }));
  EXPECT_FALSE(secondStarted);
  EXPECT_FALSE(secondRan);
  bool said = false;
  for (const Shown& shown : b.bar)
  {
    said = said || shown.text.find("Registration did not start") == 0;
  }
  EXPECT_TRUE(said);
  // Once the first has ended, the second starts.
  EXPECT_TRUE(b.runner.RunWork("Registration", [&](const ApplicationRunner::Progress&) { secondRan = true; }));
  EXPECT_TRUE(secondRan);
}
