#include "WindowApplications.h"
#include "DialogApplication.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The window's table of dialog applications on a stand-in window: one line
// gives an application its menu entry (in its place among the menu's keyed
// entries, or new at the menu's end), shows its dialog from the entry, and
// runs its dialog's request on the runner, with the refusals before it.
namespace
{
struct CopyParameters
{
  std::string input;
  std::string output;
};

// A dialog that hands over its parameters with one signal, as the
// application dialogs do (and, as a few, with a second one).
class CopyDialog : public QDialog
{
  Q_OBJECT

public:
  QString startPath;

signals:
  void RunCopy(CopyParameters parameters);
  void RunMirror(CopyParameters parameters);
};

// The window's side: the runner with a bar, the refusals and the loaded results.
class RecordingHost : public DialogApplicationHost
{
public:
  ApplicationRunner DialogApplicationRunner() override
  {
    return ApplicationRunner(
      &window, [this](int percent, const std::string& text) { bar.push_back(text); }, log);
  }
  void RefuseRun(const std::string& text, const std::string& helpPage) override
  {
    refusals.push_back(text + " | " + helpPage);
  }
  void ShowHelp(const std::string& helpPage) override { helpPages.push_back(helpPage); }
  void LoadWrittenResult(const std::optional<std::string>& writtenFile, const std::string& doneText) override
  {
    loaded.push_back(writtenFile.value_or("(nothing)") + " | " + doneText);
  }

  QMainWindow window;
  std::string log = tevra_testing::MakeScratchDir("applications") + "/daily.log";
  std::vector<std::string> bar;
  std::vector<std::string> refusals;
  std::vector<std::string> helpPages;
  std::vector<std::string> loaded;
};

struct TableBench
{
  ScriptedUserInteraction script;
  RecordingHost host;
  QMenu* menu = new QMenu(QStringLiteral("Preprocessing"), &host.window);
  std::vector<MenuEntry> entries = buildApplicationMenu(" First Copying Last", &host.window, menu, "");
  WindowApplications applications;
  // The entry's runs: the thread and the parameters.
  std::vector<std::string> ran;
  bool ranOnTheWindowsThread = false;

  // The one line of the copy application.
  void AddCopy(const char* key, const char* text)
  {
    applications.Add(std::make_unique<DialogApplication<CopyDialog, CopyParameters>>(
                       key, QString::fromUtf8(text), &CopyDialog::RunCopy,
                       DialogApplicationRun<CopyParameters>{
                         "Copying",
                         [this](const CopyParameters& parameters, const ApplicationRunner::Progress& progress)
                         {
                           ranOnTheWindowsThread = QThread::currentThread() == host.window.thread();
                           progress(0.5);
                           if (parameters.input == "broken")
                           {
                             throw std::runtime_error("the input is broken");
                           }
                           ran.push_back(parameters.input + " -> " + parameters.output);
                           return parameters.output;
                         },
                         "Copying failed", "Copying done",
                         [](const CopyParameters& parameters) {
                           return parameters.input.empty() ? std::string("Please give an input to copy")
                                                           : std::string();
                         },
                         "copying.html" },
                       host,
                       [](CopyDialog& dialog)
                       {
                         dialog.startPath = QStringLiteral("/data/last/");
                         return true;
                       }),
                     menu, entries, &host.window);
  }

  std::vector<QString> Texts() const
  {
    std::vector<QString> texts;
    for (const QAction* action : menu->actions())
    {
      texts.push_back(action->text());
    }
    return texts;
  }
};
} // namespace

