#include "WindowApplications.h"
#include "DialogApplication.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"

#include <QAction>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QThread>
#include <gtest/gtest.h>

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
  void LoadWrittenResult(const std::optional<std::string>& writtenFile, const std::string& doneText) override
  {
    loaded.push_back(writtenFile.value_or("(nothing)") + " | " + doneText);
  }

  QMainWindow window;
  std::string log = tevra_testing::MakeScratchDir("applications") + "/daily.log";
  std::vector<std::string> bar;
  std::vector<std::string> refusals;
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
                       host, [](CopyDialog& dialog) { dialog.startPath = QStringLiteral("/data/last/"); }),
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

// An application of several runs: one request runs the run that takes it
// (by its mode), a second request its own run; a window slot names the run;
// what a run leaves is shown after a failure too; a check may refuse to open
// the dialog, or show its own box in place of the "Error" box; an application
// without a menu has no entry and opens by its key.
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
    copy.refusal = [&](const CopyParameters& p) -> RunRefusal
    {
      if (p.output == "own box")
      {
        events.push_back("own box");
        return RunRefusal::Shown();
      }
      return p.output.empty() ? "Please give an output" : "";
    };
    return copy;
  };
  bool mayOpen = false;
  b.applications.Add(
    std::make_unique<Copy>("Copying", QString(),
                           std::vector<Copy::RequestedRun>{ { &CopyDialog::RunCopy, run("Fast", "fast") },
                                                            { &CopyDialog::RunCopy, run("Slow", "slow") },
                                                            { &CopyDialog::RunMirror, run("Mirror", "") } },
                           b.host, nullptr,
                           [&]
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

  auto& dialog = static_cast<CopyDialog&>(b.applications.Dialog("Copying"));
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

#include "WindowApplicationsTest.moc"
