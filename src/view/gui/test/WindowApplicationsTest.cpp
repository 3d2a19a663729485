#include "WindowApplications.h"
#include "DialogApplication.h"
#include "ScratchHome.h"
#include "ScriptedUserInteraction.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QThread>
#include <gtest/gtest.h>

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
// application dialogs do.
class CopyDialog : public QDialog
{
  Q_OBJECT

public:
  QString startPath;

signals:
  void RunCopy(CopyParameters parameters);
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

  // The window's other doors reach the line's dialog by its class.
  EXPECT_EQ(b.applications.Dialog<CopyDialog>(), shownDialog);
  EXPECT_EQ(b.applications.Dialog<QFileDialog>(), nullptr);
}

#include "WindowApplicationsTest.moc"