// A key of the menu's key list keeps its place and takes the line's text; an
// unknown key is a new entry at the end; either entry shows the dialog,
// prepared first.
TEST(WindowApplications, EntriesTakeTheirPlaceOrComeLastAndShowThePreparedDialog)
{
  // The class and start folder of the dialog the entry shows.
  const auto shownBy = [](TableBench& bench, QAction* entry)
  {
    std::pair<std::string, QString> shown;
    bench.script.QueueDialogAnswer(
      [&](QDialog& dialog)
      {
        shown = { dialog.metaObject()->className(), static_cast<CopyDialog&>(dialog).startPath };
        return int(QDialog::Rejected);
      });
    entry->trigger();
    return shown;
  };
  const std::pair<std::string, QString> expected{ "CopyDialog", "/data/last/" };
  {
    TableBench b;
    b.AddCopy("Copying", "Copy an image");
    EXPECT_EQ(b.Texts(), (std::vector<QString>{ "First", "Copy an image", "Last" }));
    EXPECT_EQ(shownBy(b, b.menu->actions()[1]), expected);

    // The window's slot of the entry opens the same dialog by its key.
    int shown = 0;
    b.script.QueueDialogAnswer(
      [&](QDialog&)
      {
        ++shown;
        return int(QDialog::Rejected);
      });
    b.applications.Open("NoSuchKey");
    b.applications.Open("Copying");
    EXPECT_EQ(shown, 1);
  }
  {
    TableBench fresh;
    fresh.AddCopy("Mirroring", "Mirror an image");
    EXPECT_EQ(fresh.Texts(), (std::vector<QString>{ "First", "Copying", "Last", "Mirror an image" }));
    EXPECT_EQ(fresh.menu->actions().back()->objectName(), "actionMirroring");
    EXPECT_EQ(shownBy(fresh, fresh.menu->actions().back()), expected);
  }
}

// A line of several entries: each in its own menu, in its place there (or new
// at the menu's end), with its text, hands its choice to the one dialog before
// it shows; a choice the preparation refuses shows nothing. The window's slot
// opens it by its key with a choice.
TEST(WindowApplications, ALineOfSeveralEntriesOpensItsOneDialogWithEachEntrysChoice)
{
  TableBench b;
  QMenu* second = new QMenu(QStringLiteral("Deep"), &b.host.window);
  const std::vector<MenuEntry> secondEntries = buildApplicationMenu(" Heading mirror_b", &b.host.window, second, "");
  std::vector<int> prepared;
  b.applications.Add(
    std::make_unique<DialogApplication<CopyDialog, CopyParameters>>(
      "Copying", &CopyDialog::RunCopy,
      DialogApplicationRun<CopyParameters>{
        "Copying", [](const CopyParameters& p, const ApplicationRunner::Progress&) { return p.output; }, "", "" },
      b.host,
      [&](CopyDialog& dialog, int choice)
      {
        prepared.push_back(choice);
        dialog.startPath = QString::number(choice);
        return choice != 9;
      }),
    { { b.menu, b.entries, "Copying", QStringLiteral("Copy as is"), 0 },
      { second, secondEntries, "mirror_b", QStringLiteral("Mirror"), 1 },
      { second, secondEntries, "rotate", QStringLiteral("Rotate"), 2 } },
    &b.host.window);
  EXPECT_EQ(b.Texts(), (std::vector<QString>{ "First", "Copy as is", "Last" }));
  ASSERT_EQ(second->actions().size(), 3);
  EXPECT_EQ(second->actions()[1]->text(), "Mirror");
  EXPECT_EQ(second->actions()[2]->text(), "Rotate");

  std::vector<QDialog*> dialogs;
  std::vector<QString> startPaths;
  const auto answer = [&]
  {
    b.script.QueueDialogAnswer(
      [&](QDialog& dialog)
      {
        dialogs.push_back(&dialog);
        startPaths.push_back(static_cast<CopyDialog&>(dialog).startPath);
        return int(QDialog::Rejected);
      });
  };
  for (QAction* entry : { second->actions()[2], b.menu->actions()[1], second->actions()[1] })
  {
    answer();
    entry->trigger();
  }
  answer();
  b.applications.Open("Copying", 2);
  b.applications.Open("Copying", 9);
  EXPECT_EQ(prepared, (std::vector<int>{ 2, 0, 1, 2, 9 }));
  EXPECT_EQ(startPaths, (std::vector<QString>{ "2", "0", "1", "2" }));
  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_TRUE(std::all_of(dialogs.begin(), dialogs.end(), [&](QDialog* d) { return d == dialogs.front(); }));
}

// The dialog's request runs the entry on a worker with the bar following and
// the written file loaded; parameters that cannot run are refused with the
// help page and the entry never starts; a failure loads nothing and shows the
// "Error" box with the reason.
TEST(WindowApplications, TheDialogsRequestRunsTheEntryOrIsRefusedBeforeIt)
{
  TableBench b;
  b.AddCopy("Copying", "Copy an image");
  QDialog* dialog = nullptr;
  b.script.QueueDialogAnswer(
    [&](QDialog& shown)
    {
      dialog = &shown;
      return int(QDialog::Rejected);
    });
  b.menu->actions()[1]->trigger();
  ASSERT_NE(dialog, nullptr);
  auto* copy = static_cast<CopyDialog*>(dialog);

  emit copy->RunCopy({ "in.nii.gz", "out.nii.gz" });
  EXPECT_EQ(b.ran, (std::vector<std::string>{ "in.nii.gz -> out.nii.gz" }));
  EXPECT_FALSE(b.ranOnTheWindowsThread);
  EXPECT_EQ(b.host.loaded, (std::vector<std::string>{ "out.nii.gz | Copying done" }));
  EXPECT_TRUE(b.host.refusals.empty());

  emit copy->RunCopy({ "", "out.nii.gz" });
  EXPECT_EQ(b.host.refusals, (std::vector<std::string>{ "Please give an input to copy | copying.html" }));
  EXPECT_EQ(b.ran.size(), 1u);
  EXPECT_EQ(b.host.loaded.size(), 1u);

  b.script.ClearRecords();
  emit copy->RunCopy({ "broken", "out.nii.gz" });
  EXPECT_EQ(b.ran.size(), 1u);
  EXPECT_EQ(b.host.loaded.back(), "(nothing) | Copying done");
  ASSERT_EQ(b.script.Messages().size(), 1u);
  EXPECT_EQ(b.script.Messages()[0].title, "Error");
  EXPECT_EQ(b.script.Messages()[0].text, "Copying failed: the input is broken");
  EXPECT_EQ(b.host.bar.back(), "Copying failed");

  // The window's slot of the same parameters hands them to the same line.
  b.applications.Run(CopyParameters{ "second.nii.gz", "copy.nii.gz" });
  EXPECT_EQ(b.ran.back(), "second.nii.gz -> copy.nii.gz");
}

// The line's other shapes: a dialog that is refused before it shows; an
// entry bound on the window's thread to what it reads there (and kept until
// the run's finish), or none when the run cannot start; a result that is not
// a file, which the finish shows in place of a loading; the help page behind
// a failure's box.
TEST(WindowApplications, RefusedDialogsBoundEntriesResultsAndTheHelpPageAfterAFailure)
{
  TableBench b;
  bool mayOpen = false;
  int bindings = 0;
  // What the bound entry holds: released once the run and its finish are over.
  std::weak_ptr<std::string> held;
  std::vector<std::string> finished;
  bool boundOnTheWindowsThread = false;
  bool heldDuringTheFinish = false;
  b.applications.Add(
    std::make_unique<DialogApplication<CopyDialog, CopyParameters, std::size_t>>(
      "Copying", QStringLiteral("Count the copy"), &CopyDialog::RunCopy,
      DialogApplicationRun<CopyParameters, std::size_t>{
        "Counting",
        {},
        "Counting failed",
        "",
        {},
        "",
        {},
        [&](const CopyParameters& parameters, const std::size_t& count)
        {
          heldDuringTheFinish = !held.expired();
          finished.push_back(parameters.output + " " + std::to_string(count));
        },
        [&](const CopyParameters& parameters) -> DialogApplicationRun<CopyParameters, std::size_t>::Entry
        {
          ++bindings;
          boundOnTheWindowsThread = QThread::currentThread() == b.host.window.thread();
          if (parameters.input == "unbound")
          {
            return {};
          }
          auto read = std::make_shared<std::string>("read on the window's thread: " + parameters.input);
          held = read;
          return [read](const CopyParameters& p, const ApplicationRunner::Progress&)
          {
            if (p.input == "broken")
            {
              throw std::runtime_error("the input is broken");
            }
            return read->size();
          };
        },
        "counting.html" },
      b.host, [&](CopyDialog&) { return mayOpen; }),
    b.menu, b.entries, &b.host.window);

  int shown = 0;
  QDialog* shownDialog = nullptr;
  const auto countShown = [&](QDialog& dialog)
  {
    ++shown;
    shownDialog = &dialog;
    return int(QDialog::Rejected);
  };
  b.script.QueueDialogAnswer(countShown);
  b.menu->actions()[1]->trigger();
  EXPECT_EQ(shown, 0) << "refused before it shows";
  mayOpen = true;
  b.menu->actions()[1]->trigger();
  EXPECT_EQ(shown, 1);

  b.applications.Run(CopyParameters{ "in", "out" });
  EXPECT_TRUE(boundOnTheWindowsThread);
  EXPECT_EQ(finished, (std::vector<std::string>{
                        "out " + std::to_string(std::string("read on the window's thread: in").size()) }));
  EXPECT_TRUE(heldDuringTheFinish);
  EXPECT_TRUE(held.expired());
  EXPECT_TRUE(b.host.loaded.empty()) << "a count is not a file to load";

  b.applications.Run(CopyParameters{ "unbound", "out" });
  EXPECT_EQ(bindings, 2);
  EXPECT_EQ(finished.size(), 1u);
  EXPECT_TRUE(b.host.helpPages.empty());
  EXPECT_TRUE(b.script.Messages().empty());

  b.applications.Run(CopyParameters{ "broken", "out" });
  EXPECT_EQ(finished.size(), 1u);
  ASSERT_EQ(b.script.Messages().size(), 1u);
  EXPECT_EQ(b.script.Messages()[0].text, "Counting failed: the input is broken");
  EXPECT_EQ(b.host.helpPages, (std::vector<std::string>{ "counting.html" }));
  EXPECT_TRUE(held.expired());

  // The window's other doors reach the line's dialog by its key, of its class.
  EXPECT_EQ(&b.applications.Dialog<CopyDialog>("Copying"), shownDialog);
  EXPECT_THROW(b.applications.Dialog<QFileDialog>("Copying"), std::logic_error);
}

// An application of several runs: one request runs the run that takes it
// (by its mode), a second request its own run; a window slot names the run;
// what a run leaves is shown after a failure too; a check may refuse to open
// the dialog, or (binding the run) show its own box in place of the "Error"
// box; an application without a menu has no entry and opens by its key.
TEST(WindowApplications, SeveralRunsOfOneDialogRunByTheRequestAndAreShownAfterwards)
{
  using Copy = DialogApplication<CopyDialog, CopyParameters>;
  TableBench b;
  std::vector<std::string> events;
  const auto run = [&](const std::string& name, const std::string& takesInput)
  {
    DialogApplicationRun<CopyParameters> copy{ name,
                                               [&events, name](const CopyParameters& p,
                                                               const ApplicationRunner::Progress&)
                                               {
                                                 events.push_back(name + " " + p.input);
                                                 if (p.output == "broken")
                                                 {
                                                   throw std::runtime_error("the output is broken");
                                                 }
                                                 return p.output;
                                               },
                                               "", "" };
    copy.takes = [takesInput](const CopyParameters& p) { return takesInput.empty() || p.input == takesInput; };
    copy.finished = [&events, name](const CopyParameters&, const std::string& written)
    { events.push_back(name + " finished " + written); };
    copy.after = [&events, name](const CopyParameters&) { events.push_back(name + " after"); };
    copy.refusal = [](const CopyParameters& p)
    { return p.output.empty() ? std::string("Please give an output") : std::string(); };
    // A check of what the window holds that shows its own box.
    copy.bind = [&events, entry = copy.entry](const CopyParameters& p) -> DialogApplicationRun<CopyParameters>::Entry
    {
      if (p.output == "own box")
      {
        events.push_back("own box");
        return {};
      }
      return entry;
    };
    return copy;
  };
  bool mayOpen = false;
  b.applications.Add(
    std::make_unique<Copy>("Copying", QString(),
                           std::vector<Copy::RequestedRun>{ { &CopyDialog::RunCopy, run("Fast", "fast") },
                                                            { &CopyDialog::RunCopy, run("Slow", "slow") },
                                                            { &CopyDialog::RunMirror, run("Mirror", "") } },
                           b.host,
                           [&](CopyDialog&)
                           {
                             events.push_back("may open");
                             return mayOpen;
                           }),
    nullptr, {}, &b.host.window);
  EXPECT_EQ(b.Texts(), (std::vector<QString>{ "First", "Copying", "Last" }));

  // Refused, the dialog is not shown; then shown.
  b.applications.Open("Copying");
  EXPECT_TRUE(b.script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).empty());
  mayOpen = true;
  b.script.QueueDialogAnswer([](QDialog&) { return int(QDialog::Rejected); });
  b.applications.Open("Copying");
  EXPECT_EQ(b.script.RecordsOf(ScriptedUserInteraction::Kind::Dialog).size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{ "may open", "may open" }));
  events.clear();

  auto& dialog = b.applications.Dialog<CopyDialog>("Copying");
  emit dialog.RunCopy({ "slow", "a" });
  emit dialog.RunCopy({ "fast", "b" });
  emit dialog.RunCopy({ "neither", "c" });
  emit dialog.RunMirror({ "slow", "d" });
  EXPECT_EQ(events,
            (std::vector<std::string>{ "Slow slow", "Slow finished a", "Slow after", "Fast fast", "Fast finished b",
                                       "Fast after", "Mirror slow", "Mirror finished d", "Mirror after" }));
  events.clear();

  // A failure: no finish, the "Error" box, then what the run left.
  b.script.ClearRecords();
  emit dialog.RunCopy({ "fast", "broken" });
  EXPECT_EQ(events, (std::vector<std::string>{ "Fast fast", "Fast after" }));
  EXPECT_EQ(b.script.MessageTexts(), QStringList{ "Fast failed: the output is broken" });
  events.clear();

  // Refusals: the "Error" box, or the check's own; no run starts.
  emit dialog.RunCopy({ "fast", "" });
  emit dialog.RunCopy({ "fast", "own box" });
  EXPECT_EQ(events, (std::vector<std::string>{ "own box" }));
  EXPECT_EQ(b.host.refusals, (std::vector<std::string>{ "Please give an output | " }));
  events.clear();

  // A slot names its run, whatever the request's mode.
  b.applications.Run("Copying", CopyParameters{ "fast", "e" }, "Slow");
  b.applications.Run("Copying", CopyParameters{ "slow", "f" });
  b.applications.Run("NoSuchKey", CopyParameters{ "slow", "g" });
  EXPECT_EQ(events, (std::vector<std::string>{ "Slow fast", "Slow finished e", "Slow after", "Slow slow",
                                               "Slow finished f", "Slow after" }));
  EXPECT_THROW(b.applications.Dialog("NoSuchKey"), std::logic_error);
  EXPECT_TRUE(b.host.loaded.empty());
}

// A request that arrives while a run works (a timer, a queued call) does not
// start: none of its checks, notices, bindings or afters runs, so that what
// the working run has read, shown or left stays its own; the bar says it did
// not start, and no help page of a failure comes.
TEST(WindowApplications, ARequestWhileARunWorksRunsNoneOfItsHooks)
{
  TableBench b;
  std::vector<std::string> events;
  std::atomic<bool> asked{ false };
  CopyDialog* dialog = nullptr;
  DialogApplicationRun<CopyParameters> copy{ "Copying", {}, "", "" };
  copy.refusal = [&](const CopyParameters& p)
  {
    events.push_back("refusal " + p.input);
    return std::string();
  };
  copy.before = [&](const CopyParameters& p) { events.push_back("before " + p.input); };
  copy.bind = [&](const CopyParameters& p) -> DialogApplicationRun<CopyParameters>::Entry
  {
    events.push_back("bind " + p.input);
    return [&](const CopyParameters& parameters, const ApplicationRunner::Progress&)
    {
      if (parameters.input == "first")
      {
        // The second request comes on the window's thread while this works.
        QMetaObject::invokeMethod(
          dialog,
          [&]
          {
            emit dialog->RunCopy({ "second", "b" });
            asked = true;
          },
          Qt::QueuedConnection);
        for (int i = 0; i < 1000 && !asked; ++i)
        {
          QThread::msleep(10);
        }
      }
      return parameters.output;
    };
  };
  copy.finished = [&](const CopyParameters& p, const std::string&) { events.push_back("finished " + p.input); };
  copy.after = [&](const CopyParameters& p) { events.push_back("after " + p.input); };
  copy.failureHelpPage = "copying.html";
  b.applications.Add(std::make_unique<DialogApplication<CopyDialog, CopyParameters>>(
                       "Copying", QString(), &CopyDialog::RunCopy, std::move(copy), b.host),
                     b.menu, b.entries, &b.host.window);
  dialog = &b.applications.Dialog<CopyDialog>("Copying");

  emit dialog->RunCopy({ "first", "a" });
  EXPECT_TRUE(asked);
  EXPECT_EQ(events, (std::vector<std::string>{ "refusal first", "before first", "bind first", "finished first",
                                               "after first" }));
  EXPECT_NE(std::find(b.host.bar.begin(), b.host.bar.end(),
                      "Copying did not start: another run is still working. Start it again when that one has ended."),
            b.host.bar.end());
  EXPECT_TRUE(b.host.refusals.empty());
  EXPECT_TRUE(b.host.helpPages.empty());
  EXPECT_TRUE(b.script.Messages().empty());

  // Once the run has ended, the same request runs.
  events.clear();
  emit dialog->RunCopy({ "second", "b" });
  EXPECT_EQ(events, (std::vector<std::string>{ "refusal second", "before second", "bind second", "finished second",
                                               "after second" }));
}

// A line that asks on its entry itself: without a dialog (a picker, or its
// checks alone) what the question returned runs, and nothing when it
// returned nothing; with a dialog of its own, shown until accepted, what the
// accepted dialog holds. Nothing is asked while another run works, and a
// line without a dialog has none to give.
TEST(WindowApplications, ALineThatAsksOnItsEntryRunsWhatItsQuestionReturned)
{
  TableBench b;
  std::vector<std::optional<CopyParameters>> answers;
  std::vector<std::string> events;
  DialogApplicationRun<CopyParameters> copy{ "Copying",
                                             [&](const CopyParameters& p, const ApplicationRunner::Progress&)
                                             {
                                               b.ranOnTheWindowsThread =
                                                 QThread::currentThread() == b.host.window.thread();
                                               events.push_back("ran " + p.input);
                                               if (p.input == "first")
                                               {
                                                 // The entry is opened again on the window's thread meanwhile.
                                                 QMetaObject::invokeMethod(
                                                   &b.host.window, [&] { b.applications.Open("Copying"); },
                                                   Qt::QueuedConnection);
                                                 QThread::msleep(300);
                                               }
                                               return p.output;
                                             },
                                             "", "Copying done" };
  b.applications.Add(std::make_unique<DialogApplication<NoDialog, CopyParameters>>(
                       "Copying", QStringLiteral("Copy"),
                       [&](NoDialog&)
                       {
                         events.push_back("asked");
                         std::optional<CopyParameters> answer = answers.front();
                         answers.erase(answers.begin());
                         return answer;
                       },
                       copy, b.host),
                     b.menu, b.entries, &b.host.window);
  EXPECT_EQ(b.Texts(), (std::vector<QString>{ "First", "Copy", "Last" }));

  answers = { std::nullopt, CopyParameters{ "first", "a.nii.gz" }, CopyParameters{ "second", "b.nii.gz" } };
  b.menu->actions()[1]->trigger();
  EXPECT_EQ(events, (std::vector<std::string>{ "asked" }));
  EXPECT_TRUE(b.host.loaded.empty());
  b.menu->actions()[1]->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(events, (std::vector<std::string>{ "asked", "asked", "ran first" }));
  EXPECT_FALSE(b.ranOnTheWindowsThread);
  EXPECT_EQ(b.host.loaded, (std::vector<std::string>{ "a.nii.gz | Copying done" }));
  EXPECT_NE(std::find(b.host.bar.begin(), b.host.bar.end(),
                      "Copying did not start: another run is still working. Start it again when that one has ended."),
            b.host.bar.end())
    << "the entry opened during the run was refused before its question";
  b.applications.Open("Copying");
  EXPECT_EQ(events.back(), "ran second");
  EXPECT_EQ(b.host.loaded.back(), "b.nii.gz | Copying done");
  EXPECT_THROW(b.applications.Dialog("Copying"), std::logic_error);

  // A dialog of its own, shown until accepted.
  TableBench own;
  own.applications.Add(std::make_unique<DialogApplication<CopyDialog, CopyParameters>>(
                         "Copying", QStringLiteral("Copy"),
                         [&](CopyDialog& dialog) -> std::optional<CopyParameters>
                         {
                           if (UserInteraction::Current().RunDialog(dialog) != QDialog::Accepted)
                           {
                             return std::nullopt;
                           }
                           return CopyParameters{ dialog.startPath.toStdString(), "c.nii.gz" };
                         },
                         copy, own.host),
                       own.menu, own.entries, &own.host.window);
  own.script.QueueDialogAnswer([](QDialog&) { return int(QDialog::Rejected); });
  own.script.QueueDialogAnswer(
    [](QDialog& dialog)
    {
      static_cast<CopyDialog&>(dialog).startPath = QStringLiteral("chosen");
      return int(QDialog::Accepted);
    });
  events.clear();
  own.applications.Open("Copying");
  EXPECT_TRUE(events.empty());
  own.applications.Open("Copying");
  EXPECT_EQ(events, (std::vector<std::string>{ "ran chosen" }));
  EXPECT_EQ(own.host.loaded, (std::vector<std::string>{ "c.nii.gz | Copying done" }));
  EXPECT_NO_THROW(own.applications.Dialog<CopyDialog>("Copying"));
}

#include "WindowApplicationsTest.moc"
